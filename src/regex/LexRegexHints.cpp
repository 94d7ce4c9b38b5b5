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
#include "regex/LexRegexUnicodeSet.h"

namespace lexishift {

namespace {

// Programs up to this size are walked with scratch space on the stack, so a
// compilation allocates nothing but its program.
constexpr int InlineWalkProgramSize = 2048;

// The walks that follow a chain without visited marks give up after this
// many nodes: a compiled program's leading pieces are far fewer, and a
// damaged program's cycle ends there.
constexpr int ChainHopLimit = 64;
// The walk for the later caseless literal goes along a whole top chain.
constexpr int TopChainHopLimit = 256;

void AddAll(std::uint8_t* set) { SetFill(set, 0xFF); }

// The bytes that can begin a character of UTF-8 text, well-formed or not
// as far as its first byte tells: ASCII (NUL too, as in every set that
// takes any character) and the lead bytes C2 .. F4. Never a continuation
// byte 80 .. BF, nor C0, C1 (only overlong forms) or F5 .. FF (beyond
// U+10FFFF).
constexpr auto Utf8StartBytes = [] {
    struct {
        std::uint8_t At[CharSetBytes] = {};
    } t;
    SetAddRange(t.At, 0x00, 0x7F);
    SetAddRange(t.At, 0xC2, 0xF4);
    return t;
}();

void AddCharacterStarts(std::uint8_t* set) { SetUnion(set, Utf8StartBytes.At); }

// A Utf8 program's start set holds character starts only: the search never
// tries a position inside a character, nor one whose byte no character
// begins with (a node such as BACKREF, or a walk that gave up, adds every
// byte).
void KeepCharacterStarts(std::uint8_t* set) {
    for (int i = 0; i < CharSetBytes; ++i) set[i] &= Utf8StartBytes.At[i];
}

// Visited marks (one bit per program offset) and the stack of pending walks.
class TWalkScratch {
public:
    explicit TWalkScratch(int programSize) {
        const int bitWords = programSize / MarkWordBits + 1;
        // Nodes take at least 5 bytes, so a program has fewer node starts than this.
        FCapacity = programSize / NodeHeaderSize + 2;
        if (programSize <= InlineWalkProgramSize) {
            // The marks only; a program below 256 bytes needs only the first words.
            if (bitWords <= ShortMarkWords)
                std::memset(FInline, 0, ShortMarkWords * sizeof FInline[0]);
            else
                std::memset(FInline, 0, static_cast<std::size_t>(bitWords) * sizeof FInline[0]);
            FVisited = FInline;
            FStack = FInline + InlineWalkProgramSize / MarkWordBits + 1;
        } else {
            FHeap = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(bitWords + FCapacity));
            FVisited = FHeap.get();
            FStack = FHeap.get() + bitWords;
        }
    }
    // True the first time an offset is seen.
    bool Visit(std::int32_t offset) {
        const auto at = static_cast<std::uint32_t>(offset);  // never negative
        std::uint32_t& word = FVisited[at / MarkWordBits];
        const std::uint32_t bit = 1u << (at % MarkWordBits);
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
    static constexpr int MarkWordBits = 32;
    static constexpr int ShortMarkWords = 8;
    std::uint32_t FInline[InlineWalkProgramSize / MarkWordBits + 1 + InlineWalkProgramSize / NodeHeaderSize + 2];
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
        for (int i = 0; i < CharSetBytes; ++i)
            if (LineSeparatorSet[i] != CRLF.Members[i]) return false;
        return true;
    }();
    if (!separatorsAreCRLF) return false;
    return !FPairedSeparatorOn || FPairedSeparatorTail == '\r' || FPairedSeparatorTail == '\n';
}

void TLexRegex::ClearHints() {
    FHints.FirstChar = 0;
    FHints.AnchoredStart = 0;
    FHints.LineAnchored = 0;
    FHints.MustString = nullptr;
    FHints.MustLength = 0;
    FHints.FirstCharCI = 0;
    FHints.MustStringCI = nullptr;
    FHints.MustLengthCI = 0;
    FHints.OnlyFirstPosition = -1;
    FHints.PrefixLength = -1;
    FHints.ScanTableReady = false;
    FHints.InputsOfProgram = 0;
    std::memset(FHints.StartCharSet, 0, sizeof FHints.StartCharSet);
    FHints.StartSetReady = false;
}

// What a node that takes one character (a back-reference: any) adds to a
// start set, for both start-set walks: 1 when added, 0 for any other node,
// -1 for one whose operand is cut off at the program's end or, for the
// code point sets, is not well-formed (validated before it is read).
int TLexRegex::AddStartChars(TNode node, std::uint8_t* set) const {
    switch (node.Opcode()) {
    case Op::ANY:
    case Op::ANYML:
    case Op::BACKREF:
    case Op::BACKREFCI: AddAll(set); return 1;
    case Op::ANYDIGIT: SetUnion(set, DigitClass.Members); return 1;
    case Op::NOTDIGIT: SetUnionComplement(set, DigitClass.Members); return 1;
    case Op::EXACTLY:
    case Op::EXACTLYCI: {
        if (!node.HasOperand(1)) return -1;
        const std::uint8_t c = node.Operand()[0];
        SetAdd(set, c);
        if (node.Opcode() == Op::EXACTLYCI) SetAdd(set, static_cast<std::uint8_t>(OtherCase(static_cast<char>(c))));
        return 1;
    }
    case Op::ANYOF3: {
        if (!node.HasOperand(SmallSetMembers)) return -1;
        const std::uint8_t* members = node.Operand();
        for (int i = 0; i < SmallSetMembers; ++i) SetAdd(set, members[i]);
        return 1;
    }
    case Op::ANYBUT3: {
        if (!node.HasOperand(SmallSetMembers)) return -1;
        const std::uint8_t* members = node.Operand();
        std::uint8_t three[CharSetBytes] = {};
        for (int i = 0; i < SmallSetMembers; ++i) SetAdd(three, members[i]);
        SetUnionComplement(set, three);
        return 1;
    }
    case Op::ANYOFSET: {
        if (!node.HasOperand(CharSetBytes)) return -1;
        SetUnion(set, node.Operand());
        return 1;
    }
    case Op::ANYU:
    case Op::ANYMLU:
    case Op::ANYOFU:
    case Op::ANYBUTU:
    case Op::BACKREFCIU:
    case Op::EXACTLYCIU: return AddUtf8StartChars(node, set);
    default: return 0;
    }
}

// AddStartChars for the Utf8 nodes: each takes one whole character, which
// begins with its first byte. ANYMLU refuses line breaks, but as for ANYML
// the wider set is kept: it decides where empty matches may fall, as in
// Ansi mode. Out of line, so that the code point sets cost the Ansi walk
// nothing (inlined into AddStartChars, they made it dearer by 4
// instructions per fresh rule application, bench/callgrind.sh).
int TLexRegex::AddUtf8StartChars(TNode node, std::uint8_t* set) {
    switch (node.Opcode()) {
    case Op::ANYOFU:
    case Op::ANYBUTU:
        if (UnicodeSetOperandSize(node.Operand(), node.BytesLeft() - OperandOffset) == 0) return -1;
        UnicodeSetAddStartBytes(node.Operand(), node.Opcode() == Op::ANYBUTU, set);
        return 1;
    case Op::BACKREFCIU:
        if (!node.HasOperand(1)) return -1;
        break;  // a group's text begins with a whole character
    case Op::EXACTLYCIU: {
        // The lead bytes of the first character's case variants.
        char32_t c;
        const int n = FoldedLiteralFirst(node, c);
        if (n < 0) return -1;
        if (n == 0) {  // an ill-formed byte (a damaged program): compared as it is
            SetAdd(set, node.Operand()[0]);
            return 1;
        }
        char32_t variants[unicode::MaxCaseVariants];
        for (int k = 0, count = unicode::CaseVariants(c, variants); k < count; ++k) {
            char bytes[unicode::MaxUtf8Length];
            unicode::EncodeUtf8(variants[k], bytes);
            SetAdd(set, static_cast<std::uint8_t>(bytes[0]));
        }
        return 1;
    }
    default: break;
    }
    AddCharacterStarts(set);
    return 1;
}

// The first character of an EXACTLYCIU literal: its length (c set), 0 for
// an ill-formed first byte, -1 for a literal that is empty or cut off at
// the program's end.
int TLexRegex::FoldedLiteralFirst(TNode node, char32_t& c) {
    const std::int32_t length = node.LiteralLength();
    if (length <= 0) return -1;
    const auto* text = reinterpret_cast<const char*>(node.Operand());
    const int n = unicode::DecodeUtf8(text, text + length, c);
    return n > 0 ? n : 0;
}

// A compiled program is always walked to its end. Only a program damaged
// after its hints were derived can stop the late walk; then every position
// is tried and the matcher reports the damage.
void TLexRegex::WalkStartSetLate() const {
    if (!WalkStartChain() && !WalkStartCharSet()) std::memset(FHints.StartCharSet, 0xFF, sizeof FHints.StartCharSet);
    if (FProgramModifiers & ModTextUtf8) KeepCharacterStarts(FHints.StartCharSet);
    FHints.StartSetReady = true;
}

// Most programs begin with one alternative whose first pieces are single
// nodes, with single-node operands for their repeats: a forward chain. Its
// start set is what the walk below finds, got by following that chain
// without the walk's marks and stack. Anything else (an alternation, a
// loop, a backward or damaged link, a node cut off at the program's end)
// returns false and is left to the walk, which starts over.
bool TLexRegex::WalkStartChain() const {
    std::uint8_t* const set = FHints.StartCharSet;
    SetFill(set, 0);
    auto addOne = [&](TNode node) { return node && AddStartChars(node, set) == 1; };
    // The operand of a compact repeat: one such node, leading nowhere.
    auto addOperand = [&](TNode operand) { return operand && operand.EndsChain() && addOne(operand); };

    TNode node = View().First();
    for (int hops = 0; node && hops < ChainHopLimit; ++hops) {
        const Op op = node.Opcode();
        if (op == Op::END) return true;
        if (op == Op::BRANCH) {
            const TNode after = node.Next();
            if (!after && !node.EndsChain()) return false;
            if (!after || after.Opcode() != Op::BRANCH) {  // a single alternative: straight into it
                node = node.Inner();
                continue;
            }
            // An alternation whose every alternative starts with a node that
            // takes a character ((IMG|DSC)): the chain ends there. Its run of
            // BRANCH nodes goes forward; a link back is damage that could go
            // round for ever.
            for (TNode alt = node; alt && alt.Opcode() == Op::BRANCH;) {
                if (!addOne(alt.Inner()) || alt.LinksBack()) return false;
                const TNode next = alt.Next();
                if (!next && !alt.EndsChain()) return false;
                alt = next;
            }
            return true;
        }
        bool goOn = true;  // on to the next node: the ones that take nothing
        switch (op) {
        case Op::STAR:
        case Op::STARNG:
            if (!addOperand(node.Inner())) return false;
            break;
        case Op::PLUS:
        case Op::PLUSNG: return addOperand(node.Inner());
        case Op::BRACES:
        case Op::BRACESNG:
            if (!addOperand(node.Inner(BracesOperandOffset))) return false;
            goOn = node.Int32At(RepeatMinOffset) <= 0;
            break;
        default:
            if (StartWalksStepPast(op)) break;
            return addOne(node);
        }
        if (!goOn || node.EndsChain()) return true;
        if (node.LinksBack()) return false;  // loops are the walk's
        node = node.Next();
    }
    return false;
}

void TLexRegex::BuildScanTable() {
    if (FHints.PrefixLength < 0) DerivePrefixSets();
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<std::uint8_t>(c);
        std::uint8_t bits = SetHas(StartSet(), b) ? 1 : 0;
        for (int k = 1; k < FHints.PrefixLength; ++k)
            if (SetHas(FHints.PrefixSets[k], b)) bits |= std::uint8_t(1u << k);
        FHints.ScanTable[c] = bits;
    }
    // The text holds no NUL before its end: as a start the NUL stops the
    // scan there, without an end test per character.
    FHints.ScanTable[0] |= 1;
    FHints.ScanTableReady = true;
}

