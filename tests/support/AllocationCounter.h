#pragma once

#include <cstddef>

// A test binary that links AllocationCounter.cpp replaces the global allocation functions
// (operator new and delete, and malloc and its relatives outside sanitizer builds) with counting
// versions.
namespace corvane::test
{
struct AllocationHooks;

/** Counts the heap allocations and frees made on the calling thread while it exists. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    long allocations() const { return allocationCount; }
    long frees() const { return freeCount; }

private:
    friend struct AllocationHooks;
    long allocationCount = 0;
    long freeCount = 0;
    ScopedAllocationCount* previous;
};

/** Objects of one size created with new and destroyed with delete, on any thread, since the
    size was watched: a way to count the constructions and destructions of a plain struct. */
void watchObjectSize (std::size_t size);
long watchedObjectsCreated();
long watchedObjectsDestroyed();
} // namespace corvane::test
