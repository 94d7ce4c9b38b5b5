// The byte program: the one contract between the pattern compiler and the
// matcher. A program lives only in memory, inside the TLexRegex that
// compiled it.
//
// Layout: byte 0 is ProgramMagic (216); nodes follow from byte 1, the first
// being the BRANCH of the first top-level alternative. A node is
//   opcode (1 byte) | next (int32 LE, distance from this node's first byte
//   to the following node's; 0 = none) | operand (from node + 5)
// All multi-byte values are little-endian and unaligned. Offsets are
// relative, so a block of nodes can be moved as a whole.
//
//  op  name        operand (node + 5)                      emitted for
//   0  END         -                                       end of pattern
//   1  BOL         -                                       ^ (single-line), \A
//   2  EOL         -                                       $ (single-line), \Z
//   3  ANY         -                                       . with s on
//   6  BRANCH      chain: the alternative                  alternatives, greedy * + ? forms
//   7  BACK        - (next < 0)                            loop-back of greedy * + on non-simple
//   8  EXACTLY     literal bytes, 0                        literal text, i off
//   9  NOTHING     -                                       empty alternative / exit
//  10  STAR        chain x                                 greedy * on simple x
//  11  PLUS        chain x                                 greedy + on simple x
//  12  ANYDIGIT    -                                       \d
//  13  NOTDIGIT    -                                       \D
//  18  BRACES      min i32, max i32, chain x at node + 13  greedy {n,m} on simple x
//  19  COMMENT     -                                       (?#..), (?imsx), skipped blanks (x)
//  20  EXACTLYCI   literal bytes as typed, 0               literal text, i on
//  23  LOOPENTRY   body chain at node + 5; next -> LOOP    non-simple {n,m}, non-greedy * + ?
//  24  LOOP        min i32, max i32, body offset i32 (<0)  greedy loop
//  25  ANYOF3      3 members ascending, padded with max    class of <= 3 members
//  26  ANYBUT3     same                                    negated class of <= 3 members
//  27  ANYOFSET    32-byte set (bit c%8 of byte c/8)       larger classes
//  28  BACKREF     group number 1..9                       \1..\9, i off
//  29  BACKREFCI   group number                            \1..\9, i on
//  30  STARNG      chain x                                 non-greedy * on simple x
//  31  PLUSNG      chain x                                 non-greedy + on simple x
//  32  BRACESNG    as BRACES                               non-greedy {n,m} / ? on simple x
//  33  LOOPNG      as LOOP                                 non-greedy loop
//  34  BOLML       -                                       ^ multi-line
//  35  EOLML       -                                       $ multi-line
//  36  ANYML       -                                       . with s off
//  37  BOUND       -                                       \b
//  38  NOTBOUND    -                                       \B
//  40..53 OPEN1..OPEN14   -                                start of group n (39 + n)
//  55..68 CLOSE1..CLOSE14 -                                end of group n (54 + n)
// Utf8 text mode only (a program of that mode; every node takes whole
// characters, and ill-formed bytes are taken by none):
//  69  ANYU        -                                       . with s on
//  70  ANYMLU      -                                       . with s off
//  71  ANYOFU      character set over code points (below)  classes, \d \w \s
//  72  ANYBUTU     same                                    negated classes, \D \W \S
//  73  BOUNDU      -                                       \b
//  74  NOTBOUNDU   -                                       \B
//  75  BACKREFCIU  group number 1..9                       \1..\9, i on
//  76  EXACTLYCIU  simple foldings (UTF-8), 0               literal text, i on, after a cased
//                                                          character beyond ASCII
// Every other number (4, 5, 14-17, 21, 22, 39, 54, > 76) is never emitted:
// the matcher and the start-set walker treat it as a corrupt program.
//
// The code point set of ANYOFU/ANYBUTU (from node + 5): 16 bytes, the ASCII
// members (bit c%8 of byte c/8); 1 byte of property flags for the code
// points from 128 on (UnicodeNd, UnicodeWord, UnicodeSpace); a uint16 N;
// N pairs of uint32 (lo, hi), code points from 128 on, ascending, disjoint.
//
// EXACTLYCIU holds its characters simple-folded and compares them with the
// subject code point by code point, a subject character matching the one
// it equals or folds to (as BACKREFCIU compares a group's text): ΚΥΚΛΆΔΕΣ
// is the orbit set of Κ and one EXACTLYCIU "υκλάδεσ" instead of a set per
// letter.
//
// Sizes: 5 without operand; EXACTLY(CI), EXACTLYCIU 5 + len + 1; ANYOF3/ANYBUT3 8;
// ANYOFSET 37; BACKREF(CI) 6; BRACES(NG) 13 + operand; LOOP(NG) 17.
// An escape of code 0 (\x00, \x{}) gives an EXACTLY(CI) with the operand
// 00 00: an empty literal in a 7-byte node.
//
// BRANCH: a run of consecutive BRANCH nodes is one alternation; each
//   operand chain is one alternative and ends at the node after the whole
//   alternation (the group's CLOSEn, END, or the exit NOTHING of a repeat
//   form). A BRANCH whose next is not a BRANCH is a single alternative.
// BACK: the loop-back of the greedy star and plus forms on a non-simple x;
//   its next is negative and leads to the BRANCH (star) or to x (plus):
//     x*  BRANCH [x ... -> BACK -> first BRANCH] -> BRANCH [NOTHING] -> NOTHING
//     x+  x ... -> BRANCH [BACK -> x] -> BRANCH [NOTHING] -> NOTHING
//     x?  BRANCH [x ... -> e] -> BRANCH [e] -> e (NOTHING)
// LOOPENTRY: opens a counted loop; its body chain (x) starts at node + 5 and
//   its last node leads to the LOOP/LOOPNG node, which is also LOOPENTRY's
//   next; the loop node's third operand points back (negative) to the body:
//     LOOPENTRY [x ... -> L] -> L: LOOP(NG) min max (x - L) -> what follows
// A simple x (one character, or a backreference) is repeated by STAR, PLUS,
// BRACES and their NG forms instead, with x as a one-node operand whose
// next stays 0.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace lexishift {