// The prefix sets of one program while DerivePrefixSets walks it: the sets
// written so far (Count) and what each kind of node adds to them. Set 0 is
// never read (the start set or the first character has settled a
// position's first character before its prefix test), so its node is only
// classified: NewSet() gives null there and nothing is written. Each set
// holds what the node's own test accepts, so a match at p has p[k] in set
// k; a set never holds NUL.
struct TLexRegex::TPrefixWalk {
    std::uint8_t (*Sets)[CharSetBytes];
    const char* CaseTable;
    int Count = 0;

    bool Full() const { return Count >= PrefixSetsMax; }
    std::uint8_t* NewSet() {
        if (Count++ == 0) return nullptr;
        std::uint8_t* set = Sets[Count - 1];
        SetFill(set, 0);
        return set;
    }
    // The nodes the walks step through: they take no character, and
    // dropping a zero-width test only widens what the sets admit.
    static bool TakesNothing(Op op) { return (NodeKinds.At[static_cast<std::uint8_t>(op)] & NodePrefixStepsPast) != 0; }
    static void All(std::uint8_t* set) {
        if (!set) return;
        SetFill(set, 0xFF);
        Put(set, 0, false);
    }
    static void Put(std::uint8_t* set, std::uint8_t c, bool on) {
        if (!set) return;
        if (on)
            SetAdd(set, c);
        else
            set[c >> 3] &= std::uint8_t(~(1u << (c & 7)));
    }
    std::uint8_t OtherCase(int c) const { return static_cast<std::uint8_t>(CaseTable[c]); }

