// The matcher: the input copy, the search over start positions (Exec,
// ExecPos, ExecNext with the hints MustString, AnchoredStart, LineAnchored,
// FirstChar and StartCharSet) and MatchPrim, a backtracking interpreter of
// the program of LexRegexProgram.h. Alternatives are tried in pattern order,
// repeats greedy or non-greedy as compiled; the first path that reaches END
// wins.
//
// MatchPrim does not recurse. Where a recursive matcher would call itself
// (an alternative, a group boundary, a repeat attempt, a loop iteration or
// exit), it pushes a record onto FMatch.Records saying how to undo and what to
// try next, and walks on; a failed test pops the newest record. Success is
// final (every attempt runs to END), so on success the records are simply
// dropped. A search therefore needs the same machine stack for a name of 10
// characters as for one of 32,767 (a whole ApplyRenameRule call, compile
// included, peaks at about 10 KiB); the records are capped at
// MaxBacktrackWords (error 1016) and all the work at the step budget
// (error 1017). One run is a TMatchRun: Step takes one node, through a
// function per node family (literals, back-references, alternatives, group
// boundaries, simple repeats, loops), and Backtrack takes back the newest
// choice, through a Resume function per kind of record.
//
// A program of the Utf8 text mode reads the subject as UTF-8: its nodes
// (ANYU ... EXACTLYCIU) take whole well-formed characters and no
// ill-formed byte, its simple repeats count and give back whole
// characters, and no search tries a position inside a character (the start
// set holds no continuation byte, the step after an empty match is a
// character). Positions stay byte offsets. The Ansi nodes keep their loop:
// the Utf8 ones are reached from it through one step of their own.
//
// Covered by tests/regex/MatcherTest.cpp, HintAgreementTest.cpp,
// MatcherAllocTest.cpp, BoundsTest.cpp and Utf8MatcherTest.cpp.
#include <algorithm>
#include <cstring>
#include <new>

#include "regex/LexRegex.h"
#include "regex/LexRegexText.h"
#include "regex/LexRegexUnicode.h"
#include "regex/LexRegexUnicodeSet.h"

namespace lexishift {

namespace {

// Record kinds. A record is a few words on FMatch.Records, its kind word last
// (kind | payload << 8), so the newest record can be read from the top;
// RecWords holds each kind's size, the kind word included. The words, in
// the order TMatchRun::Push takes them, and the payload:
//   Group      old slot value (offset or -1)             | slot, 0 start / 1 end
//   Branch     alternative's BRANCH, save                | -
//   Repeat     repeat node, save, k, bound (min or most) | 1 greedy
//   LoopEntry  counter it overwrote, save                | depth before it
//   Loop       loop node, save, counter c                | depth, phase
// Every record but Group keeps a position in word 1; along the current path
// those positions never decrease from the bottom of the stack to the top.
enum : int { RecGroup = 1, RecBranch = 2, RecRepeat = 3, RecLoopEntry = 4, RecLoop = 5 };
// Bit 1 of a Repeat record's payload: a repeat by units of differing
// length (the Utf8 one-character nodes, BACKREFCIU), whose word 1 is the
// position after k units instead of the start (RepeatUnits).
constexpr std::intptr_t RepeatByUnits = 2;
constexpr int RecWords[] = {0, 2, 3, 5, 3, 4};
constexpr int RecPosWord = 1;
constexpr std::intptr_t KindWord(int kind, std::intptr_t payload) { return kind | payload << 8; }
// The payloads of Group (slot, end) and Loop (depth, phase) records: two
// small numbers, a byte each.
constexpr std::intptr_t TwoBytes(int low, int high) { return low | high << 8; }
constexpr int LowByte(std::intptr_t payload) { return static_cast<int>(payload & 0xFF); }
constexpr int HighByte(std::intptr_t payload) { return static_cast<int>((payload >> 8) & 0xFF); }

// What a Loop record does when the attempt above it fails.
enum : int {
    PhaseIterLast = 0,      // the iteration was the last attempt
    PhaseIterThenExit = 1,  // the exit attempt follows
    PhaseExit = 2,          // the exit was the last attempt
    PhaseExitThenIter = 3,  // an iteration follows
};

// 4 Mi words: 16 MiB on the 32-bit host. A 32,767-character name needs at
// most about a tenth of it for patterns such as (.)*x or (a|b)*c.
constexpr std::size_t MaxBacktrackWords = std::size_t(1) << 22;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline std::uint8_t Byte(char c) { return static_cast<std::uint8_t>(c); }

// ---- UTF-8 in the subject of a Utf8 program
// A byte 10xxxxxx: never the first byte of a character.
inline bool IsContinuation(char c) { return (Byte(c) & 0xC0) == 0x80; }
// The length of the character that begins with c, for text the matcher has
// taken already (so well-formed: only the lead byte is read).
inline int LengthFromLead(char c) {
    const std::uint8_t b = Byte(c);
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}
// What one step of a search takes at p (p < end): a whole character, or an
// ill-formed byte alone.
inline int CharStep(const char* p, const char* end) {
    if (Byte(*p) < 0x80) return 1;
    char32_t c;
    const int n = unicode::DecodeUtf8(p, end, c);
    return n > 0 ? n : 1;
}

// The Utf8 one-character nodes, as tests of the character at p: Ascii(b, p)
// for a byte below 0x80 other than NUL, Wide(c, p) for a well-formed
// character from U+0080 on. Utf8Taken runs one of them: the length of the
// character the node takes at p, 0 when it takes none (at the end, on an
// ill-formed byte, or when the test says no). An ASCII byte costs a compare
// and the test; only the other bytes go through the decoder.
struct TAnyChar {  // ANYU
    static bool Ascii(std::uint8_t, const char*) { return true; }
    static bool Wide(char32_t, const char*) { return true; }
};
struct TInSet {  // ANYOFU (In) and ANYBUTU (!In) over the code point set at Set
    const std::uint8_t* Set;
    bool In;
    bool Ascii(std::uint8_t b, const char*) const { return ((Set[b >> 3] >> (b & 7)) & 1) == In; }
    bool Wide(char32_t c, const char*) const { return UnicodeSetHas(Set, c) == In; }
};
template <class TTest>
[[gnu::always_inline]] inline int Utf8Taken(const TTest& test, const char* p, const char* end) {
    const std::uint8_t b = Byte(*p);
    if (b < 0x80) return b != 0 && test.Ascii(b, p) ? 1 : 0;
    char32_t c;
    const int n = unicode::DecodeUtf8(p, end, c);
    return n > 0 && test.Wide(c, p) ? n : 0;
}
// The code point set of an ANYOFU / ANYBUTU node fits in the `room` bytes
// from its operand: its fixed part and its ranges.
inline bool CodePointSetFits(const std::uint8_t* set, std::int64_t room) {
    if (room < USetRangesOffset) return false;
    const int count = set[USetCountOffset] | set[USetCountOffset + 1] << 8;
    return room >= USetRangesOffset + std::int64_t{USetRangeBytes} * count;
}

// The text [s, e) against the subject from p (end: the subject's end),
// character by character, where `same(a, b)` says whether the text's
// character a and the subject's b match (ASCII bytes and code points
// alike; b is NUL at the end); an ill-formed byte on both sides compares as
// a byte, exactly, and against a well-formed character it fails. The
// subject bytes it matches, or -1.
template <class TSame>
inline std::int64_t MatchLengthBy(const char* s, const char* e, const char* p, const char* end, TSame same) {
    const char* q = p;
    while (s < e) {
        const std::uint8_t a = Byte(*s);
        const std::uint8_t b = Byte(*q);
        if ((a | b) < 0x80) {  // two ASCII bytes
            if (a != b && !same(char32_t(a), char32_t(b))) return -1;
            ++s;
            ++q;
            continue;
        }
        char32_t ca = 0, cb = 0;
        const int na = unicode::DecodeUtf8(s, e, ca);
        const int nb = unicode::DecodeUtf8(q, end, cb);
        if (na > 0 && nb > 0) {
            if (ca != cb && !same(ca, cb)) return -1;
            s += na;
            q += nb;
        } else if (na < 0 && nb < 0 && a == b) {
            ++s;
            ++q;
        } else {
            return -1;
        }
    }
    return q - p;
}

// A group's text under Unicode simple case folding (BACKREFCIU): K U+212A
// in the subject matches a group "k" in 3 bytes, and a group "ſ" (2 bytes)
// matches "s" in 1.
std::int64_t FoldMatchLength(const char* s, const char* e, const char* p, const char* end) {
    return MatchLengthBy(s, e, p, end,
                         [](char32_t a, char32_t b) { return unicode::SimpleFold(a) == unicode::SimpleFold(b); });
}

// A text whose characters are simple foldings already (an EXACTLYCIU
// literal): a subject character matches when it is the literal's or folds
// to it, so the literal is never folded here, and a character typed as in
// the literal is not folded either (an ASCII letter folds 32 apart).
std::int64_t FoldedMatchLength(const char* s, const char* e, const char* p, const char* end) {
    return MatchLengthBy(s, e, p, end, [](char32_t a, char32_t b) {
        return b < 0x80 ? a == (b >= 'A' && b <= 'Z' ? b + 32 : b) : unicode::SimpleFold(b) == a;
    });
}

// The units in the group text [s, e) that FoldMatchLength compares: its
// characters, an ill-formed byte counting as one.
std::int64_t FoldUnits(const char* s, const char* e) {
    std::int64_t units = 0;
    for (; s < e; ++units) s += CharStep(s, e);
    return units;
}
// c is one of the three members of an ANYOF3 or ANYBUT3 operand.
inline bool InSmallSet(const std::uint8_t* members, char c) {
    return c == static_cast<char>(members[0]) || c == static_cast<char>(members[1]) ||
           c == static_cast<char>(members[2]);
}

// Copies the text up to its first NUL (all of it without one) to out, which
// has room for one byte more, ends the copy with a NUL and returns its
// length. A name of 8 to 64 characters goes a word at a time while the
// words hold no NUL: two library calls, one to find the NUL and one to
// copy, cost more there (0.4 % of the fresh flow, 1.3 % of the cached one).
std::size_t CopyToNul(char* out, std::string_view text) {
    const char* in = text.data();
    const std::size_t size = text.size();
    auto copyWord = [&](std::size_t i) {  // false at a word with a NUL
        const std::uint64_t word = LoadWord8(in + i);
        if (HasZeroByte(word)) return false;
        std::memcpy(out + i, &word, 8);
        return true;
    };
    if (FitsWordWalk(size) && ForEachWord8(size, copyWord)) {
        out[size] = '\0';
        return size;
    }
    const void* nul = size == 0 ? nullptr : std::memchr(in, 0, size);
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - in) : size;
    if (length) std::memcpy(out, in, length);
    out[length] = '\0';
    return length;
}

}  // namespace

