#pragma once

#include "engine/DifferenceHistory.h"
#include "engine/ImpulseSet.h"
#include "engine/Layout.h"
#include "processor/Grit.h"
#include "processor/PreDelay.h"

#include <atomic>
#include <memory>
#include <vector>

namespace corvane
{
/** The second input of a true-stereo reverb: half the difference of the two inputs, through its
    own pre-delay, which the convolver plays through the differences of the response's pairs
    (LL − RL, LR − RR) beside the inputs' mean through their sums.

    Together the two play each input through its own pair of responses. The path holds the
    second input's history, about a convolver's worth of memory, so it exists only while a
    true-stereo response plays: made on the builder side, lent to the convolver by the audio
    thread, and deleted on the builder side again.

    Its input is let in over `openingLength` samples when it starts, so that the reverb never
    hears a step from silence to the signal. */
struct DifferencePath
{
    /** Allocates: builder side or prepare only. */
    DifferencePath (const Layout& layout, double sampleRate, int chunkCapacity);

    /** The per-side front end: grit on each input at full level, then the mean into `mean` and
        half the difference into `input`. Without grit, the mean is left as it is. [audio thread] */
    void takeInputs (const float* left, const float* right, float inputGain, float* mean, Grit& gritLeft,
                     Grit& gritRight, float gritAmount, float sampleRate, int count);

    /** Lets the input in as the path opens and delays it: `input` is then the convolver's second
        input. [audio thread] */
    void delayInput (float predelaySamples, float glideCoefficient, int count);

    /** Clears its signal memory, as the processor's reset does the chain's. [audio thread] */
    void reset();

    enum State
    {
        playing,
        leaving,   // told to go: given back once the convolver no longer needs its history
        givenBack, // the audio thread let go of it
    };

    DifferenceHistory history;
    PreDelay predelay;
    std::vector<float> input, sideLeft, sideRight;
    int openingLength = 1;
    float opening = 0.0f; // of the input, from 0 to 1 as the path starts
    bool started = false; // the audio thread has taken its pre-delay over from the main path
    std::atomic<int> state { playing };
};

/** Hands difference paths between the builder side and the audio thread: the builder makes a
    path (or keeps the one that plays) before it offers the convolver a true-stereo set, and tells
    it to leave when it offers another; the audio thread lends the path to the convolver, and
    gives it back once the convolver no longer needs it. At most one path plays at a time, and no
    audio call allocates, frees or locks.

    Threads: prepareFor, leave and collect on the builder side (under the owner's builder lock);
    forChunk and reset on the audio thread; install and releaseAll while no audio is processed. */
class DifferencePaths
{
public:
    DifferencePaths() = default;
    ~DifferencePaths();
    DifferencePaths (const DifferencePaths&) = delete;
    DifferencePaths& operator= (const DifferencePaths&) = delete;

    /** A true-stereo set is about to be offered to the convolver: the path that plays (called
        back, if it was told to leave and the audio thread still holds it) makes the history the
        set needs, or a new path is made for it. */
    void prepareFor (const ImpulseSet& set, const Layout& layout, double sampleRate, int chunkCapacity);

    /** Another kind of response plays from now on: the path goes once the convolver has
        crossfaded away from the last true-stereo set. A path never taken goes at once. */
    void leave();

    /** Deletes a path the audio thread has given back. */
    void collect();

    /** The prepare sequence's path for `set`, heard at once; none unless it is true stereo. */
    void install (const ImpulseSet& set, const Layout& layout, double sampleRate, int chunkCapacity);

    /** Deletes every path. */
    void releaseAll();

    /** The path to lend the convolver for this chunk, or null: gives back one that has left once
        `stillUsed` (the convolver's word after its last call) says no, and takes one offered. */
    DifferencePath* forChunk (bool stillUsed);

    void reset();

private:
    // Builder side: the newest path made, until it is collected or taken back.
    DifferencePath* offered = nullptr;
    // Builder → audio thread, and back.
    std::atomic<DifferencePath*> pending { nullptr };
    std::atomic<DifferencePath*> retired { nullptr };
    // The audio thread's own.
    DifferencePath* playing = nullptr;
};
} // namespace corvane
