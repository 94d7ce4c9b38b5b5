// Substitution: ExpandTemplate builds the text of a replacement template
// from the current match ($n, ${n}, $&, ${&}, ${}, and \c for a plain c);
// ReplaceAll replaces every match of the input, left to right; and
// ApplyRenameRule, the one entry the rename pass uses, applies one rule to
// one name and never throws.
// Covered by tests/regex/SubstTest.cpp and ApplyTest.cpp.
#include <cstring>

#include "regex/LexRegex.h"

namespace lexishift {

namespace {

// Numbers above this refer to no group; reading saturates here, so a
// reference with any number of digits is read to its end.
constexpr std::int64_t ReferenceCap = std::int64_t(1) << 31;

// One template element at `at`: a reference to a slot (any number; one
// that names no set slot expands to nothing) or one literal character.
// Used is how many template characters it takes.
struct TElement {
    std::int64_t Slot;  // -1: the literal character Literal
    char Literal;
    std::size_t Used;
};

TElement ReadElement(std::string_view t, std::size_t at) {
    const char c = t[at];
    if (c == '\\') {
        if (at + 1 < t.size()) return {-1, t[at + 1], 2};
        return {-1, '\\', 1};  // a final backslash stands for itself
    }
    if (c != '$') return {-1, c, 1};
    std::size_t i = at + 1;
    const bool braced = i < t.size() && t[i] == '{';
    if (braced) ++i;
    std::int64_t number = 0;
    if (i < t.size() && t[i] == '&') {
        ++i;
    } else {
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            number = number * 10 + (t[i] - '0');
            if (number > ReferenceCap) number = ReferenceCap;
            ++i;
        }
    }
    if (braced) {
        if (i < t.size() && t[i] == '}')
            ++i;
        else
            i = at + 1;  // ${ without its } is no reference: "${1" stays as it is
    }
    if (i == at + 1) return {-1, '$', 1};
    return {number, 0, i - at};
}

// RewriteBackslashes into out, which has room for text.size() characters
// (the result is never longer); returns the result's length.
std::size_t RewriteBackslashesTo(std::string_view text, bool toDollar, char* out) {
    char* dst = out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The run up to the next backslash is copied whole.
        const void* found = std::memchr(text.data() + i, '\\', text.size() - i);
        const std::size_t slash = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
                                        : text.size();
        std::memcpy(dst, text.data() + i, slash - i);
        dst += slash - i;
        i = slash;
        if (i == text.size()) break;
        if (i + 1 == text.size()) {  // a last backslash stays
            *dst++ = '\\';
            break;
        }
        std::size_t j = i + 1;
        while (j < text.size() && text[j] == '0') ++j;
        *dst++ = toDollar ? '$' : '\\';
        i = j;
    }
    return static_cast<std::size_t>(dst - out);
}

// True when RewriteBackslashes would return the text as it is: a value
// (toDollar) without a backslash, a mask without a backslash before a 0.
bool RewriteKeeps(std::string_view text, bool toDollar) {
    if (text.empty()) return true;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    if (toDollar) return !std::memchr(begin, '\\', text.size());
    for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '0', static_cast<std::size_t>(end - p))));
         ++p)
        if (p > begin && p[-1] == '\\') return false;
    return true;
}

}  // namespace

// Rewrites a rule's mask or value: every backslash that is not the last
// character drops the zeros right after it (so \01 reads as \1); in the
// value it also becomes $ (so \1 reads as $1 and \& as $&).
std::string RewriteBackslashes(std::string_view text, bool toDollar) {
    std::string out(text.size(), '\0');
    out.resize(RewriteBackslashesTo(text, toDollar, out.data()));
    return out;
}

std::string_view TLexRegex::SlotText(std::int64_t slot) const {
    if (slot < 0 || slot >= GroupSlots) return {};
    const char* start = SlotStart(static_cast<int>(slot));
    const char* end = SlotEnd(static_cast<int>(slot));
    if (!start || !end || end <= start) return {};
    return {start, static_cast<std::size_t>(end - start)};
}

std::string TLexRegex::ExpandTemplate(std::string_view tmpl) {
    EnsureCompiled();
    if (!FInputBuffer) {
        RaiseError(ErrNoInputString);
        return {};
    }
    std::size_t length = 0;
    for (std::size_t at = 0; at < tmpl.size();) {
        const TElement e = ReadElement(tmpl, at);
        length += e.Slot < 0 ? 1 : SlotText(e.Slot).size();
        at += e.Used;
    }
    if (length == 0) return {};
    std::string out(length, '\0');  // the one allocation of this expansion
    char* dst = out.data();
    for (std::size_t at = 0; at < tmpl.size();) {
        const TElement e = ReadElement(tmpl, at);
        if (e.Slot < 0) {
            *dst++ = e.Literal;
        } else {
            const std::string_view text = SlotText(e.Slot);
            if (!text.empty()) std::memcpy(dst, text.data(), text.size());
            dst += text.size();
        }
        at += e.Used;
    }
    return out;
}

