// The pattern compiler: a recursive-descent parser (ParseReg for an
// alternation, ParseBranch for one alternative, ParsePiece for an atom and
// its quantifier, ParseAtom for one atom) that emits program nodes as it
// parses. It runs once for a program that fits the object's own buffer,
// once more into scratch space for one that fits there; else twice more
// over the same text: the size pass only counts bytes (EmitPos and
// EmitLimit then point at FParse.SizingSink, so every emit operation finds no
// room), the emit pass writes into one buffer of exactly that size. Each
// level leaves the last node of what it emitted in FParse.ChainEnd, so linking
// never walks a chain.
// Classes, escapes and literal runs are read in LexRegexAtoms.cpp; the search
// hints are derived in LexRegexHints.cpp. The encoding is LexRegexProgram.h.
// Covered by tests/regex/CompilerTest.cpp.
#include <cstring>

#include "regex/LexRegex.h"

namespace lexishift {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Brace numbers have at most this many digits, which keeps them below BraceMax.
constexpr int BraceDigits = 8;

// Programs up to this size are compiled in one pass (see CompilePattern).
constexpr int ScratchProgramBytes = 1024;

}  // namespace

// ---------------------------------------------------------------- emitting

// The slow path of CountOnly: from here on the pass only counts.
void TLexRegex::CountBytes(std::int32_t n) {
    FParse.EmitPos = FParse.EmitLimit = &FParse.SizingSink;
    FParse.Counting = true;
    GrowSize(n);
}

// Emit pass of InsertNodeBefore: moves everything from operand up to the
// cursor forward by size and puts a node of that size (op, then zeros) where
// the operand began.
void TLexRegex::MoveInNode(Op op, std::uint8_t* operand, std::int32_t size) {
    const auto moved = static_cast<std::size_t>(FParse.EmitPos - operand);
    if (moved <= 48 && FParse.EmitLimit - operand >= size + 48) {
        // The usual operand, one node (a set takes 37 bytes): moved as 48
        // bytes through a copy, without a call (what lies past the cursor
        // is scratch); memmove cost 8 instructions per fresh rule
        // application (bench/callgrind.sh).
        std::uint8_t copy[48];
        std::memcpy(copy, operand, sizeof copy);
        std::memcpy(operand + size, copy, sizeof copy);
    } else {
        std::memmove(operand + size, operand, moved);
    }
    *operand = static_cast<std::uint8_t>(op);
    if (size == NodeHeaderSize)
        SetNextOffset(operand, 0);
    else
        std::memset(operand + 1, 0, static_cast<std::size_t>(size - 1));
    FParse.EmitPos += size;
}

// ---------------------------------------------------------------- driver

