#include "engine/SpectrumHistory.h"

#include "engine/VectorOps.h"

#include <algorithm>

namespace corvane
{
void SpectrumHistory::prepare (int binCount, int slotLimit)
{
    bins = binCount;
    limit = std::max (1, slotLimit);
    blocks.clear();
    blocks.resize (static_cast<size_t> (limit));
    slots.assign (static_cast<size_t> (limit), nullptr);
    // One slot to begin with: a job's forward transform always has somewhere to go.
    blocks.front() = std::make_unique<float[]> (static_cast<size_t> (2 * bins));
    slots.front() = blocks.front().get();
    reserved = 1;
    capacity = 1;
    newest = 0;
}

void SpectrumHistory::reserve (int wanted)
{
    for (; reserved < std::min (wanted, limit); ++reserved)
        blocks[static_cast<size_t> (reserved)] = std::make_unique<float[]> (static_cast<size_t> (2 * bins));
}

void SpectrumHistory::grow (int wanted)
{
    // Rotated so that the newest slot is the last of the old ring, the fresh (silent) blocks
    // follow as the oldest: the next job writes into the first of them, and every older block
    // still finds its own slot.
    auto* slotsBegin = slots.data();
    std::rotate (slotsBegin, slotsBegin + (newest + 1) % capacity, slotsBegin + capacity);
    newest = capacity - 1;
    while (capacity < std::min (wanted, limit))
    {
        float* block = blocks[static_cast<size_t> (capacity)].get();
        if (block == nullptr)
            break;
        slots[static_cast<size_t> (capacity++)] = block;
    }
}

void SpectrumHistory::clear()
{
    for (int slot = 0; slot < capacity; ++slot)
        vec::clear (slots[static_cast<size_t> (slot)], 2 * bins);
}
} // namespace corvane
