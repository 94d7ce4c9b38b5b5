// Search hints derived from a freshly emitted program: FirstChar (and its
// case-insensitive form), AnchoredStart, LineAnchored, MustString/MustLength
// (and the same for case-insensitive literals), the prefix sets and the
// start-character set, which let the matcher skip start positions (or whole
// inputs) without running the program. Covered by tests/regex/HintsTest.cpp.
//
// The start-set walker follows every path from the first node and collects
// the characters that a consuming node can begin with. What a walk from a
// node contributes depends on that node alone, so each node is walked at most
// once: a path that reaches a node already walked adds nothing new. That
// ends walks around loops whose body can pass without consuming, e.g.
// (a?)?? or, with modifier g off, (a?)?, and keeps chains of zero-width
// options (\b?\b?\b?...) linear instead of exponential. Pending walks sit on
// an explicit stack, so deep programs do not deepen the C++ stack.
#include <cstring>
#include <memory>

#include "regex/LexRegex.h"

namespace lexishift {

namespace {

// Programs up to this size are walked with scratch space on the stack, so a
// compilation allocates nothing but its program.
constexpr int InlineWalkProgramSize = 2048;

void AddAll(std::uint8_t* set) { SetFill(set, 0xFF); }

// Visited marks (one bit per program offset) and the stack of pending walks.
class TWalkScratch {
public:
    explicit TWalkScratch(int programSize) {
        const int bitWords = programSize / 32 + 1;
        // Nodes take at least 5 bytes, so a program has fewer node starts than this.
        FCapacity = programSize / NodeHeaderSize + 2;
        if (programSize <= InlineWalkProgramSize) {
            // The marks only; a program below 256 bytes needs only the first words.
            if (bitWords <= ShortMarkWords)
                std::memset(FInline, 0, ShortMarkWords * sizeof FInline[0]);
            else
                std::memset(FInline, 0, static_cast<std::size_t>(bitWords) * sizeof FInline[0]);
            FVisited = FInline;
            FStack = FInline + InlineWalkProgramSize / 32 + 1;
        } else {
            FHeap = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(bitWords + FCapacity));
            FVisited = FHeap.get();
            FStack = FHeap.get() + bitWords;
        }
    }
    // True the first time an offset is seen.
    bool Visit(std::int32_t offset) {
        const auto at = static_cast<std::uint32_t>(offset);  // never negative
        std::uint32_t& word = FVisited[at / 32];
        const std::uint32_t bit = 1u << (at % 32);
        if (word & bit) return false;
        word |= bit;
        return true;
    }
    // False when full, which only a corrupt program (walks into mid-node offsets) reaches.
    bool Push(std::int32_t offset) {
        if (FDepth >= FCapacity) return false;
        FStack[FDepth++] = static_cast<std::uint32_t>(offset);
        return true;
    }
    bool Pop(std::int32_t& offset) {
        if (FDepth == 0) return false;
        offset = static_cast<std::int32_t>(FStack[--FDepth]);
        return true;
    }

private:
    static constexpr int ShortMarkWords = 8;
    std::uint32_t FInline[InlineWalkProgramSize / 32 + 1 + InlineWalkProgramSize / NodeHeaderSize + 2];
    std::unique_ptr<std::uint32_t[]> FHeap;
    std::uint32_t* FVisited = nullptr;
    std::uint32_t* FStack = nullptr;
    int FDepth = 0;
    int FCapacity = 0;
};

}  // namespace

// True when a line can only start after CR or LF: the separators are CR and
// LF and the pair, if on, ends in one of them.
bool TLexRegex::LineBreaksAreCRLF() const {
    constexpr bool separatorsAreCRLF = [] {
        constexpr TCharClass CRLF = MakeCharClass("\r\n");
        for (int i = 0; i < 32; ++i)
            if (LineSeparatorSet[i] != CRLF.Members[i]) return false;
        return true;
    }();
    if (!separatorsAreCRLF) return false;
    return !FPairedSeparatorOn || FPairedSeparatorTail == '\r' || FPairedSeparatorTail == '\n';
}

void TLexRegex::ClearHints() {
    FFirstChar = 0;
    FAnchoredStart = 0;
    FLineAnchored = 0;
    FMustString = nullptr;
    FMustLength = 0;
    FFirstCharCI = 0;
    FMustStringCI = nullptr;
    FMustLengthCI = 0;
    FOnlyFirstPosition = -1;
    FPrefixLength = -1;
    FScanTableReady = false;
    FInputsOfProgram = 0;
    std::memset(FStartCharSet, 0, sizeof FStartCharSet);
    FStartSetReady = false;
}