bool TLexRegex::CompilePattern(const char* pattern) {
    bool result = false;
    FParse.ParsePos = nullptr;
    FParse.PatternStart = pattern;

    // Whatever happens, also when an error propagates: no half-made program
    // survives, and the error position is no longer reported afterwards.
    struct TFinally {
        TLexRegex& Self;
        const bool& Result;
        ~TFinally() {
            if (!Result) Self.DiscardProgram();
            Self.FParse.PatternStart = nullptr;
            Self.FExpressionCompiled = Result;
        }
    } finally{*this, result};

    DiscardProgram();
    if (!pattern) {
        RaiseError(ErrNullArgument);
        return false;
    }
    FProgramModifiers = FModifierBits;

    int flags = 0;
    auto parse = [&](std::uint8_t* buffer, std::uint8_t* limit) {
        FCompileModifiers = FModifierBits;
        FParse.ParsePos = pattern;
        FParse.NextGroupNo = 1;
        FProgramSize = 0;
        FParse.EmitPos = buffer;
        FParse.EmitLimit = limit;
        FParse.Counting = false;  // the size pass: its first emit finds no room at the sink
        FParse.NotedLiteral = FParse.NotedLiteralCI = nullptr;
        FParse.NotedLength = FParse.NotedLengthCI = 0;
        AppendByte(ProgramMagic);
        return ParseReg(false, flags) != nullptr;
    };

    // Most masks make programs of a few dozen bytes: one pass writes them
    // straight into the object's own buffer. A longer one is written into
    // scratch space and then copied into a buffer of its size; only one that
    // outgrows the scratch space too takes the two passes below.
    std::uint8_t scratch[ScratchProgramBytes];
    if (!parse(FInlineProgram, FInlineProgram + sizeof FInlineProgram)) return false;
    if (!Sizing()) {
        FProgramBuffer = FInlineProgram;
        FProgramSize = static_cast<std::int32_t>(FParse.EmitPos - FInlineProgram);
    } else if (!parse(scratch, scratch + sizeof scratch)) {
        return false;
    } else if (!Sizing()) {
        FProgramSize = static_cast<std::int32_t>(FParse.EmitPos - scratch);
        FProgramBuffer = NewProgramBuffer(static_cast<std::size_t>(FProgramSize));
        std::memcpy(FProgramBuffer, scratch, static_cast<std::size_t>(FProgramSize));
        for (const std::uint8_t** noted : {&FParse.NotedLiteral, &FParse.NotedLiteralCI})
            if (*noted) *noted = FProgramBuffer + (*noted - scratch);
    } else {
        if (!parse(&FParse.SizingSink, &FParse.SizingSink)) return false;
        if (FProgramSize == INT32_MAX) {
            RaiseError(ErrRegexpTooBig);
            return false;
        }
        const std::int32_t size = FProgramSize;
        FProgramBuffer = NewProgramBuffer(static_cast<std::size_t>(size));
        if (!parse(FProgramBuffer, FProgramBuffer + size)) return false;
        FProgramSize = size;
        if (FParse.EmitPos != FProgramBuffer + size) {  // both passes must agree to the byte
            RaiseError(ErrInternalUrp);
            return false;
        }
    }
    DeriveHints();
    result = true;
    return true;
}

// ---------------------------------------------------------------- parse levels
//
// The grammar, one function per rule:
//   expression := branch ('|' branch)*               ParseReg (whole pattern or group)
//   branch     := piece*                             ParseBranch
//   piece      := atom [quantifier]                  ParsePiece, ParseRepeat
//   atom       := '(' expression ')' | '(?' ... ')'  ParseAtom, ParseParen
//               | class | escape | ^ | $ | . | literal run
// The only recursion is a group's expression, and each one takes a group
// number before it descends: the fifteenth '(' raises ErrTooManyGroups, so the
// parse is never more than GroupSlots ParseReg levels deep.

// `group`: a capturing group's expression (ParsePos just after its '('),
// else the whole pattern.
std::uint8_t* TLexRegex::ParseReg(bool group, int& flags) {
    flags = FlagHasWidth;
    std::uint8_t* head = nullptr;
    int groupNo = 0;  // 0: the whole pattern
    if (group) {
        if (FParse.NextGroupNo > MaxGroupNo) {
            RaiseError(ErrTooManyGroups);
            return nullptr;
        }
        groupNo = FParse.NextGroupNo++;
        head = AppendNode(OpenOp(groupNo));
    }

    // `tail` is the last node of the chain from head (the OPEN or the last
    // BRANCH). The alternatives' own chains also end at the ender, which
    // comes last: until then the end of each holds in its next field the
    // distance back to the end of the one before (0 for the first), a list
    // that `pending` heads.
    std::uint8_t* tail = head;
    std::uint8_t* pending = nullptr;
    for (;;) {
        int branchFlags = 0;
        std::uint8_t* branch = ParseBranch(branchFlags, groupNo == 0);
        if (!branch) return nullptr;
        if (head)
            LinkEnd(tail, branch);
        else
            head = branch;
        tail = branch;
        if (!Sizing()) {
            if (pending) Link(FParse.ChainEnd, pending);
            pending = FParse.ChainEnd;
        }
        if (!(branchFlags & FlagHasWidth)) flags &= ~FlagHasWidth;
        flags |= branchFlags & FlagStartsWithRepeat;
        if (*FParse.ParsePos != '|') break;
        ++FParse.ParsePos;
    }

    std::uint8_t* ender = AppendNode(groupNo != 0 ? CloseOp(groupNo) : Op::END);
    LinkEnd(tail, ender);
    if (!Sizing()) {
        while (pending) {
            const std::int32_t back = NextOffset(pending);
            Link(pending, ender);
            pending = back != 0 ? pending + back : nullptr;
        }
    }
    FParse.ChainEnd = ender;

    if (groupNo != 0) {
        if (*FParse.ParsePos != ')') {
            RaiseError(ErrUnmatchedOpenParen);
            return nullptr;
        }
        ++FParse.ParsePos;
    } else if (*FParse.ParsePos != '\0') {
        RaiseError(*FParse.ParsePos == ')' ? ErrUnmatchedCloseParen : ErrJunkOnEnd);
        return nullptr;
    }
    return head;
}

