// The rename pass: one name through every enabled rule of a rule list, in
// list order, each rule working on the result of the one before. A rule is
// one case-insensitive replace-all (ApplyRenameRule of the regex engine).
//   - a rule whose result is empty leaves the name as it was (the empty text
//     means "no change", so a rule can never empty a name);
//   - a rule whose result is longer than MaxRuleResult characters leaves the
//     name as it was too: no path on Windows is that long, and the host's
//     buffer could not hold it;
//   - a rule whose mask does not compile changes nothing; the next rule
//     still runs.
// RenameThroughRules is the pure core (the command-line tool uses it too);
// RenamePass is message 1034's work on the host's two buffers. Both may be
// given a TRuleCache, which keeps each rule compiled between names; the
// results are byte for byte those without it.
// Covered by tests/plugin/RenamePassTest.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lexishift {

class TChangerList;
class TRuleCache;

// The longest rule result that is taken: 32,767 characters.
inline constexpr std::size_t MaxRuleResult = 32767;

// The final name. Errors other than those of a rule's own mask (for example
// running out of memory) propagate.
std::string RenameThroughRules(const TChangerList& rules, std::string_view name,
                               TRuleCache* cache = nullptr);

// The same, calling afterRule with the current name after each enabled rule
// (changed or not).
std::string RenameThroughRules(const TChangerList& rules, std::string_view name,
                               const std::function<void(std::string_view)>& afterRule,
                               TRuleCache* cache = nullptr);

// Message 1034 on the host's buffers, neither of which comes with a size:
//   output: its first byte becomes NUL, before anything else is read;
//   name:   holds a NUL-terminated name; after each enabled rule the current
//           name is written back into it, followed by a NUL. With no enabled
//           rule it is not written at all.
// Never throws: an error ends the pass, leaving the name as it stood after
// the last rule that was written back. The host must make the name buffer
// hold the longer of its own name and MaxRuleResult characters, plus the NUL.
void RenamePass(char* output, char* name, const TChangerList& rules, TRuleCache* cache = nullptr) noexcept;

}  // namespace lexishift
