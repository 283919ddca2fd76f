/*
 * Turns a response picture and a running peak into what the horizon display draws, and builds its
 * caption texts. takePicture scales both envelopes by one shared peak and stores them as targets,
 * and advance then moves the shown values a fraction closer on each call. The display object holds
 * all the state, so nothing is remembered here between calls.
 */
#include "editor/HorizonRefresh.h"

#include "engine/ProgramTable.h"
#include "processor/ProgramLabels.h"

#include <cmath>

namespace corvane::refresh
{
float picturePeak (const ResponsePicture& picture)
{
    // The floor keeps the divisor in displayCurve above zero when every bin is silent.
    auto peak = 1.0e-9f;
    for (const auto& channel : picture.envelope)
        for (const auto value : channel)
            peak = juce::jmax (peak, value);
    return peak;
}

Curve displayCurve (const Curve& envelope, float peak)
{
    // 60 dB of range, linear in dB.
    Curve mapped {};
    for (size_t i = 0; i < mapped.size(); ++i)
    {
        const auto ratio = envelope[i] / peak;
        // Zero has no logarithm, so silent bins get -100 dB, which the next steps turn into 0. A
        // ratio of 0.1 is -20 dB and gives about 0.67.
        const auto decibels = ratio > 0.0f ? 20.0f * std::log10 (ratio) : -100.0f;
        const auto y = (decibels > -100.0f ? decibels : -100.0f) / 60.0f + 1.0f;
        mapped[i] = y >= 0.0f && y <= 1.0f ? y : (y > 1.0f ? 1.0f : 0.0f);
    }

    // Smoothing across bins; indices beyond either end take the end's value.
    static constexpr float weights[] = { 0.1f, 0.22f, 0.36f, 0.22f, 0.1f };
    constexpr int last = ResponsePicture::binCount - 1;
    Curve smoothed {};
    for (int i = 0; i <= last; ++i)
    {
        auto sum = 0.0f;
        // The weights add up to 1, so the result stays within 0…1; a lone bin of 1 among zeros
        // drops to 0.36. Reading from a separate array keeps smoothed bins out of their
        // neighbours' sums.
        for (int tap = -2; tap <= 2; ++tap)
            sum += weights[tap + 2] * mapped[static_cast<size_t> (juce::jlimit (0, last, i + tap))];
        smoothed[static_cast<size_t> (i)] = sum;
    }
    return smoothed;
}

float levelFromPeak (float peak)
{
    // A peak of 0.1 is -20 dB, which gives about 0.58.
    const auto decibels = peak > 0.0f ? juce::jmax (20.0f * std::log10 (peak), -100.0f) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, decibels / 48.0f + 1.0f);
}

void takePicture (HorizonDisplay& horizon, const ResponsePicture& picture)
{
    // One peak for both channels preserves their balance: the quieter side stays lower.
    const auto peak = picturePeak (picture);
    horizon.targetLeft = displayCurve (picture.envelope[0], peak);
    horizon.targetRight = displayCurve (picture.envelope[1], peak);
    horizon.targetLength = picture.lengthSeconds;
    if (!horizon.primed)
    {
        horizon.shownLeft = horizon.targetLeft;
        horizon.shownRight = horizon.targetRight;
        horizon.shownLength = horizon.targetLength;
        horizon.primed = true;
    }
}

namespace
{
juce::String separator()
{
    return " " + juce::String::charToString (0x00b7) + " ";
}
} // namespace

juce::String programCaption (int programIndex)
{
    // An index outside the table takes the nearest end's program.
    const auto& program = kPrograms[static_cast<size_t> (juce::jlimit (0, kProgramCount - 1, programIndex))];
    auto caption = categoryWord (program.category).toUpperCase();
    if (*program.decayLabel != '\0')
        caption << separator() << program.decayLabel;
    return caption;
}

juce::String userResponseCaption (const UserResponse& response)
{
    auto caption = "USER" + separator();
    if (response.isTrueStereo())
        caption << "TRUE STEREO" << separator();
    caption << juce::String (response.lengthSeconds(), 2) << " s";
    if (response.wasCut)
        caption << separator() << "CUT TO " << juce::String (juce::roundToInt (kLongestUserSeconds)) << " S";
    return caption;
}

void advance (HorizonDisplay& horizon, float level, float predelaySeconds, float drift)
{
    // The level rises fast and falls slowly, like a meter's needle.
    const bool rising = level > horizon.shownLevel;
    horizon.targetLevel = level;
    horizon.predelaySeconds = predelaySeconds;
    horizon.driftAmount = drift;
    horizon.clockSeconds += 0.033333335f;
    horizon.shownLength += (horizon.targetLength - horizon.shownLength) * 0.3f;
    horizon.shownPredelay += (predelaySeconds - horizon.shownPredelay) * 0.3f;
    // Each call closes part of the remaining gap: from 0 towards 1 the level goes 0.5, 0.75; from
    // 1 towards 0 it goes 0.93, 0.865.
    horizon.shownLevel += (level - horizon.shownLevel) * (rising ? 0.5f : 0.07f);
    for (size_t i = 0; i < horizon.shownLeft.size(); ++i)
    {
        horizon.shownLeft[i] += (horizon.targetLeft[i] - horizon.shownLeft[i]) * 0.34f;
        horizon.shownRight[i] += (horizon.targetRight[i] - horizon.shownRight[i]) * 0.34f;
    }
}
} // namespace corvane::refresh
