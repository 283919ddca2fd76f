#pragma once

#include <array>

namespace corvane::responses
{

enum class Shape
{
    room,            // early reflections running into an exponentially decaying late field
    gate,            // a dense body held open for the gate time, then closed
    reverse,         // a room played backwards: rises over the body time and stops dead
    reverseRegen,    // reversed swells repeated through a darkening feedback loop
    bloom,           // a slow swell into a long decay
    twoTapAmbient,   // two echoes over a small ambience
    panningTaps,     // three taps walking from left to right
    multitap,        // a cluster of taps that die away
    multitapReverse, // a cluster of taps that grow louder, then stop
    frozenFlange,    // a short dense comb, tuned slightly differently per side
    stereoWide,      // a very short response that decorrelates the sides
    regenDelay,      // repeats through a loop that loses highs
};

/** How one factory response is synthesised. Fields a shape does not use are zero.

    The mid-band decay of a room is its label; for the other shapes rt60 is the decay of the
    material inside the body (or the fade of the repeats), which is why it can differ from the label.
*/
struct ResponseRecipe
{
    int number;
    Shape shape;
    double preGapMs;     // silence before the first sound
    double spacingMs;    // mean early-reflection spacing, or tap / repeat period
    double spanMs;       // how long the early reflections (or the tap cluster) last
    double reflectionDb; // reflections and taps against the starting level of the diffuse field
    double buildUpMs;    // fade-in of the diffuse field
    double rt60;         // mid-band (500 Hz - 1 kHz) decay time in seconds
    double highRatio;    // 4 kHz decay time over the mid decay time
    double lowRatio;     // 250 Hz and below over the mid decay time
    double brightnessHz; // low-pass shaping the diffuse field's starting spectrum
    double bandwidthHz;  // output low-pass, the converter bandwidth of the unit
    double bodyMs;       // gate time, reverse rise, swell length or delay time
    double attackMs;     // swell-in
    double releaseMs;    // close of a gate or the stop of a reverse
    double residueDb;    // what is left after the close, against the body
};

extern const std::array<ResponseRecipe, 58> kRecipes;

/** nullptr when no recipe exists for the program number. */
const ResponseRecipe* findRecipe (int programNumber);

} // namespace corvane::responses