    // Inlined into its four callers, to which a call would pass the node in
    // parts: 0.4 % of a fresh rename (bench/callgrind.sh).
    [[gnu::always_inline]] static bool OneChar(TNode node, std::uint8_t* set);
    [[gnu::noinline]] static bool WideSet(TNode node, std::uint8_t* set);
    bool FirstOf(TNode from, std::uint8_t* set) const;
    bool Literal(TNode node, bool caseless);
    bool Repeat(TNode node);
};

// The set of a node that takes one character (with a null set: only
// whether it does); false for any other node. A Utf8 node's character may
// take one to four bytes: its set holds the bytes it can begin with, and
// the sets after it hold only while the bytes before are ASCII (Wide).
inline bool TLexRegex::TPrefixWalk::OneChar(TNode node, std::uint8_t* set) {
    switch (node.Opcode()) {
    case Op::ANY:
    case Op::ANYML:  // also refuses line breaks: the wider set is still true
        All(set);
        return true;
    case Op::ANYDIGIT:
    case Op::NOTDIGIT: {
        const bool digit = node.Opcode() == Op::ANYDIGIT;
        if (!digit) All(set);
        for (int c = '0'; c <= '9'; ++c) Put(set, static_cast<std::uint8_t>(c), digit);
        return true;
    }
    case Op::ANYOF3:
    case Op::ANYBUT3: {
        if (!node.HasOperand(SmallSetMembers)) return false;
        const std::uint8_t* members = node.Operand();
        const bool in = node.Opcode() == Op::ANYOF3;
        if (!in) All(set);
        for (int i = 0; i < SmallSetMembers; ++i)
            if (members[i]) Put(set, members[i], in);
        return true;
    }
    case Op::ANYOFSET: {
        if (!node.HasOperand(CharSetBytes)) return false;
        if (!set) return true;
        std::memcpy(set, node.Operand(), CharSetBytes);
        Put(set, 0, false);
        return true;
    }
    case Op::ANYU:
    case Op::ANYMLU:
    case Op::ANYOFU:
    case Op::ANYBUTU: return WideSet(node, set);  // out of line (a test in the default case: +3 Ansi fresh)
    default: return false;
    }
}

