#pragma once

#include "processor/CutFilter.h"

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

    /** Cutoffs and engagement straight to the settings, without glide or fade. */
    void jumpTo (float lowCut, float highCut);

    /** Clears the filters' states; the coefficients are recomputed at the next sample. */
    void reset();

    /** Filters count samples of both channels in place towards the chunk's settings. */
    void process (float* left, float* right, int count, float lowCut, float highCut, float sampleRate,
                  float fadeCoefficient);
};
} // namespace corvane
