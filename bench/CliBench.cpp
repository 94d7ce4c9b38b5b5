// Preview cost of the lexishift command. The engine part, every name of a
// 100,000-name batch through the example's five rules with the plug-in's
// rename pass, is the figure to watch ("well under a second"); the file part
// lists and checks a real folder of 10,000 entries, where the system's calls
// dominate. Prints numbers, never fails.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/RenamePlan.h"
#include "cli/RulesFile.h"
#include "plugin/RenamePass.h"
#include "plugin/RuleCache.h"
#include "rules/ChangerList.h"

namespace {

using namespace lexishift;
using namespace lexishift::cli;

// Camera, scanner and download names, as a big photo folder holds them.
std::vector<std::string> MakeNames(std::size_t count) {
    static const char* const stems[] = {"IMG_", "DSC ", "14.07.2023 beach ", "Holiday Photo (copy) ",
                                        "scan-", "report final ", "Screenshot 2024-01-0"};
    static const char* const extensions[] = {".JPG", ".jpeg", ".png", ".pdf", ".txt", ".jpg"};
    std::mt19937 random(42);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(std::string(stems[random() % 7]) + std::to_string(i) + extensions[random() % 6]);
    return names;
}

void ExampleRules(TChangerList& rules) { ReadRulesFile(LEXISHIFT_EXAMPLE_RULES, rules); }

void BM_PreviewEngine100k(benchmark::State& state) {
    TChangerList rules;
    ExampleRules(rules);
    std::vector<TRenameItem> items;
    for (std::string& n : MakeNames(100000)) {
        TRenameItem item;
        item.OldName = std::move(n);
        items.push_back(std::move(item));
    }
    for (auto _ : state) {
        TRuleCache cache;  // as the command does: one cache per batch
        ComputeNewNames(items, [&](std::string_view name) { return RenameThroughRules(rules, name, &cache); });
        benchmark::DoNotOptimize(items.back().NewName);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(items.size()));
}
BENCHMARK(BM_PreviewEngine100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PreviewFiles10k(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("lexishift-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    for (const std::string& n : MakeNames(10000)) std::ofstream(folder / n);
    TChangerList rules;
    ExampleRules(rules);
    for (auto _ : state) {
        std::vector<std::string> errors;
        auto items = CollectItems({}, {folder.string()}, errors);
        TRuleCache cache;
        ComputeNewNames(items, [&](std::string_view name) { return RenameThroughRules(rules, name, &cache); });
        benchmark::DoNotOptimize(CheckItems(items));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    fs::remove_all(folder);
}
BENCHMARK(BM_PreviewFiles10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