enum class Op : std::uint8_t {
    END = 0,
    BOL = 1,
    EOL = 2,
    ANY = 3,
    BRANCH = 6,
    BACK = 7,
    EXACTLY = 8,
    NOTHING = 9,
    STAR = 10,
    PLUS = 11,
    ANYDIGIT = 12,
    NOTDIGIT = 13,
    BRACES = 18,
    COMMENT = 19,
    EXACTLYCI = 20,
    LOOPENTRY = 23,
    LOOP = 24,
    ANYOF3 = 25,
    ANYBUT3 = 26,
    ANYOFSET = 27,
    BACKREF = 28,
    BACKREFCI = 29,
    STARNG = 30,
    PLUSNG = 31,
    BRACESNG = 32,
    LOOPNG = 33,
    BOLML = 34,
    EOLML = 35,
    ANYML = 36,
    BOUND = 37,
    NOTBOUND = 38,
    OPEN1 = 40,   // OPENn = 39 + n
    OPEN14 = 53,
    CLOSE1 = 55,  // CLOSEn = 54 + n
    CLOSE14 = 68,
    ANYU = 69,
    ANYMLU = 70,
    ANYOFU = 71,
    ANYBUTU = 72,
    BOUNDU = 73,
    NOTBOUNDU = 74,
    BACKREFCIU = 75,
    EXACTLYCIU = 76,
};

