// Counting replacements of the global allocation functions. new[] and the
// nothrow forms of the standard library forward to operator new(size), so
// replacing that one and its matching deletes covers them.
#include "PerfAlloc.h"

#include <cstdlib>
#include <new>

namespace lexishift::perf {

namespace {
thread_local std::uint64_t tAllocations = 0;
}

std::uint64_t AllocationCount() { return tAllocations; }

void* CountingMalloc(std::size_t size, void*) {
    ++tAllocations;
    return std::malloc(size);
}

void CountingFree(void* block, void*) { std::free(block); }

}  // namespace lexishift::perf

void* operator new(std::size_t size) {
    ++lexishift::perf::tAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
