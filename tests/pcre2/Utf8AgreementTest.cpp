// The engine against PCRE2 (libpcre2-8, 10.42 on Debian 12) on random
// patterns of the syntax both read alike, over random subjects drawn from
// the same characters: every match of a replace-all loop (start, length and
// every group, as byte offsets) must be the same, unless the case falls
// under one of the differences listed in Differences below.
//
// Utf8 mode runs against PCRE2_UTF | PCRE2_UCP over characters of many
// scripts (ASCII, Latin-1, Latin Extended, Greek, Cyrillic, CJK, emoji and a
// few cased 4-byte scripts), a tenth of the subjects with ill-formed bytes
// (PCRE2_MATCH_INVALID_UTF for those); Ansi mode runs against PCRE2 without
// UTF over ASCII only, which also keeps the harness honest.
//
// How our modifiers map (the rest of PCRE2's options stay at their defaults):
//   i on            PCRE2_CASELESS
//   s on / off      PCRE2_DOTALL / none (a line break is CR or LF in both:
//                   PCRE2_NEWLINE_ANYCRLF, which also keeps CR LF one break)
//   m on            PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX (^ also after a
//                   final line break, as ours)
//   m off           PCRE2_DOLLAR_ENDONLY ($ only at the very end, as ours)
//   g on, r off, x off    (g off would be PCRE2_UNGREEDY; r has no counterpart)
//   \Z              is written \z for PCRE2 (ours is the very end)
//
// Cases: 50,000 per mode with a fixed seed, a few seconds together;
// LEXISHIFT_AGREEMENT_CASES=N runs N per mode, LEXISHIFT_AGREEMENT_SEED=S
// another seed (a failure prints the seed and case number to rerun).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "regex/LexRegex.h"
#include "regex/LexRegexUnicode.h"

