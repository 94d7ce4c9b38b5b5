// TRuleCache: the rename pass's rules, compiled once and kept between names.
//
// Without it every rule application makes a new TLexRegex, rewrites and
// compiles the mask, searches and throws the object away. With it, the
// object of a rule is made and compiled on first use and reused for every
// later name, as long as the rule's Mask is the text it was compiled from.
// Nothing visible changes: Apply gives byte for byte the text, position and
// length that ApplyRenameRule gives for the same mask, value and name.
//
// Entries are kept by slot, the rule's position in the list, and checked
// against the rule's current Mask and Value on every call, so an edit in
// place, a reordering or a rebuilt list can never apply a stale program; it
// only costs a recompilation. Clear (or Truncate) frees what a rebuilt or
// shortened list no longer needs. One thread only, like the rename pass.
// A cache runs its rules in one text mode, the plug-in's Ansi unless it is
// made for another (the command's Utf8 names).
// Covered by tests/plugin/RuleCacheTest.cpp and, on the whole benchmark
// corpus, tests/perf/RuleCacheCorpusTest.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lexishift {

class TLexRegex;
enum class TTextMode;  // regex/LexRegex.h

class TRuleCache {
public:
    TRuleCache();
    explicit TRuleCache(TTextMode mode);
    ~TRuleCache();
    TRuleCache(const TRuleCache&) = delete;
    TRuleCache& operator=(const TRuleCache&) = delete;

    // The rule at `slot` applied to `name`: exactly ApplyRenameRule(mask,
    // value, name, pos, len) (with the cache's text mode as its last
    // argument). Never throws; a failure gives the empty text with 0 and 0,
    // as there.
    std::string Apply(std::size_t slot, std::string_view mask, std::string_view value,
                      std::string_view name, int& pos, int& len) noexcept;

    // Forgets every rule (the list was rebuilt), or the slots from `slots` on.
    void Clear() noexcept;
    void Truncate(std::size_t slots) noexcept;
    std::size_t Slots() const { return FEntries.size(); }
    // Backtracking records the kept objects hold, in bytes.
    std::size_t KeptBacktrackBytes() const;

private:
    struct TEntry {
        std::string Mask;                   // as given; the program below is compiled from it
        std::string Value;                  // as given
        std::string Replacement;            // Value with its backslashes rewritten
        std::unique_ptr<TLexRegex> Regex;   // null: to be made (or the mask does not compile)
        bool HasMask = false;               // Mask and Regex belong together
        bool HasValue = false;              // Value and Replacement belong together
        bool MaskFails = false;             // the mask has a syntax error: every result is empty
    };
    void Prepare(TEntry& entry, std::string_view mask);
    std::vector<TEntry> FEntries;
    TTextMode FMode;
};

}  // namespace lexishift
