#pragma once

#include "engine/DifferenceHistory.h"
#include "engine/ImpulseSet.h"
#include "engine/Layout.h"
#include "engine/SpectrumHistory.h"
#include "engine/UniformConvolution.h"

#include "engine/RealFft.h"
#include "engine/SteppedRealFft.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane
{
/** Zero-latency convolution of a mono signal with a stereo impulse set, and, while a true-stereo
    set plays, of a second signal with its differences, both summed into the same wet pair.

    The first headLength samples of the response (the head) are applied directly, sample by sample,
    or by one zero-padded transform of a whole block when a call brings one, so output sample t
    already carries the input of sample t. Above 50 kHz, for calls shorter than a stage-0 block,
    only its first 128 taps are; the rest of it goes in partitions of 128 (a UniformConvolution),
    each block's at its end, for the next block, which costs a small part of the taps it
    replaces. The rest runs in three stages of uniform
    partitions (128, 1024 and 8192 samples at 48 kHz) by overlap-save with frequency-domain delay
    lines; all parts add into two output rings from which the wet signal is read. Stage 2 starts
    one partition late, which lets its whole job (forward transform in sub-transforms,
    partitions, inverse transforms, output) be spread evenly over three quarters of its block;
    stage 0 works through its older partitions during the block before its boundary, and so does
    stage 1, or, above 50 kHz, where its boundary's transforms would weigh on one short call, it
    starts a partition late and spreads its job as stage 2 does. So every audio call carries about
    the same load.

    Where the layout has a front partition (hosts with large blocks), a call that brings a whole
    block of it, aligned, meets the response before stage 2 through a second UniformConvolution
    (the front) instead: for that block the head and stages 0 and 1 only move their histories on,
    and the front's output goes into the rings once the block's input is complete. Stages 0 and 1
    make the spectra they skipped, and stage 2 transforms whole, from the input the front keeps.
    The head's part of the outputs just after a block, from its last samples, moves out of the
    rings or back in as blocks change between the two ways, so every output is counted once. The
    front waits while the head or an early stage fades between sets.

    Sets travel builder → mailbox (offer) → the convolver's slots → retire queue → deleted by
    collectRetired on the builder side. A new set is crossfaded into each part across one of its
    blocks: the head's and stage 2's next block, and the block after the next of a stage that
    works ahead (its job chooses its sets a block ahead). Switching never clicks. The audio thread
    never allocates, frees or locks.

    A true-stereo set's differences play from a second input whose history the caller lends to
    every process call while such a set plays (a DifferenceHistory); they share the set's
    crossfades, its jobs and its inverse transforms with the sums, so that a true-stereo response
    costs the second input's transforms and products, not a second convolver.

    Threads: process and reset run on the audio thread; offer, collectRetired and takeRetired on
    the builder thread (under the owner's builder lock); prepare, install and releaseAll only
    while no audio is processed.
*/
class Convolver
{
public:
    Convolver();
    ~Convolver();

    /** Adopts the geometry of a sample rate; sets of any other generation are refused from now
        on. Follow with reset. Allocates. */
    void prepare (const Layout& newLayout, int newGeneration);

    /** Clears all signal state and keeps the sets; an interrupted head fade restarts at the next
        block boundary. [audio thread or prepare] */
    void reset();

    /** Drops every reference, empties the mailbox and deletes what was retired. [prepare] */
    void releaseAll();

    /** Deletes every set in the retire queue. [builder thread, under the builder lock] */
    void collectRetired();

    /** Takes the oldest set from the retire queue, or null when it is empty: its memory can be
        reused for the next build. [builder thread, under the builder lock] */
    std::unique_ptr<ImpulseSet> takeRetired();

    /** Puts a freshly built set into every slot at once: heard immediately, without a fade.
        [prepare, after releaseAll, prepare and reset] */
    void install (std::unique_ptr<ImpulseSet> set);

    /** Offers a set to the audio thread. Returns the set it displaced from the mailbox, one
        the audio thread never took, for the caller to delete. [builder thread] */
    std::unique_ptr<ImpulseSet> offer (std::unique_ptr<ImpulseSet> set);

    /** Convolves numSamples of input and writes (not adds) both wet channels. [audio thread] */
    void process (const float* input, float* outLeft, float* outRight, int numSamples);

    /** The same, with the second input of a true-stereo set's differences and its history; with a
        null history the differences are not heard. [audio thread] */
    void process (const float* input, const float* difference, DifferenceHistory* history, float* outLeft,
                  float* outRight, int numSamples);

    /** Whether the last process call still held a true-stereo set. Until it says no, the history
        lent to it must be lent on; once it is no longer lent, the jobs under way pass over their
        units for it. [audio thread] */
    bool usesDifference() const { return differenceInUse; }

    /** Samples processed since the last reset: where the stages stand in their blocks.
        [audio thread] */
    int64_t samplesProcessed() const { return writePosition; }

    static constexpr int retireCapacity = 64;

    /** The largest transform a single step of a spread job runs: larger stage transforms are
        split into sub-transforms of this size. */
    static constexpr int largestStepTransform = 4096;

    /** The most bins one unit of a spread job multiplies and adds for one partition: larger
        partitions are taken in pieces. Their spectra stream from main memory, so a piece costs in
        proportion to its bins; pieces of this size leave no unit heavier than a transform step. */
    static constexpr int largestStepPartition = 4096;

private:
    struct Stage
    {
        int blockSize = 0;
        int binCount = 0;
        int partitionLimit = 0;
        int filled = 0;
        int extraDelay = 0;
        std::unique_ptr<SteppedRealFft> fft;
        // Stage 2 while calls bring large blocks: its transforms in one step each, its forward
        // one from the front's input, which is kept in plain order.
        std::unique_ptr<SteppedRealFft> wholeFft;
        bool wholeTransforms = false; // the job under way uses them
        int64_t windowEnd = 0;        // where the job's window ends
        // A stage that runs ahead, from the first boundary whose block the front made (-1: none
        // since): those blocks' spectra are made when the stage next makes its own output.
        int64_t untransformedFrom = -1;
        // Three blocks in turn: the two of the window a job transforms stay untouched while the
        // third fills, so a job's forward transform may run during the following block.
        std::vector<float> inputBlocks;
        int fillingBlock = 0;
        int windowFirst = 0;
        int windowSecond = 0;
        SpectrumHistory history;
        std::array<std::vector<float>, 2> results;                     // [old, new], one channel
        std::array<std::array<std::vector<float>, 2>, 2> accRe, accIm; // [old, new][left, right]
        std::array<bool, 2> accumulating {};                           // [old, new] hold a sum
        std::array<int, 2> firstPartition {};                          // [old, new] the one that began it
        int partitionPieces = 1;                                       // units a partition takes
        int outputPieces = 1;                                          // units a channel's output takes
        ImpulseSet* set = nullptr;
        bool busy = false;
        bool dual = false;
        int index = 0;
        ImpulseSet* jobOld = nullptr;
        ImpulseSet* jobNew = nullptr;
        // The second input's history while the job began with one: it transforms that input's
        // block too, and the partitions of a true-stereo set read it.
        DifferenceHistory* jobDifference = nullptr;
        int unitsDone = 0;
        int unitsTotal = 0;
        int weightDone = 0;  // the cost of the units done, in the job's relative weights
        int weightTotal = 0; // that of all its units
        int budget = 0;      // samples left of the time the job's units are spread over
        int budgetTotal = 0; // that time, whole
        int64_t outputPosition = 0;
        // A spread stage starts a partition late and spreads its job over the calls of its block.
        bool spread = false;
        // A stage that runs ahead opens the job of its next block at its boundary and works
        // through the partitions that need only earlier input during the block, so that its
        // boundary carries only the transforms and the newest partition.
        bool runsAhead = false;
        // The job's units in order: the partitions after the first (old set, then new), the
        // forward transform (and the second input's), the first partition of each set, then per
        // channel the inverse transforms and the output into the ring.
        int tailUnits = 0;
        int firstPartitionUnits = 0;
        int forwardUnits = 0;
        int differenceUnits = 0;
        int oldPartitions = 0;
        int newPartitions = 0;
        int inverseUnits = 0;
        int channelUnits = 0;
    };

    // What the units of a job cost, relative to one another: a step of a transform (a
    // sub-transform, a step of its combining pass or of the inverse's gathering, one output
    // phase, or a whole small transform) takes about one and a half times a partition's piece of
    // bins, a channel's output into the ring about half. A forward step of a transform split many
    // ways takes twice an inverse step: it fills a whole slot of the combining pass and reads its
    // twiddles, both from memory the partitions' streams have pushed out of the cache.
    static constexpr int pieceWeight = 2;
    static constexpr int transformStepWeight = 3;
    static constexpr int splitForwardStepWeight = 5;
    static constexpr int outputWeight = 1;

    void prepareStage (Stage& stage, int index);
    /** Makes the history blocks a set needs, ahead of handing it to the audio thread.
        [prepare or builder thread] */
    void reserveHistory (const ImpulseSet& set);
    void startBlock (Stage& stage, int index);
    void openJob (Stage& stage);
    /** Runs the units of a spread job (or only those of its older partitions) that are due
        after `count` more samples, less where another stage's units already cost `loadBefore`
        in the piece, and none while `giveWay` and the job's time allows. Returns their cost. */
    int spreadJob (Stage& stage, int count, bool olderPartitionsOnly, bool giveWay, int loadBefore = 0);
    static int unitWeight (const Stage& stage, int unit);
    static int forwardWeight (const Stage& stage);
    static int jobWeight (const Stage& stage);
    static bool isTrueStereo (const ImpulseSet* set) { return set != nullptr && set->trueStereo; }
    /** Whether a partition unit's set is heard from both inputs. */
    static bool readsDifference (const Stage& stage, bool fromOldSet);
    /** Runs every unit of the job still to run, and finishes it. */
    void completeJob (Stage& stage);
    void runUnit (Stage& stage, int unit);
    void accumulatePartition (Stage& stage, bool fromOldSet, int partition, int piece);
    void runOutputUnit (Stage& stage, int unit);
    void finishJob (Stage& stage);
    void abandonJob (Stage& stage);
    void addToRing (std::vector<float>& ring, int64_t position, const float* source, int count);
    void applyHead (const float* input, const float* difference, int count);
    void applyHeadToBlock (const float* input, const float* difference);
    /** The head after its direct taps, for the outputs of the next piece's block, at the end of
        each block of its partitions. */
    void applyHeadPartitions();
    void updateDifferenceInUse();
    void readRing (std::vector<float>& ring, float* destination, int count, int64_t position);
    void blockBoundary();
    /** A block of a stage that runs ahead whose output the front makes: its job is dropped, and
        its spectrum made only once the stage needs it (catchUpSpectra). */
    void skipForFront (Stage& stage);
    /** The spectra of the blocks skipped for the front that the job now due reads. */
    void catchUpSpectra (Stage& stage);
    /** At a boundary of the front's blocks: the block starting goes through the front when
        `samplesAhead` of the call cover it and nothing early fades, and the head's spill moves
        out of the rings or back in to match. */
    void chooseFrontBlock (int samplesAhead);
    bool frontMayRun() const;
    /** Adds (sign 1) or takes out (sign −1) the active head's part of the next outputs that comes
        from the input before them. */
    void moveHeadSpill (float sign, bool withDifference);
    /** The front block's output into the rings, then the whole block read out. */
    void finishFrontBlock (float* outLeft, float* outRight);

    void retain (ImpulseSet* set);
    void release (ImpulseSet* set);
    void retire (ImpulseSet* set);
    void flushDeferredRetirements();

    Layout layout;
    int generation = -1;
    std::vector<float> ringLeft, ringRight;
    int ringSize = 0;
    int ringMask = 0;
    int64_t writePosition = 0;
    std::array<Stage, 3> stages;
    ImpulseSet* current = nullptr;
    ImpulseSet* active = nullptr;
    ImpulseSet* incoming = nullptr;
    int headFadeIndex = -1;
    std::vector<float> headFadeRamp;

    // A whole stage-0 block of input meets the head by one transform, which costs a small part of
    // applying the head sample by sample: the spectra of the active set's head, zero-padded to
    // twice the block, are made on the audio thread when that set changes.
    std::unique_ptr<RealFft> headFft;
    std::vector<float> headBlock;
    std::vector<float> headProduct;
    std::vector<float> headDifferenceBlock;
    // [left, right, then the differences' left and right]: (re, im) pairs
    std::array<std::vector<float>, 4> headSpectrum;
    bool headSpectrumReady = false; // false whenever the active set changes
    std::atomic<ImpulseSet*> pending { nullptr };

    UniformConvolution front;
    // The head after its direct taps, in partitions of their length, where the layout says so;
    // pieces then end at its blocks' boundaries too.
    UniformConvolution headPartitions;
    std::array<std::vector<float>, 2> headPartitionsFaded; // the old set's share while fading
    int pieceBlock = 128;                                  // no piece crosses a boundary of this block
    int64_t frontEnd = -1;          // the end of the block the front makes, once one has begun
    bool frontDifference = false;   // whether that block hears the second input
    bool ringHoldsHeadSpill = true; // the head's part of the outputs ahead is in the rings
    // A call ended on a boundary of the front's blocks: it is crossed at the next call's start,
    // where the length of the call that follows it is known.
    bool boundaryDeferred = false;
    std::vector<float> spillLeft, spillRight;

    // The second input and its history, for the process call under way.
    const float* differenceInput = nullptr;
    DifferenceHistory* difference = nullptr;
    bool differenceInUse = false;

    // Single producer (audio thread, or prepare), single consumer (builder side); one slot stays
    // free so that a full queue is told apart from an empty one.
    std::array<ImpulseSet*, retireCapacity> retired {};
    std::atomic<int> retireWrite { 0 };
    std::atomic<int> retireRead { 0 };

    // Sets that found the retire queue full wait here, on the audio side, and are queued again
    // at the next process call: the audio thread never deletes.
    std::array<ImpulseSet*, retireCapacity> deferred {};
    int deferredCount = 0;
};
} // namespace corvane