namespace lexishift {
namespace {

// ---------------------------------------------------------------- differences
//
// The differences between the two engines that the comparison filters out,
// each with the reason. Any other difference fails the test.
enum class TDifference {
    // Ours tries an empty-width match only where the start set allows the
    // character there (`x*` on `abc` finds nothing; PCRE2 finds four empty
    // matches): a pattern that PCRE2 says can match the empty string
    // (PCRE2_INFO_MINLENGTH 0) is skipped. This also covers `^` and `$`
    // alone under m, which ours never matches.
    EmptyMatch,
    // Ours refuses a repeat of an operand that can match nothing, `(a*)*`,
    // `(\b)+` (106 "*+ Operand Could Be Empty"); PCRE2 accepts it.
    RepeatOfEmpty,
    // A search beyond either engine's budget (ours: 1017 steps, 1016 records;
    // PCRE2: its match and depth limits) says nothing about the result.
    Budget,
    // PCRE2 10.42's \w (and so \b) under UCP is L, N and _; ours is L, M,
    // Nd and Pc: combining marks, Nl and No numbers (U+00B2, U+2160) and
    // connectors other than _ (U+203F) differ. None is in the alphabet.
    WordProperty,
    // PCRE2's \s has VT (U+000B); ours takes SpaceCharacters for ASCII,
    // " \t\n\r\f". VT is not in the alphabet.
    SpaceVt,
    // PCRE2's \s (its \h) has U+180E MONGOLIAN VOWEL SEPARATOR, which has
    // not been White_Space since Unicode 6.3. Not in the alphabet.
    SpaceMongolian,
    // PCRE2 10.42 knows Unicode 14.0, ours 15.0: the characters 15.0 added
    // (CJK Extension H, Kawi digits U+11F50 ...) are unassigned there. None
    // is in the alphabet.
    UnicodeVersion,
    // PCRE2_MATCH_INVALID_UTF matches fragment by fragment, and 10.42 lets
    // \z (ours \Z) match at the end of a fragment, before an ill-formed
    // sequence; ours only at the end of the text. Cases with an ill-formed
    // subject and a \Z in the pattern are skipped.
    IllFormedEnd,
};
// Case folding is no difference: PCRE2 10.42's caseless sets under UCP are
// the simple case foldings (statuses C and S), as ours; CaseFoldingAgrees
// checks every pair of the alphabet. Ill-formed bytes are no difference
// either: PCRE2_MATCH_INVALID_UTF, like ours, lets nothing match them.

// ---------------------------------------------------------------- characters

std::string Utf8(char32_t c) {
    char bytes[unicode::MaxUtf8Length];
    return {bytes, static_cast<std::size_t>(unicode::EncodeUtf8(c, bytes))};
}

struct TScript {
    const char* Name;
    std::vector<char32_t> Chars;
};

// ASCII with the characters that are meta somewhere, the line breaks and
// the letters k and s, whose case orbits leave ASCII (U+212A, U+017F).
const TScript AsciiScript{"ASCII",
                          {U'a', U'b', U'c', U'k', U's', U'x', U'z', U'A', U'B', U'C', U'K', U'S', U'X', U'Z',
                           U'0', U'1', U'7', U'9', U'_', U' ', U'-', U'.', U',', U'#', U'(', U')', U'[', U']',
                           U'{', U'}', U'*', U'+', U'?', U'|', U'^', U'$', U'\\', U'\t', U'\n', U'\r', U'\f'}};

// The other scripts of Utf8 mode: cased pairs on one lead byte and across
// lead bytes (ÿ U+00FF / Ÿ U+0178, µ U+00B5 / μ U+03BC, ß / ẞ U+1E9E),
// orbits of three and four (ǅ, Σ σ ς, θ ϑ Θ ϴ, в ᲀ, т ᲄ ᲅ), 4-byte letters
// with case (Deseret, Adlam), digits of category Nd outside ASCII, spaces,
// letters without case, symbols and emoji (not word characters).
const std::vector<TScript>& UnicodeScripts() {
    static const std::vector<TScript> scripts = {
        AsciiScript,
        {"Latin-1", {0xE9, 0xC9, 0xE0, 0xC0, 0xFC, 0xDC, 0xDF, 0xFF, 0xB5, 0xF8, 0xD8, 0xE7, 0xF1, 0xD1, 0xE5, 0xC5,
                     0xD7, 0xF7, 0xAA, 0xBA, 0xA1, 0xBF, 0xAB, 0xBB, 0xB7, 0xA0, 0xAC, 0xA9, 0xAD}},
        {"Latin Extended", {0x142, 0x141, 0x17C, 0x17B, 0x15B, 0x15A, 0x105, 0x104, 0x151, 0x150, 0x17F, 0x178,
                            0x1C4, 0x1C5, 0x1C6, 0x1E9E, 0x1E9B, 0x1E61, 0x1E60, 0x130, 0x131, 0x212A, 0x212B,
                            0x2126, 0xFB00}},
        {"Greek", {0x3B1, 0x391, 0x3B2, 0x392, 0x3D0, 0x3C3, 0x3A3, 0x3C2, 0x3B8, 0x398, 0x3D1, 0x3F4, 0x3B9,
                   0x399, 0x1FBE, 0x3C9, 0x3A9, 0x3AC, 0x386, 0x390, 0x3D5, 0x3C6, 0x3A6, 0x3BC}},
        {"Cyrillic", {0x430, 0x431, 0x44F, 0x410, 0x411, 0x42F, 0x451, 0x401, 0x436, 0x416, 0x442, 0x422, 0x1C84,
                      0x1C85, 0x432, 0x412, 0x1C80, 0x44A, 0x42A, 0x456, 0x406, 0x457}},
        {"CJK", {0x5199, 0x771F, 0x5B57, 0x5E55, 0x4E00, 0x3042, 0x3044, 0x30A2, 0xFF08, 0xFF09, 0x3001, 0x3002,
                 0x3000, 0xFF10, 0xFF19, 0xFF21, 0xFF41, 0x20000, 0x2A6A5, 0x3005, 0xD55C}},
        {"emoji", {0x1F389, 0x1F600, 0x1F468, 0x200D, 0x26BD, 0x2764, 0x1F1E9, 0x1F1EA, 0x2600, 0x2713, 0x1F3FB}},
        {"other", {0x13A0, 0xAB70, 0x13F0, 0x13F8, 0x10D0, 0x1C90, 0x10400, 0x10428, 0x1E900, 0x1E922, 0x663,
                   0x96B, 0x1D7D8, 0x2003, 0x2028, 0x85, 0x202F, 0x628, 0x5D0, 0xE01}},
    };
    return scripts;
}

// Ill-formed pieces put between whole characters of a subject: stray
// continuation bytes, a lone lead, truncated 3- and 4-byte forms, a
// surrogate, overlong forms, bytes that never occur.
const std::vector<std::string>& IllFormedPieces() {
    static const std::vector<std::string> pieces = {"\x80", "\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98",
                                                    "\xED\xA0\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xF5", "\xFF"};
    return pieces;
}

// ---------------------------------------------------------------- PCRE2 wrapper

struct TCodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using TCode = std::unique_ptr<pcre2_code, TCodeDeleter>;

struct TPcre2 {
    pcre2_compile_context* Compile = pcre2_compile_context_create(nullptr);
    pcre2_match_context* Match = pcre2_match_context_create(nullptr);
    pcre2_match_data* Data = pcre2_match_data_create(GroupSlots, nullptr);
    TPcre2() {
        pcre2_set_newline(Compile, PCRE2_NEWLINE_ANYCRLF);
        pcre2_set_match_limit(Match, 200000);
        pcre2_set_depth_limit(Match, 10000);
    }
    ~TPcre2() {
        pcre2_match_data_free(Data);
        pcre2_match_context_free(Match);
        pcre2_compile_context_free(Compile);
    }
    TCode Make(const std::string& pattern, std::uint32_t options, std::string* error = nullptr) const {
        int code = 0;
        PCRE2_SIZE offset = 0;
        TCode re(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code,
                               &offset, Compile));
        if (!re && error) {
            PCRE2_UCHAR text[256];
            pcre2_get_error_message(code, text, sizeof text);
            *error = reinterpret_cast<const char*>(text) + std::string(" at ") + std::to_string(offset);
        }
        return re;
    }
    // 1 match, 0 none, -1 an error (a limit).
    int Find(const pcre2_code* re, std::string_view subject, std::size_t from, std::uint32_t options = 0) const {
        const int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, options,
                                   Data, Match);
        return rc >= 0 ? 1 : rc == PCRE2_ERROR_NOMATCH ? 0 : -1;
    }
    bool Matches(const pcre2_code* re, std::string_view subject) const { return Find(re, subject, 0) == 1; }
};