// ANYU, ANYMLU, ANYOFU and ANYBUTU in a prefix set: the bytes that begin a
// character the node takes (\d{2}\. and \s+ no longer try every digit or
// blank: 605 -> 491 instructions per cached Utf8 name-rule on the main
// corpus, 1,481 -> 1,293 on the Unicode one, bench/callgrind.sh).
bool TLexRegex::TPrefixWalk::WideSet(TNode node, std::uint8_t* set) {
    if (node.Opcode() == Op::ANYU || node.Opcode() == Op::ANYMLU) {
        All(set);
        return true;
    }
    if (UnicodeSetOperandSize(node.Operand(), node.BytesLeft() - OperandOffset) == 0) return false;
    if (!set) return true;
    UnicodeSetAddStartBytes(node.Operand(), node.Opcode() == Op::ANYBUTU, set);
    Put(set, 0, false);
    return true;
}

// Adds to set the characters that what starts at `from` can begin with;
// false when that is unknown here or when it can pass without taking a
// character (a repeat that may run zero times, an anchor at the end, the
// end of the pattern).
bool TLexRegex::TPrefixWalk::FirstOf(TNode from, std::uint8_t* set) const {
    constexpr int MaxPending = 8;
    TNode pending[MaxPending];
    int count = 0;
    pending[count++] = from;
    std::uint8_t one[CharSetBytes];
    for (int steps = 0; count > 0; ++steps) {
        const TNode at = pending[--count];
        if (steps > ChainHopLimit || !at) return false;
        const Op op = at.Opcode();
        if (TakesNothing(op)) {
            pending[count++] = at.Next();
        } else if (op == Op::BRANCH) {
            // Every alternative of the chain, each from its own start.
            for (TNode alt = at; alt && alt.Opcode() == Op::BRANCH; alt = alt.Next()) {
                if (count == MaxPending) return false;
                pending[count++] = alt.Inner();
            }
        } else if (op == Op::EXACTLY || op == Op::EXACTLYCI) {
            const int c = at.LiteralByte(0);
            if (c <= 0) return false;
            Put(set, static_cast<std::uint8_t>(c), true);
            if (op == Op::EXACTLYCI) Put(set, OtherCase(c), true);
        } else {
            // A node that takes one character, or the operand of a repeat
            // that runs at least once.
            TNode taker = at;
            if (op == Op::PLUS || op == Op::PLUSNG) {
                taker = at.Inner();
            } else if ((op == Op::BRACES || op == Op::BRACESNG) && at.Inner(BracesOperandOffset) &&
                       at.Int32At(RepeatMinOffset) >= 1) {
                taker = at.Inner(BracesOperandOffset);
            }
            SetFill(one, 0);
            if (!taker || !OneChar(taker, one)) return false;
            if (set) SetUnion(set, one);
        }
    }
    return true;
}

