// The rename benchmark's inputs: the corpus of names and the rule list in
// bench/corpus/ (see make_corpus.py and rules.txt there), the synthetic long
// names of the cost-growth table, and the rename pass's rule for taking a
// rule's result, shared by every engine so that they are compared alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lexishift::perf {

struct TPerfRule {
    std::string Label;  // short name for tables, e.g. "strip-tags"
    std::string Mask;
    std::string Value;
};

// bench/corpus/<file> in the source tree.
std::string CorpusPath(std::string_view file);

// One name per line (bytes, LF; a CR before the LF is kept as part of the
// name). Throws std::runtime_error when the file cannot be read.
std::vector<std::string> LoadNames(const std::string& path);

// "label TAB mask TAB value" per line; "#" lines and empty lines skipped.
// Throws std::runtime_error on a missing file or a malformed line.
std::vector<TPerfRule> LoadRules(const std::string& path);

// The first `count` rules of the endless repetition rules[0], rules[1], ...
std::vector<TPerfRule> CycleRules(const std::vector<TPerfRule>& rules, std::size_t count);

// `count` names of exactly `length` characters, each made of corpus names
// joined by spaces, cut to length - 4 and ended by ".mp3" (".mp3" alone for
// lengths under 5 is cut as well). Deterministic. With wholeCharacters the
// cut never splits a UTF-8 character: spaces make up the length.
std::vector<std::string> GrowthNames(const std::vector<std::string>& corpus, std::size_t length,
                                     std::size_t count, bool wholeCharacters = false);

// The rename pass keeps a rule's result only when it is not empty and not
// longer than the host's buffers allow (32,767 characters).
bool TakesRuleResult(std::string_view result);

}  // namespace lexishift::perf
