// ns per compile of typical rename masks, as the rename pass compiles them
// (modifiers i and m on). Counters: allocs_per_compile (every operator new
// during the compile; the program buffer should be the only one) and
// program_bytes. std::regex construction of the same masks is shown as a
// reference point. Prints numbers, never fails.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <regex>

#include "regex/LexRegex.h"

namespace {
std::atomic<long> Allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Not inlined, so that the optimiser does not see new paired with free.
#if defined(__GNUC__)
#define LEXISHIFT_NOINLINE __attribute__((noinline))
#else
#define LEXISHIFT_NOINLINE
#endif
LEXISHIFT_NOINLINE void operator delete(void* p) noexcept { std::free(p); }
LEXISHIFT_NOINLINE void operator delete[](void* p) noexcept { std::free(p); }
LEXISHIFT_NOINLINE void operator delete(void* p, std::size_t) noexcept { std::free(p); }
LEXISHIFT_NOINLINE void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using lexishift::TLexRegex;

void RenameModifiers(TLexRegex& re) {
    re.SetModifierByIndex(1, true);
    re.SetModifierByIndex(5, true);
}

// Recompiling one object: the compiler alone (size pass, one allocation, emit pass, hints).
void BM_Compile(benchmark::State& state, const char* mask) {
    TLexRegex re;
    RenameModifiers(re);
    re.SetExpression(mask);
    long allocations = 0;
    for (auto _ : state) {
        re.DiscardProgram();
        const long before = Allocations.load(std::memory_order_relaxed);
        re.EnsureCompiled();
        allocations += Allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(re.ProgramBytes().data());
    }
    state.counters["allocs_per_compile"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["program_bytes"] = static_cast<double>(re.ProgramBytes().size());
}

// What one rule application pays before matching: a new object, the mask, the compile.
void BM_CreateAndCompile(benchmark::State& state, const char* mask) {
    for (auto _ : state) {
        TLexRegex re;
        RenameModifiers(re);
        re.SetExpression(mask);
        re.EnsureCompiled();
        benchmark::DoNotOptimize(re.ProgramBytes().data());
    }
}

void BM_StdRegexConstruct(benchmark::State& state, const char* mask) {
    for (auto _ : state) {
        std::regex re(mask, std::regex::icase | std::regex::multiline);
        benchmark::DoNotOptimize(&re);
    }
}

#define LEXISHIFT_MASKS(bench)                                  \
    BENCHMARK_CAPTURE(bench, txt, "(.*)\\.txt");                \
    BENCHMARK_CAPTURE(bench, number, "^(\\d+)[ _-]+(.*)$");     \
    BENCHMARK_CAPTURE(bench, spaces, "\\s+");                   \
    BENCHMARK_CAPTURE(bench, unsafe, "[^a-z0-9._-]");           \
    BENCHMARK_CAPTURE(bench, words, "(\\w+)\\s*-\\s*(\\w+)\\.(mp3|ogg|flac)")

LEXISHIFT_MASKS(BM_Compile);
LEXISHIFT_MASKS(BM_CreateAndCompile);
LEXISHIFT_MASKS(BM_StdRegexConstruct);

}  // namespace

BENCHMARK_MAIN();