// A literal takes its characters one by one, a set each (with the other
// case for EXACTLYCI). True when every character found a set: the walk goes
// on past the literal.
bool TLexRegex::TPrefixWalk::Literal(TNode node, bool caseless) {
    if (node.LiteralByte(0) <= 0) return false;  // the empty literal: only at the end
    int k = 0;
    if (Count == 0) {  // set 0: only classified
        Count = 1;
        k = 1;
    }
    for (int c; !Full() && (c = node.LiteralByte(k)) > 0; ++Count, ++k) {
        std::uint8_t* const set = Sets[Count];
        SetFill(set, 0);
        SetAdd(set, static_cast<std::uint8_t>(c));
        if (caseless) SetAdd(set, OtherCase(c));
    }
    return node.LiteralByte(k) == 0;  // else the sets are full before its end
}

// PLUS, BRACES and their NG forms: the operand's set once for each time the
// repeat must run. True for a fixed count ({n}): the walk goes on past it.
// Otherwise the next position holds one more of the operand or the first
// character of what follows (\s+(-|copy|\() : a blank, then a blank, '-',
// 'c' or '('), and the walk ends.
bool TLexRegex::TPrefixWalk::Repeat(TNode node) {
    const bool braces = node.Opcode() == Op::BRACES || node.Opcode() == Op::BRACESNG;
    const TNode operand = node.Inner(braces ? BracesOperandOffset : OperandOffset);
    if (!operand) return false;
    const std::int32_t min = braces ? node.Int32At(RepeatMinOffset) : 1;
    const std::int32_t max = braces ? node.Int32At(RepeatMaxOffset) : 0;
    std::int32_t taken = 0;
    for (; taken < min && !Full(); ++taken) {
        if (!OneChar(operand, NewSet())) {
            --Count;
            return false;
        }
    }
    if (taken != min) return false;  // the sets are full (or a damaged minimum below 0)
    if (braces && min == max) return true;
    // Not at the end of the pattern, where a match may stop ([_.-]+ last):
    // there is nothing to derive then.
    const TNode after = node.Next();
    if (Full() || !after || after.Opcode() == Op::END) return false;
    std::uint8_t* set = NewSet();
    if (!OneChar(operand, set) || !FirstOf(after, set)) --Count;
    return false;
}