// What a node that takes one character (a back-reference: any) adds to a
// start set, for both start-set walks: 1 when added, 0 for any other node,
// -1 for one whose operand is cut off at the program's end.
int TLexRegex::AddStartChars(const TProgramView& view, const std::uint8_t* node, std::uint8_t* set) const {
    switch (OpAt(node)) {
    case Op::ANY:
    case Op::ANYML:
    case Op::BACKREF:
    case Op::BACKREFCI: AddAll(set); return 1;
    case Op::ANYDIGIT: SetUnion(set, DigitClass.Members); return 1;
    case Op::NOTDIGIT: SetUnionComplement(set, DigitClass.Members); return 1;
    case Op::EXACTLY:
    case Op::EXACTLYCI:
        if (!view.Fits(node, NodeHeaderSize + 1)) return -1;
        SetAdd(set, node[5]);
        if (OpAt(node) == Op::EXACTLYCI) SetAdd(set, static_cast<std::uint8_t>(OtherCase(static_cast<char>(node[5]))));
        return 1;
    case Op::ANYOF3:
        if (!view.Fits(node, NodeHeaderSize + 3)) return -1;
        for (int i = 5; i < 8; ++i) SetAdd(set, node[i]);
        return 1;
    case Op::ANYBUT3: {
        if (!view.Fits(node, NodeHeaderSize + 3)) return -1;
        std::uint8_t three[32] = {};
        for (int i = 5; i < 8; ++i) SetAdd(three, node[i]);
        SetUnionComplement(set, three);
        return 1;
    }
    case Op::ANYOFSET:
        if (!view.Fits(node, NodeHeaderSize + 32)) return -1;
        SetUnion(set, node + 5);
        return 1;
    default: return 0;
    }
}

// A compiled program is always walked to its end. Only a program damaged
// after its hints were derived can stop the late walk; then every position
// is tried and the matcher reports the damage.
void TLexRegex::WalkStartSetLate() const {
    if (!WalkStartChain() && !WalkStartCharSet()) std::memset(FStartCharSet, 0xFF, sizeof FStartCharSet);
    FStartSetReady = true;
}

// Most programs begin with one alternative whose first pieces are single
// nodes, with single-node operands for their repeats: a forward chain. Its
// start set is what the walk below finds, got by following that chain
// without the walk's marks and stack. Anything else (an alternation, a
// loop, a backward or damaged link, a node cut off at the program's end)
// returns false and is left to the walk, which starts over.
bool TLexRegex::WalkStartChain() const {
    const TProgramView view = View();
    std::uint8_t* const set = FStartCharSet;
    SetFill(set, 0);
    auto addOne = [&](const std::uint8_t* node) { return AddStartChars(view, node, set) == 1; };
    // The operand of a compact repeat: one such node, leading nowhere.
    auto addOperand = [&](const std::uint8_t* operand) {
        return view.Fits(operand, NodeHeaderSize) && NextOffset(operand) == 0 && addOne(operand);
    };

    // At the top of the loop a node's header lies inside the program: Next
    // gives no other node, and the other steps are tested where they go.
    const std::uint8_t* node = FProgramBuffer + 1;
    if (!view.Fits(node, NodeHeaderSize)) return false;
    for (int hops = 0; hops < 64; ++hops) {
        const Op op = OpAt(node);
        if (op == Op::END) return true;
        if (op == Op::BRANCH) {
            const std::uint8_t* after = view.Next(node);
            if (!after && NextOffset(node) != 0) return false;
            if (!after || OpAt(after) != Op::BRANCH) {  // a single alternative: straight into it
                node += NodeHeaderSize;
                if (!view.Fits(node, NodeHeaderSize)) return false;
                continue;
            }
            // An alternation whose every alternative starts with a node that
            // takes a character ((IMG|DSC)): the chain ends there.
            for (const std::uint8_t* alt = node; alt && OpAt(alt) == Op::BRANCH; alt = view.Next(alt)) {
                if (!view.Fits(alt, 2 * NodeHeaderSize) || !addOne(alt + NodeHeaderSize)) return false;
                if (NextOffset(alt) != 0 && !view.Next(alt)) return false;
            }
            return true;
        }
        bool goOn = true;  // on to the next node: the ones that take nothing
        switch (op) {
        case Op::STAR:
        case Op::STARNG:
            if (!addOperand(node + NodeHeaderSize)) return false;
            break;
        case Op::PLUS:
        case Op::PLUSNG: return addOperand(node + NodeHeaderSize);
        case Op::BRACES:
        case Op::BRACESNG:
            if (!view.Fits(node, BracesOperandOffset) || !addOperand(node + BracesOperandOffset)) return false;
            goOn = ReadInt32(node + 5) <= 0;
            break;
        default:
            if (StartWalksStepPast(op)) break;
            return addOne(node);
        }
        if (!goOn) return true;
        const std::int32_t next = NextOffset(node);
        if (next == 0) return true;
        if (next < 0) return false;  // loops are the walk's
        node = view.Next(node);
        if (!node) return false;
    }
    return false;
}