// The BRANCH node, then the pieces up to '|', ')' or the end, linked in
// order (or a NOTHING for an empty alternative). `top`: an alternative of
// the whole pattern, whose literals NoteTopLiteral sees.
std::uint8_t* TLexRegex::ParseBranch(int& flags, bool top) {
    flags = 0;
    std::uint8_t* result = AppendNode(Op::BRANCH);
    std::uint8_t* end = nullptr;  // the last node of the pieces so far; null before the first
    while (!EndsBranch(*FParse.ParsePos)) {
        int pieceFlags = 0;
        std::uint8_t* piece = ParsePiece(pieceFlags);
        if (!piece) return nullptr;
        if (!end) {
            flags |= pieceFlags & (FlagHasWidth | FlagStartsWithRepeat);
        } else {
            flags |= pieceFlags & FlagHasWidth;
            if (!Sizing()) {
                Link(end, piece);
                // A literal piece alone, not one that a repeat form wraps (a
                // multi-byte character under a quantifier in Utf8 mode).
                if (top && (OpAt(piece) == Op::EXACTLY || OpAt(piece) == Op::EXACTLYCI) && FParse.ChainEnd == piece)
                    NoteTopLiteral(piece, flags & FlagStartsWithRepeat);
            }
        }
        end = FParse.ChainEnd;
    }
    FParse.ChainEnd = end ? end : AppendNode(Op::NOTHING);
    return result;
}

// Most pieces carry no quantifier; ParseRepeat handles those that do.
std::uint8_t* TLexRegex::ParsePiece(int& flags) {
    int atomFlags = 0;
    std::uint8_t* x = ParseAtom(atomFlags);
    if (!x) return nullptr;
    if (!IsRepeatChar(*FParse.ParsePos)) {
        flags = atomFlags;
        return x;
    }
    return ParseRepeat(x, atomFlags, flags);
}

// A literal node of the top chain after its first node, for the hints of a
// pattern with one alternative. After a leading repeat, a match holds the
// longest EXACTLY literal and the longest EXACTLYCI one (the later wins a
// tie; an empty literal, from \x00, is no requirement). Else the longest
// EXACTLYCI literal of two characters or more whose first character has no
// other case: memchr finds that character fast, so a name without the
// literal fails before any attempt (" - " of ^(.*) - (.*)$); one with a
// cased first character would cost a test per character, more than the
// attempts it saves.
void TLexRegex::NoteTopLiteral(const std::uint8_t* node, bool afterRepeat) {
    const std::uint8_t* literal = Operand(node);
    const bool ci = OpAt(node) == Op::EXACTLYCI;
    if (!MayBeRequiredLiteral(ci, afterRepeat, static_cast<char>(literal[0]))) return;
    // The node has just been written (a repeat would have made another
    // piece), so its text ends right before the cursor; only \x00 writes a
    // NUL into it, the empty literal.
    const std::int32_t length = literal[0] ? static_cast<std::int32_t>(FParse.EmitPos - literal) - 1 : 0;
    if (!LongEnoughLiteral(afterRepeat, length, ci ? FParse.NotedLengthCI : FParse.NotedLength)) return;
    (ci ? FParse.NotedLiteralCI : FParse.NotedLiteral) = literal;
    (ci ? FParse.NotedLengthCI : FParse.NotedLength) = length;
}