// ---------------------------------------------------------------- cases

struct TModifiers {
    bool I = false, S = true, M = false;
    std::string Letters() const { return std::string(I ? "i" : "-i") + (S ? "s" : "-s") + (M ? "m" : "-m"); }
};

struct TCase {
    std::string Ours;   // the pattern for our engine
    std::string Pcre2;  // the same for PCRE2 (\Z written \z)
    TModifiers Mods;
    std::string Subject;
    bool IllFormed = false;
};

// One match: byte offsets [start, end) of the match and of each group
// (-1, -1 for a group that is not set).
struct TMatch {
    std::vector<std::pair<long, long>> Slots;
    bool operator==(const TMatch&) const = default;
};

// The text with control characters and bytes outside well-formed UTF-8
// as \xHH.
std::string Printable(std::string_view s) {
    std::string out = "\"";
    const char* end = s.data() + s.size();
    for (const char* p = s.data(); p != end;) {
        char32_t cp;
        const int n = unicode::DecodeUtf8(p, end, cp);
        const auto c = static_cast<unsigned char>(*p);
        if (n > 1 || (n == 1 && c >= 0x20 && c != 0x7F && c != '"')) {
            out.append(p, static_cast<std::size_t>(n));
            p += n;
            continue;
        }
        char cell[8];
        std::snprintf(cell, sizeof cell, "\\x%02x", c);
        out += cell;
        ++p;
    }
    return out + "\"";
}

std::string Describe(const std::vector<TMatch>& matches) {
    if (matches.empty()) return "no match";
    std::string out;
    for (const TMatch& m : matches) {
        out += "[";
        for (std::size_t k = 0; k < m.Slots.size(); ++k) {
            if (k) out += ' ';
            out += m.Slots[k].first < 0 ? "-"
                                        : std::to_string(m.Slots[k].first) + "," + std::to_string(m.Slots[k].second);
        }
        out += "] ";
    }
    return out;
}

// Random patterns of the shared syntax. Characters are drawn from the
// alphabet; every atom is written so that both engines read it alike.
class TGenerator {
public:
    TGenerator(std::uint32_t seed, bool utf8) : FRandom(seed), FUtf8(utf8) {
        for (const TScript& script : utf8 ? UnicodeScripts() : std::vector<TScript>{AsciiScript})
            for (const char32_t c : script.Chars) FAlphabet.push_back(c);
        FMembers.insert(FAlphabet.begin(), FAlphabet.end());
    }
    const std::vector<char32_t>& Alphabet() const { return FAlphabet; }