// The searches of one replace draw on one budget, so the whole call is
// bounded; it ends with the call, also when an error propagates.
struct TLexRegex::TSharedBudget {
    TLexRegex& R;
    explicit TSharedBudget(TLexRegex& r) : R(r) {
        R.FMatch.StepBudget = R.FMatchStepLimit;
        R.FMatch.BudgetShared = true;
    }
    ~TSharedBudget() { R.FMatch.BudgetShared = false; }
};

std::string TLexRegex::ReplaceAll(std::string_view input, std::string_view replacement, bool expand) {
    const TSharedBudget shared(*this);
    FMatch.StepsLeft = FMatchStepLimit;
    if (!Exec(input)) return std::string(input);
    return ReplaceFromMatch(input, replacement, expand);
}

std::string TLexRegex::ReplaceAllAfterExec(std::string_view input, std::string_view replacement, bool expand) {
    if (!FInputBuffer || !SlotStart(0) || !SlotEnd(0)) {
        RaiseError(ErrExecNextWithoutExec);
        return {};
    }
    // The budget goes on from what the Exec left, as if ReplaceAll had just
    // run that same search.
    const TSharedBudget shared(*this);
    return ReplaceFromMatch(input, replacement, expand);
}

// The replacement of the current match and of every later one, with the
// text between them. Each expansion is written straight into the result:
// what ExpandTemplate would return, without a string of its own. A
// template without $ and \ is its own expansion.
std::string TLexRegex::ReplaceFromMatch(std::string_view input, std::string_view replacement, bool expand) {
    std::string result;
    const bool literal = !expand || replacement.find_first_of("$\\") == std::string_view::npos;
    std::size_t prev = 0;  // 0-based: the first input character not yet copied
    do {
        const auto start = static_cast<std::size_t>(FMatch.GroupStart[0] - FInputBuffer);
        const auto end = static_cast<std::size_t>(FMatch.GroupEnd[0] - FInputBuffer);
        result.append(input.substr(prev, start - prev));
        if (literal) {
            result += replacement;
        } else {
            for (std::size_t at = 0; at < replacement.size();) {
                const TElement e = ReadElement(replacement, at);
                if (e.Slot < 0)
                    result += e.Literal;
                else
                    result += SlotText(e.Slot);
                at += e.Used;
            }
        }
        prev = end;
    } while (ExecNext());
    result.append(input.substr(prev));
    return result;
}

namespace {

// ApplyRenameRule in one text mode: a template, so that the Ansi form keeps
// its flow without a test of the mode (as a forward to the mode's form with
// a SetTextMode call, it took 5 instructions more per fresh rule
// application, bench/callgrind.sh).
template <TTextMode Mode>
std::string ApplyRenameRuleIn(std::string_view mask, std::string_view value, std::string_view name, int& pos,
                              int& len) {
    pos = 0;
    len = 0;
    // Everything, the rewriting and the object included, runs under the
    // guard: the caller is the host's thread, which no error may reach.
    try {
        TLexRegex regex;
        regex.SetRenameModifiers();
        if constexpr (Mode == TTextMode::Utf8) regex.SetTextMode(Mode);
        // Most masks are their own rewriting; one of usual length that is not
        // is rewritten on the stack.
        char shortMask[256];
        if (RewriteKeeps(mask, false))
            regex.SetExpression(mask);
        else if (mask.size() <= sizeof shortMask)
            regex.SetExpression({shortMask, RewriteBackslashesTo(mask, false, shortMask)});
        else
            regex.SetExpression(RewriteBackslashes(mask, false));
        if (!regex.Exec(name)) return {};
        const int matchPos = regex.MatchStart(0);
        const int matchLen = regex.MatchLength(0);
        // The value is only needed once there is a match.
        std::string result = RewriteKeeps(value, true)
                                 ? regex.ReplaceAllAfterExec(name, value, true)
                                 : regex.ReplaceAllAfterExec(name, RewriteBackslashes(value, true), true);
        pos = matchPos;
        len = matchLen;
        return result;
    } catch (...) {
        pos = 0;
        len = 0;
    }
    return {};
}

}  // namespace

std::string ApplyRenameRule(std::string_view mask, std::string_view value, std::string_view name, int& pos,
                            int& len) {
    return ApplyRenameRuleIn<TTextMode::Ansi>(mask, value, name, pos, len);
}

std::string ApplyRenameRule(std::string_view mask, std::string_view value, std::string_view name, int& pos,
                            int& len, TTextMode mode) {
    return mode == TTextMode::Utf8 ? ApplyRenameRuleIn<TTextMode::Utf8>(mask, value, name, pos, len)
                                   : ApplyRenameRuleIn<TTextMode::Ansi>(mask, value, name, pos, len);
}

}  // namespace lexishift
