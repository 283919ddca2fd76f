#pragma once

#include "processor/CutFilter.h"

#include <limits>
#include <vector>

namespace corvane
{
/** The low cut (high-pass) and high cut (low-pass) on both wet channels. Each filter fades in
    and out with 20 ms instead of switching, and its cutoff glides: a quarter of the remaining
    distance every 32 samples, when the coefficients are recomputed. A low cut at 20.5 Hz or
    below and a high cut from 19900 Hz up are faded out. Audio thread only, except prepare. */
struct CutFilters
{
    CutFilter lowCutLeft, lowCutRight, highCutLeft, highCutRight;
    float cutoffLow = 20.0f;
    float cutoffHigh = 20000.0f;
    float lowCutOn = 0.0f;
    float highCutOn = 0.0f;
    int coefficientCountdown = 0;

    /** Room for chunks of up to maximumChunk samples on the path that carries the filters'
        memory through a chunk in one step while both cuts are off (longer chunks, or none
        prepared, tick the filters sample by sample). Allocates; not on the audio thread. */
    void prepare (int maximumChunk);

    /** Cutoffs and engagement straight to the settings, without glide or fade. */
    void jumpTo (float lowCut, float highCut);

    /** Clears the filters' states; the coefficients are recomputed at the next sample. */
    void reset();

    /** Filters count samples of both channels in place towards the chunk's settings. */
    void process (float* left, float* right, int count, float lowCut, float highCut, float sampleRate,
                  float fadeCoefficient);

private:
    /** A filter's state after m samples, as a linear map: s ← powers[m]·s + Σ responses[...]·x. */
    struct StepTables
    {
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f; // the coefficients the tables hold, or 0 for none
        std::vector<double> powers;            // A^m, m = 0…length, four entries each
        std::vector<double> responses;         // A^m·B, m = length − 1 down to 0, two entries each

        void build (const CutFilter& filter, int length);
        /** Carries a filter of each channel through count samples of its input. */
        void advance (CutFilter& leftFilter, CutFilter& rightFilter, const float* left, const float* right,
                      int count, int length) const;
    };

    bool bothOff (float lowCut, float highCut) const;
    void skipWhileOff (const float* left, const float* right, int count, float sampleRate);
    void updateCoefficients (float lowCut, float highCut, float sampleRate);
    void filterSpan (float* left, float* right, int count, float lowOnTarget, float highOnTarget,
                     float fadeCoefficient);

    /** Runs both filters over a span; the blends take a sample's index, its dry signal and the
        filter's output, and give what goes on. */
    template <typename LowBlend, typename HighBlend>
    void filterWith (float* left, float* right, int count, LowBlend lowBlend, HighBlend highBlend);

    // The tangents' arguments (π·fc / sr) the coefficients were last computed for.
    float lowCutArgument = std::numeric_limits<float>::quiet_NaN();
    float highCutArgument = std::numeric_limits<float>::quiet_NaN();

    int tableLength = 0;
    StepTables lowCutTables, highCutTables;

    // The filters' four-tick maps, rebuilt with their coefficients.
    CutFilterFourTicks lowCutFourTicks, highCutFourTicks;
};
} // namespace corvane
