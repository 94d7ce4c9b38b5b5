// ApplyRenameRule with realistic rules over realistic file names (the
// 24,000 names of bench/corpus/names.txt), in ns per name and rule; Exec
// alone on a compiled program; and the bounded cases: catastrophic
// backtracking until the step budget stops it, long names with the
// backtracking records they need, and the stack a rule application uses.
// Counters:
//   max_steps      the most matcher steps one application spent on the corpus
//                  (both its searches); budget_share = max_steps / 10,000,000
//   backtrack_KiB  heap kept for backtracking records after the run
//   stack_bytes    high-water mark of a thread that applied every rule to
//                  every name (painted-stack measurement, POSIX only)
// Prints numbers, never fails.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "regex/LexRegex.h"

namespace {

using lexishift::ApplyRenameRule;
using lexishift::ELexRegex;
using lexishift::TLexRegex;

struct TRule {
    const char* Label;
    const char* Mask;
    const char* Value;
};

const TRule Rules[] = {
    {"space-underscore", " ", "_"},
    {"jpeg-jpg", "(.*)\\.jpeg", "\\1.jpg"},
    {"reorder-dash", "(.*) - (.*)", "\\2 - \\1"},
    {"zero-pad", "^(\\d)\\b", "0\\1"},
    {"strip-brackets", "\\[[^]]*\\]", ""},
    {"trim", "^\\s+|\\s+$", ""},
};

const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        std::ifstream in(LEXISHIFT_BENCH_NAMES);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(line);
        if (out.empty()) {  // the corpus is missing: a few names of each kind
            out = {"my holiday photo.jpeg", "Artist - Title.mp3", "7 Seven Samurai.avi", "[x264] Show [1080p] 01.mkv",
                   "  padded name.txt  ", "IMG_20160726_173424.heic", "report final (2).docx"};
        }
        return out;
    }();
    return names;
}

// The steps of one application, the way ApplyRenameRule spends them: the
// first Exec, then ReplaceAll with its one shared budget.
std::int64_t StepsOfApplication(const TRule& rule, const std::string& name) {
    std::string mask = rule.Mask, value = rule.Value;
    std::replace(value.begin(), value.end(), '\\', '$');
    TLexRegex re;
    re.SetRenameModifiers();
    re.SetExpression(mask);
    try {
        if (!re.Exec(name)) return re.MatchStepsUsed();
        const std::int64_t first = re.MatchStepsUsed();
        re.ReplaceAll(name, value, true);
        return first + re.MatchStepsUsed();
    } catch (const ELexRegex&) {
        return -1;
    }
}