bool TLexRegex::ParseBraceNumber(const char* digits, const char* end, std::int32_t& value) {
    if (end - digits > BraceDigits) {
        RaiseError(ErrBracesArgTooBig);
        return false;
    }
    std::int32_t v = 0;
    for (const char* p = digits; p < end; ++p) v = v * 10 + (*p - '0');
    if (v > BraceMax) {  // unreachable with 8 digits; kept with the rule
        RaiseError(ErrBracesArgTooBig);
        return false;
    }
    value = v;
    return true;
}

// ParsePos on the quantifier after the atom x.
std::uint8_t* TLexRegex::ParseRepeat(std::uint8_t* x, int atomFlags, int& flags) {
    const char op = *FParse.ParsePos;
    if (!(atomFlags & FlagHasWidth) && op != '?') {
        RaiseError(ErrOperandCouldBeEmpty);  // also before any brace text: ^{x} fails here
        return nullptr;
    }

    std::int32_t braceMin = 0;
    std::int32_t braceMax = 0;
    const char* opEnd = FParse.ParsePos + 1;
    if (op == '{') {
        // Anything but {n}, {n,} or {n,m} is literal text, read by the next atom:
        // a{x}, x{,3}, x{2,y}, a{2 all leave ParsePos on the '{'.
        const char* brace = FParse.ParsePos;
        const char* p = brace + 1;
        const char* digits = p;
        while (IsDigit(*p)) ++p;
        if (p == digits || (*p != '}' && *p != ',')) {
            flags = atomFlags;
            return x;
        }
        FParse.ParsePos = p;
        if (!ParseBraceNumber(digits, p, braceMin)) return nullptr;
        if (*p == ',') {
            ++p;
            const char* maxDigits = p;
            while (IsDigit(*p)) ++p;
            if (*p != '}') {
                FParse.ParsePos = brace;
                flags = atomFlags;
                return x;
            }
            FParse.ParsePos = p;
            if (p == maxDigits)
                braceMax = BraceMax;
            else if (!ParseBraceNumber(maxDigits, p, braceMax))
                return nullptr;
        } else {
            braceMax = braceMin;
        }
        if (braceMin > braceMax) {
            RaiseError(ErrBraceMinAboveMax);
            return nullptr;
        }
        opEnd = p + 1;
    }

    const bool nonGreedyMark = *opEnd == '?';
    const bool nonGreedy = nonGreedyMark || !(FCompileModifiers & ModG);
    const bool simple = (atomFlags & FlagSimple) != 0;
    // A compact repeat node takes the place of its one-node operand and
    // ends the chain; the forms set FParse.ChainEnd themselves.
    std::uint8_t* const end = FParse.ChainEnd;
    switch (op) {
    case '*':
        flags = FlagStartsWithRepeat;
        if (simple)
            EmitCompactRepeat(x, nonGreedy ? Op::STARNG : Op::STAR);
        else if (nonGreedy)
            EmitLoop(x, end, Op::LOOPNG, 0, BraceMax);
        else
            EmitStarForm(x, end);
        break;
    case '+':
        flags = FlagHasWidth | FlagStartsWithRepeat;
        if (simple)
            EmitCompactRepeat(x, nonGreedy ? Op::PLUSNG : Op::PLUS);
        else if (nonGreedy)
            EmitLoop(x, end, Op::LOOPNG, 1, BraceMax);
        else
            EmitPlusForm(x, end);
        break;
    case '?':
        flags = 0;
        if (!nonGreedy)
            EmitOptionForm(x, end);
        else if (simple)
            EmitBraces(x, Op::BRACESNG, 0, 1);
        else
            EmitLoop(x, end, Op::LOOPNG, 0, 1);
        break;
    default:  // '{'
        flags = (braceMin > 0 ? FlagHasWidth : 0) | (braceMax > 0 ? FlagStartsWithRepeat : 0);
        if (simple)
            EmitBraces(x, nonGreedy ? Op::BRACESNG : Op::BRACES, braceMin, braceMax);
        else
            EmitLoop(x, end, nonGreedy ? Op::LOOPNG : Op::LOOP, braceMin, braceMax);
        break;
    }

    FParse.ParsePos = opEnd + (nonGreedyMark ? 1 : 0);
    if (IsRepeatChar(*FParse.ParsePos)) {
        RaiseError(ErrNestedRepeat);
        return nullptr;
    }
    return x;
}

