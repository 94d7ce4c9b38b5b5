// The matcher: the input copy, the search over start positions (Exec,
// ExecPos, ExecNext with the hints MustString, AnchoredStart, LineAnchored,
// FirstChar and StartCharSet) and MatchPrim, a backtracking interpreter of
// the program of LexRegexProgram.h. Alternatives are tried in pattern order,
// repeats greedy or non-greedy as compiled; the first path that reaches END
// wins.
//
// MatchPrim does not recurse. Where a recursive matcher would call itself
// (an alternative, a group boundary, a repeat attempt, a loop iteration or
// exit), it pushes a record onto FRecords saying how to undo and what to
// try next, and walks on; a failed test pops the newest record. Success is
// final (every attempt runs to END), so on success the records are simply
// dropped. A search therefore needs the same machine stack for a name of 10
// characters as for one of 32,767 (a whole ApplyRenameRule call, compile
// included, peaks at about 10 KiB); the records are capped at
// MaxBacktrackWords (error 1016) and all the work at the step budget
// (error 1017).
//
// Covered by tests/regex/MatcherTest.cpp, MatcherAllocTest.cpp and
// BoundsTest.cpp.
#include <cstring>
#include <new>

#include "regex/LexRegex.h"

namespace lexishift {

namespace {

// Record kinds. A record is a few words on FRecords, its kind word last
// (kind | payload << 8), so the newest record can be read from the top.
//   Group      old slot value (offset or -1)             | slot, 0 start / 1 end
//   Branch     alternative's BRANCH, save                | -
//   Repeat     repeat node, save, k, bound (min or most) | 1 greedy
//   LoopEntry  counter it overwrote, save                | depth before it
//   Loop       loop node, save, counter c                | depth, phase
// Every record but Group keeps a position in word 1; along the current path
// those positions never decrease from the bottom of the stack to the top.
enum : int { RecGroup = 1, RecBranch = 2, RecRepeat = 3, RecLoopEntry = 4, RecLoop = 5 };
constexpr int RecWords[] = {0, 2, 3, 5, 3, 4};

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

// Copies the text up to its first NUL (all of it without one) to out, which
// has room for one byte more, ends the copy with a NUL and returns its
// length. A name of 8 to 64 characters goes eight bytes at a time, the last
// eight overlapping, while they hold no NUL: two library calls, one to find
// the NUL and one to copy, cost more there.
std::size_t CopyToNul(char* out, std::string_view text) {
    const char* in = text.data();
    const std::size_t size = text.size();
    auto hasNul = [](std::uint64_t word) {
        return ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;
    };
    if (size >= 8 && size <= 64) {
        std::uint64_t word;
        std::size_t i = 0;
        for (; i + 8 < size; i += 8) {
            std::memcpy(&word, in + i, 8);
            if (hasNul(word)) break;
            std::memcpy(out + i, &word, 8);
        }
        if (i + 8 >= size) {
            std::memcpy(&word, in + size - 8, 8);
            if (!hasNul(word)) {
                std::memcpy(out + size - 8, &word, 8);
                out[size] = '\0';
                return size;
            }
        }
    }
    const void* nul = size == 0 ? nullptr : std::memchr(in, 0, size);
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - in) : size;
    if (length) std::memcpy(out, in, length);
    out[length] = '\0';
    return length;
}

}  // namespace

// ------------------------------------------------------------ input, search

void TLexRegex::SetInputString(std::string_view s) {
    ClearSlots();
    if (FInputsOfProgram < 3) ++FInputsOfProgram;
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
        RaiseError(1007);
        return false;
    }
    std::int64_t offset = (FGroupEnd[0] - FInputBuffer) + 1;
    if (FGroupEnd[0] == FGroupStart[0]) ++offset;  // an empty match: step over one character
    return ExecPos(offset > INT32_MAX ? INT32_MAX : static_cast<int>(offset));
}

bool TLexRegex::MustStringFrom(const char* start) const {
    const char* must = reinterpret_cast<const char*>(FMustString);
    const char* const end = FInputEnd;
    if (FMustLength <= 0) {
        // An empty literal (from \x00) "occurs" at the terminating NUL only.
        return must[0] == '\0' || std::memchr(start, must[0], static_cast<std::size_t>(end - start));
    }
    const auto length = static_cast<std::size_t>(FMustLength);
    for (const char* p = start; static_cast<std::size_t>(end - p) >= length; ++p) {
        p = static_cast<const char*>(std::memchr(p, must[0], static_cast<std::size_t>(end - p)));
        if (!p || static_cast<std::size_t>(end - p) < length) return false;
        if (std::memcmp(p, must, length) == 0) return true;
    }
    return false;
}

