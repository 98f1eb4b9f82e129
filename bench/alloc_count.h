// Counting the C allocator in a benchmark program: malloc, calloc and
// realloc (and so operator new, which calls malloc) wrapped around the C
// library's own, each call counted. Include it in one file of a program.
// Allocations(): every thread's calls so far; ThreadAllocations(): those of
// the calling thread only (what a frame loop makes, without the audio
// device's or a driver's own threads).
#pragma once

#include <atomic>
#include <cstddef>

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

namespace alloccount
{
inline std::atomic<long> g_allocations{0};
inline thread_local long t_allocations = 0;
// Called on every counted call while set (a program that looks for where
// its allocations come from); it must not allocate.
inline void (*g_onAllocation)() = nullptr;

inline void Count()
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    if (g_onAllocation)
        g_onAllocation();
}
inline long Allocations()
{
    return g_allocations.load();
}
inline long ThreadAllocations()
{
    return t_allocations;
}
} // namespace alloccount

extern "C" void *malloc(size_t n)
{
    alloccount::Count();
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t s)
{
    alloccount::Count();
    return __libc_calloc(n, s);
}
extern "C" void *realloc(void *p, size_t n)
{
    alloccount::Count();
    return __libc_realloc(p, n);
}
extern "C" void free(void *p)
{
    __libc_free(p);
}
