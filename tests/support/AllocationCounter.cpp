/*
 * Replaces the global operator new and delete, and outside sanitizer builds malloc and its
 * relatives, with versions that count before passing the request on. The C++ operators funnel into
 * allocate, allocateAligned and deallocate. Two separate tallies result: a per-thread one, kept in
 * the ScopedAllocationCount that activeCount points to, and a process-wide one in atomics, which
 * matches requests against a watched byte size.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace corvane::test
{
namespace
{
// Null means this thread is not counting. Scopes form a stack through their previous pointers, so
// they must end in reverse order on the thread that began them.
thread_local ScopedAllocationCount* activeCount = nullptr;
std::atomic<std::size_t> watchedSize { 0 };
std::atomic<long> watchedCreated { 0 };
std::atomic<long> watchedDestroyed { 0 };
} // namespace

// Stays outside the unnamed namespace because the header declares it there as a friend, which
// gives it access to the private counters.
struct AllocationHooks
{
    static void allocated()
    {
        if (activeCount != nullptr)
            ++activeCount->allocationCount;
    }

    static void freed()
    {
        if (activeCount != nullptr)
            ++activeCount->freeCount;
    }
};

ScopedAllocationCount::ScopedAllocationCount()
    : previous (activeCount)
{
    activeCount = this;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    // Hands counting back to the enclosing scope; what the inner scope counted is not added to the
    // outer one.
    activeCount = previous;
}

void watchObjectSize (std::size_t size)
{
    // Call this before the first object of interest exists: one created earlier but deleted
    // afterwards would give 0 created and 1 destroyed.
    watchedSize = size;
    watchedCreated = 0;
    watchedDestroyed = 0;
}

long watchedObjectsCreated()
{
    return watchedCreated.load();
}

long watchedObjectsDestroyed()
{
    return watchedDestroyed.load();
}

namespace
{
void* allocate (std::size_t size)
{
    AllocationHooks::allocated();
    // Zero means nothing is watched, so a zero-byte request must not match it.
    if (size != 0 && size == watchedSize.load (std::memory_order_relaxed))
        ++watchedCreated;
    // malloc (0) may return null, which would look like exhaustion here, so one byte is requested
    // instead.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    AllocationHooks::allocated();
    void* p = nullptr;
    if (posix_memalign (&p, static_cast<std::size_t> (alignment), size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}

// Serves plain and aligned blocks alike, since free accepts both. A size of 0 means unknown and
// leaves the watched tally alone.
void deallocate (void* p, std::size_t size)
{
    if (p == nullptr)
        return;
    AllocationHooks::freed();
    if (size != 0 && size == watchedSize.load (std::memory_order_relaxed))
        ++watchedDestroyed;
    std::free (p);
}
} // namespace
} // namespace corvane::test

using corvane::test::allocate;
using corvane::test::allocateAligned;
using corvane::test::deallocate;

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would terminate the program, so failure becomes
    // null.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}
void operator delete (void* p) noexcept
{
    deallocate (p, 0);
}
void operator delete[] (void* p) noexcept
{
    deallocate (p, 0);
}
void operator delete (void* p, std::size_t size) noexcept
{
    deallocate (p, size);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    deallocate (p, 0);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    deallocate (p, 0);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    deallocate (p, 0);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    deallocate (p, 0);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    deallocate (p, 0);
}

// C allocations (JUCE's HeapBlock, FFTW) are counted too, except under the sanitizers, whose
// runtimes own malloc.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C"
{
    // The glibc entry points behind the public names; calling malloc from its own replacement
    // would recurse endlessly.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        corvane::test::AllocationHooks::allocated();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        corvane::test::AllocationHooks::allocated();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // Counts as one allocation and no free, even when the block moves.
        corvane::test::AllocationHooks::allocated();
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        corvane::test::AllocationHooks::allocated();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        // Counted inside memalign; another count here would double it.
        return memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        *result = memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        if (p != nullptr)
            corvane::test::AllocationHooks::freed();
        __libc_free (p);
    }
}
#endif
