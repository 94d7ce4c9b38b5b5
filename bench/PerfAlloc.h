// Allocation counting for the rename benchmark: the program replaces the
// global operator new, and hands CountingMalloc/CountingFree to PCRE2, so
// that every heap allocation made on a thread is counted for that thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lexishift::perf {

// Allocations made on the calling thread since it started.
std::uint64_t AllocationCount();

// PCRE2's general-context memory functions.
void* CountingMalloc(std::size_t size, void* data);
void CountingFree(void* block, void* data);

}  // namespace lexishift::perf