// Walks the one top-level alternative from its start while each node takes
// exactly one character (or a literal takes its characters one by one),
// stepping through group boundaries, comments, single alternatives and the
// zero-width tests, and through a repeat's minimum when it is fixed
// ({n}); + and {n,m} give their operand's set once more and end the walk.
// Anything else ends the walk; an alternation at the top gives no sets at
// all.
void TLexRegex::DerivePrefixSets() {
    TPrefixWalk walk{FHints.PrefixSets, FCaseTable};
    FHints.PrefixLength = 0;
    const TNode first = View().First();
    if (!first || first.Opcode() != Op::BRANCH || StartsAlternation(first)) return;
    TNode node = first.Inner();
    for (int hops = 0; !walk.Full() && hops < ChainHopLimit && node; ++hops) {
        const Op op = node.Opcode();
        if (TPrefixWalk::TakesNothing(op)) {
            node = node.Next();
            continue;
        }
        if (op == Op::BRANCH) {
            if (StartsAlternation(node)) break;
            node = node.Inner();
            continue;
        }
        if (op == Op::EXACTLY || op == Op::EXACTLYCI) {
            if (!walk.Literal(node, op == Op::EXACTLYCI)) break;
        } else if (op == Op::PLUS || op == Op::PLUSNG || op == Op::BRACES || op == Op::BRACESNG) {
            if (!walk.Repeat(node)) break;
        } else if (!TPrefixWalk::OneChar(node, walk.NewSet())) {
            --walk.Count;
            break;
        }
        node = node.Next();
    }
    FHints.PrefixLength = static_cast<std::int8_t>(walk.Count);
}

// Both callers have just discarded the program before, so the hints are clear.
void TLexRegex::DeriveHints(bool checkProgram) {
    if (checkProgram) {
        // A program from outside is walked now: one the walk cannot follow
        // raises 1001, and nothing below looks at it.
        if (!WalkStartCharSet()) {
            RaiseError(ErrMemoryCorruption);
            return;
        }
        if (FProgramModifiers & ModTextUtf8) KeepCharacterStarts(FHints.StartCharSet);
        FHints.StartSetReady = true;
    }

    // The walk has checked the first node of an installed program (the
    // compiler's always has one); what follows is checked here, for
    // programs that did not come from the compiler (InstallProgram).
    const TNode first = View().First();
    if (!first) return;
    const TNode after = first.Next();
    if (!after || after.Opcode() != Op::END) return;  // more than one top-level alternative
    const TNode s = first.Inner();
    if (!s || !s.HasOperand(1)) return;
    const std::uint8_t* const operand = s.Operand();
    if (s.Opcode() == Op::EXACTLY) {
        FHints.FirstChar = static_cast<char>(operand[0]);
    } else if (s.Opcode() == Op::EXACTLYCI) {
        FHints.FirstCharCI = static_cast<char>(operand[0]);
        FHints.FirstCharCIOther = OtherCase(FHints.FirstCharCI);
    } else if (s.Opcode() == Op::BOL) {
        FHints.AnchoredStart = 1;
    } else if (s.Opcode() == Op::BOLML) {
        FHints.LineAnchored = LineBreaksAreCRLF() ? LineAnchoredCRLF : LineAnchoredAny;
    }

    if (checkProgram) {
        // Installed programs come with no parse flags: only the later literal.
        DeriveLaterLiteralCI(s);
        return;
    }
    // The compiler's program: the parse has noted the literals (NoteTopLiteral).
    if (FParse.NotedLiteral) {
        FHints.MustString = FParse.NotedLiteral;
        FHints.MustLength = FParse.NotedLength;
    }
    if (FParse.NotedLiteralCI) {
        FHints.MustStringCI = FParse.NotedLiteralCI;
        FHints.MustLengthCI = FParse.NotedLengthCI;
        FHints.MustCIFirstOther = OtherCase(static_cast<char>(FParse.NotedLiteralCI[0]));
    }
}