// ANYMLU as a test of Utf8Taken: not a line separator (the separators are
// ASCII), and not the head of the paired separator before its tail.
struct TLexRegex::TNotLineBreak {
    bool PairOn;
    char Head, Tail;
    bool Pair(const char* p) const { return PairOn && p[0] == Head && p[1] == Tail; }
    bool Ascii(std::uint8_t b, const char* p) const { return !SetHas(LineSeparatorSet, b) && !Pair(p); }
    bool Wide(char32_t, const char* p) const { return !Pair(p); }
};

TLexRegex::TNotLineBreak TLexRegex::NotLineBreak() const {
    return {FPairedSeparatorOn, FPairedSeparatorHead, FPairedSeparatorTail};
}

// ------------------------------------------------------------ input, search

void TLexRegex::SetInputString(std::string_view s) {
    ClearSlots();
    if (FHints.InputsOfProgram < 3) ++FHints.InputsOfProgram;
    // The buffer is kept while it is large enough, so a kept object searches
    // name after name without allocating.
    if (FInputBuffer && FInputCapacity < s.size() + 1) {
        if (FInputBuffer != FInlineInput) delete[] FInputBuffer;
        FInputBuffer = nullptr;
    }
    if (!FInputBuffer) {
        if (s.size() < sizeof FInlineInput) {
            FInputBuffer = FInlineInput;
            FInputCapacity = sizeof FInlineInput;
        } else {
            FInputBuffer = new char[s.size() + 1];
            FInputCapacity = s.size() + 1;
        }
    }
    FInputLength = CopyToNul(FInputBuffer, s);
}

bool TLexRegex::Exec(std::string_view s) {
    SetInputString(s);
    return ExecPos(1);
}

bool TLexRegex::ExecNext() {
    if (!SlotStart(0) || !SlotEnd(0)) {
        RaiseError(ErrExecNextWithoutExec);
        return false;
    }
    std::int64_t offset = (FMatch.GroupEnd[0] - FInputBuffer) + 1;
    if (FMatch.GroupEnd[0] == FMatch.GroupStart[0]) {  // an empty match: step over one character
        const char* const end = FInputBuffer + FInputLength;
        offset += (FModifierBits & ModTextUtf8) && FMatch.GroupEnd[0] < end ? CharStep(FMatch.GroupEnd[0], end) : 1;
    }
    return ExecPos(offset > INT32_MAX ? INT32_MAX : static_cast<int>(offset));
}

bool TLexRegex::MustStringFrom(const char* start) const {
    const char* must = reinterpret_cast<const char*>(FHints.MustString);
    const char* const end = FMatch.InputEnd;
    if (FHints.MustLength <= 0) {
        // An empty literal (from \x00) "occurs" at the terminating NUL only.
        return must[0] == '\0' || std::memchr(start, must[0], static_cast<std::size_t>(end - start));
    }
    const auto length = static_cast<std::size_t>(FHints.MustLength);
    for (const char* p = start; static_cast<std::size_t>(end - p) >= length; ++p) {
        p = static_cast<const char*>(std::memchr(p, must[0], static_cast<std::size_t>(end - p)));
        if (!p || static_cast<std::size_t>(end - p) < length) return false;
        if (std::memcmp(p, must, length) == 0) return true;
    }
    return false;
}

// Like MustStringFrom, each character compared as EXACTLYCI compares it.
bool TLexRegex::MustStringCIFrom(const char* start) const {
    const char* must = reinterpret_cast<const char*>(FHints.MustStringCI);
    const auto length = static_cast<std::size_t>(FHints.MustLengthCI);
    const char a = must[0];
    const char b = FHints.MustCIFirstOther;
    for (const char* p = start; static_cast<std::size_t>(FMatch.InputEnd - p) >= length; ++p) {
        if (a == b) {  // a first character without case: jump to it
            p = static_cast<const char*>(std::memchr(p, a, static_cast<std::size_t>(FMatch.InputEnd - p)));
            if (!p || static_cast<std::size_t>(FMatch.InputEnd - p) < length) return false;
        } else if (*p != a && *p != b) {
            continue;
        }
        std::size_t i = 1;
        while (i < length && (p[i] == must[i] || p[i] == OtherCase(must[i]))) ++i;
        if (i == length) return true;
    }
    return false;
}

bool TLexRegex::ExecPos(int offset) {
    if (!FMatch.BudgetShared) {
        FMatch.StepBudget = FMatchStepLimit;
        FMatch.StepsLeft = FMatchStepLimit;
    }
    if (!EnsureCompiled()) return false;
    if (!FInputBuffer) {
        RaiseError(ErrNoInputString);
        return false;
    }
    const auto length = static_cast<std::int64_t>(FInputLength);
    if (offset < 1) {
        RaiseError(ErrOffsetNotPositive);
        return false;
    }
    if (offset > length + 1) return false;  // no position tried, slots untouched
    const char* const start = FInputBuffer + (offset - 1);
    FMatch.InputStart = FInputBuffer;
    FMatch.InputEnd = FInputBuffer + length;
    if (FSearchDetour) return ExecEveryPosition(start);
    // The required literal decides before any position is tried: without
    // it the search fails and the slots stay as they were.
    if (FHints.MustString && !MustStringFrom(start)) return false;
    FMatch.LoopDepth = 0;
    FMatch.SearchAborted = false;
    FMatch.SlotsCleared = false;
    if ((!FHints.MustStringCI || MustStringCIFrom(start)) && (FHints.AnchoredStart ? MatchAt(start) : ScanFrom(start)))
        return true;
    // The case-insensitive literal and the line-start and prefix tests skip
    // positions that the anchor, the first character or the start set alone
    // would have tried, and a search that tries a position clears the
    // slots; so a failed search clears them too when such a position exists
    // (a*- under i on "-a": after the match at 1 the a at 2 counts as tried).
    // After SetInputString nothing is set and this costs nothing.
    if (!FMatch.SearchAborted && !FMatch.SlotsCleared && FMatch.SlotsInUse > 0 && PlainScanWouldTry(start)) ClearSlots();
    return false;
}

// In Utf8 mode the start set tests a position by its byte, which is a
// character's only when that is ASCII: an empty match found where a
// character of two or more bytes begins (é* on àé: à begins with C3, as é
// does) stands only when that character can begin a match (CanBeginWith);
// MatchAt counts a refused one as a failed attempt. No other match starts
// there (one that takes the character shows that it can), so the search
// goes on from the next character.
// An anchored search tries its one position whatever the start set holds,
// and an ill-formed byte is tested by the start set as in Ansi mode: both
// keep their empty matches.
bool TLexRegex::EmptyMatchRefused() {
    const char* const at = FMatch.GroupStart[0];
    if (FHints.AnchoredStart || Byte(*at) < 0x80) return false;
    char32_t c;
    const int n = unicode::DecodeUtf8(at, FMatch.InputEnd, c);
    if (n < 2 || CanBeginWith(at, n, c)) return false;
    ClearSlots();
    return true;
}

// The reference search of SetTryEveryPosition: every position that the
// anchor and the start set allow, so that a match the other hints would
// skip shows. Where the required literal is missing the usual search tries
// no position; this one tries them all the same (a match there would show
// a wrong literal) and then leaves the slots as the usual search does.
bool TLexRegex::ExecEveryPosition(const char* start) {
    const bool literalMissing = FHints.MustString && !MustStringFrom(start);
    const int slotsInUse = FMatch.SlotsInUse;
    const char* groupStart[GroupSlots];
    const char* groupEnd[GroupSlots];
    std::copy_n(FMatch.GroupStart, slotsInUse, groupStart);
    std::copy_n(FMatch.GroupEnd, slotsInUse, groupEnd);
    FMatch.LoopDepth = 0;
    FMatch.SearchAborted = false;
    FMatch.SlotsCleared = false;
    bool found = false;
    if (FHints.AnchoredStart) {
        found = MatchAt(start);
    } else if (Utf8Program()) {
        found = TryEveryCharacter(start);
    } else {
        const std::uint8_t* const startSet = StartSet();
        for (const char* p = start; p < FMatch.InputEnd && !found && !FMatch.SearchAborted; ++p)
            found = SetHas(startSet, Byte(*p)) && MatchAt(p);
    }
    if (!found && literalMissing && !FMatch.SearchAborted) {
        FMatch.SlotsInUse = slotsInUse;
        std::copy_n(groupStart, slotsInUse, FMatch.GroupStart);
        std::copy_n(groupEnd, slotsInUse, FMatch.GroupEnd);
    }
    return found;
}