// In the forms that put a node before x, the atom then lies at x + 5 ...
// end + 5. Links are made once every node is in place.

// BRANCH [x ... -> BACK -> first BRANCH] -> BRANCH [NOTHING] -> NOTHING
void TLexRegex::EmitStarForm(std::uint8_t* x, std::uint8_t* end) {
    InsertNodeBefore(Op::BRANCH, x, NodeHeaderSize);
    std::uint8_t* back = AppendNode(Op::BACK);
    std::uint8_t* second = AppendNode(Op::BRANCH);
    std::uint8_t* nothing = AppendNode(Op::NOTHING);
    if (!Sizing()) {
        Link(end + NodeHeaderSize, back);
        Link(back, x);
        Link(x, second);
        Link(second, nothing);
    }
    FParse.ChainEnd = nothing;
}

// x ... -> BRANCH [BACK -> x] -> BRANCH [NOTHING] -> NOTHING
void TLexRegex::EmitPlusForm(std::uint8_t* x, std::uint8_t* end) {
    std::uint8_t* loopBranch = AppendNode(Op::BRANCH);
    std::uint8_t* back = AppendNode(Op::BACK);
    std::uint8_t* second = AppendNode(Op::BRANCH);
    std::uint8_t* nothing = AppendNode(Op::NOTHING);
    if (!Sizing()) {
        Link(end, loopBranch);
        Link(back, x);
        Link(loopBranch, second);
        Link(second, nothing);
    }
    FParse.ChainEnd = nothing;
}

// BRANCH [x ... -> e] -> BRANCH [e] -> e (NOTHING)
void TLexRegex::EmitOptionForm(std::uint8_t* x, std::uint8_t* end) {
    InsertNodeBefore(Op::BRANCH, x, NodeHeaderSize);
    std::uint8_t* second = AppendNode(Op::BRANCH);
    std::uint8_t* exit = AppendNode(Op::NOTHING);
    if (!Sizing()) {
        Link(x, second);
        Link(second, exit);
        Link(end + NodeHeaderSize, exit);
    }
    FParse.ChainEnd = exit;
}

// STAR(NG) or PLUS(NG), then the one-node operand (its next stays 0).
void TLexRegex::EmitCompactRepeat(std::uint8_t* x, Op op) {
    InsertNodeBefore(op, x, NodeHeaderSize);
    FParse.ChainEnd = x;
}

// BRACES(NG) min max, then the one-node operand (its next stays 0).
void TLexRegex::EmitBraces(std::uint8_t* x, Op op, std::int32_t min, std::int32_t max) {
    InsertNodeBefore(op, x, BracesOperandOffset);
    FParse.ChainEnd = x;
    if (Sizing()) return;
    WriteInt32(x + RepeatMinOffset, min);
    WriteInt32(x + RepeatMaxOffset, max);
}

// LOOPENTRY [body x ... -> loop node] -> LOOP(NG) min max bodyOffset
void TLexRegex::EmitLoop(std::uint8_t* x, std::uint8_t* end, Op op, std::int32_t min, std::int32_t max) {
    InsertNodeBefore(Op::LOOPENTRY, x, NodeHeaderSize);
    std::uint8_t* loop = AppendNode(op);
    AppendInt32(min);
    AppendInt32(max);
    AppendInt32(Sizing() ? 0 : static_cast<std::int32_t>(Operand(x) - loop));  // the body, LOOPENTRY's operand
    if (!Sizing()) {
        Link(x, loop);
        Link(end + NodeHeaderSize, loop);
    }
    FParse.ChainEnd = loop;
}

