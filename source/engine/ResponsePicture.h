#pragma once

#include <array>

namespace corvane
{
/** A summary of a built response for the editor: per channel, the peak of each of 640 equal
    time bins spanning the whole response. */
struct ResponsePicture
{
    static constexpr int binCount = 640;

    std::array<std::array<float, binCount>, 2> envelope {};
    float lengthSeconds = 0.0f;
    int program = 0;
    bool userResponse = false; // built from the user's own response rather than the program's
    int sequence = 0;          // set by the publisher to its counter value
};
} // namespace corvane