// ExecEveryPosition of a Utf8 program: a character at a time, an ill-formed
// byte alone. Out of line: inlined into ExecPos with the test seam, it cost
// the searches 0.3 % of the cached flow (bench/callgrind.sh). MatchAt
// refuses the same empty matches as in the hinted search.
bool TLexRegex::TryEveryCharacter(const char* start) {
    const std::uint8_t* const startSet = StartSet();
    for (const char* p = start; p < FMatch.InputEnd && !FMatch.SearchAborted; p += CharStep(p, FMatch.InputEnd))
        if (SetHas(startSet, Byte(*p)) && MatchAt(p)) return true;
    return false;
}

// Whether the plain search (the anchor, the first character or the start
// set) would try a position from start on.
bool TLexRegex::PlainScanWouldTry(const char* start) const {
    if (FHints.AnchoredStart) return true;
    if (FHints.FirstChar || FHints.FirstCharCI) {
        const char a = FHints.FirstChar ? FHints.FirstChar : FHints.FirstCharCI;
        const char b = FHints.FirstChar ? a : FHints.FirstCharCIOther;
        for (const char* p = start; p < FMatch.InputEnd; ++p)
            if (*p == a || *p == b) return true;
        return false;
    }
    const std::uint8_t* const startSet = StartSet();
    for (const char* p = start; p < FMatch.InputEnd; ++p)
        if (SetHas(startSet, Byte(*p))) return true;
    return false;
}


// The positions from start on, as the hints allow: those with the first
// character, else those after a line break for a line-start pattern, else
// those in the start set; each also has to pass the prefix sets. The
// terminating NUL is never tried here: only anchored patterns can match at
// the very end.
bool TLexRegex::ScanFrom(const char* start) {
    if (FHints.FirstChar || FHints.FirstCharCI) return ScanFirstChar(start);
    if (FHints.LineAnchored) return ScanLineStarts(start);
    const std::uint8_t* const startSet = StartSet();
    if (FHints.OnlyFirstPosition < 0) FHints.OnlyFirstPosition = OnlyFirstPositionCounts() ? (Utf8Program() ? 2 : 1) : 0;
    const bool firstOnly = FHints.OnlyFirstPosition > 0;
    if (!FHints.ScanTableReady && FHints.InputsOfProgram >= 3) BuildScanTable();
    if (FHints.ScanTableReady) {
        const std::uint8_t* const table = FHints.ScanTable;
        const int length = FHints.PrefixLength;
        const bool wide = Utf8Program();
        for (const char* p = start;; ++p) {
            while (!(table[Byte(*p)] & 1)) ++p;  // bit 0 is set for NUL (BuildScanTable)
            if (p == FMatch.InputEnd) return false;
            // Bit k is never set for NUL (k >= 1): the test stops at the end.
            int k = 1;
            while (k < length && (table[Byte(p[k])] >> k) & 1) ++k;
            if (k < length && PrefixRefuses(wide, p, k)) continue;
            if (MatchAt(p)) return true;
            if (FMatch.SearchAborted || firstOnly) return !FMatch.SearchAborted && FHints.OnlyFirstPosition == 2 && ScanRuns(p);
        }
    }
    // The text holds no NUL before its end, so a copy of the start set
    // that also holds NUL stops the scan there: no end test per character.
    std::uint8_t set[32];
    std::memcpy(set, startSet, sizeof set);
    set[0] |= 1;
    for (const char* p = start;; ++p) {
        while (!SetHas(set, Byte(*p))) ++p;
        if (p == FMatch.InputEnd) return false;
        if (!PrefixFitsAt(p)) continue;
        if (MatchAt(p)) return true;
        if (FMatch.SearchAborted || firstOnly) return !FMatch.SearchAborted && FHints.OnlyFirstPosition == 2 && ScanRuns(p);
    }
}

// ScanFrom goes on here after a failed attempt at `failed` of a Utf8
// program whose first position counts for each run of well-formed
// characters (OnlyFirstPositionCounts): its leading .* could only take the
// characters up to the first ill-formed byte. So a start before that byte
// fails as the one at `failed` did, and the byte itself and what follows
// it are tried (".*x" on "a\xC3x": after 1 fails, 3 and 4 are tried).
bool TLexRegex::ScanRuns(const char* failed) {
    std::uint8_t set[32];
    std::memcpy(set, StartSet(), sizeof set);
    set[0] |= 1;  // the NUL ends the scan
    for (const char* p = failed;;) {
        // On at the end of the run from p, or past p for an ill-formed byte.
        // The prefix sets rule a start out as exactly as an attempt would.
        char32_t c;
        int n = unicode::DecodeUtf8(p, FMatch.InputEnd, c);
        if (n <= 0) ++p;
        while (n > 0) {
            p += n;
            n = unicode::DecodeUtf8(p, FMatch.InputEnd, c);
        }
        while (!SetHas(set, Byte(*p))) ++p;
        if (p == FMatch.InputEnd) return false;
        if (PrefixFitsAt(p) && MatchAt(p)) return true;
        if (FMatch.SearchAborted) return false;
    }
}

// ScanFrom for a pattern with a first character (either case under i).
bool TLexRegex::ScanFirstChar(const char* start) {
    const char a = FHints.FirstChar ? FHints.FirstChar : FHints.FirstCharCI;
    const char b = FHints.FirstChar ? a : FHints.FirstCharCIOther;
    const char* p = start;
    if (a == b) {
        while ((p = static_cast<const char*>(std::memchr(p, a, static_cast<std::size_t>(FMatch.InputEnd - p))))) {
            if (PrefixFitsAt(p) && MatchAt(p)) return true;
            if (FMatch.SearchAborted) return false;
            ++p;
        }
        return false;
    }
    for (; p < FMatch.InputEnd; ++p) {
        if ((*p != a && *p != b) || !PrefixFitsAt(p)) continue;
        if (MatchAt(p)) return true;
        if (FMatch.SearchAborted) return false;
    }
    return false;
}

// ScanFrom for a pattern that starts with ^ under m. Every attempt
// elsewhere would fail at its first test, so only the search start and the
// positions after a line separator (or after the tail of the pair) are
// tried; LineStartAt settles each of them, the inside of a CR LF pair
// included.
bool TLexRegex::ScanLineStarts(const char* start) {
    const std::uint8_t* const startSet = StartSet();
    if (FHints.LineAnchored == LineAnchoredCRLF) {
        // Line breaks are CR and LF only: memchr finds the next of each.
        auto tryAt = [&](const char* p) {  // 1 a match, -1 the search stops, 0 go on
            if (!SetHas(startSet, Byte(*p)) || !PrefixFitsAt(p) || !LineStartAt(p)) return 0;
            if (MatchAt(p)) return 1;
            return FMatch.SearchAborted ? -1 : 0;
        };
        auto find = [&](const char* from, char c) {
            const void* q = std::memchr(from, c, static_cast<std::size_t>(FMatch.InputEnd - from));
            return q ? static_cast<const char*>(q) : FMatch.InputEnd;
        };
        if (start < FMatch.InputEnd) {
            if (const int r = tryAt(start)) return r > 0;
        }
        const char* cr = find(start, '\r');
        const char* lf = find(start, '\n');
        for (;;) {
            const char* q = cr < lf ? cr : lf;
            if (FMatch.InputEnd - q < 2) return false;  // none, or only the end after it
            if (const int r = tryAt(q + 1)) return r > 0;
            if (q == cr)
                cr = find(q + 1, '\r');
            else
                lf = find(q + 1, '\n');
        }
    }
    for (const char* p = start; p < FMatch.InputEnd; ++p) {
        if (p != start && !SetHas(LineSeparatorSet, Byte(p[-1])) &&
            !(FPairedSeparatorOn && p[-1] == FPairedSeparatorTail))
            continue;
        if (!SetHas(startSet, Byte(*p)) || !PrefixFitsAt(p) || !LineStartAt(p)) continue;
        if (MatchAt(p)) return true;
        if (FMatch.SearchAborted) return false;
    }
    return false;
}

// The characters after p against the prefix sets (p itself has passed the
// start set or the first character). No set holds NUL, so the test stops
// at the text's end and never reads past it. The sets are derived at the
// program's first such position: a search that finds none (most searches
// of a fresh object) never needs them.
bool TLexRegex::PrefixFitsAt(const char* p) {
    if (FHints.PrefixLength < 0) DerivePrefixSets();
    for (int k = 1; k < FHints.PrefixLength; ++k)
        if (!SetHas(FHints.PrefixSets[k], Byte(p[k]))) return !PrefixRefuses(Utf8Program(), p, k);
    return true;
}