inline constexpr std::uint8_t ProgramMagic = 216;
inline constexpr int GroupSlots = 15;
inline constexpr int LoopStackSize = 10;
inline constexpr std::int32_t BraceMax = 2147483646;
// Node layout, as in the table above: the one source of these numbers.
inline constexpr int NodeHeaderSize = 5;   // opcode + next
inline constexpr int OperandOffset = NodeHeaderSize;
inline constexpr int SmallSetMembers = 3;                                  // ANYOF3 / ANYBUT3
inline constexpr int SmallSetNodeSize = NodeHeaderSize + SmallSetMembers;  // 8
inline constexpr int CharSetBytes = 32;                                    // ANYOFSET's 256-bit set
inline constexpr int CharSetNodeSize = NodeHeaderSize + CharSetBytes;      // 37
inline constexpr int BackrefNodeSize = NodeHeaderSize + 1;                 // 6: the group number
inline constexpr int EmptyLiteralNodeSize = NodeHeaderSize + 2;            // 7: the code 0 and the terminator
// BRACES(NG) and LOOP(NG): min at +5, max at +9; BRACES' operand node
// follows at +13, LOOP's body offset (negative) is stored at +13.
inline constexpr int RepeatMinOffset = NodeHeaderSize;
inline constexpr int RepeatMaxOffset = NodeHeaderSize + 4;
inline constexpr int BracesOperandOffset = NodeHeaderSize + 8;             // 13
inline constexpr int BracesNodeSize = BracesOperandOffset;                 // 13, the operand not counted
inline constexpr int LoopBodyOffset = NodeHeaderSize + 8;                  // 13
inline constexpr int LoopNodeSize = LoopBodyOffset + 4;                    // 17
// The code point set of ANYOFU / ANYBUTU: see the table above.
inline constexpr int USetAsciiBytes = 16;
inline constexpr int USetFlagsOffset = USetAsciiBytes;            // from the operand
inline constexpr int USetCountOffset = USetFlagsOffset + 1;
inline constexpr int USetRangesOffset = USetCountOffset + 2;      // 19
inline constexpr int USetRangeBytes = 8;
inline constexpr int USetNodeMinSize = NodeHeaderSize + USetRangesOffset;  // 24, no ranges
inline constexpr std::uint8_t UnicodeNd = 1;     // general category Nd
inline constexpr std::uint8_t UnicodeWord = 2;   // L, M, Nd, Pc
inline constexpr std::uint8_t UnicodeSpace = 4;  // White_Space
// Groups: OPENn = OpenBase + n, CLOSEn = CloseBase + n, n = 1 .. 14.
inline constexpr int OpenBase = 39;
inline constexpr int CloseBase = 54;
inline constexpr int MaxGroupNo = GroupSlots - 1;
constexpr Op OpenOp(int group) { return static_cast<Op>(OpenBase + group); }
constexpr Op CloseOp(int group) { return static_cast<Op>(CloseBase + group); }
static_assert(OpenOp(1) == Op::OPEN1 && OpenOp(MaxGroupNo) == Op::OPEN14);
static_assert(CloseOp(1) == Op::CLOSE1 && CloseOp(MaxGroupNo) == Op::CLOSE14);

inline Op OpAt(const std::uint8_t* node) { return static_cast<Op>(*node); }

// Opcodes by the questions the hint walks ask of them, one lookup each.
inline constexpr std::uint8_t NodeGroupBoundary = 1;  // OPENn or CLOSEn
// A node that tests or marks a position and takes no character (the
// start-set walks go on past it).
inline constexpr std::uint8_t NodeZeroWidthTest = 2;
// A node the prefix walk steps past: a group boundary or a zero-width node
// other than an end of line, where that walk stops.
inline constexpr std::uint8_t NodePrefixStepsPast = 4;
inline constexpr auto NodeKinds = [] {
    struct {
        std::uint8_t At[256] = {};
    } t;
    for (int code = static_cast<int>(Op::OPEN1); code <= static_cast<int>(Op::CLOSE14); ++code)
        if (code != 54) t.At[code] = NodeGroupBoundary | NodePrefixStepsPast;
    for (const Op op : {Op::BOL, Op::BOLML, Op::EOL, Op::EOLML, Op::BOUND, Op::NOTBOUND, Op::BOUNDU, Op::NOTBOUNDU,
                        Op::NOTHING, Op::COMMENT})
        t.At[static_cast<int>(op)] =
            NodeZeroWidthTest | (op == Op::EOL || op == Op::EOLML ? 0 : NodePrefixStepsPast);
    return t;
}();

inline bool IsGroupBoundary(Op op) { return NodeKinds.At[static_cast<std::uint8_t>(op)] & NodeGroupBoundary; }
// A node both start-set walks step past: a zero-width test or a group boundary.
inline bool StartWalksStepPast(Op op) {
    return NodeKinds.At[static_cast<std::uint8_t>(op)] & (NodeZeroWidthTest | NodeGroupBoundary);
}

// Pattern characters by their part in the parse, one lookup each.
inline constexpr std::uint8_t CharIsRepeat = 1;      // a quantifier after an atom: * + ? {
inline constexpr std::uint8_t CharEndsBranch = 2;    // the end of an alternative: | ) NUL
inline constexpr auto PatternCharKinds = [] {
    struct {
        std::uint8_t At[256] = {};
    } table;
    for (const char c : {'*', '+', '?', '{'}) table.At[static_cast<std::uint8_t>(c)] = CharIsRepeat;
    for (const char c : {'|', ')', '\0'}) table.At[static_cast<std::uint8_t>(c)] = CharEndsBranch;
    return table;
}();

inline bool IsRepeatChar(char c) { return PatternCharKinds.At[static_cast<std::uint8_t>(c)] & CharIsRepeat; }
inline bool EndsBranch(char c) { return PatternCharKinds.At[static_cast<std::uint8_t>(c)] & CharEndsBranch; }

