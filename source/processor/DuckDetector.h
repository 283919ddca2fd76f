#pragma once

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
};
} // namespace corvane
