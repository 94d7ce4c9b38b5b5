// bench_rename: the rename pass with our engine (a fresh object per rule, and
// with TRuleCache) against PCRE2, std::regex, Boost.Regex, RE2 and a
// copy-only floor, on bench/corpus/. Run through bench/run.sh. Our flows in
// the Utf8 text mode run beside them; with --corpus=unicode the non-ASCII
// names and rules (names-unicode.txt, rules-unicode.txt) are used instead,
// with the Utf8 flows, PCRE2 with UTF and UCP, and the floor.
//
// Before any timing the agreement check compares every flow's output with
// ours on the whole corpus and on the long names; a difference that is not
// a listed flavour difference ends the program with status 1. Then an
// allocation audit, then Google Benchmark:
//   Rename/<flow>                    corpus x rules, one name per iteration
//   Rename/plugin-pass               the plug-in's own RenameThroughRules, for
//                                    comparison with ours-fresh
//   Growth/<flow>/len:L/rules:R      long names, the rules cycled to R
//   Compile/<rule>, ObjectCompile/<rule>   our compiler alone, and with a
//                                    fresh object as every rule application pays
// Counters: ns_per_name_rule (seconds per name and rule in the raw output),
// allocs_per_name_rule.
//
// Own flags (the rest go to Google Benchmark):
//   --corpus=unicode          the Unicode corpus and its flows (default: names)
//   --check-only              the check and the audit, no timing
//   --threads=N               threads of the check (default: up to 8)
//   --callgrind=FLOW          no check: run FLOW over the corpus with
//                             callgrind collection switched on only around
//   --callgrind-names=N       that loop (N names, default 4000); see callgrind.sh
//   --callgrind-rule=LABEL    with --callgrind: that rule alone
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "PerfAlloc.h"
#include "PerfCheck.h"
#include "PerfCorpus.h"
#include "PerfFlows.h"
#include "plugin/RenamePass.h"
#include "regex/LexRegex.h"
#include "rules/ChangerList.h"

using namespace lexishift;
using namespace lexishift::perf;

