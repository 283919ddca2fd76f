/*
 * Holds the constant table of factory programs and turns a row's duration into a sample count. The
 * rows are fixed at compile time, so readers need no lock. Table position and displayed number are
 * separate: code that picks a program by index must read `number` from the row. storedLength
 * depends on the row and the stored rate alone, not on the rate in use for playback.
 */
#pragma once

#include <array>

namespace corvane
{

/** One factory program: a stored stereo impulse response and the facts shown about it.

    `responseSeconds` × 48000 is the exact sample count of the stored response, and
    `gain` is multiplied into the decoded samples because the recordings are stored
    at full scale.
*/
struct ProgramInfo
{
    // Not an index: number 90 follows 49 at index 49, and number 99 is at index 57.
    int number;
    const char* name;
    // Mixes units and is empty for some effects. It does not give the stored length: program 29
    // says 15.0 s but holds 8.76 s.
    const char* decayLabel;
    // A ProgramCategory value kept as a plain int, so the compiler does not check its range.
    int category;
    float responseSeconds;
    // A linear factor, not decibels.
    float gain;
    // The number padded to two digits between p and _flac, so program 1 has p01_flac.
    const char* resourceName;
};

// The rows of kPrograms store these values as digits, so renumbering an entry here would silently
// move programs to another category.
enum ProgramCategory
{
    reverbCategory = 0,
    gateCategory = 1,
    // Not one run of numbers: 40 to 44 and 46 to 48 are here, while 45 and 49 belong to
    // bloomCategory.
    reverseCategory = 2,
    bloomCategory = 3,
    effectCategory = 4,
};

// storedLength multiplies by this, so it must match the rate of the stored recordings.
constexpr int kStoredSampleRate = 48000;

// Ascending by displayed number; there are no programs 50 to 89 or 95. The floats are
// the stored 32-bit values; the gains belong to the recordings and must not change.
inline constexpr std::array<ProgramInfo, 58> kPrograms { {
    { 1, "Small Bright", "0.1 s", 0, 0.245f, 0.029364f, "p01_flac" },
    { 2, "Small Bright", "0.2 s", 0, 0.47f, 0.025708f, "p02_flac" },
    { 3, "Small Bright", "0.3 s", 0, 0.565f, 0.033868f, "p03_flac" },
    { 4, "Medium Warm", "1.1 s", 0, 1.335f, 0.014742f, "p04_flac" },
    { 5, "Medium Bright", "0.6 s", 0, 0.705f, 0.021874f, "p05_flac" },
    { 6, "Large Bright", "1.2 s", 0, 1.215f, 0.016498f, "p06_flac" },
    { 7, "Large Dark", "1.0 s", 0, 1.215f, 0.011814f, "p07_flac" },
    { 8, "Medium Dark", "0.6 s", 0, 0.74f, 0.017469f, "p08_flac" },
    { 9, "Medium Dark", "0.5 s", 0, 0.58f, 0.028374f, "p09_flac" },
    { 10, "Medium Bright", "0.6 s", 0, 0.705f, 0.025081f, "p10_flac" },
    { 11, "Medium Bright", "0.8 s", 0, 0.795f, 0.024547f, "p11_flac" },
    { 12, "Large Warm", "1.0 s", 0, 0.975f, 0.017116f, "p12_flac" },
    { 13, "Large Warm", "1.1 s", 0, 0.99f, 0.013687f, "p13_flac" },
    { 14, "Medium Dark", "1.0 s", 0, 1.025f, 0.019286f, "p14_flac" },
    { 15, "Medium Bright", "1.1 s", 0, 1.02f, 0.018124f, "p15_flac" },
    { 16, "Medium Bright", "1.15 s", 0, 1.08f, 0.02266f, "p16_flac" },
    { 17, "Large Bright", "1.6 s", 0, 1.625f, 0.013091f, "p17_flac" },
    { 18, "Large Dark", "1.7 s", 0, 1.68f, 0.013856f, "p18_flac" },
    { 19, "Medium Bright", "1.65 s", 0, 1.595f, 0.016081f, "p19_flac" },
    { 20, "Medium Bright", "1.9 s", 0, 1.535f, 0.01677f, "p20_flac" },
    { 21, "Large Warm", "2.2 s", 0, 2.03f, 0.01364f, "p21_flac" },
    { 22, "Large Warm", "1.75 s", 0, 1.725f, 0.013232f, "p22_flac" },
    { 23, "Large Bright", "1.45 s", 0, 1.485f, 0.017016f, "p23_flac" },
    { 24, "Large Dark", "2.2 s", 0, 2.23f, 0.010999f, "p24_flac" },
    { 25, "Large Warm", "2.8 s", 0, 2.36f, 0.010798f, "p25_flac" },
    { 26, "Large Bright", "2.4 s", 0, 2.21f, 0.010753f, "p26_flac" },
    { 27, "Large Bright", "2.5 s", 0, 2.035f, 0.022163f, "p27_flac" },
    { 28, "XLarge Warm", "5.0 s", 0, 4.55f, 0.009397f, "p28_flac" },
    { 29, "XLarge Warm", "15.0 s", 0, 8.76f, 0.006167f, "p29_flac" },
    { 30, "Slow Gate", "100 ms", 1, 0.54f, 0.018105f, "p30_flac" },
    { 31, "Slow Gate", "200 ms", 1, 0.65f, 0.017496f, "p31_flac" },
    { 32, "Slow Gate", "250 ms", 1, 0.6f, 0.012f, "p32_flac" },
    { 33, "Slow Gate", "400 ms", 1, 0.805f, 0.014263f, "p33_flac" },
    { 34, "Slow Gate", "450 ms", 1, 0.845f, 0.013229f, "p34_flac" },
    { 35, "Fast Gate", "150 ms", 1, 0.29f, 0.020345f, "p35_flac" },
    { 36, "Fast Gate", "75 ms", 1, 0.27f, 0.017497f, "p36_flac" },
    { 37, "Fast Gate", "200 ms", 1, 0.39f, 0.019084f, "p37_flac" },
    { 38, "Fast Gate", "100 ms", 1, 0.215f, 0.016223f, "p38_flac" },
    { 39, "Fast Gate", "175 ms", 1, 0.33f, 0.013896f, "p39_flac" },
    { 40, "Reverse", "400 ms", 2, 0.725f, 0.085102f, "p40_flac" },
    { 41, "Reverse", "450 ms", 2, 0.895f, 0.082198f, "p41_flac" },
    { 42, "Reverse", "250 ms", 2, 0.76f, 0.078433f, "p42_flac" },
    { 43, "Reverse", "200 ms", 2, 0.565f, 0.090717f, "p43_flac" },
    { 44, "Reverse", "150 ms", 2, 0.455f, 0.094268f, "p44_flac" },
    { 45, "Bloom I", "8 s", 3, 5.04f, 0.008616f, "p45_flac" },
    { 46, "Reverse", "500 ms", 2, 0.9f, 0.081158f, "p46_flac" },
    { 47, "Reverse Regen", "2 s", 2, 1.795f, 0.096256f, "p47_flac" },
    { 48, "Reverse Regen", "8 s", 2, 8.29f, 0.057322f, "p48_flac" },
    { 49, "Bloom II", "7 s", 3, 5.13f, 0.008769f, "p49_flac" },
    { 90, "2 Tap Ambient", "", 4, 0.765f, 0.037512f, "p90_flac" },
    { 91, "3 Tap Pan", "", 4, 0.58f, 0.073039f, "p91_flac" },
    { 92, "Multitap", "", 4, 0.46f, 0.05353f, "p92_flac" },
    { 93, "Multitap Reverse", "", 4, 0.895f, 0.067412f, "p93_flac" },
    { 94, "Frozen Flange", "", 4, 0.24f, 0.036133f, "p94_flac" },
    { 96, "Stereo Wide", "", 4, 0.14f, 0.040452f, "p96_flac" },
    { 97, "Regen Delay", "2 s", 4, 1.9f, 0.070471f, "p97_flac" },
    { 98, "Regen Delay", "3 s", 4, 2.815f, 0.071165f, "p98_flac" },
    { 99, "Regen Delay", "4 s", 4, 3.725f, 0.072823f, "p99_flac" },
} };

// 58, so valid indexes run from 0 to 57.
constexpr int kProgramCount = static_cast<int> (kPrograms.size());

/** Sample count of a program's stored response at the stored rate. */
constexpr int storedLength (const ProgramInfo& program)
{
    // Adding 0.5 before the cast truncates rounds to nearest, which a float duration needs: 0.705f
    // is not exactly 0.705, and a product just under 33840 would otherwise become 33839. Widening
    // to double first keeps the multiplication from adding a noticeable error of its own.
    return static_cast<int> (static_cast<double> (program.responseSeconds) * kStoredSampleRate + 0.5);
}

} // namespace corvane
