// Replacement of the global allocation functions; see AllocCounter.h.
#include "AllocCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Both operator new forms go through one function that counts an attempt and then asks malloc, so
// a request that fails is counted too. The operator delete forms must go on calling free to match.
std::atomic<long> Allocations{0};

void* CountedAllocate(std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null without having failed, so a zero size asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

long lexishift::testsupport::AllocationCount() { return Allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