// The program's numbers are little-endian; on such a machine one load or
// store each (the compiler does not always merge the byte forms).
inline std::int32_t ReadInt32(const std::uint8_t* p) {
    std::uint32_t u;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&u, p, 4);
    } else {
        u = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    return static_cast<std::int32_t>(u);
}

// The program's 32-bit numbers are stored through a type of their own, which
// aliases none of the compiler's fields: after a memcpy or byte stores, which
// may alias anything, the compiler reread its cursors from the object (15
// instructions per fresh rule application, bench/callgrind.sh). Reads of a
// program stay byte reads or memcpy (ReadInt32), which see these stores.
using TProgramU32 [[gnu::aligned(1)]] = std::uint32_t;
inline void WriteInt32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    if constexpr (std::endian::native == std::endian::little) {
        *reinterpret_cast<TProgramU32*>(p) = u;
    } else {
        p[0] = std::uint8_t(u);
        p[1] = std::uint8_t(u >> 8);
        p[2] = std::uint8_t(u >> 16);
        p[3] = std::uint8_t(u >> 24);
    }
}
// The writer's side of NextOffset.
inline void SetNextOffset(std::uint8_t* node, std::int32_t offset) { WriteInt32(node + 1, offset); }

inline std::int32_t NextOffset(const std::uint8_t* node) { return ReadInt32(node + 1); }
inline const std::uint8_t* Operand(const std::uint8_t* node) { return node + NodeHeaderSize; }

// Parse flags that the compiler's parse levels report for a construct.
inline constexpr int FlagHasWidth = 1;          // never matches the empty string
inline constexpr int FlagSimple = 2;            // one character (or a backreference): compact repeats
inline constexpr int FlagStartsWithRepeat = 4;  // begins with a repetition

// Name of an opcode for listings ("?" for a number that is never emitted).
inline const char* OpName(std::uint8_t op) {
    static const char* const names[] = {
        "END", "BOL", "EOL", "ANY", nullptr, nullptr, "BRANCH", "BACK", "EXACTLY", "NOTHING",
        "STAR", "PLUS", "ANYDIGIT", "NOTDIGIT", nullptr, nullptr, nullptr, nullptr, "BRACES",
        "COMMENT", "EXACTLYCI", nullptr, nullptr, "LOOPENTRY", "LOOP", "ANYOF3", "ANYBUT3",
        "ANYOFSET", "BACKREF", "BACKREFCI", "STARNG", "PLUSNG", "BRACESNG", "LOOPNG", "BOLML",
        "EOLML", "ANYML", "BOUND", "NOTBOUND"};
    static const char* const utf8[] = {"ANYU", "ANYMLU", "ANYOFU", "ANYBUTU", "BOUNDU", "NOTBOUNDU", "BACKREFCIU", "EXACTLYCIU"};
    static const char* const open[] = {"OPEN1", "OPEN2", "OPEN3", "OPEN4", "OPEN5",
                                       "OPEN6", "OPEN7", "OPEN8", "OPEN9", "OPEN10",
                                       "OPEN11", "OPEN12", "OPEN13", "OPEN14"};
    static const char* const close[] = {"CLOSE1", "CLOSE2", "CLOSE3", "CLOSE4", "CLOSE5",
                                        "CLOSE6", "CLOSE7", "CLOSE8", "CLOSE9", "CLOSE10",
                                        "CLOSE11", "CLOSE12", "CLOSE13", "CLOSE14"};
    if (op < sizeof names / sizeof names[0]) return names[op] ? names[op] : "?";
    if (op >= 40 && op <= 53) return open[op - 40];
    if (op >= 55 && op <= 68) return close[op - 55];
    if (op >= 69 && op <= 76) return utf8[op - 69];
    return "?";
}

