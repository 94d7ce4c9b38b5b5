// ns per compile of typical rename masks, as the rename pass compiles them
// (modifiers i and m on). Counters: allocs_per_compile (every operator new
// during the compile; the program buffer should be the only one) and
// program_bytes. std::regex construction of the same masks is shown as a
// reference point. Prints numbers, never fails.
//
// Instruction counts, which stay put on a noisy machine:
//   valgrind --tool=callgrind --toggle-collect='*CallgrindLoop*'
//            bench_compile --callgrind=words [--callgrind-count=N] [--callgrind-recompile]
// runs N (default 10000) times a new object plus the compile of that mask
// (with --callgrind-recompile: the compile alone, on one object) and prints
// N; the profile's total divided by N is instructions per compile.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string_view>

#include "AllocCounter.h"
#include "regex/LexRegex.h"

namespace {

using lexishift::TLexRegex;

struct TMask {
    const char* Label;
    const char* Pattern;
};

constexpr TMask Masks[] = {
    {"txt", "(.*)\\.txt"},
    {"number", "^(\\d+)[ _-]+(.*)$"},
    {"spaces", "\\s+"},
    {"unsafe", "[^a-z0-9._-]"},
    {"jpeg", "\\.jpe?g$"},
    {"words", "(\\w+)\\s*-\\s*(\\w+)\\.(mp3|ogg|flac)"},
};

void RenameModifiers(TLexRegex& re) {
    re.SetRenameModifiers();
}

// Recompiling one object: the compiler alone (size pass, one allocation, emit pass, hints).
void BM_Compile(benchmark::State& state, const char* mask) {
    TLexRegex re;
    RenameModifiers(re);
    re.SetExpression(mask);
    long allocations = 0;
    for (auto _ : state) {
        re.DiscardProgram();
        const long before = lexishift::testsupport::AllocationCount();
        re.EnsureCompiled();
        allocations += lexishift::testsupport::AllocationCount() - before;
        benchmark::DoNotOptimize(re.ProgramBytes().data());
    }
    state.counters["allocs_per_compile"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["program_bytes"] = static_cast<double>(re.ProgramBytes().size());
}

// What one rule application pays before matching: a new object, the mask,
// the compile. allocs_per_compile counts the object's own allocations too
// (the pattern copy and the program).
void BM_CreateAndCompile(benchmark::State& state, const char* mask) {
    long allocations = 0;
    for (auto _ : state) {
        const long before = lexishift::testsupport::AllocationCount();
        TLexRegex re;
        RenameModifiers(re);
        re.SetExpression(mask);
        re.EnsureCompiled();
        allocations += lexishift::testsupport::AllocationCount() - before;
        benchmark::DoNotOptimize(re.ProgramBytes().data());
    }
    state.counters["allocs_per_compile"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_StdRegexConstruct(benchmark::State& state, const char* mask) {
    for (auto _ : state) {
        std::regex re(mask, std::regex::icase | std::regex::multiline);
        benchmark::DoNotOptimize(&re);
    }
}

void RegisterAll() {
    for (const TMask& m : Masks) {
        benchmark::RegisterBenchmark((std::string("BM_Compile/") + m.Label).c_str(), BM_Compile, m.Pattern);
    }
    for (const TMask& m : Masks) {
        benchmark::RegisterBenchmark((std::string("BM_CreateAndCompile/") + m.Label).c_str(),
                                     BM_CreateAndCompile, m.Pattern);
    }
    for (const TMask& m : Masks) {
        benchmark::RegisterBenchmark((std::string("BM_StdRegexConstruct/") + m.Label).c_str(),
                                     BM_StdRegexConstruct, m.Pattern);
    }
}

// The loops that callgrind collects (--toggle-collect='*CallgrindLoop*').
[[gnu::noinline]] void CallgrindLoopCreateAndCompile(const char* mask, long count) {
    for (long i = 0; i < count; ++i) {
        TLexRegex re;
        RenameModifiers(re);
        re.SetExpression(mask);
        re.EnsureCompiled();
        benchmark::DoNotOptimize(re.ProgramBytes().data());
    }
}

[[gnu::noinline]] void CallgrindLoopRecompile(TLexRegex& re, long count) {
    for (long i = 0; i < count; ++i) {
        re.DiscardProgram();
        re.EnsureCompiled();
        benchmark::DoNotOptimize(re.ProgramBytes().data());
    }
}

// --callgrind=LABEL [--callgrind-count=N] [--callgrind-recompile]; 2 for an
// unknown label, -1 when the arguments ask for no callgrind run.
int RunCallgrind(int argc, char** argv) {
    std::string_view label;
    long count = 10000;
    bool recompile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, 12) == "--callgrind=") label = arg.substr(12);
        else if (arg.substr(0, 18) == "--callgrind-count=") count = std::atol(argv[i] + 18);
        else if (arg == "--callgrind-recompile") recompile = true;
    }
    if (label.empty()) return -1;
    for (const TMask& m : Masks) {
        if (label != m.Label) continue;
        if (recompile) {
            TLexRegex re;
            RenameModifiers(re);
            re.SetExpression(m.Pattern);
            re.EnsureCompiled();
            CallgrindLoopRecompile(re, count);
        } else {
            CallgrindLoopCreateAndCompile(m.Pattern, count);
        }
        std::printf("%s %s x %ld\n", m.Label, recompile ? "recompile" : "new object + compile", count);
        return 0;
    }
    std::fprintf(stderr, "unknown mask label: %.*s\n", static_cast<int>(label.size()), label.data());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int status = RunCallgrind(argc, argv); status >= 0) return status;
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
