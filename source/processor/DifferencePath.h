#pragma once

#include "engine/Convolver.h"
#include "engine/ImpulseSet.h"
#include "engine/Layout.h"
#include "processor/Grit.h"
#include "processor/PreDelay.h"

#include <atomic>
#include <memory>
#include <vector>

namespace corvane
{
/** The second half of a true-stereo reverb: half the difference of the two inputs, through its own
    pre-delay and its own convolver with the differences of the response's pairs (LL − RL,
    LR − RR), added to the wet pair that the inputs' mean gives through the main convolver.

    Together the two paths play each input through its own pair of responses; apart from the
    differences, everything runs as for any other response. A path holds a convolver's worth of
    memory, so it exists only while a true-stereo response plays: made on the builder side, run on
    the audio thread, and deleted on the builder side again.

    Its input is let in over `openingLength` samples when it starts, and its output fades out over
    `fadeLength` when it is told to leave, so that it never switches on or off abruptly. */
struct DifferencePath
{
    /** Allocates: builder side or prepare only. */
    DifferencePath (const Layout& layout, int generation, double sampleRate, int chunkCapacity);

    /** The per-side front end: grit on each input at full level, then the mean into `mean` and
        half the difference into `input`. Without grit, the mean is left as it is. [audio thread] */
    void takeInputs (const float* left, const float* right, float inputGain, float* mean, Grit& gritLeft,
                     Grit& gritRight, float gritAmount, float sampleRate, int count);

    /** Delays and convolves `input`, fades, and adds the result to the wet pair. [audio thread] */
    void addWet (float* wetLeft, float* wetRight, float predelaySamples, float glideCoefficient, int count);

    /** Faded out after being told to leave: it adds nothing any more. [audio thread] */
    bool hasLeft() const { return gain == 0.0f && leaving.load (std::memory_order_acquire); }

    /** Clears its signal memory, as the processor's reset does the chain's. [audio thread] */
    void reset();

    /** Runs `samples` of silence through the convolver, which moves its stages on by as much and
        changes nothing that is heard. Allocates nothing; off the audio thread, it costs the audio
        thread nothing either. */
    void advance (int samples);

    Convolver convolver;
    PreDelay predelay;
    std::vector<float> input, sideLeft, sideRight, wetLeft, wetRight;
    int stageZeroBlock = 1; // the convolver's stage-0 and stage-1 partition sizes
    int stageOneBlock = 1;
    int openingLength = 1;
    int fadeLength = 1;
    float opening = 0.0f;                // of the input, from 0 to 1 as the path starts
    float gain = 1.0f;                   // of the output, to 0 as it leaves
    bool started = false;                // the audio thread has taken its pre-delay over from the main path
    std::atomic<bool> leaving { false }; // set by the builder side: fade out, to be deleted
};

/** Hands difference paths between the builder side and the audio thread, as the convolver hands
    sets: the builder offers a path (or a new set to the one playing) and tells it to leave; the
    audio thread takes an offered path once the one before has left, and gives back the one that
    has left. At most one path plays at a time, and no audio call allocates, frees or locks.

    Threads: offerSet, leave and collect on the builder side (under the owner's builder lock);
    forChunk and reset on the audio thread; install and releaseAll while no audio is processed. */
class DifferencePaths
{
public:
    DifferencePaths() = default;
    ~DifferencePaths();
    DifferencePaths (const DifferencePaths&) = delete;
    DifferencePaths& operator= (const DifferencePaths&) = delete;

    /** A true-stereo response's difference set for the audio thread: to the path that plays, which
        crossfades to it, or in a new path that fades in. Returns a set it displaced unheard. */
    std::unique_ptr<ImpulseSet> offerSet (std::unique_ptr<ImpulseSet> set, const Layout& layout,
                                          int generation, double sampleRate, int chunkCapacity);

    /** Another kind of response plays from now on: the path fades out and goes. A path never
        taken goes at once. */
    void leave();

    /** Deletes a path the audio thread has given back, and hands the sets its playing path retired
        to `recycle`. */
    template <typename Recycle>
    void collect (Recycle&& recycle)
    {
        delete retired.exchange (nullptr, std::memory_order_acq_rel);
        if (offered != nullptr)
            while (auto set = offered->convolver.takeRetired())
                recycle (std::move (set));
    }

    /** The prepare sequence's path, heard at once; null leaves none. */
    void install (std::unique_ptr<ImpulseSet> set, const Layout& layout, int generation, double sampleRate,
                  int chunkCapacity);

    /** Deletes every path. */
    void releaseAll();

    /** The path to run for this chunk, or null: gives back one that has left, takes one offered.
        `mainPosition` is where the main convolver stands, `count` the chunk's length. */
    DifferencePath* forChunk (int64_t mainPosition, int count);

    void reset();

private:
    // Builder side: the path sets are offered to, until it is told to leave.
    DifferencePath* offered = nullptr;
    // Builder → audio thread, and back.
    std::atomic<DifferencePath*> pending { nullptr };
    std::atomic<DifferencePath*> retired { nullptr };
    // The audio thread's own.
    DifferencePath* waiting = nullptr; // taken from `pending`, until its moment to start
    DifferencePath* playing = nullptr;
    int waited = 0; // samples the waiting path has waited

    /** Hands a path to the builder side to delete; false (the path kept) while the slot is full. */
    bool giveBack (DifferencePath*& path);
};
} // namespace corvane