void TLexRegex::BuildScanTable() {
    if (FPrefixLength < 0) DerivePrefixSets();
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<std::uint8_t>(c);
        std::uint8_t bits = SetHas(StartSet(), b) ? 1 : 0;
        for (int k = 1; k < FPrefixLength; ++k)
            if (SetHas(FPrefixSets[k], b)) bits |= std::uint8_t(1u << k);
        FScanTable[c] = bits;
    }
    // The text holds no NUL before its end: as a start the NUL stops the
    // scan there, without an end test per character.
    FScanTable[0] |= 1;
    FScanTableReady = true;
}

// Walks the one top-level alternative from its start while each node takes
// exactly one character (or a literal takes its characters one by one),
// stepping through group boundaries, comments, single alternatives and the
// zero-width tests, and through a repeat's minimum when it is fixed
// ({n}); + and {n,m} give their operand's set once more and end the walk.
// Each set holds what the node's own test accepts, so a match at p has
// p[k] in set k. Anything else ends the walk; an alternation at the top
// gives no sets at all.
void TLexRegex::DerivePrefixSets() {
    const TProgramView view = View();
    FPrefixLength = 0;
    const std::uint8_t* const prog = FProgramBuffer;
    auto multiple = [&](const std::uint8_t* branch) {  // a BRANCH with a second alternative
        const std::uint8_t* after = view.Next(branch);
        return after && OpAt(after) == Op::BRANCH;  // Next leaves the header inside the program
    };
    // Set 0 is never read (the start set or the first character has
    // settled a position's first character before its prefix test), so its
    // node is only classified: `set` is null there and nothing is written.
    int n = 0;
    auto next = [&]() -> std::uint8_t* {
        if (n++ == 0) return nullptr;
        std::uint8_t* set = FPrefixSets[n - 1];
        SetFill(set, 0);
        return set;
    };
    auto all = [&](std::uint8_t* set) {
        if (!set) return;
        SetFill(set, 0xFF);
        set[0] &= 0xFE;  // never NUL
    };
    auto put = [](std::uint8_t* set, std::uint8_t c, bool on) {
        if (!set) return;
        if (on)
            set[c >> 3] |= std::uint8_t(1u << (c & 7));
        else
            set[c >> 3] &= std::uint8_t(~(1u << (c & 7)));
    };
    // Nodes the walks step through: they take no character, and dropping a
    // zero-width test only widens what the sets admit.
    auto takesNothing = [](Op op) { return (NodeKinds.At[static_cast<std::uint8_t>(op)] & NodePrefixStepsPast) != 0; };
    // The set of a node that takes one character; false for any other node.
    auto oneChar = [&](const std::uint8_t* node, std::uint8_t* set) {
        const std::uint8_t* arg = node + NodeHeaderSize;
        switch (OpAt(node)) {
        case Op::ANY:
        case Op::ANYML:  // also refuses line breaks: the wider set is still true
            all(set);
            return true;
        case Op::ANYDIGIT:
        case Op::NOTDIGIT: {
            const bool digit = OpAt(node) == Op::ANYDIGIT;
            if (!digit) all(set);
            for (int c = '0'; c <= '9'; ++c) put(set, static_cast<std::uint8_t>(c), digit);
            return true;
        }
        case Op::ANYOF3:
        case Op::ANYBUT3: {
            if (!view.Fits(node, NodeHeaderSize + 3)) return false;
            const bool in = OpAt(node) == Op::ANYOF3;
            if (!in) all(set);
            for (int i = 0; i < 3; ++i)
                if (arg[i]) put(set, arg[i], in);
            return true;
        }
        case Op::ANYOFSET:
            if (!view.Fits(node, NodeHeaderSize + 32)) return false;
            if (!set) return true;
            std::memcpy(set, arg, 32);
            set[0] &= 0xFE;
            return true;
        default:
            return false;
        }
    };

    // Adds to set the characters that what starts at `from` can begin
    // with; false when that is unknown here or when it can pass without
    // taking a character (a repeat that may run zero times, an anchor at
    // the end, the end of the pattern).
    auto firstOf = [&](const std::uint8_t* from, std::uint8_t* set) {
        const std::uint8_t* pending[8];
        int count = 0;
        pending[count++] = from;
        std::uint8_t one[32];
        for (int steps = 0; count > 0; ++steps) {
            const std::uint8_t* at = pending[--count];
            if (steps > 64 || !view.Fits(at, NodeHeaderSize)) return false;
            const Op op = OpAt(at);
            if (takesNothing(op)) {
                pending[count++] = view.Next(at);
            } else if (op == Op::BRANCH) {
                // Every alternative of the chain, each from its own start.
                for (const std::uint8_t* alt = at; alt && view.Fits(alt, NodeHeaderSize) && OpAt(alt) == Op::BRANCH;
                     alt = view.Next(alt)) {
                    if (count == 8) return false;
                    pending[count++] = alt + NodeHeaderSize;
                }
            } else if (op == Op::EXACTLY || op == Op::EXACTLYCI) {
                const std::uint8_t* lit = at + NodeHeaderSize;
                if (!view.Fits(lit, 1) || !*lit) return false;
                put(set, *lit, true);
                if (op == Op::EXACTLYCI) put(set, static_cast<std::uint8_t>(OtherCase(static_cast<char>(*lit))), true);
            } else if (op == Op::PLUS || op == Op::PLUSNG ||
                       ((op == Op::BRACES || op == Op::BRACESNG) &&
                        view.Fits(at, BracesOperandOffset + NodeHeaderSize) && ReadInt32(at + NodeHeaderSize) >= 1)) {
                const std::uint8_t* operand =
                    at + ((op == Op::PLUS || op == Op::PLUSNG) ? NodeHeaderSize : BracesOperandOffset);
                SetFill(one, 0);
                if (!view.Fits(operand, NodeHeaderSize) || !oneChar(operand, one)) return false;
                if (set) SetUnion(set, one);
            } else {
                SetFill(one, 0);
                if (!oneChar(at, one)) return false;
                if (set) SetUnion(set, one);
            }
        }
        return true;
    };

    // In the loop node is null (the walk ends) or a node whose header lies
    // inside the program: Next gives no other, and the steps into a
    // single alternative are tested where they go.
    const std::uint8_t* const programEnd = prog + FProgramSize;  // a literal's bytes lie before it
    const std::uint8_t* node = prog + 1;
    if (!view.Fits(node, NodeHeaderSize) || OpAt(node) != Op::BRANCH || multiple(node)) return;
    node += NodeHeaderSize;
    if (!view.Fits(node, NodeHeaderSize)) return;
    for (int hops = 0; n < PrefixSetsMax && hops < 64 && node; ++hops) {
        const Op op = OpAt(node);
        if (takesNothing(op)) {
            node = view.Next(node);
            continue;
        }
        if (op == Op::BRANCH) {
            if (multiple(node)) break;
            node += NodeHeaderSize;
            if (!view.Fits(node, NodeHeaderSize)) break;
            continue;
        }
        if (op == Op::EXACTLY || op == Op::EXACTLYCI) {
            const std::uint8_t* lit = node + NodeHeaderSize;
            if (!view.Fits(lit, 1) || !*lit) break;  // the empty literal: only at the end
            if (n == 0) {  // set 0: only classified
                n = 1;
                ++lit;
            }
            for (; n < PrefixSetsMax && lit < programEnd && *lit; ++n, ++lit) {
                std::uint8_t* const set = FPrefixSets[n];
                SetFill(set, 0);
                SetAdd(set, *lit);
                if (op == Op::EXACTLYCI) SetAdd(set, static_cast<std::uint8_t>(OtherCase(static_cast<char>(*lit))));
            }
            if (lit >= programEnd || *lit) break;  // sets full before the literal's end
            node = view.Next(node);
            continue;
        }
        if (op == Op::PLUS || op == Op::PLUSNG || op == Op::BRACES || op == Op::BRACESNG) {
            const bool braces = op == Op::BRACES || op == Op::BRACESNG;
            const std::uint8_t* operand = node + (braces ? BracesOperandOffset : NodeHeaderSize);
            if (!view.Fits(operand, NodeHeaderSize)) break;
            std::int32_t min = 1, max = 0;
            if (braces) {
                min = ReadInt32(node + NodeHeaderSize);
                max = ReadInt32(node + NodeHeaderSize + 4);
            }
            std::int32_t taken = 0;
            while (taken < min && n < PrefixSetsMax) {
                if (!oneChar(operand, next())) {
                    --n;
                    break;
                }
                ++taken;
            }
            if (braces && taken == min && min == max) {
                node = view.Next(node);
                continue;
            }
            // After the minimum comes one more of the operand or the first
            // character of what follows (\s+(-|copy|\() : a blank, then a
            // blank, '-', 'c' or '(').
            if (taken == min && n < PrefixSetsMax) {
                // Not at the end of the pattern, where a match may stop
                // ([_.-]+ last): there is nothing to derive then.
                const std::uint8_t* after = view.Next(node);
                if (after && OpAt(after) != Op::END) {
                    std::uint8_t* set = next();
                    if (!oneChar(operand, set) || !firstOf(after, set)) --n;
                }
            }
            break;
        }
        if (!oneChar(node, next())) {
            --n;
            break;
        }
        node = view.Next(node);
    }
    FPrefixLength = static_cast<std::int8_t>(n);
}