    TCase Next() {
        TCase out;
        FGroups = 0;
        FClosed.clear();
        FPool.clear();
        Alternation(out, 0);
        out.Mods.I = Chance(50);
        out.Mods.S = Chance(50);
        out.Mods.M = Chance(30);
        out.Subject = Subject(out);
        return out;
    }

private:
    int Below(int n) { return static_cast<int>(FRandom() % static_cast<std::uint32_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    char32_t AnyChar() { return FAlphabet[static_cast<std::size_t>(Below(static_cast<int>(FAlphabet.size())))]; }
    static void Both(TCase& out, const std::string& text) {
        out.Ours += text;
        out.Pcre2 += text;
    }

    void Alternation(TCase& out, int depth) {
        const int branches = Chance(25) ? 2 + Below(2) : 1;
        for (int b = 0; b < branches; ++b) {
            if (b) Both(out, "|");
            const int pieces = 1 + Below(depth ? 3 : 4);
            for (int p = 0; p < pieces; ++p) Piece(out, depth);
        }
    }

    void Piece(TCase& out, int depth) {
        const bool repeatable = Atom(out, depth);
        if (!repeatable || !Chance(30)) return;
        static const char* const forms[] = {"*", "+", "?", "{2}", "{1,}", "{0,2}", "{1,3}", "{2,4}", "{0,1}"};
        Both(out, forms[Below(static_cast<int>(std::size(forms)))]);
        if (Chance(30)) Both(out, "?");  // the non-greedy form
    }

    // Writes one atom; true when a quantifier may follow it.
    bool Atom(TCase& out, int depth) {
        const int roll = Below(100);
        if (roll >= 40) FAfterBackref = false;
        if (roll < 40) {
            Literal(out, AnyChar());
            return true;
        }
        if (roll < 48) {
            Both(out, ".");
            return true;
        }
        if (roll < 63) {
            Class(out);
            return true;
        }
        if (roll < 73) {
            static const char* const escapes[] = {"\\d", "\\w", "\\s", "\\D", "\\W", "\\S"};
            Both(out, escapes[Below(6)]);
            return true;
        }
        if (roll < 77) {
            Both(out, Chance(60) ? "\\b" : "\\B");
            return false;
        }
        if (roll < 80) {
            switch (Below(4)) {
            case 0: Both(out, "^"); break;
            case 1: Both(out, "$"); break;
            case 2: Both(out, "\\A"); break;
            default:
                out.Ours += "\\Z";
                out.Pcre2 += "\\z";
            }
            return false;
        }
        if (roll < 92 && depth < 3 && FGroups < 9) {
            const int group = ++FGroups;
            Both(out, "(");
            Alternation(out, depth + 1);
            Both(out, ")");
            FClosed.push_back(group);
            return true;
        }
        if (!FClosed.empty()) {
            Both(out, "\\" + std::to_string(FClosed[static_cast<std::size_t>(Below(static_cast<int>(FClosed.size())))]));
            FAfterBackref = true;
            return true;
        }
        Literal(out, AnyChar());
        return true;
    }

    // A character as a literal: escaped where it is meta, now and then as
    // \x{...} or \xHH.
    void Literal(TCase& out, char32_t c) {
        FPool.push_back(c);
        // After \1 a digit would make PCRE2 read \17 (an octal code).
        const bool afterBackref = std::exchange(FAfterBackref, false);
        if (Chance(8) || c == U'\f' || (afterBackref && c - U'0' < 10)) {
            char text[16];
            if (c < 0x100 && Chance(50))
                std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(c));
            else
                std::snprintf(text, sizeof text, "\\x{%X}", static_cast<unsigned>(c));
            Both(out, text);
            return;
        }
        switch (c) {
        case U'\t': Both(out, "\\t"); return;
        case U'\n': Both(out, "\\n"); return;
        case U'\r': Both(out, "\\r"); return;
        default: break;
        }
        if (c < 0x80 && MetaCharacters.find(static_cast<char>(c)) != std::string_view::npos) Both(out, "\\");
        Both(out, Utf8(c));
    }

    // A class member as written inside [ ]: the characters that mean
    // something there (] \ ^ - [, and . : = after [, which PCRE2 reads as
    // POSIX forms) and the line breaks by their codes.
    void ClassChar(TCase& out, char32_t c) {
        FPool.push_back(c);
        if (c < 0x20 || std::u32string_view(U"]\\^-[.:=").find(c) != std::u32string_view::npos || Chance(8)) {
            char text[16];
            std::snprintf(text, sizeof text, "\\x{%X}", static_cast<unsigned>(c));
            Both(out, text);
            return;
        }
        Both(out, Utf8(c));
    }

    // Members, ranges (ends in code point order) and \d \w \s; inside a
    // class ours reads \D \W \S as letters, so they are not used there.
    void Class(TCase& out) {
        Both(out, Chance(30) ? "[^" : "[");
        const int items = 1 + Below(4);
        for (int k = 0; k < items; ++k) {
            const int roll = Below(100);
            if (roll < 45) {
                ClassChar(out, AnyChar());
            } else if (roll < 85) {
                char32_t lo = AnyChar(), hi = AnyChar();
                if (lo > hi) std::swap(lo, hi);
                ClassChar(out, lo);
                Both(out, "-");
                ClassChar(out, hi);
            } else {
                static const char* const escapes[] = {"\\d", "\\w", "\\s"};
                Both(out, escapes[Below(3)]);
            }
        }
        Both(out, "]");
    }

    // A case variant of c: under Utf8 a member of its orbit that is in the
    // alphabet (U+0345, a mark, is in the orbit of ι), in Ansi mode the
    // ASCII other case.
    char32_t Variant(char32_t c) {
        if (!FUtf8) return (c | 0x20) - U'a' < 26 && Chance(50) ? c ^ 0x20 : c;
        char32_t orbit[unicode::MaxCaseVariants];
        const char32_t pick = orbit[Below(unicode::CaseVariants(c, orbit))];
        return FMembers.count(pick) ? pick : c;
    }

    // Characters of the pattern (in any case) mixed with others, so that
    // most cases have matches to compare.
    std::string Subject(TCase& c) {
        std::string out;
        const int length = Below(15);
        std::string last;
        for (int k = 0; k < length; ++k) {
            std::string piece;
            const int roll = Below(100);
            if (roll < 10 && !last.empty())
                piece = last;
            else if (roll < 55 && !FPool.empty())
                piece = Utf8(Variant(FPool[static_cast<std::size_t>(Below(static_cast<int>(FPool.size())))]));
            else
                piece = Utf8(AnyChar());
            if (FUtf8 && Chance(2)) {
                out += IllFormedPieces()[static_cast<std::size_t>(Below(static_cast<int>(IllFormedPieces().size())))];
                c.IllFormed = true;
            }
            out += piece;
            last = piece;
        }
        return out;
    }

    std::mt19937 FRandom;
    bool FUtf8;
    std::vector<char32_t> FAlphabet;
    std::set<char32_t> FMembers;  // of FAlphabet
    int FGroups = 0;
    bool FAfterBackref = false;  // the last atom written was a back-reference
    std::vector<int> FClosed;    // groups whose ) has been written (back-references refer to these)
    std::vector<char32_t> FPool;  // the characters the pattern names
};

// ---------------------------------------------------------------- the two engines

constexpr std::int64_t OurStepLimit = 200000;

enum class TOutcome { Compared, Skipped, Failed };

struct TRun {
    std::vector<TMatch> Matches;
    TOutcome Outcome = TOutcome::Compared;
    TDifference Why{};
    std::string Error;
};

void Configure(TLexRegex& re, TTextMode mode, const TModifiers& mods) {
    re.SetTextMode(mode);
    re.SetModifierByIndex(1, mods.I);
    re.SetModifierByIndex(2, false);  // r
    re.SetModifierByIndex(3, mods.S);
    re.SetModifierByIndex(4, true);   // g
    re.SetModifierByIndex(5, mods.M);
    re.SetModifierByIndex(6, false);  // x
    re.SetLinePairedSeparator("");  // CR and LF each a line break, as PCRE2's ^ and $ see them
    re.SetMatchStepLimit(OurStepLimit);
}

TRun RunOurs(const TCase& c, TTextMode mode, int groups) {
    TRun run;
    TLexRegex re;
    Configure(re, mode, c.Mods);
    re.SetExpression(c.Ours);
    try {
        for (bool found = re.Exec(c.Subject); found; found = re.ExecNext()) {
            TMatch m;
            for (int slot = 0; slot <= groups; ++slot) {
                const int start = re.MatchStart(slot);
                m.Slots.emplace_back(start < 0 ? -1 : start - 1, start < 0 ? -1 : start - 1 + re.MatchLength(slot));
            }
            run.Matches.push_back(std::move(m));
            if (run.Matches.size() > c.Subject.size() + 1) {
                run.Outcome = TOutcome::Failed;
                run.Error = "ExecNext does not move on";
                return run;
            }
        }
    } catch (const ELexRegex& e) {
        if (e.ErrorCode == ErrOperandCouldBeEmpty) {
            run.Outcome = TOutcome::Skipped;
            run.Why = TDifference::RepeatOfEmpty;
        } else if (e.ErrorCode == ErrStepLimitExceeded || e.ErrorCode == ErrRecursionTooDeep) {
            run.Outcome = TOutcome::Skipped;
            run.Why = TDifference::Budget;
        } else {
            run.Outcome = TOutcome::Failed;
            run.Error = e.what();
        }
    }
    return run;
}

// The leftmost match from `from` on, found as ours finds it: an anchored
// attempt at each character's start in turn. (PCRE2's own search, with CR LF
// a line break, never starts at the LF of a CR LF.) With
// PCRE2_MATCH_INVALID_UTF, 10.42 does not keep an anchored attempt at its
// offset: on "x\xC3y" an anchored y at 0 reports the y at 2. Such a match
// counts as none at that offset.
int FindFrom(const TPcre2& pcre2, const pcre2_code* re, const TCase& c, TTextMode mode, std::size_t from) {
    const std::string& s = c.Subject;
    for (std::size_t at = from; at <= s.size();) {
        const int found = pcre2.Find(re, s, at, PCRE2_ANCHORED);
        if (found < 0 || (found == 1 && pcre2_get_ovector_pointer(pcre2.Data)[0] == at)) return found;
        char32_t cp;
        const int length = mode == TTextMode::Utf8 ? unicode::DecodeUtf8(s.data() + at, s.data() + s.size(), cp) : 1;
        at += length > 0 ? static_cast<std::size_t>(length) : 1;
    }
    return 0;
}

TRun RunPcre2(const TPcre2& pcre2, const pcre2_code* re, const TCase& c, TTextMode mode, int groups) {
    TRun run;
    std::size_t from = 0;
    for (;;) {
        const int found = FindFrom(pcre2, re, c, mode, from);
        if (found < 0) {
            run.Outcome = TOutcome::Skipped;
            run.Why = TDifference::Budget;
            return run;
        }
        if (found == 0) return run;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(pcre2.Data);
        TMatch m;
        for (int slot = 0; slot <= groups; ++slot) {
            const bool set = ov[2 * slot] != PCRE2_UNSET;
            m.Slots.emplace_back(set ? static_cast<long>(ov[2 * slot]) : -1,
                                 set ? static_cast<long>(ov[2 * slot + 1]) : -1);
        }
        from = ov[1];
        const bool empty = ov[0] == ov[1];
        run.Matches.push_back(std::move(m));
        if (empty) {  // only when MINLENGTH lied; the comparison then fails
            run.Outcome = TOutcome::Failed;
            run.Error = "PCRE2 matched the empty string";
            return run;
        }
    }
}

std::uint32_t Pcre2Options(TTextMode mode, const TCase& c) {
    std::uint32_t options = 0;
    if (mode == TTextMode::Utf8) options |= PCRE2_UTF | PCRE2_UCP | (c.IllFormed ? PCRE2_MATCH_INVALID_UTF : 0);
    if (c.Mods.I) options |= PCRE2_CASELESS;
    if (c.Mods.S) options |= PCRE2_DOTALL;
    options |= c.Mods.M ? PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX : PCRE2_DOLLAR_ENDONLY;
    return options;
}

std::size_t CaseCount() {
    const char* text = std::getenv("LEXISHIFT_AGREEMENT_CASES");
    return text ? std::strtoul(text, nullptr, 10) : 50000;
}

std::uint32_t Seed() {
    const char* text = std::getenv("LEXISHIFT_AGREEMENT_SEED");
    return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 20161;
}

const char* DifferenceName(TDifference d) {
    switch (d) {
    case TDifference::EmptyMatch: return "can match the empty string";
    case TDifference::RepeatOfEmpty: return "repeat of an operand that can be empty (106)";
    case TDifference::Budget: return "beyond an engine's budget";
    case TDifference::IllFormedEnd: return "\\Z with an ill-formed subject";
    default: return "property";
    }
}

// One case through both engines: Compared (the same matches), Skipped (a
// listed difference; why says which) or Failed (what says how, ours and
// theirs the two match lists).
struct TVerdict {
    TOutcome Outcome = TOutcome::Compared;
    TDifference Why{};
    std::string What, Ours, Theirs;
    bool HasMatches = false;
};

TVerdict CompareCase(const TPcre2& pcre2, const TCase& c, TTextMode mode) {
    TVerdict v;
    auto fail = [&](std::string what) {
        v.Outcome = TOutcome::Failed;
        v.What = std::move(what);
        return v;
    };
    auto skip = [&](TDifference why) {
        v.Outcome = TOutcome::Skipped;
        v.Why = why;
        return v;
    };
    std::string error;
    const TCode re = pcre2.Make(c.Pcre2, Pcre2Options(mode, c), &error);
    if (!re) {
        v.Theirs = error;
        return fail("PCRE2 refuses the pattern (the generator left the shared syntax)");
    }
    std::size_t minLength = 0;
    std::uint32_t captures = 0;
    pcre2_pattern_info(re.get(), PCRE2_INFO_MINLENGTH, &minLength);
    pcre2_pattern_info(re.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
    if (minLength == 0) return skip(TDifference::EmptyMatch);
    if (c.IllFormed && c.Ours.find("\\Z") != std::string::npos) return skip(TDifference::IllFormedEnd);
    const int groups = static_cast<int>(captures);
    const TRun ours = RunOurs(c, mode, groups);
    v.Ours = Describe(ours.Matches);
    if (ours.Outcome == TOutcome::Failed) return fail("ours raised an error: " + ours.Error);
    if (ours.Outcome == TOutcome::Skipped) return skip(ours.Why);
    const TRun theirs = RunPcre2(pcre2, re.get(), c, mode, groups);
    v.Theirs = Describe(theirs.Matches);
    if (theirs.Outcome == TOutcome::Skipped) return skip(theirs.Why);
    if (theirs.Outcome == TOutcome::Failed) return fail(theirs.Error);
    if (ours.Matches != theirs.Matches) return fail("the matches differ");
    v.HasMatches = !ours.Matches.empty();
    return v;
}

std::string CaseText(const TCase& c) {
    return "modifiers " + c.Mods.Letters() + "\n  ours  " + Printable(c.Ours) + "\n  pcre2 " + Printable(c.Pcre2) +
           "\n  subject " + Printable(c.Subject);
}

void RunAgreement(TTextMode mode) {
    const TPcre2 pcre2;
    const std::uint32_t seed = Seed() + (mode == TTextMode::Utf8 ? 1 : 0);
    TGenerator generator(seed, mode == TTextMode::Utf8);
    const std::size_t cases = CaseCount();
    std::map<TDifference, std::size_t> skipped;
    std::size_t compared = 0, withMatches = 0, illFormed = 0, failures = 0;
    for (std::size_t n = 0; n < cases; ++n) {
        const TCase c = generator.Next();
        const TVerdict v = CompareCase(pcre2, c, mode);
        if (v.Outcome == TOutcome::Failed) {
            if (++failures <= 20)
                ADD_FAILURE() << v.What << "\n  case " << n << " of seed " << seed << ", " << CaseText(c)
                              << "\n  ours:  " << v.Ours << "\n  pcre2: " << v.Theirs;
            continue;
        }
        if (v.Outcome == TOutcome::Skipped) {
            ++skipped[v.Why];
            continue;
        }
        ++compared;
        withMatches += v.HasMatches;
        illFormed += c.IllFormed;
    }
    std::printf("%s mode, seed %u: %zu cases, %zu compared (%zu with matches, %zu with ill-formed subjects), "
                "%zu failed",
                mode == TTextMode::Utf8 ? "Utf8" : "Ansi", seed, cases, compared, withMatches, illFormed, failures);
    for (const auto& [why, count] : skipped) std::printf(", %zu skipped: %s", count, DifferenceName(why));
    std::printf("\n");
    EXPECT_EQ(failures, 0u);
    // The generator must keep producing cases that say something: most
    // are compared, and a good share of those find matches.
    EXPECT_GT(compared, cases / 3);
    EXPECT_GT(withMatches, compared / 4);
}

TEST(Utf8AgreementTest, RandomPatternsAgreeWithPcre2) { RunAgreement(TTextMode::Utf8); }

// The same harness in Ansi mode on ASCII against PCRE2 without UTF.
TEST(Utf8AgreementTest, AnsiModeAgreesWithPcre2OnAscii) { RunAgreement(TTextMode::Ansi); }

// Cases the random runs found, cut down to what shows the fault, each
// compared with PCRE2 as above (modifiers: i s m).
TEST(Utf8AgreementTest, FoundCasesAgreeWithPcre2) {
    const TPcre2 pcre2;
    struct TRow {
        const char* Pattern;
        TModifiers Mods;
        const char* Subject;
    };
    const TRow rows[] = {
        // a class under i misses the other case of its members or range
        // ends, across lead bytes too (µ U+00B5 of μ, ő of Ő)
        {"[\\x{C}-Ő]", {true, true, false}, "ő"},
        {"[ -Ą幕]", {true, true, false}, " ą"},
        {"[_-ĄCŻÜ]", {true, true, false}, "ż"},
        {"[ά-μ]", {true, true, false}, "µ"},
        {"\\w[ά-μ]{2}.", {true, true, false}, "μµάb"},
        {"[^×\\x{5D}-Ő\\d]", {true, true, false}, "ő"},
        {"[À-Śі\\s]", {true, true, true}, "І"},
        {"[X-őВ]$", {true, false, true}, "в"},
        // a multi-byte literal repeated after another piece: found only
        // when the search tries every start position
        {"\\dب+", {true, true, false}, "𝟘بب"},
        {"[^üı]{0,1}?한+", {true, true, true}, "ııı한"},
        {"ї*🇪+", {false, false, false}, "🇪🇪"},
        {"Ṡ{0,1}ά+.", {false, true, false}, "άΆάβ"},
        {".{0,1}０+幕", {false, false, false}, "０幕"},
        {"\\\\🎉+", {true, true, true}, "\\🎉🎉"},
        {"ά{0,2}?𠀀+[^ё\\w]", {true, true, true}, "Ά𠀀«"},
        {".い+", {true, false, false}, "0い"},
        {".\u202F+\\b", {true, true, false}, "\u202F\u0142\u202F\u13A0"},  // U+202F NARROW NO-BREAK SPACE
    };
    for (const TRow& row : rows) {
        TCase c;
        c.Ours = c.Pcre2 = row.Pattern;
        c.Mods = row.Mods;
        c.Subject = row.Subject;
        const TVerdict v = CompareCase(pcre2, c, TTextMode::Utf8);
        EXPECT_EQ(v.Outcome, TOutcome::Compared)
            << v.What << "\n  " << CaseText(c) << "\n  ours:  " << v.Ours << "\n  pcre2: " << v.Theirs;
    }
}

// ---------------------------------------------------------------- the alphabet and the differences

std::string Hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

bool OursMatches(const std::string& pattern, bool caseless, const std::string& subject) {
    TLexRegex re;
    Configure(re, TTextMode::Utf8, TModifiers{caseless, true, false});
    re.SetExpression(pattern);
    return re.Exec(subject);
}

std::string Escaped(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "\\x{%X}", static_cast<unsigned>(c));
    return text;
}

// Every pair of the alphabet: a literal under i matches the other character
// in PCRE2 exactly when it does in ours, and when the simple foldings agree.
TEST(Utf8AgreementTest, CaseFoldingAgrees) {
    const TPcre2 pcre2;
    std::vector<char32_t> alphabet = TGenerator(1, true).Alphabet();
    for (const char32_t c : alphabet) {
        const std::string pattern = "^" + Escaped(c) + "$";
        const TCode re = pcre2.Make(pattern, PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS);
        ASSERT_TRUE(re) << Hex(c);
        for (const char32_t d : alphabet) {
            const std::string subject = Utf8(d);
            const bool theirs = pcre2.Matches(re.get(), subject);
            const bool fold = unicode::SimpleFold(c) == unicode::SimpleFold(d);
            EXPECT_EQ(theirs, fold) << Hex(c) << " against " << Hex(d);
            EXPECT_EQ(OursMatches(pattern, true, subject), theirs) << Hex(c) << " against " << Hex(d);
        }
    }
}

// The alphabet holds none of the characters on which the engines' \w, \d
// and \s differ (TDifference::WordProperty, SpaceVt, SpaceMongolian,
// UnicodeVersion), so every other property difference shows.
TEST(Utf8AgreementTest, AlphabetAvoidsTheDocumentedDifferences) {
    const TPcre2 pcre2;
    const TCode avoided = pcre2.Make("^[\\p{M}\\p{Nl}\\p{No}\\p{Cn}\\p{Pc}\\x{0B}\\x{180E}]$", PCRE2_UTF | PCRE2_UCP);
    ASSERT_TRUE(avoided);
    TGenerator generator(1, true);  // Alphabet() refers into it: not a temporary of the loop
    for (const char32_t c : generator.Alphabet())
        EXPECT_TRUE(c == U'_' || !pcre2.Matches(avoided.get(), Utf8(c))) << Hex(c);
}

// The documented differences are real: on each example the engines
// disagree as stated, so the list cannot outlive its reasons.
TEST(Utf8AgreementTest, DocumentedDifferencesHold) {
    const TPcre2 pcre2;
    struct TRow {
        TDifference Why;
        const char* Pattern;
        char32_t Subject;
        bool Ours, Theirs;
    };
    const TRow rows[] = {
        {TDifference::WordProperty, "\\w", 0x301, true, false},    // COMBINING ACUTE ACCENT, Mn
        {TDifference::WordProperty, "\\w", 0xB2, false, true},     // SUPERSCRIPT TWO, No
        {TDifference::WordProperty, "\\w", 0x2160, false, true},   // ROMAN NUMERAL ONE, Nl
        {TDifference::WordProperty, "\\w", 0x203F, true, false},   // UNDERTIE, Pc
        {TDifference::SpaceVt, "\\s", 0x0B, false, true},
        {TDifference::SpaceMongolian, "\\s", 0x180E, false, true},
        {TDifference::UnicodeVersion, "\\w", 0x31350, true, false},  // CJK Extension H, new in 15.0
        {TDifference::UnicodeVersion, "\\d", 0x11F50, true, false},  // KAWI DIGIT ZERO, new in 15.0
    };
    for (const TRow& row : rows) {
        const std::string pattern = std::string("^") + row.Pattern + "$";
        const TCode re = pcre2.Make(pattern, PCRE2_UTF | PCRE2_UCP);
        ASSERT_TRUE(re);
        EXPECT_EQ(pcre2.Matches(re.get(), Utf8(row.Subject)), row.Theirs) << row.Pattern << " " << Hex(row.Subject);
        EXPECT_EQ(OursMatches(pattern, false, Utf8(row.Subject)), row.Ours) << row.Pattern << " " << Hex(row.Subject);
    }
    // EmptyMatch: PCRE2 matches x* emptily before every character, ours
    // tries only the positions whose character can begin a match.
    TLexRegex re;
    Configure(re, TTextMode::Utf8, TModifiers{});
    re.SetExpression("x*");
    EXPECT_FALSE(re.Exec("abc"));
    // RepeatOfEmpty: ours refuses, PCRE2 compiles.
    EXPECT_TRUE(pcre2.Make("(a*)*", PCRE2_UTF | PCRE2_UCP));
    TLexRegex empty;
    Configure(empty, TTextMode::Utf8, TModifiers{});
    empty.SetExpression("(a*)*");
    try {
        empty.EnsureCompiled();
        ADD_FAILURE() << "(a*)* compiled";
    } catch (const ELexRegex& e) {
        EXPECT_EQ(e.ErrorCode, ErrOperandCouldBeEmpty);
    }
}

}  // namespace
}  // namespace lexishift
