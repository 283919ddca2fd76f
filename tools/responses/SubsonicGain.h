#pragma once

#include <vector>

namespace corvane::responses
{

/** How much louder a response plays what lies below 20 Hz than what lies over 100 Hz-5 kHz: its
    mean power gain below 20 Hz against its mean power gain over 100 Hz-5 kHz, in dB, for one
    channel at the stored rate. Above 0 dB the response boosts rumble and DC that nobody hears but
    every meter and speaker cone does.
*/
double subsonicGainDb (const std::vector<double>& channel);

} // namespace corvane::responses
