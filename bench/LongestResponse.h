/*
 * Shapes one stereo response at the caller's sample rate and returns it as plain vectors, together
 * with the layout it was shaped for, so its user needs no builder.
 */
#pragma once

// The response the convolver benchmarks run: the longest factory program (index 28, 8.76 s) at
// its neutral shape, built as the processor builds it.

#include "engine/ImpulseBuilder.h"
#include "engine/Layout.h"
#include "engine/ShapeParams.h"

#include <stdexcept>
#include <vector>

namespace corvane::bench
{
constexpr int longestProgram = 28;
constexpr int responseGeneration = 1;

struct Response
{
    double sampleRate = 0.0;
    corvane::Layout layout;
    int length = 0;
    std::vector<float> left, right;
};

inline Response makeResponse (double sampleRate)
{
    corvane::ShapeParams params;
    params.program = longestProgram;
    params.size = 1.0f;
    params.sampleRate = sampleRate;
    params.generation = responseGeneration;

    Response response;
    response.sampleRate = sampleRate;
    response.layout = corvane::computeLayout (sampleRate);
    corvane::ImpulseBuilder builder;
    response.length = builder.shape (params, response.layout);
    // A length of zero means nothing was shaped; throwing here keeps a benchmark from timing empty
    // channels.
    if (response.length == 0)
        throw std::runtime_error ("the longest program could not be built");

    // The builder ends with this function, so both channels are copied out of it; length, not the
    // buffer's own size, bounds each copy.
    const auto& shaped = builder.getShaped();
    response.left.assign (shaped.getReadPointer (0), shaped.getReadPointer (0) + response.length);
    response.right.assign (shaped.getReadPointer (1), shaped.getReadPointer (1) + response.length);
    return response;
}
} // namespace corvane::bench