// Bytes that a node occupies before the next node in memory (for
// BRACES/BRACESNG the operand node follows at node + 13 and is not counted).
// 0 for an opcode that is never emitted or a node that does not fit in the
// `avail` bytes left in the program.
inline int NodeSize(const std::uint8_t* node, int avail) {
    if (avail < NodeHeaderSize) return 0;
    int size = NodeHeaderSize;
    switch (static_cast<Op>(*node)) {
    case Op::EXACTLY:
    case Op::EXACTLYCI:
    case Op::EXACTLYCIU:
        // An escape of code 0 (\x00) is stored as the byte 0 and the terminator:
        // a 7-byte node with an empty literal. Literal runs never start with 0.
        if (node[NodeHeaderSize] == 0) return avail >= EmptyLiteralNodeSize ? EmptyLiteralNodeSize : 0;
        for (int i = NodeHeaderSize; i < avail; ++i)
            if (node[i] == 0) return i + 1;
        return 0;
    case Op::ANYOF3:
    case Op::ANYBUT3: size = SmallSetNodeSize; break;
    case Op::ANYOFSET: size = CharSetNodeSize; break;
    case Op::BACKREF:
    case Op::BACKREFCI:
    case Op::BACKREFCIU: size = BackrefNodeSize; break;
    case Op::ANYOFU:
    case Op::ANYBUTU: {
        if (avail < USetNodeMinSize) return 0;
        const int count = node[NodeHeaderSize + USetCountOffset] | node[NodeHeaderSize + USetCountOffset + 1] << 8;
        size = USetNodeMinSize + USetRangeBytes * count;
        break;
    }
    case Op::BRACES:
    case Op::BRACESNG: size = BracesNodeSize; break;
    case Op::LOOP:
    case Op::LOOPNG: size = LoopNodeSize; break;
    default:
        if (std::string_view(OpName(*node)) == "?") return 0;
        break;
    }
    return size <= avail ? size : 0;
}

// 256-bit character sets: member c is bit (c % 8) of byte (c / 8).
// Tested as one 32-bit word (the compiler loads the four bytes at once):
// fewer instructions than a byte and a bit index.
constexpr bool SetHas(const std::uint8_t* set, std::uint8_t c) {
    const unsigned member = c;
    const std::uint8_t* w = set + (member >> 5) * 4;
    const std::uint32_t word = std::uint32_t(w[0]) | std::uint32_t(w[1]) << 8 | std::uint32_t(w[2]) << 16 |
                               std::uint32_t(w[3]) << 24;
    return (word >> (member & 31)) & 1;
}
constexpr void SetAdd(std::uint8_t* set, std::uint8_t c) { set[c >> 3] |= std::uint8_t(1u << (c & 7)); }

// Every member (0xFF) or none (0), as four word stores: for 32 bytes a call
// or a string instruction costs more.
inline void SetFill(std::uint8_t* set, std::uint8_t byte) {
    const std::uint64_t word = 0x0101010101010101ull * byte;
    std::memcpy(set, &word, 8);
    std::memcpy(set + 8, &word, 8);
    std::memcpy(set + 16, &word, 8);
    std::memcpy(set + 24, &word, 8);
}

constexpr void SetUnion(std::uint8_t* set, const std::uint8_t* other) {
    for (int i = 0; i < 32; ++i) set[i] |= other[i];
}

constexpr void SetUnionComplement(std::uint8_t* set, const std::uint8_t* other) {
    for (int i = 0; i < 32; ++i) set[i] |= static_cast<std::uint8_t>(~other[i]);
}

// Members 64k .. 64k+63 of a set as one word, bit i for member 64k+i.
// One load or store each once compiled, so always inlined (the byte
// expressions look larger to the inliner than they are).
[[gnu::always_inline]] constexpr std::uint64_t Load64(const std::uint8_t* p) {
    return std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8 | std::uint64_t(p[2]) << 16 | std::uint64_t(p[3]) << 24 |
           std::uint64_t(p[4]) << 32 | std::uint64_t(p[5]) << 40 | std::uint64_t(p[6]) << 48 |
           std::uint64_t(p[7]) << 56;
}
[[gnu::always_inline]] constexpr void Store64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// Adds every character from `from` up to `to` (nothing when from > to), a
// word of 64 members at a time: a-z or 0-9 is one mask.
constexpr void SetAddRange(std::uint8_t* set, int from, int to) {
    for (int w = from >> 6; from <= to && w <= to >> 6; ++w) {
        const int low = w == from >> 6 ? from & 63 : 0;
        const int high = w == to >> 6 ? to & 63 : 63;
        const std::uint64_t mask = (~std::uint64_t{0} << low) & (~std::uint64_t{0} >> (63 - high));
        Store64(set + w * 8, Load64(set + w * 8) | mask);
    }
}

// Calls visit(c) for each member c in ascending order while it returns true,
// in the first `words` 64-member words of the set.
template <typename TVisit>
constexpr void SetForEach(const std::uint8_t* set, TVisit visit, int words = 4) {
    for (int w = 0; w < words; ++w) {  // 64 members at a time
        for (std::uint64_t bits = Load64(set + w * 8); bits != 0; bits &= bits - 1)
            if (!visit(static_cast<std::uint8_t>(w * 64 + std::countr_zero(bits)))) return;
    }
}

}  // namespace lexishift