// True for a pattern such as (.*)\.jpeg or .*? - (.*): one alternative that
// begins (after group openings) with ., s on, under * + *? or +?, and has
// no back-reference. If it matches at a later position p, it also matches
// at the first position tried, its leading repeat taking the characters
// before p as well (only a back-reference could tell the two apart). So
// when the first position fails, every later one fails too and the search
// can stop there: linear instead of quadratic in the name's length. In a
// Utf8 program the . is ANYU, which takes no ill-formed byte: there the
// search goes on at the first such byte (ScanRuns).
// The first scan of the start set keeps the answer as FHints.OnlyFirstPosition.
bool TLexRegex::OnlyFirstPositionCounts() const {
    const TProgramView view = View();
    const TNode first = view.First();
    if (!first || first.Opcode() != Op::BRANCH) return false;
    const TNode top = first.Next();
    if (!top || top.Opcode() != Op::END) return false;
    // Group openings, comments and single alternatives, then the repeat.
    // Each step goes forward, so that a damaged link back cannot make the
    // walk go round for ever.
    for (TNode node = first.Inner();;) {
        if (!node || !node.Inner()) return false;
        const Op op = node.Opcode();
        if (op == Op::COMMENT || (op >= Op::OPEN1 && op <= Op::OPEN14)) {
            if (node.LinksBack()) return false;
            node = node.Next();
            continue;
        }
        if (op == Op::BRANCH) {
            if (StartsAlternation(node)) return false;
            node = node.Inner();
            continue;
        }
        if (op != Op::STAR && op != Op::PLUS && op != Op::STARNG && op != Op::PLUSNG) return false;
        // ANY, or in a Utf8 program ANYU (see ScanRuns)
        const Op any = node.Inner().Opcode();
        if (any != Op::ANY && !(any == Op::ANYU && Utf8Program())) return false;
        break;
    }
    // No back-reference anywhere in the program, in memory order.
    for (std::int32_t at = 1; at < view.Size;) {
        const Op op = OpAt(view.Base + at);
        if (op == Op::BACKREF || op == Op::BACKREFCI || op == Op::BACKREFCIU) return false;
        const int length = NodeSize(view.Base + at, view.Size - at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The slots are cleared before the first attempt of a search only: a failed
// attempt pops an undo record for every slot it set, which leaves them all
// null again. A search that tries no position leaves the slots as they were.
bool TLexRegex::MatchAt(const char* pos) {
    if (!FMatch.SlotsCleared) {
        ClearSlots();
        FMatch.SlotsCleared = true;
    }
    FMatch.InputPos = pos;
    const bool r = MatchPrim(FProgramBuffer + 1);
    if (r) {
        UseSlotsUpTo(0);
        FMatch.GroupStart[0] = pos;
        FMatch.GroupEnd[0] = FMatch.InputPos;
        // A refused empty match is a failed attempt: the scan goes on to
        // the next character, the slots cleared as a failed search leaves
        // them. Here rather than a second search from ExecPos: 90
        // instructions per cached and per fresh Utf8 rule application
        // (bench/callgrind.sh).
        if (FMatch.InputPos == pos && Utf8Program()) [[unlikely]]
            return !EmptyMatchRefused();
    }
    return r;
}

// ------------------------------------------------------------ one-position tests

// Start of a line. With the defaults (pair CR LF, set {CR, LF}) a line starts
// at the start, after LF and after a CR not followed by LF; never between the
// CR and the LF of a pair. A pair switched off is not consulted at all.
bool TLexRegex::LineStartAt(const char* p) const {
    if (p == FMatch.InputStart) return true;
    if (FPairedSeparatorOn) {
        if (p[-1] == FPairedSeparatorTail && p - FMatch.InputStart >= 2 && p[-2] == FPairedSeparatorHead) return true;
        if (p[-1] == FPairedSeparatorHead && *p == FPairedSeparatorTail) return false;
    }
    return SetHas(LineSeparatorSet, Byte(p[-1]));
}

bool TLexRegex::LineEndAt(const char* p) const {
    if (*p == '\0') return true;
    if (FPairedSeparatorOn) {
        if (*p == FPairedSeparatorHead && p[1] == FPairedSeparatorTail) return true;
        if (*p == FPairedSeparatorTail && p > FMatch.InputStart && p[-1] == FPairedSeparatorHead) return false;
    }
    return SetHas(LineSeparatorSet, Byte(*p));
}

// The start and the end of the text count as non-word characters.
bool TLexRegex::WordBoundaryAt(const char* p) const {
    const bool before = p > FMatch.InputStart && SetHas(WordClass.Members, Byte(p[-1]));
    const bool at = *p != '\0' && SetHas(WordClass.Members, Byte(*p));
    return before != at;
}

// \b of a Utf8 program: a word character is one of the WordCharacters in
// ASCII and one of the Unicode word property (letters, marks, decimal
// digits, connectors) beyond. The start and the end of the text and an
// ill-formed byte count as non-word characters; the character before p is
// decoded backwards from p.
bool TLexRegex::WordBoundaryAtUtf8(const char* p) const {
    bool before = false;
    if (p > FMatch.InputStart) {
        char32_t c;
        if (Byte(p[-1]) < 0x80)
            before = SetHas(WordClass.Members, Byte(p[-1]));
        else
            before = unicode::DecodeUtf8Before(FMatch.InputStart, p, c) > 0 && unicode::IsWordChar(c);
    }
    bool at = false;
    if (Byte(*p) < 0x80) {
        at = *p != '\0' && SetHas(WordClass.Members, Byte(*p));
    } else {
        char32_t c;
        at = unicode::DecodeUtf8(p, FMatch.InputEnd, c) > 0 && unicode::IsWordChar(c);
    }
    return before != at;
}

// ------------------------------------------------------------ RegRepeat

// Counts how often the one-character operand (or back-reference) matches at
// consecutive positions from FMatch.InputPos, at most `max` times, and moves
// FMatch.InputPos past them. Each counted character costs a step.
std::int32_t TLexRegex::RegRepeat(const std::uint8_t* operand, std::int32_t max) {
    const char* p = FMatch.InputPos;
    if (max < 0) max = 0;
    const std::int64_t left = FMatch.InputEnd - p;
    const auto limit = static_cast<std::int32_t>(left < max ? left : max);
    const std::uint8_t* const arg = Operand(operand);
    const std::int64_t room = (FProgramBuffer + FProgramSize) - arg;  // operand bytes inside the program
    std::int32_t count = 0;
    // The operand's bytes must lie inside the program.
    auto corrupt = [&](std::int64_t need) {
        if (room >= need) return false;
        RaiseError(ErrMemoryCorruption);
        return true;
    };
    switch (OpAt(operand)) {
    case Op::ANY:
        count = limit;
        FMatch.StepsLeft -= 1;
        FMatch.InputPos = p + count;
        return count;
    case Op::EXACTLY: {
        if (corrupt(1)) return 0;
        const char c = static_cast<char>(arg[0]);
        while (count < limit && p[count] == c) ++count;
        break;
    }
    case Op::EXACTLYCI: {
        if (corrupt(1)) return 0;
        const char c = static_cast<char>(arg[0]);
        bool flipped = false;
        char other = c;
        while (count < limit) {
            if (p[count] != c) {
                if (!flipped) {
                    other = OtherCase(c);
                    flipped = true;
                }
                if (p[count] != other) break;
            }
            ++count;
        }
        break;
    }
    case Op::ANYDIGIT:
        while (count < limit && IsDigit(p[count])) ++count;
        break;
    case Op::NOTDIGIT:
        while (count < limit && !IsDigit(p[count])) ++count;
        break;
    case Op::ANYOF3:
    case Op::ANYBUT3: {
        if (corrupt(SmallSetMembers)) return 0;
        const bool want = OpAt(operand) == Op::ANYOF3;
        while (count < limit && InSmallSet(arg, p[count]) == want) ++count;
        break;
    }
    case Op::ANYOFSET:
        if (corrupt(CharSetBytes)) return 0;
        while (count < limit && SetHas(arg, Byte(p[count]))) ++count;
        break;
    case Op::BACKREF:
    case Op::BACKREFCI:
        if (corrupt(1)) return 0;
        return RepeatBackref(arg[0], OpAt(operand) == Op::BACKREFCI, max);
    case Op::ANYU:
    case Op::ANYMLU:
    case Op::ANYOFU:
    case Op::ANYBUTU:
    case Op::BACKREFCIU: return RegRepeatUtf8(operand, max, limit);
    default:
        RaiseError(ErrRegRepeatMisused);
        return 0;
    }
    FMatch.StepsLeft -= count + 1;
    FMatch.InputPos = p + count;
    return count;
}

// RegRepeat of a back-reference to `group`: whole repetitions of its text,
// up to max of them (the characters left do not limit the count); an empty
// capture repeats any number of times without moving.
std::int32_t TLexRegex::RepeatBackref(int group, bool ci, std::int32_t max) {
    if (group >= GroupSlots) {
        RaiseError(ErrMemoryCorruption);
        return 0;
    }
    const char* s = SlotStart(group);
    const char* e = SlotEnd(group);
    if (!s || !e) return 0;
    if (e <= s) return max;
    const std::int64_t n = e - s;
    const char* p = FMatch.InputPos;
    std::int32_t count = 0;
    while (count < max && FMatch.InputEnd - p >= n) {
        std::int64_t i = 0;
        if (ci) {
            while (i < n && (p[i] == s[i] || p[i] == OtherCase(s[i]))) ++i;
        } else if (std::memcmp(p, s, static_cast<std::size_t>(n)) == 0) {
            i = n;
        }
        if (i < n) break;
        p += n;
        ++count;
        FMatch.StepsLeft -= n;
    }
    FMatch.StepsLeft -= 1;
    FMatch.InputPos = p;
    return count;
}

// RegRepeat of the Utf8 nodes: the one-character nodes count characters
// (limit, the bytes left, bounds them too), BACKREFCIU whole texts.
std::int32_t TLexRegex::RegRepeatUtf8(const std::uint8_t* operand, std::int32_t max, std::int32_t limit) {
    const std::uint8_t* const arg = Operand(operand);
    const std::int64_t room = (FProgramBuffer + FProgramSize) - arg;
    switch (OpAt(operand)) {
    case Op::ANYU: return RepeatChars(TAnyChar{}, limit);
    case Op::ANYMLU: return RepeatChars(NotLineBreak(), limit);
    case Op::ANYOFU:
    case Op::ANYBUTU:
        if (!CodePointSetFits(arg, room)) break;
        return RepeatChars(TInSet{arg, OpAt(operand) == Op::ANYOFU}, limit);
    default:
        if (room < 1) break;
        return RepeatBackrefFold(arg[0], max);
    }
    RaiseError(ErrMemoryCorruption);
    return 0;
}

// RegRepeat of a Utf8 one-character node: whole characters from FMatch.InputPos
// that the test takes, at most `limit` of them.
template <class TTest>
std::int32_t TLexRegex::RepeatChars(const TTest& test, std::int32_t limit) {
    const char* p = FMatch.InputPos;
    std::int32_t count = 0;
    for (int n; count < limit && (n = Utf8Taken(test, p, FMatch.InputEnd)) != 0; ++count) p += n;
    FMatch.StepsLeft -= count + 1;
    FMatch.InputPos = p;
    return count;
}

// RegRepeat of BACKREFCIU: whole repetitions of the group's text under
// case folding, whose lengths in the subject may differ from the text's
// and from each other (k, then K U+212A). An empty capture repeats any
// number of times without moving.
std::int32_t TLexRegex::RepeatBackrefFold(int group, std::int32_t max) {
    if (group >= GroupSlots) {
        RaiseError(ErrMemoryCorruption);
        return 0;
    }
    const char* s = SlotStart(group);
    const char* e = SlotEnd(group);
    if (!s || !e) return 0;
    if (e <= s) return max;
    const char* p = FMatch.InputPos;
    std::int32_t count = 0;
    for (std::int64_t n; count < max && (n = FoldMatchLength(s, e, p, FMatch.InputEnd)) >= 0; ++count) {
        p += n;
        FMatch.StepsLeft -= n;
    }
    FMatch.StepsLeft -= 1;
    FMatch.InputPos = p;
    return count;
}

// ------------------------------------------------------------ MatchPrim

// One run of MatchPrim: the walk from a node over the program, its position
// in the input, and its records. Each node family has a step of its own,
// which says how the walk goes on; Backtrack takes back the newest choice.
class TLexRegex::TMatchRun {
public:
    explicit TMatchRun(TLexRegex& re)
        : Re(re), Prog(re.FProgramBuffer), ProgSize(re.FProgramSize), InStart(re.FMatch.InputStart),
          InEnd(re.FMatch.InputEnd), Pos(re.FMatch.InputPos) {}
    TMatchRun(const TMatchRun&) = delete;
    TMatchRun& operator=(const TMatchRun&) = delete;
    // FMatch.InputPos mirrors Pos whenever control leaves the run, an error included.
    ~TMatchRun() { Re.FMatch.InputPos = Pos; }
    bool Run(const std::uint8_t* first);

private:
    // How the walk goes on after a step: at Node; back at the newest choice;
    // done with a match; done without one (the records are used up, or the
    // search is abandoned after 1016 or 1017).
    enum class TGo { Next, Back, Match, Stop };

    TLexRegex& Re;
    const std::uint8_t* const Prog;
    const std::int64_t ProgSize;
    const char* const InStart;
    const char* const InEnd;
    const char* Pos;
    const std::uint8_t* Node = nullptr;  // the node to visit next; null for a corrupt link
    std::size_t Top = 0;                 // words of records in use

    // --- the program: a node pointer is valid when its header lies inside
    // the program after the magic byte; anything else is a corrupt program.
    const std::uint8_t* NodeAt(const std::uint8_t* from, std::int64_t delta) const {
        const std::int64_t at = (from - Prog) + delta;
        return (at >= 1 && at + NodeHeaderSize <= ProgSize) ? Prog + at : nullptr;
    }
    const std::uint8_t* Linked(const std::uint8_t* node) const {  // the next node; null for none
        const std::int32_t offset = NextOffset(node);
        return offset == 0 ? nullptr : NodeAt(node, offset);
    }
    bool Fits(const std::uint8_t* node, std::int64_t size) const { return (Prog + ProgSize) - node >= size; }
    std::intptr_t OffsetOf(const std::uint8_t* node) const { return node - Prog; }
    std::intptr_t PosOf(const char* p) const { return p - InStart; }

    // --- the records, words on Re.FMatch.Records below Top (RecWords gives each
    // kind's size). Push writes a record's words in the order of its row in
    // the table of record kinds, then its kind word; false when the records
    // would pass their cap (after 1016, if a derived RaiseError returns).
    struct TRecord {
        int Kind;
        std::intptr_t Payload;
        std::intptr_t* Words;  // its first word
    };
    template <int Kind, typename... TWords>
    bool Push(std::intptr_t payload, TWords... words) {
        constexpr std::size_t size = RecWords[Kind];
        static_assert(sizeof...(TWords) + 1 == size, "a record has the words of its row in RecWords");
        if (Top + size > Re.FMatch.RecordWords && !Grow(size)) return false;
        std::intptr_t* w = Re.FMatch.Records + Top;
        ((*w++ = static_cast<std::intptr_t>(words)), ...);
        *w = KindWord(Kind, payload);
        Top += size;
        return true;
    }
    TRecord RecordBelow(std::size_t top) const {  // the record that ends at word `top` (> 0)
        const std::intptr_t word = Re.FMatch.Records[top - 1];
        const int kind = static_cast<int>(word & 0xFF);
        return {kind, word >> 8, Re.FMatch.Records + (top - RecWords[kind])};
    }
    TRecord Newest() const { return RecordBelow(Top); }
    void Pop(const TRecord& r) { Top = static_cast<std::size_t>(r.Words - Re.FMatch.Records); }  // r is the newest
    void SetPayload(const TRecord& r, std::intptr_t payload) {
        r.Words[RecWords[r.Kind] - 1] = KindWord(r.Kind, payload);
    }
    bool Grow(std::size_t words);
    bool LoopRestartsHere(int kind, const std::uint8_t* node);

    // --- outcomes
    static TGo Pass(bool ok) { return ok ? TGo::Next : TGo::Back; }
    TGo Take(bool ok) {  // a one-character test: on past the character
        if (!ok) return TGo::Back;
        ++Pos;
        return TGo::Next;
    }
    template <class TTest>
    TGo TakeChar(const TTest& test) {  // a Utf8 one-character node: on past the whole character
        const int n = Utf8Taken(test, Pos, InEnd);
        if (n == 0) return TGo::Back;
        Pos += n;
        return TGo::Next;
    }
    TGo Refuse(int code) {  // the attempt fails after the error (if a derived RaiseError returns)
        Re.RaiseError(code);
        return TGo::Back;
    }
    TGo Abort(int code) {
        Re.RaiseError(code);
        Re.FMatch.SearchAborted = true;
        return TGo::Stop;
    }

    // --- the steps
    TGo Step();
    TGo Literal(const std::uint8_t* node, bool ci);
    TGo Backref(const std::uint8_t* node, bool ci);
    TGo Utf8Node(const std::uint8_t* node, Op op);
    TGo BackrefFold(const std::uint8_t* node);
    TGo LiteralFold(const std::uint8_t* node);
    TGo Branch(const std::uint8_t* node, const std::uint8_t* next);
    TGo LoopBack(const std::uint8_t* next);
    TGo GroupBoundary(Op op);
    TGo Repeat(const std::uint8_t* node, const std::uint8_t* next);
    TGo LoopEntry();
    TGo Loop(const std::uint8_t* node, const std::uint8_t* next);
    TGo Backtrack();
    TGo ResumeBranch(const TRecord& r);
    TGo ResumeRepeat(const TRecord& r);
    TGo ResumeLoop(const TRecord& r);

    // --- simple repeats
    // The stop characters of a simple repeat: an attempt at the rest of the
    // pattern is only made where the next node could pass at once. For a
    // following EXACTLY that is its first character; for EXACTLYCI (every
    // rule of the rename pass is case-insensitive) that character or its
    // other case. Skipped attempts would fail at their first node without
    // any effect, so skipping them changes no result.
    struct TStop {
        bool On;
        char A, B;
        bool Blocks(char c) const { return On && c != A && c != B; }
    };
    TStop StopOf(const std::uint8_t* next) const;
    std::int64_t UnitOf(const std::uint8_t* operand) const;
    std::int64_t UnitOfBackref(const std::uint8_t* operand) const;
    bool FirstUnblocked(std::int64_t& k, std::int64_t bound, bool greedy, const TStop& stop, const char* save,
                        std::int64_t unit);
    // The units of a repeat whose units differ in length, stepped over one at
    // a time from a position after some of them. The text they cover has
    // been taken by the operand, so it holds whole well-formed characters
    // (Before skips continuation bytes back to a lead byte); a BACKREFCIU
    // unit is the group's text matched again (After) or as many characters
    // as the text has, an ill-formed byte counting as one (Before).
    struct TUnitWalk {
        TUnitWalk(const TLexRegex& re, const std::uint8_t* operand)
            : Start(re.FMatch.InputStart), End(re.FMatch.InputEnd) {
            if (OpAt(operand) != Op::BACKREFCIU) return;
            Text = re.SlotStart(operand[OperandOffset]);
            TextEnd = re.SlotEnd(operand[OperandOffset]);
            Units = FoldUnits(Text, TextEnd);
        }
        const char* Before(const char* at) const {
            if (!Text) {
                const char* q = at - 1;
                while (q > Start && IsContinuation(*q)) --q;
                return q;
            }
            for (std::int64_t i = 0; i < Units && at > Start; ++i) {
                char32_t c;
                const int n = unicode::DecodeUtf8Before(Start, at, c);
                at -= n > 0 ? n : 1;
            }
            return at;
        }
        const char* After(const char* at) const {
            if (!Text) return at + LengthFromLead(*at);
            const std::int64_t n = FoldMatchLength(Text, TextEnd, at, End);
            return n > 0 ? at + n : at;
        }
        const char* Start;
        const char* End;
        const char* Text = nullptr;  // BACKREFCIU: the group's text
        const char* TextEnd = nullptr;
        std::int64_t Units = 0;
    };
    [[gnu::noinline]] TGo RepeatUnits(const std::uint8_t* node, std::int64_t k, std::int64_t min);
    bool FirstUnblockedUnit(std::int64_t& k, std::int64_t bound, bool greedy, const TStop& stop, const char*& at,
                            const TUnitWalk& walk);
    [[gnu::noinline]] TGo ResumeRepeatUnits(const TRecord& r);
    static const std::uint8_t* RepeatOperand(const std::uint8_t* node) {
        const Op op = OpAt(node);
        return node + (op == Op::BRACES || op == Op::BRACESNG ? BracesOperandOffset : OperandOffset);
    }
};

bool TLexRegex::MatchPrim(const std::uint8_t* node) {
    TMatchRun run(*this);
    return run.Run(node);
}

bool TLexRegex::TMatchRun::Run(const std::uint8_t* first) {
    if (first && (first - Prog < 1 || first - Prog + NodeHeaderSize > ProgSize)) first = nullptr;
    Node = first;
    for (;;) {
        TGo go = Step();
        if (go == TGo::Back) go = Backtrack();
        if (go == TGo::Match) return true;
        if (go == TGo::Stop) return false;
    }
}

// One node: its test, or the choice it makes (remembered in a record).
// Node is set to the node's next first, the way on for all but the nodes
// that lead elsewhere.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::Step() {
    const std::uint8_t* const node = Node;
    if (!node) return Refuse(ErrCorruptedPointers);
    if (--Re.FMatch.StepsLeft < 0) return Abort(ErrStepLimitExceeded);
    const std::uint8_t* const next = Linked(node);
    Node = next;
    const Op op = OpAt(node);
    const char c = *Pos;
    switch (op) {
    case Op::END:
        Re.FMatch.LoopDepth = 0;
        return TGo::Match;
    case Op::BOL: return Pass(Pos == InStart);
    case Op::EOL: return Pass(c == '\0');
    case Op::BOLML: return Pass(Re.LineStartAt(Pos));
    case Op::EOLML: return Pass(Re.LineEndAt(Pos));
    case Op::BOUND: return Pass(Re.WordBoundaryAt(Pos));
    case Op::NOTBOUND: return Pass(!Re.WordBoundaryAt(Pos));
    case Op::NOTHING:
    case Op::COMMENT: return TGo::Next;
    case Op::ANY: return Take(c != '\0');
    case Op::ANYML:
        return Take(c != '\0' &&
                    !(Re.FPairedSeparatorOn && c == Re.FPairedSeparatorHead && Pos[1] == Re.FPairedSeparatorTail) &&
                    !SetHas(LineSeparatorSet, Byte(c)));
    case Op::ANYDIGIT: return Take(IsDigit(c));
    case Op::NOTDIGIT: return Take(c != '\0' && !IsDigit(c));
    case Op::ANYOF3:
    case Op::ANYBUT3:
        if (!Fits(node, SmallSetNodeSize)) return Refuse(ErrMemoryCorruption);
        return Take(c != '\0' && InSmallSet(Operand(node), c) == (op == Op::ANYOF3));
    case Op::ANYOFSET:
        if (!Fits(node, CharSetNodeSize)) return Refuse(ErrMemoryCorruption);
        return Take(c != '\0' && SetHas(Operand(node), Byte(c)));
    case Op::EXACTLY: return Literal(node, false);
    case Op::EXACTLYCI: return Literal(node, true);
    case Op::BACKREF: return Backref(node, false);
    case Op::BACKREFCI: return Backref(node, true);
    case Op::BACK: return LoopBack(next);
    case Op::BRANCH: return Branch(node, next);
    case Op::STAR:
    case Op::PLUS:
    case Op::BRACES:
    case Op::STARNG:
    case Op::PLUSNG:
    case Op::BRACESNG: return Repeat(node, next);
    case Op::LOOPENTRY: return LoopEntry();
    case Op::LOOP:
    case Op::LOOPNG: return Loop(node, next);
    default:
        if (IsGroupBoundary(op)) return GroupBoundary(op);
        return op >= Op::ANYU && op <= Op::EXACTLYCIU ? Utf8Node(node, op) : Refuse(ErrMemoryCorruption);
    }
}

// EXACTLY and EXACTLYCI: the literal's characters from Pos.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::Literal(const std::uint8_t* node, bool ci) {
    const auto* lit = reinterpret_cast<const char*>(Operand(node));
    // The literal's 0 byte, found without a call: literals are short.
    const auto* const progEnd = reinterpret_cast<const char*>(Prog + ProgSize);
    const char* z = lit;
    while (z < progEnd && *z != '\0') ++z;
    if (z >= progEnd) return Refuse(ErrMemoryCorruption);  // a literal without its 0 byte
    const std::int64_t k = z - lit;
    // The literal's characters count as steps, as a back reference's do: a
    // literal of 100,000 characters tried at every position of a long name
    // must meet the budget, not run for seconds.
    Re.FMatch.StepsLeft -= k > 1 ? k - 1 : 0;
    if (k == 0) return Pass(*Pos == '\0');  // an empty literal (the escape \x00) only matches at the end
    if (InEnd - Pos < k) return TGo::Back;
    if (!ci) {
        if (*Pos != lit[0] || std::memcmp(Pos, lit, static_cast<std::size_t>(k)) != 0) return TGo::Back;
    } else {
        for (std::int64_t i = 0; i < k; ++i)
            if (Pos[i] != lit[i] && Pos[i] != Re.OtherCase(lit[i])) return TGo::Back;
    }
    Pos += k;
    return TGo::Next;
}

// BACKREF and BACKREFCI: the group's text from Pos; each character a step.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::Backref(const std::uint8_t* node, bool ci) {
    if (!Fits(node, BackrefNodeSize) || node[OperandOffset] >= GroupSlots) return Refuse(ErrMemoryCorruption);
    const int group = node[OperandOffset];
    const char* s = Re.SlotStart(group);
    const char* e = Re.SlotEnd(group);
    if (!s || !e) return TGo::Back;
    const std::int64_t n = e > s ? e - s : 0;
    if (InEnd - Pos < n) return TGo::Back;
    if (!ci) {
        if (n && std::memcmp(Pos, s, static_cast<std::size_t>(n)) != 0) return TGo::Back;
    } else {
        for (std::int64_t i = 0; i < n; ++i)
            if (Pos[i] != s[i] && Pos[i] != Re.OtherCase(s[i])) return TGo::Back;
    }
    Pos += n;
    Re.FMatch.StepsLeft -= n;
    return TGo::Next;
}