// Both callers have just discarded the program before, so the hints are clear.
void TLexRegex::DeriveHints(bool checkProgram) {
    const TProgramView view = View();
    if (checkProgram) {
        // A program from outside is walked now: one the walk cannot follow
        // raises 1001, and nothing below looks at it.
        if (!WalkStartCharSet()) {
            RaiseError(1001);
            return;
        }
        FStartSetReady = true;
    }

    // The walk has checked the first node of an installed program (the
    // compiler's always has one); what follows is checked here, for
    // programs that did not come from the compiler (InstallProgram).
    const std::uint8_t* first = FProgramBuffer + 1;
    const std::uint8_t* after = view.Next(first);
    if (!after || OpAt(after) != Op::END) return;  // more than one top-level alternative (Next: inside the program)
    const std::uint8_t* s = first + NodeHeaderSize;
    if (!view.Fits(s, NodeHeaderSize + 1)) return;
    if (OpAt(s) == Op::EXACTLY) {
        FFirstChar = static_cast<char>(*Operand(s));
    } else if (OpAt(s) == Op::EXACTLYCI) {
        FFirstCharCI = static_cast<char>(*Operand(s));
        FFirstCharCIOther = OtherCase(FFirstCharCI);
    } else if (OpAt(s) == Op::BOL) {
        FAnchoredStart = 1;
    } else if (OpAt(s) == Op::BOLML) {
        FLineAnchored = LineBreaksAreCRLF() ? LineAnchoredCRLF : LineAnchoredAny;
    }

    if (checkProgram) {
        // Installed programs come with no parse flags: only the later literal.
        DeriveLaterLiteralCI(s);
        return;
    }
    // The compiler's program: the parse has noted the literals (NoteTopLiteral).
    if (FNotedLiteral) {
        FMustString = FNotedLiteral;
        FMustLength = FNotedLength;
    }
    if (FNotedLiteralCI) {
        FMustStringCI = FNotedLiteralCI;
        FMustLengthCI = FNotedLengthCI;
        FMustCIFirstOther = OtherCase(static_cast<char>(FNotedLiteralCI[0]));
    }
}

