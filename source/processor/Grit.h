#pragma once

namespace corvane
{
/** An early digital reverb's converters on the reverb's input: soft, slightly asymmetric
    saturation, reduced resolution (down to 64 steps) and a slower sampling clock (down to
    9 kHz), blended with the clean input (fully replaced from 25 %). Audio thread only. */
struct Grit
{
    /** Grit is engaged above this amount; at or below it, nothing changes. */
    static constexpr float engagedAbove = 0.0005f;

    float held = 0.0f;  // the value the slow clock last sampled
    float phase = 1.0f; // a new value is sampled whenever it reaches 1

    void reset();

    /** Colours count samples in place at amount g (0…1); at g ≤ engagedAbove nothing changes,
        held value and clock included. */
    void process (float* mono, int count, float g, float sampleRate);
};
} // namespace corvane