// The nodes of the Utf8 mode, in a step of their own, reached from Step's
// default: as cases of Step's switch they made it dearer for the Ansi
// nodes as well (0.1 % of the cached flow, bench/callgrind.sh). An ASCII
// character costs a few compares, the others go through the decoder.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::Utf8Node(const std::uint8_t* node, Op op) {
    switch (op) {
    case Op::ANYU: return TakeChar(TAnyChar{});
    case Op::ANYMLU: return TakeChar(Re.NotLineBreak());
    case Op::ANYOFU:
    case Op::ANYBUTU:
        if (!CodePointSetFits(Operand(node), ProgSize - (Operand(node) - Prog))) return Refuse(ErrMemoryCorruption);
        return TakeChar(TInSet{Operand(node), op == Op::ANYOFU});
    case Op::BOUNDU: return Pass(Re.WordBoundaryAtUtf8(Pos));
    case Op::NOTBOUNDU: return Pass(!Re.WordBoundaryAtUtf8(Pos));
    case Op::EXACTLYCIU: return LiteralFold(node);
    default: return BackrefFold(node);
    }
}

// EXACTLYCIU: the literal against the subject from Pos under Unicode simple
// case folding, as BACKREFCIU compares a group's text.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::LiteralFold(const std::uint8_t* node) {
    const auto* lit = reinterpret_cast<const char*>(Operand(node));
    const auto* const progEnd = reinterpret_cast<const char*>(Prog + ProgSize);
    const char* z = lit;
    while (z < progEnd && *z != '\0') ++z;
    if (z >= progEnd || z == lit) return Refuse(ErrMemoryCorruption);  // no 0 byte, or empty
    Re.FMatch.StepsLeft -= (z - lit) - 1;  // its characters are steps, as in Literal
    const std::int64_t n = FoldedMatchLength(lit, z, Pos, InEnd);
    if (n < 0) return TGo::Back;
    Pos += n;
    return TGo::Next;
}

