// The character set of the UTF-8 mode's class nodes (ANYOFU, ANYBUTU): its
// operand layout, the builder the class compiler fills, the membership test
// of the matcher, the start bytes of the hint walk and a listing for dumps.
// Relies on the Unicode layer (LexRegexUnicode.h) for case orbits and the
// \d \w \s properties. Covered by tests/unicode/UnicodeSetTest.cpp.
//
// Operand layout (little-endian, unaligned, from node + 5):
//   +0   16 bytes   ASCII members: bit c % 8 of byte c / 8, c < 128
//   +16  1 byte     property flags, for non-ASCII code points only:
//                   1 Nd, 2 word (L, M, Nd, Pc), 4 White_Space
//   +17  uint16     N, the number of ranges
//   +19  N x (uint32 lo, uint32 hi)
//                   non-ASCII code points (0x80 <= lo <= hi <= 0x10FFFF),
//                   ascending, disjoint and merged (a gap of at least one
//                   code point between two ranges)
// Size 19 + 8 N. A code point c is a member when c < 128 ? its ASCII bit :
// a flag's property holds for c, or c lies in a range. Negation (ANYBUTU)
// belongs to the node, not to the operand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "regex/LexRegexUnicode.h"

namespace lexishift {

inline constexpr int UnicodeSetAsciiBytes = 16;
inline constexpr int UnicodeSetFlagsOffset = 16;
inline constexpr int UnicodeSetCountOffset = 17;
inline constexpr int UnicodeSetRangesOffset = 19;  // also the size of an operand without ranges
inline constexpr int UnicodeSetRangeBytes = 8;
inline constexpr int UnicodeSetMaxRanges = 65535;  // a class that needs more raises 101

// Property flags (operand + 16).
inline constexpr std::uint8_t UnicodeSetDigit = 1;  // \d: category Nd
inline constexpr std::uint8_t UnicodeSetWord = 2;   // \w: categories L, M, Nd, Pc
inline constexpr std::uint8_t UnicodeSetSpace = 4;  // \s: White_Space
inline constexpr std::uint8_t UnicodeSetAllFlags = UnicodeSetDigit | UnicodeSetWord | UnicodeSetSpace;

// The operand's size when `avail` bytes from operand hold a well-formed
// one, else 0: cut off, a flag byte with unknown bits, or ranges that are
// not ascending, disjoint, merged and within 0x80 .. 0x10FFFF. Reads no
// byte at or past operand + avail. Costs O(N): a reader validates once.
int UnicodeSetOperandSize(const std::uint8_t* operand, int avail) noexcept;

namespace detail {

inline std::uint32_t UnicodeSetLoad32(const std::uint8_t* p) noexcept {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Beyond the BMP (few such characters in names; a search of each
// property's ranges): out of line, so that the BMP path saves no registers
// (Ж against \w: 39 -> 24 instructions; callgrind).
bool UnicodeSetHasBeyondBmp(const std::uint8_t* operand, char32_t c) noexcept;

// Whether c lies in one of the operand's ranges: halving down to a few,
// then one by one, as a class has few ([à-ü] under i has 3; É in it 45 ->
// 22 instructions, é 40 -> 32, against halving to the end; callgrind).
inline bool UnicodeSetInRanges(const std::uint8_t* operand, char32_t c) noexcept {
    const std::uint8_t* range = operand + UnicodeSetRangesOffset;
    std::size_t count = operand[UnicodeSetCountOffset] | std::size_t{operand[UnicodeSetCountOffset + 1]} << 8;
    while (count > 8) {
        std::size_t half = count / 2;
        const std::uint8_t* middle = range + half * UnicodeSetRangeBytes;
        if (UnicodeSetLoad32(middle + 4) < c) {
            range = middle + UnicodeSetRangeBytes;
            count -= half + 1;
        } else {
            count = half + 1;  // up to the middle range, which ends at or after c
        }
    }
    for (; count > 0; --count, range += UnicodeSetRangeBytes)
        if (c <= UnicodeSetLoad32(range + 4)) return UnicodeSetLoad32(range) <= c;
    return false;
}

// The BMP bitmap of a property table, as unicode::detail::InTable reads it.
inline bool UnicodeSetBmpBit(const unicode::detail::TPropertyTable& table, char32_t c) noexcept {
    return table.Bits[table.BmpBlock[c >> 8]][(c >> 5) & 7] >> (c & 31) & 1;
}

inline bool UnicodeSetHasNonAscii(const std::uint8_t* operand, char32_t c) noexcept {
    if (c >= 0x10000) return UnicodeSetHasBeyondBmp(operand, c);
    if (const unsigned flags = operand[UnicodeSetFlagsOffset]) {
        const unicode::detail::TPropertyTable* tables = unicode::detail::PropertyTables;
        if ((flags & UnicodeSetWord) && UnicodeSetBmpBit(tables[int(unicode::TProperty::Word)], c)) return true;
        if ((flags & UnicodeSetDigit) && UnicodeSetBmpBit(tables[int(unicode::TProperty::DigitNd)], c)) return true;
        if ((flags & UnicodeSetSpace) && UnicodeSetBmpBit(tables[int(unicode::TProperty::WhiteSpace)], c)) return true;
    }
    return UnicodeSetInRanges(operand, c);
}

}  // namespace detail

// Whether the code point c is a member of the set at operand (a well-formed
// operand: UnicodeSetOperandSize > 0). ASCII is one bit test.
inline bool UnicodeSetHas(const std::uint8_t* operand, char32_t c) noexcept {
    if (c < 0x80) return operand[c >> 3] >> (c & 7) & 1;
    return detail::UnicodeSetHasNonAscii(operand, c);
}

// Adds to the 256-bit byte set `set` (bit b % 8 of byte b / 8) every byte
// that can begin a character the node accepts: ANYOFU's members, or with
// `negated` ANYBUTU's non-members. ASCII exactly; beyond it the UTF-8 lead
// bytes of the ranges and of each flag's property (PropertyLeadBytes), or
// all of C2 .. F4 when the node is negated (a non-member exists under
// nearly every lead byte). Never misses
// a byte; may add some that no member begins with. Well-formed operand.
void UnicodeSetAddStartBytes(const std::uint8_t* operand, bool negated, std::uint8_t set[32]) noexcept;

// The members for a program listing: `[a-z\x{17F}\x{212A}] +word`. ASCII
// as typed (\ ] - ^ escaped, controls as \xHH), runs of three or more as
// ranges, non-ASCII as \x{H}; then +digit, +word, +space for the flags.
// Well-formed operand.
std::string UnicodeSetText(const std::uint8_t* operand);

// Collects a class's members and writes its operand. Members come in any
// order: single code points, ranges, property flags. Two modes apply to
// every member, whether added before or after the mode is set:
//   FoldCase()       modifier i: the set is closed under the case orbits
//                    ([a-z] gains A-Z, U+017F and U+212A; [а-я] gains А-Я).
//                    The flags' properties are closed already, except that
//                    the word flag holds U+017F and U+212A, whose orbits
//                    reach the ASCII s S k K: those four join the ASCII part.
//   WidenCyrillic()  modifier r: a range from а to я (or wider) also
//                    takes ё, one from А to Я also Ё. r makes а-я the whole
//                    lower-case alphabet, in Ansi mode as here: in both
//                    encodings ё lies outside the run from а to я.
//                    The reversed range а-Я, an error otherwise, is every
//                    Cyrillic letter of the code page: А-я, Ё and ё (the
//                    compiler passes it on instead of raising 109; see
//                    IsCyrillicWrap). Only ranges count, not letters listed
//                    one by one ([абв...я] stays as written).
// The ASCII members of \d \w \s (the digits, the WordCharacters and
// SpaceCharacters settings) are the caller's to add as code points; a flag
// covers non-ASCII only. Holds up to 16 ranges in the object; beyond that
// one heap block of 256, compacted when full and doubled only when
// compaction leaves it more than half full (or while FoldCase walks it):
// one allocation for a class of up to 256 separate ranges, none for most.
class TUnicodeSetBuilder {
public:
    TUnicodeSetBuilder() = default;
    TUnicodeSetBuilder(const TUnicodeSetBuilder&) = delete;
    TUnicodeSetBuilder& operator=(const TUnicodeSetBuilder&) = delete;

    void Add(char32_t c);
    // [lo, hi]; nothing when lo > hi (but see IsCyrillicWrap). Code points
    // above 0x10FFFF are dropped.
    void AddRange(char32_t lo, char32_t hi);
    void AddProperty(std::uint8_t flags);  // UnicodeSetDigit | UnicodeSetWord | UnicodeSetSpace
    void FoldCase();
    void WidenCyrillic();

    // The range а-Я (U+0430 .. U+042F, reversed): under modifier r every
    // Cyrillic letter, so the compiler passes it to AddRange instead of
    // raising 109; without WidenCyrillic it adds nothing.
    static constexpr bool IsCyrillicWrap(char32_t lo, char32_t hi) { return lo == 0x0430 && hi == 0x042F; }

    // No non-ASCII member and no flag: the Ansi class nodes can hold it.
    bool AsciiOnly() const;
    // The ranges after merging; above UnicodeSetMaxRanges the compiler
    // raises 101 (the operand would keep only the first ones).
    int RangeCount() const;
    int OperandSize() const;
    void Write(std::uint8_t* out) const;  // OperandSize() bytes

private:
    struct TRange {
        char32_t Lo, Hi;
    };
    static constexpr int InlineRanges = 16;
    static constexpr int FirstHeapRanges = 256;
    // Which Cyrillic alphabets the ranges added so far covered, for a later
    // WidenCyrillic; CoversWrap: the range а-Я.
    static constexpr std::uint8_t CoversLower = 1, CoversUpper = 2, CoversWrap = 4;

    // To the bitmap or the ranges, as it is; mayCompact false while a walk
    // over the ranges is under way.
    void Insert(char32_t lo, char32_t hi, bool mayCompact);
    void InsertVariants(char32_t lo, char32_t hi, bool mayCompact);  // the case variants of [lo, hi]
    void InsertFolded(char32_t lo, char32_t hi);                     // Insert, and under FoldCase the variants
    void InsertWordOrbits();
    void Widen(std::uint8_t alphabets);
    void Push(char32_t lo, char32_t hi, bool mayCompact);
    void Compact() const;  // sort and merge (when not done yet); the set stays the same

    // The ranges are sorted and merged lazily, by the first query; that
    // changes their order, never the set.
    mutable TRange FInline[InlineRanges];
    std::unique_ptr<TRange[]> FHeap;
    TRange* FRanges = FInline;
    mutable int FCount = 0;
    int FCapacity = InlineRanges;
    mutable bool FNormal = true;
    std::uint8_t FAscii[UnicodeSetAsciiBytes] = {};
    std::uint8_t FFlags = 0;
    std::uint8_t FCovered = 0;
    bool FFold = false;
    bool FWiden = false;
};

}  // namespace lexishift