// Like MustStringFrom, each character compared as EXACTLYCI compares it.
bool TLexRegex::MustStringCIFrom(const char* start) const {
    const char* must = reinterpret_cast<const char*>(FMustStringCI);
    const auto length = static_cast<std::size_t>(FMustLengthCI);
    const char a = must[0];
    const char b = FMustCIFirstOther;
    for (const char* p = start; static_cast<std::size_t>(FInputEnd - p) >= length; ++p) {
        if (a == b) {  // a first character without case: jump to it
            p = static_cast<const char*>(std::memchr(p, a, static_cast<std::size_t>(FInputEnd - p)));
            if (!p || static_cast<std::size_t>(FInputEnd - p) < length) return false;
        } else if (*p != a && *p != b) {
            continue;
        }
        std::size_t i = 1;
        while (i < length && (p[i] == must[i] || p[i] == FCaseFlip(must[i]))) ++i;
        if (i == length) return true;
    }
    return false;
}

bool TLexRegex::ExecPos(int offset) {
    if (!FBudgetShared) {
        FStepBudget = FMatchStepLimit;
        FStepsLeft = FMatchStepLimit;
    }
    if (!EnsureCompiled()) return false;
    if (!FInputBuffer) {
        RaiseError(1005);
        return false;
    }
    const auto length = static_cast<std::int64_t>(FInputLength);
    if (offset < 1) {
        RaiseError(1006);
        return false;
    }
    if (offset > length + 1) return false;  // no position tried, slots untouched
    const char* const start = FInputBuffer + (offset - 1);
    FInputStart = FInputBuffer;
    FInputEnd = FInputBuffer + length;
    if (FTryEveryPosition) {
        FLoopDepth = 0;
        FSearchAborted = false;
        FSlotsCleared = false;
        if (FAnchoredStart) return MatchAt(start);
        const std::uint8_t* const startSet = StartSet();
        for (const char* p = start; p < FInputEnd; ++p) {
            if (!SetHas(startSet, Byte(*p))) continue;
            if (MatchAt(p)) return true;
            if (FSearchAborted) return false;
        }
        return false;
    }
    if (FMustString && !MustStringFrom(start)) return false;
    if (FMustStringCI && !MustStringCIFrom(start)) return false;
    FLoopDepth = 0;
    FSearchAborted = false;
    FSlotsCleared = false;

    if (FAnchoredStart) return MatchAt(start);
    if (ScanFrom(start)) return true;
    // The line-start and prefix tests skip positions that the first
    // character or the start set alone would have tried, and a search that
    // tries a position clears the slots; so a failed search clears them too
    // when such a position exists. After SetInputString nothing is set and
    // this costs nothing.
    if (!FSearchAborted && !FSlotsCleared && FSlotsInUse > 0 && PlainScanWouldTry(start)) ClearSlots();
    return false;
}

bool TLexRegex::PlainScanWouldTry(const char* start) const {
    if (FFirstChar || FFirstCharCI) {
        const char a = FFirstChar ? FFirstChar : FFirstCharCI;
        const char b = FFirstChar ? a : FFirstCharCIOther;
        for (const char* p = start; p < FInputEnd; ++p)
            if (*p == a || *p == b) return true;
        return false;
    }
    const std::uint8_t* const startSet = StartSet();
    for (const char* p = start; p < FInputEnd; ++p)
        if (SetHas(startSet, Byte(*p))) return true;
    return false;
}

