// The rename flows the benchmark compares: our engine as the rename pass
// uses it (a fresh object and a compile for every rule application) and
// with TRuleCache, the peer engines (PCRE2, std::regex, Boost.Regex, RE2)
// doing the same case-insensitive replace-all, and a floor that only scans
// and copies; and the same for UTF-8 names: our engine in its Utf8 text
// mode beside PCRE2 with UTF and UCP. Every flow is driven through the same
// pass (RenameName), so they differ only in how one rule is applied.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PerfCorpus.h"
#include "regex/LexRegex.h"

namespace lexishift::perf {

class TRenameFlow {
public:
    virtual ~TRenameFlow() = default;
    // Takes the rule list; flows that compile once do it here.
    virtual void Prepare(const std::vector<TPerfRule>& rules) = 0;
    // Rule `index` applied to `text`; `out` receives the engine's result
    // text, empty for no match or an error (the pass then keeps `text`).
    virtual void ApplyRule(std::size_t index, const std::string& text, std::string& out) = 0;
};

// The corpora a flow runs on (bits).
enum TCorpusSet : unsigned { OnNames = 1, OnUnicodeNames = 2 };

struct TFlowInfo {
    std::string_view Name;    // e.g. "pcre2-jit-once"
    std::string_view Engine;  // the flavour: "lexishift", "pcre2", "pcre2-utf", "std-regex", "boost-regex", "re2", "floor"
    bool InGrowthTable;       // also timed on the long names (std::regex is not: it recurses per character)
    std::unique_ptr<TRenameFlow> (*Make)();
    // How the flow reads names: its results are checked against our fresh
    // flow in the same mode ("ours-fresh" or "ours-fresh-utf8").
    TTextMode Mode = TTextMode::Ansi;
    unsigned Corpora = OnNames;
};

// Every flow; the first of each text mode is that mode's reference
// ("ours-fresh", "ours-fresh-utf8").
const std::vector<TFlowInfo>& Flows();
const TFlowInfo* FindFlow(std::string_view name);
// The reference of a text mode.
const TFlowInfo& ReferenceFlow(TTextMode mode);

// The rename pass over the first `ruleCount` prepared rules: each rule works
// on the result of the one before; an empty or over-long result is no change.
void RenameName(TRenameFlow& flow, std::size_t ruleCount, const std::string& name, std::string& current,
                std::string& scratch);

// A value in our template syntax ($n, ${n}, $&) as an RE2 rewrite (\n).
std::string Re2Rewrite(std::string_view value);

}  // namespace lexishift::perf