// BACKREFCIU: the group's text from Pos under Unicode case folding; each
// byte of the subject it takes a step.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::BackrefFold(const std::uint8_t* node) {
    if (!Fits(node, BackrefNodeSize) || node[OperandOffset] >= GroupSlots) return Refuse(ErrMemoryCorruption);
    const int group = node[OperandOffset];
    const char* s = Re.SlotStart(group);
    const char* e = Re.SlotEnd(group);
    if (!s || !e) return TGo::Back;
    const std::int64_t n = e > s ? FoldMatchLength(s, e, Pos, InEnd) : 0;
    if (n < 0) return TGo::Back;
    Pos += n;
    Re.FMatch.StepsLeft -= n;
    return TGo::Next;
}

// BRANCH: the first alternative, with a Branch record for the others; a
// single alternative is walked into without a choice to remember.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::Branch(const std::uint8_t* node, const std::uint8_t* next) {
    const std::uint8_t* alt = node;
    const std::uint8_t* after = next;
    if (!after || OpAt(after) != Op::BRANCH) {
        Node = NodeAt(node, OperandOffset);
        return TGo::Next;
    }
    // The loop branch of a greedy + on a group: x ... -> BRANCH P [BACK -> x]
    // -> BRANCH [NOTHING]. Back at P with nothing consumed since the last
    // visit: take the exit.
    if (Fits(node, OperandOffset + NodeHeaderSize) && OpAt(Operand(node)) == Op::BACK &&
        LoopRestartsHere(RecBranch, node)) {
        alt = after;
        after = Linked(alt);
        if (!after || OpAt(after) != Op::BRANCH) {
            Node = NodeAt(alt, OperandOffset);
            return TGo::Next;
        }
    }
    if (!Push<RecBranch>(0, OffsetOf(alt), PosOf(Pos))) return TGo::Stop;
    Node = NodeAt(alt, OperandOffset);
    return TGo::Next;
}