bool TLexRegex::LineAwareAnchors() const {
    return (FCompileModifiers & ModM) && (!LineSeparatorCharacters.empty() || FPairedSeparatorOn);
}

// What an atom's first character starts, one lookup for the dispatch below
// (a switch on the character itself cost 11 instructions per fresh rule
// application, bench/callgrind.sh). The Utf8 mode's table has kinds of its
// own for the atoms that read characters.
enum TAtomKind : std::uint8_t {
    AtomText,  // a literal run
    AtomStart,
    AtomEnd,
    AtomDot,
    AtomClass,
    AtomGroup,
    AtomEscape,
    AtomNone,  // ) | NUL: no atom
    AtomRepeat,
    AtomTextUtf8,
    AtomDotUtf8,
    AtomClassUtf8,
    AtomEscapeUtf8,
};
struct TAtomKinds {
    std::uint8_t At[256] = {};
};
constexpr TAtomKinds MakeAtomKinds(bool utf8) {
    TAtomKinds table;
    for (int c = 0; c < 256; ++c) table.At[c] = utf8 ? AtomTextUtf8 : AtomText;
    table.At[static_cast<std::uint8_t>('^')] = AtomStart;
    table.At[static_cast<std::uint8_t>('$')] = AtomEnd;
    table.At[static_cast<std::uint8_t>('.')] = utf8 ? AtomDotUtf8 : AtomDot;
    table.At[static_cast<std::uint8_t>('[')] = utf8 ? AtomClassUtf8 : AtomClass;
    table.At[static_cast<std::uint8_t>('(')] = AtomGroup;
    table.At[static_cast<std::uint8_t>('\\')] = utf8 ? AtomEscapeUtf8 : AtomEscape;
    for (const char c : {')', '|', '\0'}) table.At[static_cast<std::uint8_t>(c)] = AtomNone;
    for (const char c : {'?', '+', '*'}) table.At[static_cast<std::uint8_t>(c)] = AtomRepeat;
    return table;
}
constexpr TAtomKinds AtomKinds = MakeAtomKinds(false);
constexpr TAtomKinds AtomKindsUtf8 = MakeAtomKinds(true);


const std::uint8_t* TLexRegex::AtomKindTable(TTextMode mode) {
    return mode == TTextMode::Utf8 ? AtomKindsUtf8.At : AtomKinds.At;
}

// Every atom but a group is one node, which ends its chain. The position
// moves past the first character in each case but a literal run's, which
// starts there.
inline std::uint8_t* TLexRegex::ParseAtom(int& flags) {
    flags = 0;
    std::uint8_t* node;
    switch (const std::uint8_t kind = FAtomKinds[static_cast<std::uint8_t>(*FParse.ParsePos)]) {
    case AtomText: node = ParseLiteralRun(flags); break;
    case AtomStart:
        ++FParse.ParsePos;
        node = AppendNode(LineAwareAnchors() ? Op::BOLML : Op::BOL);
        break;
    case AtomEnd:
        ++FParse.ParsePos;
        node = AppendNode(LineAwareAnchors() ? Op::EOLML : Op::EOL);
        break;
    case AtomDot:
        ++FParse.ParsePos;
        if (FCompileModifiers & ModS) {
            flags = FlagHasWidth | FlagSimple;
            node = AppendNode(Op::ANY);
        } else {
            flags = FlagHasWidth;  // not simple: repeats of the line-aware dot use the loop forms
            node = AppendNode(Op::ANYML);
        }
        break;
    case AtomClass:
        ++FParse.ParsePos;
        node = ParseClass<false>(flags);
        break;
    case AtomGroup: ++FParse.ParsePos; return ParseParen(flags);
    case AtomEscape:
        ++FParse.ParsePos;
        node = ParseEscape(flags);
        break;
    case AtomNone:
        ++FParse.ParsePos;
        RaiseError(ErrInternalUrp);  // ParseBranch never gets here
        return nullptr;
    case AtomRepeat:
        ++FParse.ParsePos;
        RaiseError(ErrRepeatFollowsNothing);
        return nullptr;
    default: {  // AtomTextUtf8, AtomDotUtf8, AtomClassUtf8, AtomEscapeUtf8
        const TParsedAtom atom = ParseAtomUtf8(kind);  // sets FParse.ChainEnd
        flags = atom.Flags;
        return atom.Node;
    }
    }
    FParse.ChainEnd = node;
    return node;
}

