// TRuleCache: see RuleCache.h. The calls on a kept object are the calls
// ApplyRenameRule makes on its fresh one (Exec, then ReplaceAllAfterExec),
// so the results cannot drift apart.
#include "plugin/RuleCache.h"

#include <cstdint>
#include <cstring>

#include "regex/LexRegex.h"
#include "regex/LexRegexText.h"

namespace lexishift {
namespace {

// A kept object keeps the backtracking records that its hardest name needed
// (up to megabytes for a long name under a pattern like (a|b)*c). Past this,
// the object is dropped after the call and made anew at the next one, so
// the host's process does not hold that memory for the rest of its life.
constexpr std::size_t MaxKeptBacktrackBytes = 256 * 1024;

// The texts a kept entry is checked against on every call: the size first,
// then the bytes, a word at a time for the usual mask of 8 to 64 characters
// (0.8 % of the cached flow against memcmp).
// Marked inline: the compiler would call it, twice per rule, 1.6 % of the
// cached flow (bench/callgrind.sh).
inline bool SameText(const std::string& kept, std::string_view given) {
    const std::size_t n = given.size();
    if (kept.size() != n) return false;
    const char* a = kept.data();
    const char* b = given.data();
    if (!FitsWordWalk(n)) return n == 0 || std::memcmp(a, b, n) == 0;
    return ForEachWord8(n, [&](std::size_t i) { return LoadWord8(a + i) == LoadWord8(b + i); });
}

}  // namespace

TRuleCache::TRuleCache() : FMode(TTextMode::Ansi) {}
TRuleCache::TRuleCache(TTextMode mode) : FMode(mode) {}
TRuleCache::~TRuleCache() = default;

void TRuleCache::Prepare(TEntry& entry, std::string_view mask) {
    entry.HasMask = false;
    entry.MaskFails = false;
    entry.Regex.reset();
    entry.Mask.assign(mask);
    auto regex = std::make_unique<TLexRegex>();
    regex->SetTextMode(FMode);
    regex->SetRenameModifiers();
    regex->SetExpression(RewriteBackslashes(mask, false));
    try {
        regex->EnsureCompiled();
        entry.Regex = std::move(regex);
    } catch (const ELexRegex&) {
        // A syntax error (or the empty mask) fails alike for every name, so
        // it is kept too. Other failures, such as running out of memory, are
        // not: the next call tries again, as a fresh object would.
        entry.MaskFails = true;
    }
    entry.HasMask = true;
}

std::string TRuleCache::Apply(std::size_t slot, std::string_view mask, std::string_view value,
                              std::string_view name, int& pos, int& len) noexcept {
    pos = 0;
    len = 0;
    // The one result object of every path, so that it is built in place
    // instead of moved out at each return.
    std::string result;
    TEntry* entry = nullptr;
    try {
        if (slot >= FEntries.size()) FEntries.resize(slot + 1);
        entry = &FEntries[slot];
        if (!entry->HasMask || !SameText(entry->Mask, mask)) Prepare(*entry, mask);
        if (entry->MaskFails) return result;
        TLexRegex& regex = *entry->Regex;
        if (regex.Exec(name)) {
            // The value only matters once there is a match.
            if (!entry->HasValue || !SameText(entry->Value, value)) {
                entry->HasValue = false;
                entry->Value.assign(value);
                entry->Replacement = RewriteBackslashes(value, true);
                entry->HasValue = true;
            }
            const int matchPos = regex.MatchStart(0);
            const int matchLen = regex.MatchLength(0);
            result = regex.ReplaceAllAfterExec(name, entry->Replacement, true);
            pos = matchPos;
            len = matchLen;
        }
        if (regex.BacktrackBytes() > MaxKeptBacktrackBytes) {
            entry->Regex.reset();
            entry->HasMask = false;
        }
        return result;
    } catch (...) {
        // A search that failed (its budget ran out, memory ran out) leaves
        // the object in no state worth keeping; the next call makes a new one.
        if (entry) {
            entry->Regex.reset();
            entry->HasMask = false;
        }
        pos = 0;
        len = 0;
        result.clear();
    }
    return result;
}

std::size_t TRuleCache::KeptBacktrackBytes() const {
    std::size_t bytes = 0;
    for (const TEntry& entry : FEntries)
        if (entry.Regex) bytes += entry.Regex->BacktrackBytes();
    return bytes;
}

void TRuleCache::Clear() noexcept { FEntries.clear(); }

void TRuleCache::Truncate(std::size_t slots) noexcept {
    if (slots < FEntries.size()) FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(slots), FEntries.end());
}

}  // namespace lexishift