// For a program installed as it is (InstallProgram), whose parse flags are
// unknown, what the compiler notes for a pattern that does not start with
// a repeat (NoteTopLiteral): the longest EXACTLYCI literal of at least two
// characters on the top chain after its first node, if its first character
// has no other case. The walk checks every node.
void TLexRegex::DeriveLaterLiteralCI(const std::uint8_t* first) {
    const TProgramView view = View();
    const std::uint8_t* const end = FProgramBuffer + FProgramSize;
    std::int32_t best = 0;
    int hops = 0;
    for (const std::uint8_t* n = view.Next(first); n && hops < 256; n = view.Next(n), ++hops) {
        if (!view.Fits(n, NodeHeaderSize + 1)) return;
        if (OpAt(n) != Op::EXACTLYCI) continue;
        const auto* literal = Operand(n);
        const std::uint8_t* nul = literal;  // literals are short: no call
        while (nul < end && *nul != 0) ++nul;
        if (nul == end) return;
        const auto length = static_cast<std::int32_t>(nul - literal);
        const char c = static_cast<char>(literal[0]);
        if (length >= 2 && length >= best && OtherCase(c) == c) {
            best = length;
            FMustStringCI = literal;
            FMustLengthCI = length;
            FMustCIFirstOther = c;
        }
    }
}