// The positions from start on, as the hints allow: those with the first
// character, else those after a line break for a line-start pattern, else
// those in the start set; each also has to pass the prefix sets.
bool TLexRegex::ScanFrom(const char* start) {
    if (FFirstChar || FFirstCharCI) {
        const char a = FFirstChar ? FFirstChar : FFirstCharCI;
        const char b = FFirstChar ? a : FFirstCharCIOther;
        const char* p = start;
        if (a == b) {
            while ((p = static_cast<const char*>(std::memchr(p, a, static_cast<std::size_t>(FInputEnd - p))))) {
                if (PrefixFitsAt(p) && MatchAt(p)) return true;
                if (FSearchAborted) return false;
                ++p;
            }
            return false;
        }
        for (; p < FInputEnd; ++p) {
            if ((*p != a && *p != b) || !PrefixFitsAt(p)) continue;
            if (MatchAt(p)) return true;
            if (FSearchAborted) return false;
        }
        return false;
    }
    // The terminating NUL is never tried here: only anchored patterns can
    // match at the very end.
    const std::uint8_t* const startSet = StartSet();
    if (FLineAnchored) {
        // Every attempt elsewhere would fail at its first test, so only the
        // search start and the positions after a line separator (or after
        // the tail of the pair) are tried; LineStartAt settles each of them,
        // the inside of a CR LF pair included.
        if (FLineAnchored == LineAnchoredCRLF) {
            // Line breaks are CR and LF only: memchr finds the next of each.
            auto tryAt = [&](const char* p) {  // 1 a match, -1 the search stops, 0 go on
                if (!SetHas(startSet, Byte(*p)) || !PrefixFitsAt(p) || !LineStartAt(p)) return 0;
                if (MatchAt(p)) return 1;
                return FSearchAborted ? -1 : 0;
            };
            auto find = [&](const char* from, char c) {
                const void* q = std::memchr(from, c, static_cast<std::size_t>(FInputEnd - from));
                return q ? static_cast<const char*>(q) : FInputEnd;
            };
            if (start < FInputEnd) {
                if (const int r = tryAt(start)) return r > 0;
            }
            const char* cr = find(start, '\r');
            const char* lf = find(start, '\n');
            for (;;) {
                const char* q = cr < lf ? cr : lf;
                if (FInputEnd - q < 2) return false;  // none, or only the end after it
                if (const int r = tryAt(q + 1)) return r > 0;
                if (q == cr)
                    cr = find(q + 1, '\r');
                else
                    lf = find(q + 1, '\n');
            }
        }
        for (const char* p = start; p < FInputEnd; ++p) {
            if (p != start && !SetHas(LineSeparatorSet, Byte(p[-1])) &&
                !(FPairedSeparatorOn && p[-1] == FPairedSeparatorTail))
                continue;
            if (!SetHas(startSet, Byte(*p)) || !PrefixFitsAt(p) || !LineStartAt(p)) continue;
            if (MatchAt(p)) return true;
            if (FSearchAborted) return false;
        }
        return false;
    }
    if (FOnlyFirstPosition < 0) FOnlyFirstPosition = OnlyFirstPositionCounts() ? 1 : 0;
    const bool firstOnly = FOnlyFirstPosition == 1;
    if (!FScanTableReady && FInputsOfProgram >= 3) BuildScanTable();
    if (FScanTableReady) {
        const std::uint8_t* const table = FScanTable;
        const int length = FPrefixLength;
        for (const char* p = start;; ++p) {
            while (!(table[Byte(*p)] & 1)) ++p;  // bit 0 is set for NUL (BuildScanTable)
            if (p == FInputEnd) return false;
            // Bit k is never set for NUL (k >= 1): the test stops at the end.
            int k = 1;
            while (k < length && (table[Byte(p[k])] >> k) & 1) ++k;
            if (k < length) continue;
            if (MatchAt(p)) return true;
            if (FSearchAborted || firstOnly) return false;
        }
    }
    // The text holds no NUL before its end, so a copy of the start set
    // that also holds NUL stops the scan there: no end test per character.
    std::uint8_t set[32];
    std::memcpy(set, startSet, sizeof set);
    set[0] |= 1;
    for (const char* p = start;; ++p) {
        while (!SetHas(set, Byte(*p))) ++p;
        if (p == FInputEnd) return false;
        if (!PrefixFitsAt(p)) continue;
        if (MatchAt(p)) return true;
        if (FSearchAborted || firstOnly) return false;
    }
}

// The characters after p against the prefix sets (p itself has passed the
// start set or the first character). No set holds NUL, so the test stops
// at the text's end and never reads past it. The sets are derived at the
// program's first such position: a search that finds none (most searches
// of a fresh object) never needs them.
bool TLexRegex::PrefixFitsAt(const char* p) {
    if (FPrefixLength < 0) DerivePrefixSets();
    for (int k = 1; k < FPrefixLength; ++k)
        if (!SetHas(FPrefixSets[k], Byte(p[k]))) return false;
    return true;
}

// True for a pattern such as (.*)\.jpeg or .*? - (.*): one alternative that
// begins (after group openings) with ., s on, under * + *? or +?, and has
// no back-reference. If it matches at a later position p, it also matches
// at the first position tried, its leading repeat taking the characters
// before p as well (only a back-reference could tell the two apart). So
// when the first position fails, every later one fails too and the search
// can stop there: linear instead of quadratic in the name's length.
// The first scan of the start set keeps the answer as FOnlyFirstPosition.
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
        if (node.Inner().Opcode() != Op::ANY) return false;
        break;
    }
    // No back-reference anywhere in the program, in memory order.
    for (std::int32_t at = 1; at < view.Size;) {
        const Op op = OpAt(view.Base + at);
        if (op == Op::BACKREF || op == Op::BACKREFCI) return false;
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
    if (!FSlotsCleared) {
        ClearSlots();
        FSlotsCleared = true;
    }
    FInputPos = pos;
    const bool r = MatchPrim(FProgramBuffer + 1);
    if (r) {
        UseSlotsUpTo(0);
        FGroupStart[0] = pos;
        FGroupEnd[0] = FInputPos;
    }
    return r;
}

// ------------------------------------------------------------ one-position tests

// Start of a line. With the defaults (pair CR LF, set {CR, LF}) a line starts
// at the start, after LF and after a CR not followed by LF; never between the
// CR and the LF of a pair. A pair switched off is not consulted at all.
bool TLexRegex::LineStartAt(const char* p) const {
    if (p == FInputStart) return true;
    if (FPairedSeparatorOn) {
        if (p[-1] == FPairedSeparatorTail && p - FInputStart >= 2 && p[-2] == FPairedSeparatorHead) return true;
        if (p[-1] == FPairedSeparatorHead && *p == FPairedSeparatorTail) return false;
    }
    return SetHas(LineSeparatorSet, Byte(p[-1]));
}

