#pragma once

#include <memory>
#include <vector>

namespace corvane
{
/** A frequency-domain delay line: a ring of slots, each the spectrum of one block of input
    (binCount real parts, then binCount imaginary ones), as many as the longest set run so far
    needs, up to `limit`.

    Blocks are made off the audio thread before a set that needs them is handed over (reserve) and
    joined into the ring by the audio thread when a job first needs them (grow, in ring order), so
    its memory follows the sets actually run and the audio thread never allocates.
*/
class SpectrumHistory
{
public:
    /** Starts over with one slot of `bins` bins. Allocates. */
    void prepare (int bins, int slotLimit);

    /** Makes the blocks `slots` slots need. [prepare, or the builder side before the set that
        needs them is handed over] */
    void reserve (int slots);

    /** Joins reserved blocks into the ring as its oldest slots, until it holds `slots` or the
        reserve runs out. [audio thread, between jobs] */
    void grow (int slots);

    /** Silences every slot. */
    void clear();

    /** Moves on to the slot the next block's spectrum goes into. */
    void advance() { newest = (newest + 1) % capacity; }

    /** The slot of the newest block. */
    float* newestSlot() const { return slots[static_cast<size_t> (newest)]; }

    /** The slot of the block `age` blocks before the newest; `age` must be below capacity. */
    const float* slotBefore (int age) const
    {
        const int slot = newest - age;
        return slots[static_cast<size_t> (slot < 0 ? slot + capacity : slot)];
    }

    /** The same, to fill a slot whose block was left without a spectrum. */
    float* slotBefore (int age)
    {
        const int slot = newest - age;
        return slots[static_cast<size_t> (slot < 0 ? slot + capacity : slot)];
    }

    int getCapacity() const { return capacity; }
    int getBins() const { return bins; }

private:
    int bins = 0;
    int limit = 0;
    std::vector<std::unique_ptr<float[]>> blocks;
    int reserved = 0;
    std::vector<float*> slots;
    int capacity = 0;
    int newest = 0;
};
} // namespace corvane