// BACK, the loop-back of a greedy * on a group: BRANCH X [body -> BACK -> X]
// -> BRANCH Y [NOTHING] -> ... When the body has consumed nothing since X
// was entered (as (a*)(\1)* on "b"), leave through Y instead of entering X
// again.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::LoopBack(const std::uint8_t* next) {
    if (next && OpAt(next) == Op::BRANCH && LoopRestartsHere(RecBranch, next)) Node = Linked(next);
    return TGo::Next;
}

// OPENn and CLOSEn: the slot takes Pos; a Group record keeps its old value.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::GroupBoundary(Op op) {
    const int code = static_cast<int>(op);
    const bool close = code > CloseBase;
    const int slot = code - (close ? CloseBase : OpenBase);
    Re.UseSlotsUpTo(slot);
    const char*& field = close ? Re.FMatch.GroupEnd[slot] : Re.FMatch.GroupStart[slot];
    if (!Push<RecGroup>(TwoBytes(slot, close ? 1 : 0), field ? PosOf(field) : -1)) return TGo::Stop;
    field = Pos;
    return TGo::Next;
}

// STAR, PLUS, BRACES and their NG forms over a simple operand: RegRepeat
// counts how often the operand matches, and the rest of the pattern is
// tried after the most repetitions first (greedy) or the fewest (NG),
// skipping the counts that the stop character rules out. A Repeat record
// keeps the counts still to try.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::Repeat(const std::uint8_t* node, const std::uint8_t* next) {
    const Op op = OpAt(node);
    const bool braces = op == Op::BRACES || op == Op::BRACESNG;
    const bool greedy = op == Op::STAR || op == Op::PLUS || op == Op::BRACES;
    const std::uint8_t* const operand = RepeatOperand(node);
    if (!Fits(operand, NodeHeaderSize)) return Refuse(ErrMemoryCorruption);
    std::int32_t min = (op == Op::PLUS || op == Op::PLUSNG) ? 1 : 0;
    std::int32_t max = INT32_MAX;
    if (braces) {
        min = ReadInt32(node + RepeatMinOffset);
        max = ReadInt32(node + RepeatMaxOffset);
        // The compiler writes 0 <= min <= max; other counts would step the
        // repeat back before its start.
        if (min < 0 || max < min) return Refuse(ErrMemoryCorruption);
    }
    const TStop stop = StopOf(next);
    const char* const save = Pos;
    Re.FMatch.InputPos = Pos;
    std::int64_t k = Re.RegRepeat(operand, max);
    if (Re.FMatch.SearchAborted) return TGo::Stop;
    std::int64_t unit = UnitOf(operand);
    if (unit == 0) {
        // An empty or unset back-reference: every count gives the same
        // attempt at save, so make it once.
        if (k < min) return TGo::Back;
        k = 0;
        min = 0;
        unit = 1;
    } else if (unit < 0) {
        return RepeatUnits(node, k, min);
    }
    // The last count to try: the minimum (greedy) or the most (NG).
    const std::int64_t bound = greedy ? min : k;
    if (!greedy) k = min;
    if (!FirstUnblocked(k, bound, greedy, stop, save, unit)) return TGo::Back;
    if (k != bound && !Push<RecRepeat>(greedy ? 1 : 0, OffsetOf(node), PosOf(save), k, bound)) return TGo::Stop;
    Pos = save + k * unit;
    return TGo::Next;
}

// A simple repeat whose units differ in length (UnitOf < 0): the Utf8
// one-character nodes and BACKREFCIU. The count is of units, and a Repeat
// record (RepeatByUnits) keeps the position after k units in place of the
// start: a unit further back or on is found from there, one whole
// character back or on, never by k times a length. RegRepeat has counted k
// units from Pos and left FMatch.InputPos after them. Out of line, as is
// ResumeRepeatUnits, so that the matcher's loop stays as small as the Ansi
// nodes need (0.15 % of the cached flow each, bench/callgrind.sh), and with
// three arguments: with the seven Repeat has at hand, the call made that
// loop keep a frame pointer (0.4 %).
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::RepeatUnits(const std::uint8_t* node, std::int64_t k,
                                                            std::int64_t min) {
    if (k < min) return TGo::Back;
    const Op op = OpAt(node);
    const bool greedy = op == Op::STAR || op == Op::PLUS || op == Op::BRACES;
    const TStop stop = StopOf(Linked(node));
    const char* const save = Pos;
    const char* at = Re.FMatch.InputPos;
    const std::int64_t bound = greedy ? min : k;
    if (at - save == k) {
        // Every unit one byte (ASCII text): the counts are positions, as
        // for a unit of 1, and the record is the same as below, without the
        // character walk (cached Utf8 rule application: 494 -> 491 on the
        // main corpus, 1,309 -> 1,293 on the Unicode one, bench/callgrind.sh).
        if (!greedy) k = min;
        if (!FirstUnblocked(k, bound, greedy, stop, save, 1)) return TGo::Back;
        at = save + k;
        if (k != bound && !Push<RecRepeat>(RepeatByUnits | (greedy ? 1 : 0), OffsetOf(node), PosOf(at), k, bound))
            return TGo::Stop;
        Pos = at;
        return TGo::Next;
    }
    const TUnitWalk walk(Re, RepeatOperand(node));
    if (!greedy) {
        k = min;
        at = save;
        for (std::int64_t i = 0; i < min; ++i) at = walk.After(at);
    }
    if (!FirstUnblockedUnit(k, bound, greedy, stop, at, walk)) return TGo::Back;
    if (k != bound && !Push<RecRepeat>(RepeatByUnits | (greedy ? 1 : 0), OffsetOf(node), PosOf(at), k, bound))
        return TGo::Stop;
    Pos = at;
    return TGo::Next;
}

// FirstUnblocked for a repeat by units: `at` is the position after k units
// and moves with k, a unit at a time.
bool TLexRegex::TMatchRun::FirstUnblockedUnit(std::int64_t& k, std::int64_t bound, bool greedy, const TStop& stop,
                                              const char*& at, const TUnitWalk& walk) {
    if (greedy) {
        while (k >= bound && stop.Blocks(*at)) {
            --k, --Re.FMatch.StepsLeft;
            if (k >= bound) at = walk.Before(at);
        }
        return k >= bound;
    }
    while (k <= bound && stop.Blocks(*at)) {
        ++k, --Re.FMatch.StepsLeft;
        if (k <= bound) at = walk.After(at);
    }
    return k <= bound;
}

// Moves the count k toward bound (down when greedy, else up) past the
// counts after which the stop character blocks the next character, k
// itself first; each count passed costs a step. False when it passes bound.
bool TLexRegex::TMatchRun::FirstUnblocked(std::int64_t& k, std::int64_t bound, bool greedy, const TStop& stop,
                                          const char* save, std::int64_t unit) {
    if (greedy) {
        while (k >= bound && stop.Blocks(save[k * unit])) --k, --Re.FMatch.StepsLeft;
        return k >= bound;
    }
    while (k <= bound && stop.Blocks(save[k * unit])) ++k, --Re.FMatch.StepsLeft;
    return k <= bound;
}

// Group boundaries, comments and single alternatives in between always
// pass, and what they set is undone when the attempt fails, so the look
// goes through them: in (.*)\.jpeg the repeat is followed by CLOSE1.
TLexRegex::TMatchRun::TStop TLexRegex::TMatchRun::StopOf(const std::uint8_t* next) const {
    TNode node = Re.View().NodeAt(next);
    for (int hops = 0; node && hops < 16 && node.HasOperand(1); ++hops) {
        const Op op = node.Opcode();
        const char c = static_cast<char>(node.Operand()[0]);
        if (op == Op::EXACTLY) return {true, c, c};
        if (op == Op::EXACTLYCI) return {true, c, c == '\0' ? c : Re.OtherCase(c)};
        if (op == Op::BRANCH && !StartsAlternation(node))
            node = node.Inner();
        else if (op == Op::COMMENT || op == Op::NOTHING || IsGroupBoundary(op))
            node = node.Next();
        else
            break;
    }
    return {false, 0, 0};
}

// Length of one repetition of a simple repeat's operand (0 for an empty or
// unset back-reference; -1 when the repetitions differ in length: the Utf8
// one-character nodes, and BACKREFCIU on a group with text).
std::int64_t TLexRegex::TMatchRun::UnitOf(const std::uint8_t* operand) const {
    const Op op = OpAt(operand);
    if (op < Op::ANYU) return UnitOfBackref(operand);  // the nodes of both modes
    if (op <= Op::ANYBUTU) return -1;
    const std::int64_t unit = UnitOfBackref(operand);
    return op == Op::BACKREFCIU && unit != 0 ? -1 : unit;
}

std::int64_t TLexRegex::TMatchRun::UnitOfBackref(const std::uint8_t* operand) const {
    const Op op = OpAt(operand);
    if ((op != Op::BACKREF && op != Op::BACKREFCI && op != Op::BACKREFCIU) || !Fits(operand, BackrefNodeSize))
        return 1;
    const int g = operand[OperandOffset];
    if (g >= GroupSlots || !Re.SlotStart(g) || !Re.SlotEnd(g)) return 0;
    return Re.SlotEnd(g) > Re.SlotStart(g) ? Re.SlotEnd(g) - Re.SlotStart(g) : 0;
}

// LOOPENTRY: a new counter for the loop it opens; a LoopEntry record keeps
// the one it overwrites.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::LoopEntry() {
    const std::int32_t old = Re.FMatch.LoopDepth;
    if (old + 1 > LoopStackSize) return Refuse(ErrLoopStackExceeded);
    if (!Push<RecLoopEntry>(old, Re.FMatch.LoopStack[old + 1], PosOf(Pos))) return TGo::Stop;
    Re.FMatch.LoopDepth = old + 1;
    Re.FMatch.LoopStack[old + 1] = 0;
    return TGo::Next;
}