bool TLexRegex::LineEndAt(const char* p) const {
    if (*p == '\0') return true;
    if (FPairedSeparatorOn) {
        if (*p == FPairedSeparatorHead && p[1] == FPairedSeparatorTail) return true;
        if (*p == FPairedSeparatorTail && p > FInputStart && p[-1] == FPairedSeparatorHead) return false;
    }
    return SetHas(LineSeparatorSet, Byte(*p));
}

// The start and the end of the text count as non-word characters.
bool TLexRegex::WordBoundaryAt(const char* p) const {
    const bool before = p > FInputStart && SetHas(WordClass.Members, Byte(p[-1]));
    const bool at = *p != '\0' && SetHas(WordClass.Members, Byte(*p));
    return before != at;
}

// ------------------------------------------------------------ RegRepeat

// Counts how often the one-character operand (or back-reference) matches at
// consecutive positions from FInputPos, at most `max` times, and moves
// FInputPos past them. Each counted character costs a step.
std::int32_t TLexRegex::RegRepeat(const std::uint8_t* operand, std::int32_t max) {
    const std::uint8_t* const progEnd = FProgramBuffer + FProgramSize;
    const char* p = FInputPos;
    const char* const end = FInputEnd;
    if (max < 0) max = 0;
    const std::int64_t left = end - p;
    const auto limit = static_cast<std::int32_t>(left < max ? left : max);
    const std::uint8_t* const arg = operand + NodeHeaderSize;
    const std::int64_t room = progEnd - arg;  // operand bytes inside the program
    std::int32_t count = 0;
    // The operand's bytes must lie inside the program.
    auto corrupt = [&](std::int64_t need) {
        if (room >= need) return false;
        RaiseError(1001);
        return true;
    };
    switch (OpAt(operand)) {
    case Op::ANY:
        count = limit;
        FStepsLeft -= 1;
        FInputPos = p + count;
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
                    other = FCaseFlip(c);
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
        if (corrupt(3)) return 0;
        const char a = static_cast<char>(arg[0]), b = static_cast<char>(arg[1]), c = static_cast<char>(arg[2]);
        const bool want = OpAt(operand) == Op::ANYOF3;
        while (count < limit) {
            const char x = p[count];
            if ((x == a || x == b || x == c) != want) break;
            ++count;
        }
        break;
    }
    case Op::ANYOFSET:
        if (corrupt(32)) return 0;
        while (count < limit && SetHas(arg, Byte(p[count]))) ++count;
        break;
    case Op::BACKREF:
    case Op::BACKREFCI: {
        if (corrupt(1)) return 0;
        const int g = arg[0];
        if (g >= GroupSlots) {
            RaiseError(1001);
            return 0;
        }
        const char* s = SlotStart(g);
        const char* e = SlotEnd(g);
        if (!s || !e) return 0;
        // An empty capture repeats any number of times without moving.
        if (e <= s) return max;
        const std::int64_t n = e - s;
        const bool ci = OpAt(operand) == Op::BACKREFCI;
        while (count < max && end - p >= n) {
            std::int64_t i = 0;
            if (ci) {
                while (i < n && (p[i] == s[i] || p[i] == FCaseFlip(s[i]))) ++i;
            } else if (std::memcmp(p, s, static_cast<std::size_t>(n)) == 0) {
                i = n;
            }
            if (i < n) break;
            p += n;
            ++count;
            FStepsLeft -= n;
        }
        FStepsLeft -= 1;
        FInputPos = p;
        return count;
    }
    default:
        RaiseError(1000);
        return 0;
    }
    FStepsLeft -= count + 1;
    FInputPos = p + count;
    return count;
}

// ------------------------------------------------------------ MatchPrim

// Out of memory for the records counts as too deep as well: the search
// cannot go on, and the host is better served by an ELexRegex.
void TLexRegex::GrowBacktrack(std::size_t words) {
    const bool fromInline = FRecords == FInlineRecords;
    std::size_t size = fromInline ? std::size_t(InlineRecordWords) * 2 : FBacktrack.size();
    while (size < words) size *= 2;
    if (size > MaxBacktrackWords) size = MaxBacktrackWords;
    try {
        FBacktrack.resize(size);
    } catch (const std::bad_alloc&) {
        RaiseError(1016);
        FSearchAborted = true;
        return;
    }
    // The records pushed so far move along from the inline area.
    if (fromInline) std::memcpy(FBacktrack.data(), FInlineRecords, sizeof FInlineRecords);
    FRecords = FBacktrack.data();
    FRecordWords = FBacktrack.size();
}