// For a program installed as it is (InstallProgram), whose parse flags are
// unknown, what the compiler notes for a pattern that does not start with
// a repeat (NoteTopLiteral): the longest EXACTLYCI literal of at least two
// characters on the top chain after its first node, if its first character
// has no other case. The walk checks every node.
void TLexRegex::DeriveLaterLiteralCI(TNode first) {
    std::int32_t best = 0;
    int hops = 0;
    for (TNode n = first.Next(); n && hops < TopChainHopLimit; n = n.Next(), ++hops) {
        if (!n.HasOperand(1)) return;
        if (n.Opcode() != Op::EXACTLYCI) continue;
        const std::uint8_t* const literal = n.Operand();
        const std::int32_t length = n.LiteralLength();
        if (length < 0) return;
        const char c = static_cast<char>(literal[0]);
        if (MayBeRequiredLiteral(true, false, c) && LongEnoughLiteral(false, length, best)) {
            best = length;
            FHints.MustStringCI = literal;
            FHints.MustLengthCI = length;
            FHints.MustCIFirstOther = c;
        }
    }
}

// Fills FHints.StartCharSet; false for a program the walk cannot follow: a step
// or a link that leads out of the program, a node cut off at its end, an
// opcode that is never emitted.
bool TLexRegex::WalkStartCharSet() const {
    std::memset(FHints.StartCharSet, 0, sizeof FHints.StartCharSet);
    std::uint8_t* const set = FHints.StartCharSet;
    return WalkStartNodes([this, set](TNode node) { return AddStartChars(node, set); });
}

