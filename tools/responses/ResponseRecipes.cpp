#include "ResponseRecipes.h"

namespace corvane::responses
{

namespace
{
constexpr auto room = Shape::room;
constexpr auto gate = Shape::gate;
constexpr auto reverse = Shape::reverse;
constexpr auto regen = Shape::reverseRegen;
constexpr auto bloom = Shape::bloom;
constexpr auto twoTap = Shape::twoTapAmbient;
constexpr auto panTaps = Shape::panningTaps;
constexpr auto multitap = Shape::multitap;
constexpr auto tapsUp = Shape::multitapReverse;
constexpr auto flange = Shape::frozenFlange;
constexpr auto wide = Shape::stereoWide;
constexpr auto delay = Shape::regenDelay;
constexpr auto none = -120.0; // no early reflections
} // namespace

/*  One row per program. Columns: pre-gap (ms); reflection spacing, or tap / repeat period (ms); span of
    the reflections or of the tap cluster (ms); reflection level (dB); build-up of the field (ms); mid
    decay rt60 (s); high and low decay ratios; tone, the starting brightness (Hz); band, the output
    bandwidth (Hz); body, attack and release (ms); residue (dB).

    The size word sets the early pattern: Small rooms answer after 2.5-3.5 ms with reflections about
    every 2 ms, Medium after 6.5-11 ms every 4-5 ms, Large after 16-24 ms every 7-10 ms, XLarge after
    34-38 ms every 13-15 ms. The character word sets the decay balance: Bright keeps its highs (0.88-0.9
    of the mid decay), Warm trades highs (0.62) for longer lows (1.3), Dark starts dull (a 2.6-3.4 kHz
    tone) and loses its highs fastest (0.35).

    Warm rooms, and the blooms, which are warm halls, set their mid decay 7 % under the label: their long
    lows carry the broadband decay some 15 % past the mid one, and this way both stay near the label.

    Gates hold a bright, barely decaying field; slow ones swell in over about a third of the gate
    and close over 40-100 ms, fast ones open at once and shut in under 10 ms. A reverse is a room
    run backwards whose decay is 1.7 times the body, so it climbs about 35 dB before it stops.
*/
// clang-format off
const std::array<ResponseRecipe, 58> kRecipes { {
    //No  shape      gap  space   span   refl   bld  rt60  high   low   tone   band  body   att  rel  res
    {  1, room,      2.5,   1.8,  14.0,   9.0,  6.0, 0.10, 0.90, 1.00, 11000, 13000,    0,    0,   0,   0 },
    {  2, room,      3.0,   2.0,  16.0,   9.0,  8.0, 0.20, 0.90, 1.00, 11000, 13000,    0,    0,   0,   0 },
    {  3, room,      3.5,   2.2,  18.0,   9.0, 10.0, 0.30, 0.88, 1.02, 10500, 13000,    0,    0,   0,   0 },
    {  4, room,      8.0,   4.2,  38.0,   7.0, 24.0, 1.02, 0.62, 1.30,  6500, 11000,    0,    0,   0,   0 },
    {  5, room,      7.0,   3.8,  34.0,   8.0, 20.0, 0.60, 0.90, 1.02, 10000, 13000,    0,    0,   0,   0 },
    {  6, room,     17.0,   7.5,  70.0,   7.0, 40.0, 1.20, 0.88, 1.03, 10000, 12500,    0,    0,   0,   0 },
    {  7, room,     19.0,   8.0,  72.0,   6.0, 42.0, 1.00, 0.35, 1.10,  3000,  8000,    0,    0,   0,   0 },
    {  8, room,      9.0,   4.5,  40.0,   7.0, 24.0, 0.60, 0.35, 1.10,  3200,  8000,    0,    0,   0,   0 },
    {  9, room,      8.5,   4.4,  38.0,   7.0, 22.0, 0.50, 0.35, 1.10,  3400,  8000,    0,    0,   0,   0 },
    { 10, room,      6.5,   3.6,  32.0,   8.0, 20.0, 0.60, 0.90, 1.00, 11000, 13500,    0,    0,   0,   0 },
    { 11, room,      7.5,   4.0,  36.0,   8.0, 22.0, 0.80, 0.90, 1.02, 10500, 13000,    0,    0,   0,   0 },
    { 12, room,     16.0,   7.0,  66.0,   6.0, 40.0, 0.93, 0.62, 1.30,  6500, 10500,    0,    0,   0,   0 },
    { 13, room,     18.0,   7.8,  70.0,   6.0, 42.0, 1.02, 0.62, 1.30,  6000, 10500,    0,    0,   0,   0 },
    { 14, room,     10.0,   4.8,  42.0,   6.0, 26.0, 1.00, 0.35, 1.12,  3000,  8000,    0,    0,   0,   0 },
    { 15, room,      8.0,   4.2,  38.0,   7.0, 24.0, 1.10, 0.90, 1.03, 10000, 13000,    0,    0,   0,   0 },
    { 16, room,      8.5,   4.3,  40.0,   7.0, 24.0, 1.15, 0.90, 1.03, 10000, 13000,    0,    0,   0,   0 },
    { 17, room,     20.0,   8.5,  78.0,   6.0, 46.0, 1.60, 0.88, 1.05, 10000, 12500,    0,    0,   0,   0 },
    { 18, room,     21.0,   9.0,  80.0,   5.0, 48.0, 1.70, 0.35, 1.12,  2800,  8000,    0,    0,   0,   0 },
    { 19, room,     10.0,   4.6,  42.0,   7.0, 26.0, 1.65, 0.90, 1.04, 10000, 13000,    0,    0,   0,   0 },
    { 20, room,     11.0,   4.8,  44.0,   7.0, 28.0, 1.90, 0.90, 1.05, 10000, 13000,    0,    0,   0,   0 },
    { 21, room,     22.0,   9.0,  82.0,   5.0, 50.0, 2.05, 0.62, 1.30,  6000, 10500,    0,    0,   0,   0 },
    { 22, room,     19.0,   8.2,  76.0,   5.0, 46.0, 1.63, 0.62, 1.30,  6500, 10500,    0,    0,   0,   0 },
    { 23, room,     18.0,   8.0,  72.0,   6.0, 44.0, 1.45, 0.88, 1.04, 10000, 12500,    0,    0,   0,   0 },
    { 24, room,     23.0,   9.5,  84.0,   5.0, 52.0, 2.20, 0.35, 1.12,  2600,  8000,    0,    0,   0,   0 },
    { 25, room,     24.0,   9.5,  86.0,   5.0, 52.0, 2.60, 0.62, 1.30,  6000, 10500,    0,    0,   0,   0 },
    { 26, room,     22.0,   9.0,  82.0,   5.0, 50.0, 2.40, 0.88, 1.05, 10000, 12500,    0,    0,   0,   0 },
    { 27, room,     24.0,   9.8,  88.0,   5.0, 52.0, 2.50, 0.88, 1.05, 10000, 12500,    0,    0,   0,   0 },
    { 28, room,     34.0,  13.0, 130.0,   4.0, 80.0, 4.65, 0.62, 1.30,  6000, 10500,    0,    0,   0,   0 },
    { 29, room,     38.0,  15.0, 150.0,   3.0, 90.0, 14.0, 0.62, 1.30,  5500, 10000,    0,    0,   0,   0 },
    { 30, gate,      3.0,   0.0,   0.0,  none,  0.0, 1.80, 0.80, 1.05,  8500, 12000,  100,   35,  40, -34 },
    { 31, gate,      3.0,   0.0,   0.0,  none,  0.0, 1.80, 0.80, 1.05,  8500, 12000,  200,   75,  60, -34 },
    { 32, gate,      3.0,   0.0,   0.0,  none,  0.0, 1.80, 0.80, 1.05,  8500, 12000,  250,   95,  70, -34 },
    { 33, gate,      3.0,   0.0,   0.0,  none,  0.0, 1.80, 0.80, 1.05,  8500, 12000,  400,  150,  95, -34 },
    { 34, gate,      3.0,   0.0,   0.0,  none,  0.0, 1.80, 0.80, 1.05,  8500, 12000,  450,  170, 100, -34 },
    { 35, gate,      2.0,   3.5,  20.0,   6.0,  3.0, 2.00, 0.85, 1.05, 10000, 13000,  150,  1.5,   8, -40 },
    { 36, gate,      2.0,   3.0,  16.0,   6.0,  3.0, 2.00, 0.85, 1.05, 10000, 13000,   75,  1.5,   6, -40 },
    { 37, gate,      2.0,   3.5,  22.0,   6.0,  3.0, 2.00, 0.85, 1.05, 10000, 13000,  200,  1.5,  10, -40 },
    { 38, gate,      2.0,   3.0,  18.0,   6.0,  3.0, 2.00, 0.85, 1.05, 10000, 13000,  100,  1.5,   7, -40 },
    { 39, gate,      2.0,   3.5,  20.0,   6.0,  3.0, 2.00, 0.85, 1.05, 10000, 13000,  175,  1.5,   9, -40 },
    { 40, reverse,   6.0,   0.0,   0.0,  none,  0.0, 0.68, 0.55, 1.10,  8000, 12000,  400,    0, 1.5, -42 },
    { 41, reverse,   6.0,   0.0,   0.0,  none,  0.0, 0.77, 0.55, 1.10,  8000, 12000,  450,    0, 1.5, -42 },
    { 42, reverse,   6.0,   0.0,   0.0,  none,  0.0, 0.43, 0.55, 1.10,  8000, 12000,  250,    0, 1.5, -42 },
    { 43, reverse,   6.0,   0.0,   0.0,  none,  0.0, 0.34, 0.55, 1.10,  8000, 12000,  200,    0, 1.5, -42 },
    { 44, reverse,   6.0,   0.0,   0.0,  none,  0.0, 0.26, 0.55, 1.10,  8000, 12000,  150,    0, 1.5, -42 },
    { 45, bloom,    12.0,   0.0,   0.0,  none,  0.0, 7.45, 0.62, 1.25,  6500, 11000,    0,  600,   0,   0 },
    { 46, reverse,   6.0,   0.0,   0.0,  none,  0.0, 0.85, 0.55, 1.10,  8000, 12000,  500,    0, 1.5, -42 },
    // A regen's rt60 is the fade of the repeats; each swell inside rises like the reverses above.
    { 47, regen,     6.0, 300.0,   0.0,  none,  0.0, 2.00, 0.55, 1.10,  8000, 12000,  270,    0, 1.5,   0 },
    { 48, regen,     6.0, 520.0,   0.0,  none,  0.0, 8.00, 0.55, 1.10,  8000, 12000,  480,    0, 1.5,   0 },
    { 49, bloom,    15.0,   0.0,   0.0,  none,  0.0, 6.50, 0.60, 1.25,  5500, 10500,    0, 1000,   0,   0 },
    // Effects. Taps: spacing is the tap period, reflection level is the taps against their ambience.
    { 90, twoTap,    6.0, 190.0,   0.0,  12.0, 20.0, 0.55, 0.70, 1.05,  6000, 11000,    0,    0,   0,  -6 },
    { 91, panTaps,   4.0, 120.0,   0.0,  14.0, 10.0, 0.30, 0.70, 1.00,  7000, 11000,    0,    0,   0,   0 },
    { 92, multitap, 20.0,  21.0, 290.0,  14.0, 15.0, 0.35, 0.70, 1.00,  7500, 12000,    0,    0,   0,   0 },
    { 93, tapsUp,   25.0,  38.0, 620.0,  14.0,  0.0, 0.40, 0.70, 1.00,  7500, 12000,    0,    0,   0, -34 },
    // Flange: spacing is the comb period of the left side (the right is 12 % longer), rt60 its ring.
    { 94, flange,    1.0,   2.9,   0.0, -10.0,  0.0, 0.18, 1.00, 1.00,  9000, 14000,    0,    0,   0,   0 },
    { 96, wide,      1.0,   0.0,   0.0,   1.5,  0.0, 0.06, 0.90, 1.00, 12000, 16000,    0,    0,   0,   0 },
    // Regen delays: body is the delay time, brightness the loop low-pass, spacing the loop diffuser.
    { 97, delay,     0.0,   2.3,   0.0, -18.0,  0.0, 2.00, 0.00, 0.00,  3400, 12000,  250,    0,   0,   0 },
    { 98, delay,     0.0,   2.9,   0.0, -18.0,  0.0, 3.00, 0.00, 0.00,  3500, 12000,  333,    0,   0,   0 },
    { 99, delay,     0.0,   3.4,   0.0, -18.0,  0.0, 4.00, 0.00, 0.00,  3300, 12000,  410,    0,   0,   0 },
} };
// clang-format on

const ResponseRecipe* findRecipe (int programNumber)
{
    for (const auto& recipe : kRecipes)
        if (recipe.number == programNumber)
            return &recipe;

    return nullptr;
}

} // namespace corvane::responses
