#pragma once

#include "engine/RealFft.h"

#include <memory>
#include <vector>

namespace corvane
{
/** A real transform of size N whose work comes in steps that can run in separate audio calls, so
    that no single call carries a whole large transform.

    The forward transform takes the N input samples as two halves (the overlap-save window: the
    previous block, then the current one) and writes bins 0…N/2 as separate real and imaginary
    arrays. The inverse transform reads bins 0…N/2 in the same form and writes only the second
    half of the signal (what overlap-save keeps), divided by N.

    With a split of R > 1 the transform is decimated in time once: R sub-transforms of size L =
    N/R done by FFTW (samples R·m + r), then an R-point transform across them for every bin row,
    in radix-2 passes, taken a range of rows per step. The inverse first gathers, a range of rows
    per step, the spectra of the R output phases by the inverse R-point transform across the bins
    (those above N/2 read as the conjugates of those below), then each of R steps inverts one
    phase r at size L and writes samples R·m + r. Every step costs about as much as one
    sub-transform. With R = 1 each direction is one plain step.

    Steps of one direction must run in order, and an inverse must run all its steps before
    another begins; the object keeps the intermediate results between steps. Steps never
    allocate: safe on the audio thread. Construction allocates and takes the process's shared plans for its
   sub-transform.
*/
class SteppedRealFft
{
public:
    /** size N and split R: powers of two with R ≤ N / 4. */
    SteppedRealFft (int size, int split);
    SteppedRealFft (const SteppedRealFft&) = delete;
    SteppedRealFft& operator= (const SteppedRealFft&) = delete;

    int getSize() const { return size; }
    int getSplit() const { return split; }
    int getForwardSteps() const { return split == 1 ? 1 : split + combineSteps; }
    int getInverseSteps() const { return split == 1 ? 1 : gatherSteps + split; }

    /** Writes `count` samples into a half of the forward transform's input, starting at its sample
        `offset`. With R > 1 a half holds its samples in phase order (the N/2R samples R·m + r of
        phase r together, phase after phase), so that each sub-transform reads its own samples
        from one contiguous run rather than from every line of cache the half spans. */
    void placeSamples (float* half, int offset, const float* samples, int count) const;

    /** Step `step` of the forward transform of the signal [firstHalf | secondHalf], each N/2
        samples as placeSamples left them; the last step completes re and im (N/2 + 1 bins
        each). */
    void forwardStep (int step, const float* firstHalf, const float* secondHalf, float* re, float* im);

    /** Step `step` of the inverse transform of bins re and im (N/2 + 1 each, Hermitian at 0 and
        N/2); after the last step secondHalf holds samples N/2…N−1 of the signal, divided by N. */
    void inverseStep (int step, const float* re, const float* im, float* secondHalf);

private:
    void forwardSubTransform (int phase, const float* firstHalf, const float* secondHalf);
    void forwardCombine (int part, float* re, float* im);
    void passesOverRun (int runStart, int count, int spanLimit, bool inverse);
    void inverseGather (int part, const float* re, const float* im);
    void inversePhase (int phase, float* secondHalf);

    int size;
    int split;
    int subSize;
    int splitBits; // log2 R
    int combineSteps;
    int gatherSteps;
    int slotStride;
    // Rows a combining or gathering step takes at a time: all R slots of them fit the first-level
    // cache.
    static constexpr int rowsPerRun = 128;
    std::vector<float> storage;   // every buffer below, each 64-byte aligned
    float* subSignal = nullptr;   // subSize
    float* subSpectrum = nullptr; // subSize + 2, (re, im) pairs
    // split × (L/2 + 1): W_N^(r·j) for phase r, row j ≤ L/2; shared by every transform of the
    // same size and split.
    static int twiddleRows (int subSize) { return subSize / 2 + 1; }
    struct Twiddles;
    static std::shared_ptr<const Twiddles> sharedTwiddles (int size, int split);
    std::shared_ptr<const Twiddles> twiddles;
    const float* twiddleRe = nullptr;
    const float* twiddleIm = nullptr;
    // split slots of subSize rows, slotStride apart: the forward sub-spectra, twiddled (phase r
    // in slot bitrev (r)), which the combining pass turns into the bins; in the inverse, the
    // spectra of the output phases (rows 0…L/2).
    float* phasedRe = nullptr;
    float* phasedIm = nullptr;
    std::vector<int> slotOfPhase, phaseOfSlot;   // bit reversal of log2 R bits, both ways
    std::vector<float> rootRe, rootIm;           // W_R^k for k < R/2
    std::vector<float> phaseRootRe, phaseRootIm; // W_R^r for every phase r
    SharedRealPlans plans;
};
} // namespace corvane