// The atoms that read characters in Utf8 mode: a literal run, '.', a class,
// an escape. Out of line: inlined, the Utf8 readers grew ParseReg past the
// inliner's limits, and the Ansi parse took 94 instructions more per fresh
// rule application (bench/callgrind.sh); the flags come back with the node,
// as an out parameter would keep the Ansi atom's flags in memory (2 more).
[[gnu::noinline]] TLexRegex::TParsedAtom TLexRegex::ParseAtomUtf8(std::uint8_t kind) {
    int flags = 0;
    std::uint8_t* node;
    if (kind == AtomTextUtf8) {
        FParse.ChainEnd = nullptr;
        node = ParseLiteralRunUtf8(flags);
        // A folded run is two nodes and leaves its last in ChainEnd.
        if (!FParse.ChainEnd || !node) FParse.ChainEnd = node;
        return {node, flags};
    } else if (kind == AtomDotUtf8) {
        ++FParse.ParsePos;
        const bool all = (FCompileModifiers & ModS) != 0;
        flags = all ? FlagHasWidth | FlagSimple : FlagHasWidth;  // without s not simple, as ANYML
        node = AppendNode(all ? Op::ANYU : Op::ANYMLU);
    } else {
        ++FParse.ParsePos;
        node = kind == AtomClassUtf8 ? ParseClass<true>(flags) : ParseEscapeUtf8(flags);
    }
    FParse.ChainEnd = node;
    return {node, flags};
}

// Entered just after '(': a comment (?#...) or a modifier group
// (?imsx-imsx), one COMMENT node either way, or a capturing group.
std::uint8_t* TLexRegex::ParseParen(int& flags) {
    if (FParse.ParsePos[0] != '?') {
        // A (?...) inside the group acts up to its end.
        const std::int32_t outerModifiers = FCompileModifiers;
        int groupFlags = 0;
        std::uint8_t* group = ParseReg(true, groupFlags);
        FCompileModifiers = outerModifiers;
        flags = groupFlags & (FlagHasWidth | FlagStartsWithRepeat);
        return group;
    }
    if (FParse.ParsePos[1] == '#') {
        FParse.ParsePos += 2;
        const char* text = FParse.ParsePos;
        while (*FParse.ParsePos != '\0' && *FParse.ParsePos != ')') ++FParse.ParsePos;
        // Utf8: a comment is text too, and must be well-formed (130).
        if ((FCompileModifiers & ModTextUtf8) && !CheckUtf8(text, FParse.ParsePos)) return nullptr;
        if (*FParse.ParsePos == '\0') {
            RaiseError(ErrUnclosedComment);
            return nullptr;
        }
        ++FParse.ParsePos;
        return FParse.ChainEnd = AppendNode(Op::COMMENT);
    }
    ++FParse.ParsePos;
    const char* letters = FParse.ParsePos;
    while (*FParse.ParsePos != '\0' && *FParse.ParsePos != ')') ++FParse.ParsePos;
    int modifiers = FCompileModifiers;
    if (*FParse.ParsePos != ')' ||
        !ParseModifierLetters({letters, static_cast<std::size_t>(FParse.ParsePos - letters)}, modifiers)) {
        // (?:, (?=, (?i without ')' ... (ill-formed UTF-8 there in Utf8 mode: 130)
        if ((FCompileModifiers & ModTextUtf8) && !CheckUtf8(letters, FParse.ParsePos)) return nullptr;
        RaiseError(ErrUnrecognizedModifier);
        return nullptr;
    }
    FCompileModifiers = modifiers;
    ++FParse.ParsePos;
    return FParse.ChainEnd = AppendNode(Op::COMMENT);
}

}  // namespace lexishift