namespace {

constexpr std::size_t GrowthLengths[] = {16, 64, 256, 1024, 32767};
constexpr std::size_t GrowthRuleCounts[] = {1, 10, 100};
constexpr std::size_t GrowthNamesPerLength = 32;

struct TInputs {
    unsigned Corpus = OnNames;  // TCorpusSet: which corpus, so which flows
    TTextMode Mode = TTextMode::Ansi;  // of the compile benchmarks and the audit: Utf8 on the Unicode corpus
    std::vector<std::string> Names;
    std::vector<TPerfRule> Rules;
    std::map<std::size_t, std::vector<std::string>> GrowthNames;     // by length
    std::map<std::size_t, std::vector<TPerfRule>> GrowthRules;       // by count
};

void SetCounters(benchmark::State& state, std::size_t ruleCount, std::uint64_t allocations) {
    const double nameRules = static_cast<double>(state.iterations()) * static_cast<double>(ruleCount);
    state.counters["ns_per_name_rule"] = benchmark::Counter(static_cast<double>(ruleCount),
                                                            benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
    state.counters["allocs_per_name_rule"] = nameRules > 0 ? static_cast<double>(allocations) / nameRules : 0;
}

// One name per iteration. The position in the list carries over from run to
// run of the same benchmark, so the repetitions of a slow flow see
// successive parts of the corpus rather than its first names again.
void RunRename(benchmark::State& state, const TFlowInfo* info, const std::vector<std::string>* names,
               const std::vector<TPerfRule>* rules, std::size_t* cursor) {
    const auto flow = info->Make();
    flow->Prepare(*rules);
    std::string current, scratch;
    const std::uint64_t before = AllocationCount();
    for (auto _ : state) {
        RenameName(*flow, rules->size(), (*names)[*cursor], current, scratch);
        benchmark::DoNotOptimize(current.data());
        if (++*cursor == names->size()) *cursor = 0;
    }
    SetCounters(state, rules->size(), AllocationCount() - before);
}

void FillRuleList(TChangerList& list, const std::vector<TPerfRule>& rules) {
    for (const TPerfRule& rule : rules) list.Add(rule.Mask, rule.Value);
}

// The product's pass itself, which the flows above model.
void RunPluginPass(benchmark::State& state, const std::vector<std::string>* names,
                   const std::vector<TPerfRule>* rules, std::size_t* cursor) {
    TChangerList list;
    FillRuleList(list, *rules);
    const std::uint64_t before = AllocationCount();
    for (auto _ : state) {
        std::string result = RenameThroughRules(list, (*names)[*cursor]);
        benchmark::DoNotOptimize(result.data());
        if (++*cursor == names->size()) *cursor = 0;
    }
    SetCounters(state, rules->size(), AllocationCount() - before);
}

// The bench's pass with ours-fresh must give the plug-in's results, or
// the flows would measure something else than the product.
bool CheckPluginPass(const TInputs& in, std::ostream& out) {
    TChangerList list;
    FillRuleList(list, in.Rules);
    const auto flow = ReferenceFlow(TTextMode::Ansi).Make();
    flow->Prepare(in.Rules);
    std::string current, scratch;
    std::size_t differ = 0;
    for (const std::string& name : in.Names) {
        RenameName(*flow, in.Rules.size(), name, current, scratch);
        if (RenameThroughRules(list, name) != current && ++differ <= 3)
            out << "  plug-in pass differs on \"" << name << "\": bench \"" << current << "\"\n";
    }
    out << "plug-in pass check: " << in.Names.size() << " names through RenameThroughRules, " << differ
        << " differ from the bench's pass with " << ReferenceFlow(TTextMode::Ansi).Name << "\n";
    return differ == 0;
}

void RunCompile(benchmark::State& state, const TPerfRule* rule, bool freshObject, TTextMode mode) {
    const std::string pattern = RewriteBackslashes(rule->Mask, false);
    TLexRegex kept;
    kept.SetTextMode(mode);
    kept.SetRenameModifiers();
    kept.SetExpression(pattern);
    const std::uint64_t before = AllocationCount();
    for (auto _ : state) {
        if (freshObject) {
            TLexRegex regex;
            regex.SetTextMode(mode);
            regex.SetRenameModifiers();
            regex.SetExpression(pattern);
            regex.EnsureCompiled();
            benchmark::DoNotOptimize(regex.ProgramLength());
        } else {
            kept.CompileExpression();
            benchmark::DoNotOptimize(kept.ProgramLength());
        }
    }
    SetCounters(state, 1, AllocationCount() - before);
    state.counters.erase("ns_per_name_rule");
    state.counters["allocs_per_compile"] = state.counters["allocs_per_name_rule"];
    state.counters.erase("allocs_per_name_rule");
}

void RegisterBenchmarks(TInputs& in) {
    static std::map<std::string, std::size_t> cursors;
    for (const TFlowInfo& info : Flows()) {
        if (!(info.Corpora & in.Corpus)) continue;
        std::size_t* cursor = &cursors[std::string(info.Name)];
        benchmark::RegisterBenchmark(("Rename/" + std::string(info.Name)).c_str(), RunRename, &info, &in.Names,
                                     &in.Rules, cursor);
    }
    if (in.Corpus == OnNames)
        benchmark::RegisterBenchmark("Rename/plugin-pass", RunPluginPass, &in.Names, &in.Rules,
                                     &cursors["plugin-pass"]);
    for (const TFlowInfo& info : Flows()) {
        if (!info.InGrowthTable || !(info.Corpora & in.Corpus)) continue;
        for (const std::size_t length : GrowthLengths) {
            for (const std::size_t count : GrowthRuleCounts) {
                const std::string name = "Growth/" + std::string(info.Name) + "/len:" + std::to_string(length) +
                                         "/rules:" + std::to_string(count);
                std::size_t* cursor = &cursors[name];
                benchmark::RegisterBenchmark(name.c_str(), RunRename, &info, &in.GrowthNames[length],
                                             &in.GrowthRules[count], cursor);
            }
        }
    }
    for (const TPerfRule& rule : in.Rules) {
        benchmark::RegisterBenchmark(("Compile/" + rule.Label).c_str(), RunCompile, &rule, false, in.Mode);
        benchmark::RegisterBenchmark(("ObjectCompile/" + rule.Label).c_str(), RunCompile, &rule, true, in.Mode);
    }
}

// Allocations by phase, for each rule: what one fresh object costs (made,
// given its mask, compiled, first search), and what searching and expanding
// cost on a kept object across the corpus.
void AllocationAudit(const TInputs& in, std::ostream& out) {
    out << "allocation audit (counts, not timing; per call, averaged over the corpus names):\n"
        << "  rule                 object  expression  compile  first Exec | kept object: Exec  Exec, same length"
           "  ExpandTemplate (non-empty)\n";
    for (const TPerfRule& rule : in.Rules) {
        const std::string pattern = RewriteBackslashes(rule.Mask, false);
        const std::string replacement = RewriteBackslashes(rule.Value, true);
        auto fresh = [&](TLexRegex& regex) {
            regex.SetTextMode(in.Mode);
            regex.SetRenameModifiers();
        };
        std::uint64_t a = AllocationCount();
        { TLexRegex probe; }
        const std::uint64_t object = AllocationCount() - a;
        TLexRegex regex;
        fresh(regex);
        a = AllocationCount();
        regex.SetExpression(pattern);
        const std::uint64_t expression = AllocationCount() - a;
        a = AllocationCount();
        regex.EnsureCompiled();
        const std::uint64_t compile = AllocationCount() - a;

        std::uint64_t firstExecAllocs = 0, execs = 0, execAllocs = 0, sameLength = 0, sameLengthAllocs = 0,
                      expansions = 0, expandAllocs = 0;
        std::size_t previous = static_cast<std::size_t>(-1);
        for (const std::string& name : in.Names) {
            {
                TLexRegex once;
                fresh(once);
                once.SetExpression(pattern);
                once.EnsureCompiled();
                a = AllocationCount();
                once.Exec(name);
                firstExecAllocs += AllocationCount() - a;
            }
            a = AllocationCount();
            const bool hit = regex.Exec(name);
            const std::uint64_t used = AllocationCount() - a;
            ++execs;
            execAllocs += used;
            if (name.size() == previous) {
                ++sameLength;
                sameLengthAllocs += used;
            }
            previous = name.size();
            if (hit) {
                a = AllocationCount();
                const std::string text = regex.ExpandTemplate(replacement);
                if (!text.empty()) {
                    ++expansions;
                    expandAllocs += AllocationCount() - a;
                }
            }
        }
        auto per = [](std::uint64_t n, std::uint64_t d) { return d ? static_cast<double>(n) / static_cast<double>(d) : 0.0; };
        char line[256];
        std::snprintf(line, sizeof line, "  %-20s %6llu  %10llu  %7llu  %10.3f | %17.3f  %17.3f  %10.3f (%llu)\n",
                      rule.Label.c_str(), static_cast<unsigned long long>(object),
                      static_cast<unsigned long long>(expression), static_cast<unsigned long long>(compile),
                      per(firstExecAllocs, execs), per(execAllocs, execs), per(sameLengthAllocs, sameLength),
                      per(expandAllocs, expansions), static_cast<unsigned long long>(expansions));
        out << line;
    }
}

int RunCallgrind(const TInputs& in, std::string_view flowName, std::size_t count, std::string_view ruleLabel) {
    const TFlowInfo* info = FindFlow(flowName);
    if (!info) {
        std::cerr << "unknown flow " << flowName << "\n";
        return 2;
    }
    if (!(info->Corpora & in.Corpus)) {
        std::cerr << "flow " << flowName << " does not run on this corpus\n";
        return 2;
    }
    std::vector<TPerfRule> rules;
    for (const TPerfRule& rule : in.Rules)
        if (ruleLabel.empty() || rule.Label == ruleLabel) rules.push_back(rule);
    if (rules.empty()) {
        std::cerr << "unknown rule " << ruleLabel << "\n";
        return 2;
    }
    count = std::min(count, in.Names.size());
    const auto flow = info->Make();
    flow->Prepare(rules);
    std::string current, scratch;
    // Warm-up outside the collection: first calls, lazy set-up, the cache.
    for (std::size_t i = 0; i < std::min<std::size_t>(200, count); ++i)
        RenameName(*flow, rules.size(), in.Names[i], current, scratch);
    CALLGRIND_TOGGLE_COLLECT;
    for (std::size_t i = 0; i < count; ++i) RenameName(*flow, rules.size(), in.Names[i], current, scratch);
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("callgrind flow %s: %zu names x %zu rules = %zu name-rules\n", info->Name.data(), count,
                rules.size(), count * rules.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool checkOnly = false;
    bool unicodeCorpus = false;
    std::string callgrindFlow;
    std::size_t callgrindNames = 4000;
    std::string callgrindRule;
    unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--check-only")
            checkOnly = true;
        else if (a == "--corpus=unicode")
            unicodeCorpus = true;
        else if (a == "--corpus=names")
            unicodeCorpus = false;
        else if (a.rfind("--threads=", 0) == 0)
            threads = static_cast<unsigned>(std::stoul(std::string(a.substr(10))));
        else if (a.rfind("--callgrind=", 0) == 0)
            callgrindFlow = a.substr(12);
        else if (a.rfind("--callgrind-rule=", 0) == 0)
            callgrindRule = a.substr(17);
        else if (a.rfind("--callgrind-names=", 0) == 0)
            callgrindNames = std::stoul(std::string(a.substr(18)));
        else
            rest.push_back(argv[i]);
    }

    TInputs in;
    if (unicodeCorpus) {
        in.Corpus = OnUnicodeNames;
        in.Mode = TTextMode::Utf8;
    }
    const std::string suffix = unicodeCorpus ? "-unicode" : "";
    std::vector<TFlavour> flavours;
    try {
        in.Names = LoadNames(CorpusPath("names" + suffix + ".txt"));
        in.Rules = LoadRules(CorpusPath("rules" + suffix + ".txt"));
        flavours = LoadFlavours(CorpusPath("flavours" + suffix + ".txt"));
    } catch (const std::exception& e) {
        std::cerr << "bench_rename: " << e.what() << "\n";
        return 2;
    }
    if (!callgrindFlow.empty()) return RunCallgrind(in, callgrindFlow, callgrindNames, callgrindRule);

    for (const std::size_t length : GrowthLengths)
        in.GrowthNames[length] = GrowthNames(in.Names, length, GrowthNamesPerLength, unicodeCorpus);
    for (const std::size_t count : GrowthRuleCounts) in.GrowthRules[count] = CycleRules(in.Rules, count);

    std::vector<TCheckSet> sets{{"corpus", &in.Names, &in.Rules, false, in.Corpus}};
    std::vector<std::string> titles;
    for (const std::size_t length : GrowthLengths) titles.push_back("growth names of " + std::to_string(length));
    for (std::size_t i = 0; i < std::size(GrowthLengths); ++i)
        sets.push_back({titles[i], &in.GrowthNames[GrowthLengths[i]], &in.GrowthRules[100], true, in.Corpus});
    const bool passSound = in.Corpus != OnNames || CheckPluginPass(in, std::cout);
    if (!CheckAgreement(sets, flavours, std::cout, threads) || !passSound) {
        std::cout << "FAILED: outputs differ from ours for reasons other than flavour; no timing.\n";
        return 1;
    }
    std::cout << "agreement check passed\n";
    AllocationAudit(in, std::cout);
    std::cout.flush();
    if (checkOnly) return 0;

    RegisterBenchmarks(in);
    int benchArgc = static_cast<int>(rest.size());
    benchmark::Initialize(&benchArgc, rest.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, rest.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
