#pragma once

#include "editor/HorizonDisplay.h"
#include "engine/ResponsePicture.h"
#include "engine/UserResponse.h"

#include <array>

/** How the editor's refresh turns what the processor publishes into the horizon's inputs, and
    eases them from tick to tick. Pure functions of their arguments, so each step can be checked
    on its own. Message thread. */
namespace corvane::refresh
{
using Curve = std::array<float, ResponsePicture::binCount>;

/** The picture's loudest bin over both channels, at least 1e-9 (an all-zero picture maps to 0). */
float picturePeak (const ResponsePicture& picture);

/** One envelope as a 0…1 curve: each bin in dB below `peak`, 0 dB at the top and -60 dB or less
    at the bottom, then smoothed across neighbouring bins (weights 0.1, 0.22, 0.36, 0.22, 0.1). */
Curve displayCurve (const Curve& envelope, float peak);

/** The reverb's running peak as a 0…1 level: 0 dBFS gives 1, -48 dBFS and below (or silence) 0. */
float levelFromPeak (float peak);

/** Takes a new picture: its curves and length become the targets; the very first picture is shown
    at once, without easing. */
void takePicture (HorizonDisplay& horizon, const ResponsePicture& picture);

/** The caption over a factory program's name: its category, and its decay when it has one
    ("GATE · 100 ms"). */
juce::String programCaption (int programIndex);

/** The caption over a user's response: "USER", "TRUE STEREO" for a four-channel one, its length
    with two decimals, and a note when the file was cut to the longest response
    ("USER · 20.00 s · CUT TO 20 S", "USER · TRUE STEREO · 2.35 s"). */
juce::String userResponseCaption (const UserResponse& response);

/** One tick: the level, pre-delay (seconds) and drift (0…1) become the inputs, the clock moves by
    1/30 s, and every shown value eases towards its target. */
void advance (HorizonDisplay& horizon, float level, float predelaySeconds, float drift);
} // namespace corvane::refresh