// Fills FStartCharSet; false for a program the walk cannot follow.
bool TLexRegex::WalkStartCharSet() const {
    const TProgramView view = View();
    std::memset(FStartCharSet, 0, sizeof FStartCharSet);
    const std::int64_t size = FProgramSize;
    TWalkScratch scratch(FProgramSize);
    std::uint8_t* set = FStartCharSet;
    bool corrupt = false;

    // A node (its header and `bytes` in all) must lie wholly inside the program.
    auto fits = [&](std::int64_t offset, std::int64_t bytes) {
        if (offset >= 1 && offset + bytes <= size) return true;
        corrupt = true;
        return false;
    };
    auto nextOf = [&](std::int64_t offset) -> std::int64_t {
        const std::int32_t next = NextOffset(FProgramBuffer + offset);
        return next == 0 ? 0 : offset + next;
    };
    // Hands a walk over to the stack unless that node has been walked already.
    auto schedule = [&](std::int64_t offset) {
        if (fits(offset, NodeHeaderSize) && scratch.Visit(static_cast<std::int32_t>(offset)) &&
            !scratch.Push(static_cast<std::int32_t>(offset)))
            corrupt = true;
    };

    schedule(1);
    std::int32_t start = 0;
    while (!corrupt && scratch.Pop(start)) {
        // Walk one chain; every node entered here is already marked visited.
        for (std::int64_t at = start; !corrupt;) {
            const std::uint8_t* node = FProgramBuffer + at;
            std::int64_t next = nextOf(at);
            bool goOn = false;
            const std::uint8_t op = *node;
            switch (static_cast<Op>(op)) {
            case Op::END: break;
            case Op::BACK:
            case Op::LOOPENTRY:  // on to its loop node
                goOn = true;
                break;
            case Op::BRANCH:
                if (next == 0 || !fits(next, NodeHeaderSize) || OpAt(FProgramBuffer + next) != Op::BRANCH) {
                    next = at + NodeHeaderSize;  // a single alternative: straight into it
                    goOn = !corrupt;
                    break;
                }
                // Each alternative of the run; each ends at the node after the alternation.
                for (std::int64_t b = at; b != 0 && fits(b, NodeHeaderSize); b = nextOf(b)) {
                    if (OpAt(FProgramBuffer + b) != Op::BRANCH) break;
                    schedule(b + NodeHeaderSize);
                }
                break;
            case Op::LOOP:
            case Op::LOOPNG:
                if (!fits(at, 17)) break;
                schedule(at + ReadInt32(node + 13));     // the body
                if (ReadInt32(node + 5) == 0 && next != 0) schedule(next);  // min 0: past the loop
                break;
            case Op::STAR:
            case Op::STARNG:
                schedule(at + NodeHeaderSize);
                goOn = true;
                break;
            case Op::PLUS:
            case Op::PLUSNG: schedule(at + NodeHeaderSize); break;
            case Op::BRACES:
            case Op::BRACESNG:
                if (!fits(at, BracesOperandOffset + NodeHeaderSize)) break;
                schedule(at + BracesOperandOffset);
                goOn = ReadInt32(node + 5) <= 0;
                break;
            default: {
                // A node that takes one character ends the chain.
                const int added = AddStartChars(view, node, set);
                if (added != 0) {
                    corrupt = added < 0;
                    break;
                }
                if (StartWalksStepPast(static_cast<Op>(op))) {
                    goOn = true;
                    break;
                }
                corrupt = true;  // an opcode that is never emitted
                break;
            }
            }
            if (corrupt || !goOn || next == 0 || !fits(next, NodeHeaderSize) ||
                !scratch.Visit(static_cast<std::int32_t>(next)))
                break;
            at = next;
        }
    }
    return !corrupt;
}

}  // namespace lexishift