// Calls take(node) for each node that can take a match's first character:
// it answers as AddStartChars does (1 a node that takes one, 0 one that
// takes nothing, -1 one cut off). False as for WalkStartCharSet.
template <typename TTake>
bool TLexRegex::WalkStartNodes(TTake take) const {
    const TProgramView view = View();
    TWalkScratch scratch(FProgramSize);
    bool corrupt = false;

    // Hands a walk over to the stack unless that node has been walked already.
    auto schedule = [&](TNode node) {
        if (!node || (scratch.Visit(node.Offset()) && !scratch.Push(node.Offset()))) corrupt = true;
    };
    // The node a link leads to; none at the end of a chain, and for a
    // damaged link, which also marks the program corrupt.
    auto follow = [&](TNode node) {
        const TNode next = node.Next();
        if (!next && !node.EndsChain()) corrupt = true;
        return next;
    };
    auto inner = [&](TNode node, int offset) {
        const TNode operand = node.Inner(offset);
        if (!operand) corrupt = true;
        return operand;
    };

    schedule(view.First());
    std::int32_t start = 0;
    while (!corrupt && scratch.Pop(start)) {
        // Walk one chain; every node entered here is already marked visited.
        for (TNode node = view.At(start); node && !corrupt;) {
            TNode next;  // where the chain goes on; none: it ends here
            const Op op = node.Opcode();
            switch (op) {
            case Op::END: break;
            case Op::BACK:
            case Op::LOOPENTRY: next = follow(node); break;  // on to its loop node
            case Op::BRANCH:
                if (const TNode after = follow(node); !after || after.Opcode() != Op::BRANCH) {
                    if (!corrupt) next = inner(node, OperandOffset);  // a single alternative: straight into it
                    break;
                }
                // Each alternative of the run; each ends at the node after the
                // alternation. The run goes forward: a link back is damage
                // that could go round for ever.
                for (TNode alt = node; !corrupt && alt && alt.Opcode() == Op::BRANCH; alt = follow(alt)) {
                    schedule(alt.Inner());
                    if (alt.LinksBack()) corrupt = true;
                }
                break;
            case Op::LOOP:
            case Op::LOOPNG:
                if (!node.Has(LoopNodeSize)) {
                    corrupt = true;
                    break;
                }
                schedule(node.Jump(node.Int32At(LoopBodyOffset)));
                if (node.Int32At(RepeatMinOffset) == 0 && !node.EndsChain()) schedule(node.Next());  // past the loop
                break;
            case Op::STAR:
            case Op::STARNG:
                schedule(node.Inner());
                next = follow(node);
                break;
            case Op::PLUS:
            case Op::PLUSNG: schedule(node.Inner()); break;
            case Op::BRACES:
            case Op::BRACESNG:
                if (const TNode operand = inner(node, BracesOperandOffset)) {
                    schedule(operand);
                    if (node.Int32At(RepeatMinOffset) <= 0) next = follow(node);
                }
                break;
            default: {
                // A node that takes one character ends the chain.
                const int added = take(node);
                if (added < 0 || (added == 0 && !StartWalksStepPast(op)))
                    corrupt = true;  // cut off, or an opcode that is never emitted
                else if (added == 0)
                    next = follow(node);
                break;
            }
            }
            if (!next || !scratch.Visit(next.Offset())) break;
            node = next;
        }
    }
    return !corrupt;
}

// Whether the character c at `at` (n >= 2 bytes, well-formed) can begin a
// match: whether a node that takes a match's first character takes it. The
// start set answers this by c's lead byte, which characters share (à and é
// both begin with C3); a search asks here before it accepts an empty match
// at such a character (EmptyMatchRefused). Exact for the nodes that take
// whole characters; a node that takes one byte, or a back-reference, is
// asked as the start set asks it. A program the walk cannot follow: true,
// as its start set holds every byte.
bool TLexRegex::CanBeginWith(const char* at, int n, char32_t c) const {
    bool takes = false;
    std::uint8_t bytes[CharSetBytes];
    auto take = [&](TNode node) {
        switch (node.Opcode()) {
        case Op::EXACTLY:
        case Op::EXACTLYCI:
            // A Utf8 program's EXACTLYCI compares bytes from 80 on as they are.
            if (!node.HasOperand(1)) return -1;
            if (node.HasOperand(n) && std::memcmp(node.Operand(), at, static_cast<std::size_t>(n)) == 0) takes = true;
            return 1;
        case Op::ANYOFU:
        case Op::ANYBUTU:
            if (UnicodeSetOperandSize(node.Operand(), node.BytesLeft() - OperandOffset) == 0) return -1;
            if (UnicodeSetHas(node.Operand(), c) == (node.Opcode() == Op::ANYOFU)) takes = true;
            return 1;
        case Op::EXACTLYCIU: {
            char32_t first;
            const int length = FoldedLiteralFirst(node, first);
            if (length < 0) return -1;
            if (length > 0 && unicode::SimpleFold(first) == unicode::SimpleFold(c)) takes = true;
            return 1;
        }
        default: {
            SetFill(bytes, 0);
            const int added = AddStartChars(node, bytes);
            if (added > 0 && SetHas(bytes, static_cast<std::uint8_t>(*at))) takes = true;
            return added;
        }
        }
    };
    return !WalkStartNodes(take) || takes;
}

}  // namespace lexishift