void BM_ApplyRenameRule(benchmark::State& state, const TRule& rule) {
    const std::vector<std::string>& names = Names();
    std::int64_t maxSteps = 0;
    for (const std::string& name : names) maxSteps = std::max(maxSteps, StepsOfApplication(rule, name));
    std::size_t changed = 0;
    for (auto _ : state) {
        for (const std::string& name : names) {
            int pos = 0, len = 0;
            const std::string out = ApplyRenameRule(rule.Mask, rule.Value, name, pos, len);
            changed += !out.empty();
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
    state.counters["ns_per_name"] = benchmark::Counter(static_cast<double>(names.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    state.counters["max_steps"] = static_cast<double>(maxSteps);
    state.counters["budget_share"] = static_cast<double>(maxSteps) / TLexRegex::DefaultMatchStepLimit;
    state.counters["matched_share"] =
        static_cast<double>(changed) / static_cast<double>(state.iterations() * names.size());
}

// Exec alone: the program stays compiled, the input buffer and the records
// are reused.
void BM_ExecCached(benchmark::State& state, const TRule& rule) {
    const std::vector<std::string>& names = Names();
    TLexRegex re;
    re.SetRenameModifiers();
    re.SetExpression(rule.Mask);
    std::int64_t maxSteps = 0;
    for (auto _ : state) {
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(re.Exec(name));
            maxSteps = std::max(maxSteps, re.MatchStepsUsed());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
    state.counters["ns_per_name"] = benchmark::Counter(static_cast<double>(names.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    state.counters["max_steps"] = static_cast<double>(maxSteps);
}

// Time until the step budget ends a search that would never finish.
void BM_BudgetStops(benchmark::State& state, const char* mask, std::string name) {
    TLexRegex re;
    re.SetRenameModifiers();
    re.SetExpression(mask);
    int code = 0;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(re.Exec(name));
            code = 0;
        } catch (const ELexRegex& e) {
            code = e.ErrorCode;
        }
    }
    state.counters["error"] = code;
    state.counters["steps"] = static_cast<double>(re.MatchStepsUsed());
}

// Names whose whole length one repeat covers: time and backtracking memory.
void BM_LongName(benchmark::State& state, const char* mask, std::string unit, std::string tail) {
    std::string name;
    while (name.size() + tail.size() < static_cast<std::size_t>(state.range(0))) name += unit;
    name.resize(static_cast<std::size_t>(state.range(0)) - tail.size());
    name += tail;
    TLexRegex re;
    re.SetExpression(mask);
    bool found = false;
    for (auto _ : state) benchmark::DoNotOptimize(found = re.Exec(name));
    state.counters["match_length"] = found ? re.MatchLength(0) : -1;
    state.counters["backtrack_KiB"] = static_cast<double>(re.BacktrackBytes()) / 1024;
    state.counters["steps"] = static_cast<double>(re.MatchStepsUsed());
}

#if !defined(_WIN32)
// Paints a thread's stack, applies every rule to every name (and the long
// and pathological cases) on it, and reports the bytes it wrote.
void BM_StackHighWater(benchmark::State& state) {
    constexpr std::size_t size = 1u << 20;
    std::vector<std::uint8_t> stack(size + 4096);
    auto* base = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(stack.data()) + 4095) &
                                                 ~std::uintptr_t(4095));
    std::size_t used = 0;
    for (auto _ : state) {
        std::memset(base, 0xA5, size);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstack(&attr, base, size);
        pthread_t thread;
        pthread_create(
            &thread, &attr,
            [](void*) -> void* {
                int pos, len;
                for (const TRule& rule : Rules)
                    for (const std::string& name : Names()) ApplyRenameRule(rule.Mask, rule.Value, name, pos, len);
                ApplyRenameRule("(.)*x", "\\1", std::string(32766, 'y') + "x", pos, len);
                ApplyRenameRule("(a|b)*c", "\\1", std::string(32766, 'a') + "c", pos, len);
                ApplyRenameRule("((((((((((((((.))))))))))))))*$", "", std::string(32767, 'a'), pos, len);
                ApplyRenameRule("(a|aa)+b", "", "b" + std::string(40, 'a'), pos, len);
                return nullptr;
            },
            nullptr);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        std::size_t untouched = 0;
        while (untouched < size && base[untouched] == 0xA5) ++untouched;
        used = size - untouched;
    }
    state.counters["stack_bytes"] = static_cast<double>(used);
}
BENCHMARK(BM_StackHighWater)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

const int Registered = [] {
    for (const TRule& rule : Rules) {
        benchmark::RegisterBenchmark((std::string("ApplyRenameRule/") + rule.Label).c_str(),
                                     [&rule](benchmark::State& s) { BM_ApplyRenameRule(s, rule); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("ExecCached/") + rule.Label).c_str(),
                                     [&rule](benchmark::State& s) { BM_ExecCached(s, rule); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BudgetStops/(a|aa)+b on b+40a",
                                 [](benchmark::State& s) { BM_BudgetStops(s, "(a|aa)+b", "b" + std::string(40, 'a')); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BudgetStops/(a+)+b on b+40a",
                                 [](benchmark::State& s) { BM_BudgetStops(s, "(a+)+b", "b" + std::string(40, 'a')); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BudgetStops/trim on 32767 spaces", [](benchmark::State& s) {
        BM_BudgetStops(s, "^\\s+|\\s+$", "a" + std::string(32767, ' ') + "b");
    })->Unit(benchmark::kMillisecond);
    const std::tuple<const char*, const char*, const char*> longCases[] = {
        {"(.)*x", "y", "x"}, {"(a|b)*c", "ab", "c"}, {"(ab)*", "ab", ""}, {"((((((((((((((.))))))))))))))*$", "a", ""}};
    for (const auto& [mask, unit, tail] : longCases) {
        benchmark::RegisterBenchmark((std::string("LongName/") + mask).c_str(),
                                     [mask = mask, unit = unit, tail = tail](benchmark::State& s) {
                                         BM_LongName(s, mask, unit, tail);
                                     })
            ->Arg(1024)
            ->Arg(32767)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
