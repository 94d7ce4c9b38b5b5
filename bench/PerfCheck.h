// The agreement check that runs before any timing: every flow applies every
// rule to the very inputs our fresh-object flow of the same text mode saw
// (ours-fresh, or ours-fresh-utf8 for the flows that read UTF-8), name by
// name and rule by rule, and its result is compared with ours. A difference is either a known
// difference of flavour (listed in bench/corpus/flavours.txt with its
// reason) or a fault; a fault fails the benchmark program. The cached flow
// may not differ at all.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "PerfCorpus.h"

namespace lexishift::perf {

struct TFlavour {
    std::string Engine;  // TFlowInfo::Engine
    std::string Rule;    // TPerfRule::Label
    std::string Name;    // the corpus name, or "*" for every name
    std::string Reason;
};

// "engine TAB rule TAB name TAB reason" per line; "#" and empty lines skipped.
std::vector<TFlavour> LoadFlavours(const std::string& path);

struct TCheckSet {
    std::string_view Title;               // e.g. "corpus"
    const std::vector<std::string>* Names;
    const std::vector<TPerfRule>* Rules;
    bool GrowthFlowsOnly;                 // only the flows of the growth table
    unsigned Corpus;                      // the flows that run on it (TCorpusSet)
};

// Prints the findings to `out`; false when any flow differs from ours for a
// reason that is not a listed flavour difference.
bool CheckAgreement(const std::vector<TCheckSet>& sets, const std::vector<TFlavour>& flavours, std::ostream& out,
                    unsigned threads);

}  // namespace lexishift::perf