// Does the newest open iteration of the loop at `node` begin at `pos`? Then
// the iteration that has just ended consumed nothing, and the loop must not
// go round again: it would only repeat itself. The scan stops at the first
// record older than `pos`, so it only covers the records pushed since the
// input last advanced (a handful), and each record costs a step.
bool TLexRegex::LoopRestartsHere(std::size_t top, int kind, std::intptr_t node, std::intptr_t pos) {
    const std::intptr_t* const w = FRecords;
    while (top > 0) {
        const std::intptr_t word = w[top - 1];
        const int k = static_cast<int>(word & 0xFF);
        const std::size_t base = top - RecWords[k];
        --FStepsLeft;
        if (k != RecGroup) {
            if (w[base + 1] < pos) return false;
            if (k == kind && w[base] == node) {
                if (k != RecLoop) return true;
                const int phase = static_cast<int>((word >> 16) & 0xFF);
                if (phase == PhaseIterLast || phase == PhaseIterThenExit) return true;
            }
        }
        top = base;
    }
    return false;
}

bool TLexRegex::MatchPrim(const std::uint8_t* node) {
    const std::uint8_t* const prog = FProgramBuffer;
    const std::int64_t progSize = FProgramSize;
    const char* const inStart = FInputStart;
    const char* const inEnd = FInputEnd;
    const char* pos = FInputPos;
    std::size_t top = 0;
    if (node && (node - prog < 1 || node - prog + NodeHeaderSize > progSize)) node = nullptr;

    // FInputPos mirrors `pos` whenever control leaves this function, an
    // error included.
    struct TSync {
        const char*& Field;
        const char*& Local;
        ~TSync() { Field = Local; }
    } sync{FInputPos, pos};

    // A node pointer is valid when its 5-byte header lies inside the program
    // after the magic byte; anything else is a corrupt program.
    auto nodeAt = [&](const std::uint8_t* from, std::int64_t delta) -> const std::uint8_t* {
        const std::int64_t at = (from - prog) + delta;
        return (at >= 1 && at + NodeHeaderSize <= progSize) ? prog + at : nullptr;
    };
    auto linked = [&](const std::uint8_t* n) -> const std::uint8_t* {
        const std::int32_t off = NextOffset(n);
        return off == 0 ? nullptr : nodeAt(n, off);
    };
    auto fits = [&](const std::uint8_t* n, std::int64_t size) { return (prog + progSize) - n >= size; };
    auto offsetOf = [&](const std::uint8_t* n) { return static_cast<std::intptr_t>(n - prog); };
    auto posOf = [&](const char* p) { return static_cast<std::intptr_t>(p - inStart); };

    // Returns false when the records would pass their cap (after 1016, if a
    // derived RaiseError returns).
    auto reserve = [&](std::size_t words) {
        if (top + words <= FRecordWords) return true;
        if (top + words > MaxBacktrackWords) {
            RaiseError(1016);
            FSearchAborted = true;
            return false;
        }
        GrowBacktrack(top + words);
        return top + words <= FRecordWords;
    };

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
    // Group boundaries, comments and single alternatives in between always
    // pass, and what they set is undone when the attempt fails, so the look
    // goes through them: in (.*)\.jpeg the repeat is followed by CLOSE1.
    auto stopOf = [&](const std::uint8_t* next) -> TStop {
        for (int hops = 0; next && hops < 16; ++hops) {
            if (!fits(next, NodeHeaderSize + 1)) break;
            const Op op = OpAt(next);
            const char c = static_cast<char>(next[NodeHeaderSize]);
            if (op == Op::EXACTLY) return {true, c, c};
            if (op == Op::EXACTLYCI) return {true, c, c == '\0' ? c : FCaseFlip(c)};
            if (op == Op::BRANCH) {
                const std::uint8_t* after = linked(next);
                if (after && OpAt(after) == Op::BRANCH) break;
                next = nodeAt(next, NodeHeaderSize);
            } else if (op == Op::COMMENT || op == Op::NOTHING || IsGroupBoundary(op)) {
                next = linked(next);
            } else {
                break;
            }
        }
        return {false, 0, 0};
    };
    // Length of one repetition of a simple repeat's operand (0 for an empty
    // or unset back-reference).
    auto unitOf = [&](const std::uint8_t* operand) -> std::int64_t {
        const Op op = OpAt(operand);
        if ((op != Op::BACKREF && op != Op::BACKREFCI) || !fits(operand, NodeHeaderSize + 1)) return 1;
        const int g = operand[NodeHeaderSize];
        if (g >= GroupSlots || !SlotStart(g) || !SlotEnd(g)) return 0;
        return SlotEnd(g) > SlotStart(g) ? SlotEnd(g) - SlotStart(g) : 0;
    };

    for (;;) {
        // ---------------------------------------------------------- forward
        {
            if (!node) {
                RaiseError(1002);
                goto fail;
            }
            if (--FStepsLeft < 0) {
                RaiseError(1017);
                FSearchAborted = true;
                return false;
            }
            const std::uint8_t* const next = linked(node);
            const std::uint8_t* const arg = node + NodeHeaderSize;
            const Op op = OpAt(node);
            const char c = *pos;
            switch (op) {
            case Op::END:
                FLoopDepth = 0;
                return true;
            case Op::BOL:
                if (pos != inStart) goto fail;
                break;
            case Op::EOL:
                if (c != '\0') goto fail;
                break;
            case Op::BOLML:
                if (!LineStartAt(pos)) goto fail;
                break;
            case Op::EOLML:
                if (!LineEndAt(pos)) goto fail;
                break;
            case Op::ANY:
                if (c == '\0') goto fail;
                ++pos;
                break;
            case Op::ANYML:
                if (c == '\0' || (FPairedSeparatorOn && c == FPairedSeparatorHead && pos[1] == FPairedSeparatorTail) ||
                    SetHas(LineSeparatorSet, Byte(c)))
                    goto fail;
                ++pos;
                break;
            case Op::ANYDIGIT:
                if (!IsDigit(c)) goto fail;
                ++pos;
                break;
            case Op::NOTDIGIT:
                if (c == '\0' || IsDigit(c)) goto fail;
                ++pos;
                break;
            case Op::ANYOF3:
            case Op::ANYBUT3: {
                if (!fits(node, 8)) {
                    RaiseError(1001);
                    goto fail;
                }
                const bool in = c == static_cast<char>(arg[0]) || c == static_cast<char>(arg[1]) ||
                                c == static_cast<char>(arg[2]);
                if (c == '\0' || in != (op == Op::ANYOF3)) goto fail;
                ++pos;
                break;
            }
            case Op::ANYOFSET:
                if (!fits(node, 37)) {
                    RaiseError(1001);
                    goto fail;
                }
                if (c == '\0' || !SetHas(arg, Byte(c))) goto fail;
                ++pos;
                break;
            case Op::EXACTLY:
            case Op::EXACTLYCI: {
                const auto* lit = reinterpret_cast<const char*>(arg);
                // The literal's 0 byte, found without a call: literals are short.
                const auto* const progEnd = reinterpret_cast<const char*>(prog + progSize);
                const char* z = lit;
                while (z < progEnd && *z != '\0') ++z;
                if (z >= progEnd) {
                    RaiseError(1001);  // a literal without its 0 byte
                    goto fail;
                }
                const std::int64_t k = z - lit;
                // An empty literal (the escape \x00) only matches at the end.
                if (k == 0) {
                    if (c != '\0') goto fail;
                    break;
                }
                if (inEnd - pos < k) goto fail;
                if (op == Op::EXACTLY) {
                    if (c != lit[0] || std::memcmp(pos, lit, static_cast<std::size_t>(k)) != 0) goto fail;
                } else {
                    for (std::int64_t i = 0; i < k; ++i)
                        if (pos[i] != lit[i] && pos[i] != FCaseFlip(lit[i])) goto fail;
                }
                pos += k;
                break;
            }
            case Op::BACKREF:
            case Op::BACKREFCI: {
                if (!fits(node, 6) || arg[0] >= GroupSlots) {
                    RaiseError(1001);
                    goto fail;
                }
                const char* s = SlotStart(arg[0]);
                const char* e = SlotEnd(arg[0]);
                if (!s || !e) goto fail;
                const std::int64_t n = e > s ? e - s : 0;
                if (inEnd - pos < n) goto fail;
                if (op == Op::BACKREF) {
                    if (n && std::memcmp(pos, s, static_cast<std::size_t>(n)) != 0) goto fail;
                } else {
                    for (std::int64_t i = 0; i < n; ++i)
                        if (pos[i] != s[i] && pos[i] != FCaseFlip(s[i])) goto fail;
                }
                pos += n;
                FStepsLeft -= n;
                break;
            }
            case Op::BOUND:
                if (!WordBoundaryAt(pos)) goto fail;
                break;
            case Op::NOTBOUND:
                if (WordBoundaryAt(pos)) goto fail;
                break;
            case Op::NOTHING:
            case Op::COMMENT:
                break;
            case Op::BACK:
                // The loop-back of a greedy * on a group: BRANCH X [body ->
                // BACK -> X] -> BRANCH Y [NOTHING] -> ... When the body has
                // consumed nothing since X was entered (as (a*)(\1)* on "b"),
                // leave through Y instead of entering X again.
                if (next && OpAt(next) == Op::BRANCH &&
                    LoopRestartsHere(top, RecBranch, offsetOf(next), posOf(pos))) {
                    node = linked(next);
                    continue;
                }
                break;
            case Op::BRANCH: {
                const std::uint8_t* alt = node;
                const std::uint8_t* after = next;
                if (!after || OpAt(after) != Op::BRANCH) {
                    node = nodeAt(node, NodeHeaderSize);  // a single alternative: no choice to remember
                    continue;
                }
                // The loop branch of a greedy + on a group: x ... -> BRANCH P
                // [BACK -> x] -> BRANCH [NOTHING]. Back at P with nothing
                // consumed since the last visit: take the exit.
                if (fits(node, 2 * NodeHeaderSize) && OpAt(arg) == Op::BACK &&
                    LoopRestartsHere(top, RecBranch, offsetOf(node), posOf(pos))) {
                    alt = after;
                    after = linked(alt);
                    if (!after || OpAt(after) != Op::BRANCH) {
                        node = nodeAt(alt, NodeHeaderSize);
                        continue;
                    }
                }
                if (!reserve(3)) return false;
                std::intptr_t* w = FRecords + top;
                w[0] = offsetOf(alt);
                w[1] = posOf(pos);
                w[2] = RecBranch;
                top += 3;
                node = nodeAt(alt, NodeHeaderSize);
                continue;
            }
            case Op::STAR:
            case Op::PLUS:
            case Op::BRACES:
            case Op::STARNG:
            case Op::PLUSNG:
            case Op::BRACESNG: {
                const bool braces = op == Op::BRACES || op == Op::BRACESNG;
                const bool greedy = op == Op::STAR || op == Op::PLUS || op == Op::BRACES;
                if (!fits(node, braces ? BracesOperandOffset + NodeHeaderSize : 2 * NodeHeaderSize)) {
                    RaiseError(1001);
                    goto fail;
                }
                const std::uint8_t* operand = node + (braces ? BracesOperandOffset : NodeHeaderSize);
                std::int32_t min = (op == Op::PLUS || op == Op::PLUSNG) ? 1 : 0;
                std::int32_t max = INT32_MAX;
                if (braces) {
                    min = ReadInt32(arg);
                    max = ReadInt32(arg + 4);
                    // The compiler writes 0 <= min <= max; other counts would
                    // step the repeat back before its start.
                    if (min < 0 || max < min) {
                        RaiseError(1001);
                        goto fail;
                    }
                }
                const TStop stop = stopOf(next);
                const char* const save = pos;
                FInputPos = pos;
                std::int64_t k = RegRepeat(operand, max);
                if (FSearchAborted) return false;
                std::int64_t unit = unitOf(operand);
                if (unit == 0) {
                    // An empty or unset back-reference: every count gives the
                    // same attempt at save, so make it once.
                    if (k < min) goto fail;
                    k = 0;
                    min = 0;
                    unit = 1;
                }
                pos = save;
                std::int64_t bound;
                if (greedy) {
                    if (k < min) goto fail;
                    bound = min;
                    while (k >= bound && stop.Blocks(save[k * unit])) --k, --FStepsLeft;
                    if (k < bound) goto fail;
                } else {
                    bound = k;  // most
                    k = min;
                    if (bound < k) goto fail;
                    while (k <= bound && stop.Blocks(save[k * unit])) ++k, --FStepsLeft;
                    if (k > bound) goto fail;
                }
                if (k != bound) {
                    if (!reserve(5)) return false;
                    std::intptr_t* w = FRecords + top;
                    w[0] = offsetOf(node);
                    w[1] = posOf(save);
                    w[2] = static_cast<std::intptr_t>(k);
                    w[3] = static_cast<std::intptr_t>(bound);
                    w[4] = RecRepeat | (greedy ? 1 << 8 : 0);
                    top += 5;
                }
                pos = save + k * unit;
                break;
            }
            case Op::LOOPENTRY: {
                const std::int32_t old = FLoopDepth;
                if (old + 1 > LoopStackSize) {
                    RaiseError(1014);
                    goto fail;
                }
                if (!reserve(3)) return false;
                std::intptr_t* w = FRecords + top;
                w[0] = FLoopStack[old + 1];
                w[1] = posOf(pos);
                w[2] = RecLoopEntry | (static_cast<std::intptr_t>(old) << 8);
                top += 3;
                FLoopDepth = old + 1;
                FLoopStack[old + 1] = 0;
                break;
            }
            case Op::LOOP:
            case Op::LOOPNG: {
                if (FLoopDepth <= 0) {
                    RaiseError(1015);
                    goto fail;
                }
                if (!fits(node, 17)) {
                    RaiseError(1001);
                    goto fail;
                }
                const std::int32_t min = ReadInt32(arg);
                const std::int32_t max = ReadInt32(arg + 4);
                const std::uint8_t* body = nodeAt(node, ReadInt32(arg + 8));
                const std::int32_t d = FLoopDepth;
                const std::int32_t count = FLoopStack[d];
                // Arriving from the end of the body at the position where the
                // iteration began (as (a*)(\1){2,} on "b"): once the minimum
                // is reached, only the exit remains.
                const bool again = count < max && !(count >= 1 && count >= min &&
                                                     LoopRestartsHere(top, RecLoop, offsetOf(node), posOf(pos)));
                int phase;
                if (count < min)
                    phase = PhaseIterLast;
                else if (op == Op::LOOP)
                    phase = again ? PhaseIterThenExit : PhaseExit;
                else
                    phase = again ? PhaseExitThenIter : PhaseExit;
                if (!reserve(4)) return false;
                std::intptr_t* w = FRecords + top;
                w[0] = offsetOf(node);
                w[1] = posOf(pos);
                w[2] = count;
                w[3] = RecLoop | (static_cast<std::intptr_t>(d) << 8) | (static_cast<std::intptr_t>(phase) << 16);
                top += 4;
                if (phase == PhaseIterLast || phase == PhaseIterThenExit) {
                    FLoopStack[d] = count + 1;
                    node = body;
                } else {
                    FLoopDepth = d - 1;
                    node = next;
                }
                continue;
            }
            default: {
                const auto n = static_cast<std::uint8_t>(op);
                const bool open = n >= static_cast<std::uint8_t>(Op::OPEN1) && n <= static_cast<std::uint8_t>(Op::OPEN14);
                const bool close =
                    n >= static_cast<std::uint8_t>(Op::CLOSE1) && n <= static_cast<std::uint8_t>(Op::CLOSE14);
                if (!open && !close) {
                    RaiseError(1001);
                    goto fail;
                }
                const int slot = open ? n - 39 : n - 54;
                UseSlotsUpTo(slot);
                const char*& field = open ? FGroupStart[slot] : FGroupEnd[slot];
                if (!reserve(2)) return false;
                std::intptr_t* w = FRecords + top;
                w[0] = field ? posOf(field) : -1;
                w[1] = RecGroup | (static_cast<std::intptr_t>(slot) << 8) | (close ? 1 << 16 : 0);
                top += 2;
                field = pos;
                break;
            }
            }
            node = next;
            continue;
        }

    fail:
        // ---------------------------------------------------------- backtrack
        {
            if (top == 0) return false;
            --FStepsLeft;
            std::intptr_t* const w = FRecords;
            const std::intptr_t word = w[top - 1];
            const int kind = static_cast<int>(word & 0xFF);
            const std::size_t base = top - RecWords[kind];
            std::intptr_t* const r = w + base;
            switch (kind) {
            case RecGroup: {
                const int slot = static_cast<int>((word >> 8) & 0xFF);
                const char*& field = (word >> 16) & 1 ? FGroupEnd[slot] : FGroupStart[slot];
                field = r[0] < 0 ? nullptr : inStart + r[0];
                top = base;
                goto fail;
            }
            case RecBranch: {
                pos = inStart + r[1];
                const std::uint8_t* alt = linked(prog + r[0]);
                if (!alt || OpAt(alt) != Op::BRANCH) {
                    top = base;
                    goto fail;
                }
                const std::uint8_t* after = linked(alt);
                if (!after || OpAt(after) != Op::BRANCH)
                    top = base;  // the last alternative: nothing left to remember
                else
                    r[0] = offsetOf(alt);
                node = nodeAt(alt, NodeHeaderSize);
                continue;
            }
            case RecRepeat: {
                const std::uint8_t* rep = prog + r[0];
                const char* const save = inStart + r[1];
                std::int64_t k = r[2];
                const std::int64_t bound = r[3];
                const bool greedy = (word >> 8) & 1;
                const Op op = OpAt(rep);
                const std::uint8_t* operand =
                    rep + ((op == Op::BRACES || op == Op::BRACESNG) ? BracesOperandOffset : NodeHeaderSize);
                const std::uint8_t* next = linked(rep);
                const TStop stop = stopOf(next);
                const std::int64_t unit = unitOf(operand);
                if (greedy) {
                    do --k, --FStepsLeft;
                    while (k >= bound && stop.Blocks(save[k * unit]));
                    if (k < bound) {
                        top = base;
                        goto fail;
                    }
                } else {
                    do ++k, --FStepsLeft;
                    while (k <= bound && stop.Blocks(save[k * unit]));
                    if (k > bound) {
                        top = base;
                        goto fail;
                    }
                }
                if (k == bound)
                    top = base;
                else
                    r[2] = static_cast<std::intptr_t>(k);
                pos = save + k * unit;
                node = next;
                continue;
            }
            case RecLoopEntry: {
                const auto old = static_cast<std::int32_t>(word >> 8);
                FLoopDepth = old;
                FLoopStack[old + 1] = static_cast<std::int32_t>(r[0]);
                pos = inStart + r[1];
                top = base;
                goto fail;
            }
            case RecLoop: {
                const std::uint8_t* loop = prog + r[0];
                const auto d = static_cast<std::int32_t>((word >> 8) & 0xFF);
                const int phase = static_cast<int>((word >> 16) & 0xFF);
                const auto count = static_cast<std::int32_t>(r[2]);
                pos = inStart + r[1];
                FLoopDepth = d;
                if (phase == PhaseIterLast || phase == PhaseIterThenExit) FLoopStack[d] = count;
                if (phase == PhaseIterLast || phase == PhaseExit) {
                    top = base;
                    goto fail;
                }
                if (phase == PhaseIterThenExit) {
                    r[3] = (word & ~(std::intptr_t(0xFF) << 16)) | (std::intptr_t(PhaseExit) << 16);
                    FLoopDepth = d - 1;
                    node = linked(loop);
                } else {
                    r[3] = (word & ~(std::intptr_t(0xFF) << 16)) | (std::intptr_t(PhaseIterLast) << 16);
                    FLoopStack[d] = count + 1;
                    node = nodeAt(loop, ReadInt32(loop + NodeHeaderSize + 8));
                }
                continue;
            }
            default:
                RaiseError(1002);  // unreachable: records are only written above
                return false;
            }
        }
    }
}

}  // namespace lexishift
