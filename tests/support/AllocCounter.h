// Counts the heap allocations of a program: linking AllocCounter.cpp
// replaces the global operator new/new[] (forwarding to malloc) so that
// every allocation is counted. For the tests and benchmarks that check
// "one allocation per compile" and "none in the matcher's inner loop".
#pragma once

namespace lexishift::testsupport {

// Allocations made by operator new and new[] since the program started.
long AllocationCount();

}  // namespace lexishift::testsupport