// LOOP and LOOPNG, reached from LOOPENTRY or from the end of the body: an
// iteration below the minimum; else an iteration (below the maximum) and
// the exit, in the order of the loop's kind. A Loop record keeps the phase.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::Loop(const std::uint8_t* node, const std::uint8_t* next) {
    if (Re.FMatch.LoopDepth <= 0) return Refuse(ErrLoopWithoutLoopEntry);
    if (!Fits(node, LoopNodeSize)) return Refuse(ErrMemoryCorruption);
    const std::int32_t min = ReadInt32(node + RepeatMinOffset);
    const std::int32_t max = ReadInt32(node + RepeatMaxOffset);
    const std::int32_t d = Re.FMatch.LoopDepth;
    const std::int32_t count = Re.FMatch.LoopStack[d];
    // Arriving from the end of the body at the position where the iteration
    // began (as (a*)(\1){2,} on "b"): once the minimum is reached, only the
    // exit remains.
    const bool again = count < max && !(count >= 1 && count >= min && LoopRestartsHere(RecLoop, node));
    int phase;
    if (count < min)
        phase = PhaseIterLast;
    else if (OpAt(node) == Op::LOOP)
        phase = again ? PhaseIterThenExit : PhaseExit;
    else
        phase = again ? PhaseExitThenIter : PhaseExit;
    if (!Push<RecLoop>(TwoBytes(d, phase), OffsetOf(node), PosOf(Pos), count)) return TGo::Stop;
    if (phase == PhaseIterLast || phase == PhaseIterThenExit) {
        Re.FMatch.LoopStack[d] = count + 1;
        Node = NodeAt(node, ReadInt32(node + LoopBodyOffset));
    } else {
        Re.FMatch.LoopDepth = d - 1;
        Node = next;
    }
    return TGo::Next;
}

// Does the newest open iteration of the loop at `node` begin at Pos? Then
// the iteration that has just ended consumed nothing, and the loop must not
// go round again: it would only repeat itself. The scan stops at the first
// record older than Pos, so it only covers the records pushed since the
// input last advanced (a handful), and each record costs a step.
bool TLexRegex::TMatchRun::LoopRestartsHere(int kind, const std::uint8_t* node) {
    const std::intptr_t at = OffsetOf(node);
    const std::intptr_t pos = PosOf(Pos);
    for (std::size_t top = Top; top > 0;) {
        const TRecord r = RecordBelow(top);
        --Re.FMatch.StepsLeft;
        if (r.Kind != RecGroup) {
            if (r.Words[RecPosWord] < pos) return false;
            if (r.Kind == kind && r.Words[0] == at) {
                if (kind != RecLoop) return true;
                const int phase = HighByte(r.Payload);
                if (phase == PhaseIterLast || phase == PhaseIterThenExit) return true;
            }
        }
        top = static_cast<std::size_t>(r.Words - Re.FMatch.Records);
    }
    return false;
}

// Out of memory for the records counts as too deep as well: the search
// cannot go on, and the host is better served by an ELexRegex.
bool TLexRegex::TMatchRun::Grow(std::size_t words) {
    const std::size_t need = Top + words;
    if (need > MaxBacktrackWords) {
        Abort(ErrRecursionTooDeep);
        return false;
    }
    const bool fromInline = Re.FMatch.Records == Re.FMatch.InlineRecords;
    std::size_t size = fromInline ? std::size_t(InlineRecordWords) * 2 : Re.FMatch.Backtrack.size();
    while (size < need) size *= 2;
    if (size > MaxBacktrackWords) size = MaxBacktrackWords;
    try {
        Re.FMatch.Backtrack.resize(size);
    } catch (const std::bad_alloc&) {
        Abort(ErrRecursionTooDeep);
        return false;
    }
    // The records pushed so far move along from the inline area.
    if (fromInline) std::memcpy(Re.FMatch.Backtrack.data(), Re.FMatch.InlineRecords, sizeof Re.FMatch.InlineRecords);
    Re.FMatch.Records = Re.FMatch.Backtrack.data();
    Re.FMatch.RecordWords = Re.FMatch.Backtrack.size();
    return need <= Re.FMatch.RecordWords;
}

// ---------------------------------------------------------- backtracking

// Takes back the newest choice: the records above it undo what they set,
// and the choice resumes with its next way on. Stop when none is left.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::Backtrack() {
    for (;;) {
        if (Top == 0) return TGo::Stop;
        --Re.FMatch.StepsLeft;
        const TRecord r = Newest();
        switch (r.Kind) {
        case RecGroup: {
            const int slot = LowByte(r.Payload);
            const char*& field = HighByte(r.Payload) ? Re.FMatch.GroupEnd[slot] : Re.FMatch.GroupStart[slot];
            field = r.Words[0] < 0 ? nullptr : InStart + r.Words[0];
            Pop(r);
            continue;
        }
        case RecLoopEntry: {
            const auto old = static_cast<std::int32_t>(r.Payload);
            Re.FMatch.LoopDepth = old;
            Re.FMatch.LoopStack[old + 1] = static_cast<std::int32_t>(r.Words[0]);
            Pos = InStart + r.Words[1];
            Pop(r);
            continue;
        }
        case RecBranch:
            if (ResumeBranch(r) == TGo::Next) return TGo::Next;
            continue;
        case RecRepeat:
            if (ResumeRepeat(r) == TGo::Next) return TGo::Next;
            continue;
        case RecLoop:
            if (ResumeLoop(r) == TGo::Next) return TGo::Next;
            continue;
        default:
            Re.RaiseError(ErrCorruptedPointers);  // unreachable: records are only written by the steps
            return TGo::Stop;
        }
    }
}

// The next alternative of a Branch record; the record goes with the last.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::ResumeBranch(const TRecord& r) {
    Pos = InStart + r.Words[1];
    const std::uint8_t* alt = Linked(Prog + r.Words[0]);
    if (!alt || OpAt(alt) != Op::BRANCH) {
        Pop(r);
        return TGo::Back;
    }
    const std::uint8_t* after = Linked(alt);
    if (!after || OpAt(after) != Op::BRANCH)
        Pop(r);  // the last alternative: nothing left to remember
    else
        r.Words[0] = OffsetOf(alt);
    Node = NodeAt(alt, OperandOffset);
    return TGo::Next;
}

// The next count of a Repeat record; the record goes with its bound.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::ResumeRepeat(const TRecord& r) {
    if (r.Payload & RepeatByUnits) return ResumeRepeatUnits(r);
    const std::uint8_t* const rep = Prog + r.Words[0];
    const char* const save = InStart + r.Words[1];
    std::int64_t k = r.Words[2];
    const std::int64_t bound = r.Words[3];
    const bool greedy = r.Payload & 1;
    const std::uint8_t* const next = Linked(rep);
    const std::int64_t unit = UnitOf(RepeatOperand(rep));
    k += greedy ? -1 : 1;
    --Re.FMatch.StepsLeft;
    if (!FirstUnblocked(k, bound, greedy, StopOf(next), save, unit)) {
        Pop(r);
        return TGo::Back;
    }
    if (k == bound)
        Pop(r);
    else
        r.Words[2] = static_cast<std::intptr_t>(k);
    Pos = save + k * unit;
    Node = next;
    return TGo::Next;
}

// ResumeRepeat of a repeat by units: word 1 is the position after k units.
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::ResumeRepeatUnits(const TRecord& r) {
    const std::uint8_t* const rep = Prog + r.Words[0];
    const char* at = InStart + r.Words[1];
    std::int64_t k = r.Words[2];
    const std::int64_t bound = r.Words[3];
    const bool greedy = r.Payload & 1;
    const std::uint8_t* const next = Linked(rep);
    const TUnitWalk walk(Re, RepeatOperand(rep));
    k += greedy ? -1 : 1;
    --Re.FMatch.StepsLeft;
    if (greedy ? k >= bound : k <= bound) at = greedy ? walk.Before(at) : walk.After(at);
    if (!FirstUnblockedUnit(k, bound, greedy, StopOf(next), at, walk)) {
        Pop(r);
        return TGo::Back;
    }
    if (k == bound) {
        Pop(r);
    } else {
        r.Words[1] = PosOf(at);
        r.Words[2] = static_cast<std::intptr_t>(k);
    }
    Pos = at;
    Node = next;
    return TGo::Next;
}

// The attempt that a Loop record's phase says follows, if any: the exit
// after an iteration (LOOP), an iteration after the exit (LOOPNG).
TLexRegex::TMatchRun::TGo TLexRegex::TMatchRun::ResumeLoop(const TRecord& r) {
    const std::uint8_t* const loop = Prog + r.Words[0];
    const std::int32_t d = LowByte(r.Payload);
    const int phase = HighByte(r.Payload);
    const auto count = static_cast<std::int32_t>(r.Words[2]);
    Pos = InStart + r.Words[1];
    Re.FMatch.LoopDepth = d;
    if (phase == PhaseIterLast || phase == PhaseIterThenExit) Re.FMatch.LoopStack[d] = count;
    if (phase == PhaseIterLast || phase == PhaseExit) {
        Pop(r);
        return TGo::Back;
    }
    if (phase == PhaseIterThenExit) {
        SetPayload(r, TwoBytes(d, PhaseExit));
        Re.FMatch.LoopDepth = d - 1;
        Node = Linked(loop);
    } else {
        SetPayload(r, TwoBytes(d, PhaseIterLast));
        Re.FMatch.LoopStack[d] = count + 1;
        Node = NodeAt(loop, ReadInt32(loop + LoopBodyOffset));
    }
    return TGo::Next;
}

}  // namespace lexishift
