#pragma once

#include "processor/UpdateClock.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
/** Lowers the reverb while the input is loud. Follows the level of the reverb's mono input
    (3 ms up, 150 ms down) and, every 32 samples, sets a target gain: no reduction below
    −40 dBFS, the full depth (24 dB × amount) from −10 dBFS, linear in decibels in between. The
    gain moves towards it in 8 ms and recovers in 220 ms. Audio thread only. */
struct DuckDetector
{
    float envelope = 0.0f;
    float gain = 1.0f;
    float target = 1.0f;
    int countdown = 0;

    // One-pole coefficients for the rate. rise is above fall and duckIn above recover (the quicker
    // one-pole moves further in a sample): process picks each step's result by that.
    float rise = 0.0f, fall = 0.0f, duckIn = 0.0f, recover = 0.0f;

    void prepare (float sampleRate);
    void reset();

    /** Reads count samples of the mono input and writes one gain per sample; amount is 0…1.
        Returns false, leaving gains unwritten, when the gain holds still over the whole chunk
        (ducking off and recovered as far as it goes): every gain is then `gain`. */
    bool process (const float* mono, float* gains, int count, float amount);

    /** The target gain for the follower's level. */
    float targetFor (float level, float amount) const;
};

/** The detector's work for one chunk, sample by sample: made at the chunk's start, stepped once
    a sample, then kept. The follower, the gain and their coefficients stay in locals meanwhile
    (members, reachable through the caller's buffers, would go back to memory at every sample and
    each one-pole wait on the store), and it is all inline, so that a caller can step it in one
    loop with another stage's recurrences and the processor overlaps their waits.

    Each one-pole's step is a chain of dependent operations from one sample to the next, which
    choosing the coefficient first would lengthen by a comparison and a select (a branch would be
    mispredicted at every other sample of a noisy input). Both steps are taken instead, and the one
    wanted is the larger or the smaller result: rising, the follower's quicker coefficient takes it
    further up, and falling, its slower one less far down, so it keeps the larger result either
    way; ducking, the gain's quicker coefficient takes it further down, and recovering, its slower
    one less far up, so it keeps the smaller. Rounding is monotonic, so the pick is exactly the step
    with the chosen coefficient. Audio thread only. */
class DuckSteps
{
public:
    DuckSteps (DuckDetector& detectorToStep, float duckAmount)
        : detector (detectorToStep)
        , amount (duckAmount)
        , level (detector.envelope)
        , smoothed (detector.gain)
        , target (detector.target)
        , countdown (detector.countdown)
        , rise (detector.rise)
        , fall (detector.fall)
        , duckIn (detector.duckIn)
        , recover (detector.recover)
        // Off, with the gain back where the recovery leaves it (single precision stops the
        // one-pole a little short of 1 after a duck): every gain of the chunk is the current one.
        , moving (!(amount <= 0.001f && target == 1.0f && smoothed <= target &&
                    smoothed + (target - smoothed) * recover == smoothed))
    {
    }

    /** Whether the gain moves in this chunk; when it does not, every gain is the detector's
        `gain`. */
    bool moves() const { return moving; }

    /** One sample of the mono input; returns its gain. The follower runs also while the gain
        rests, so that ducking engaged later starts from the level it would have had; so does the
        clock of the target's updates, every 32 samples. */
    float step (float input)
    {
        const float rising = std::abs (input) - level;
        level = std::max (level + rising * rise, level + rising * fall);
        const bool update = tickUpdateClock (countdown);
        if (!moving)
            return smoothed;
        if (update)
            target = amount > 0.001f ? detector.targetFor (level, amount) : 1.0f;
        const float towards = target - smoothed;
        smoothed = std::min (smoothed + towards * duckIn, smoothed + towards * recover);
        return smoothed;
    }

    /** Hands the state back to the detector. */
    void keep()
    {
        detector.envelope = level;
        detector.gain = smoothed;
        detector.target = target;
        detector.countdown = countdown;
    }

private:
    DuckDetector& detector;
    const float amount;
    float level, smoothed, target;
    int countdown;
    const float rise, fall, duckIn, recover;
    const bool moving;
};
} // namespace corvane
