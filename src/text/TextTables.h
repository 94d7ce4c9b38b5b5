// The layouts of the text layer's Unicode tables: written by
// tools/unicode/gen_text_tables.py into TextData.cpp, read by TextNfc.cpp,
// TextWidth.cpp and TextTerminal.cpp. Private to lexishift_text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lexishift::text::detail {

// ---- normalization

// NFC_Quick_Check: No means the code point never occurs in NFC text, Maybe
// that it may compose with what comes before it (U+0301 after 'e').
enum : std::uint8_t { QcYes = 0, QcMaybe = 1, QcNo = 2 };

// What a code point brings to NFC: its canonical combining class and its
// quick check value.
struct TNormClass {
    std::uint8_t Ccc;
    std::uint8_t Qc;
};

// Sorted, disjoint ranges of code points that share a value.
struct TValueRange {
    std::uint32_t Lo;
    std::uint32_t Hi : 21;
    std::uint32_t Value : 8;
};
static_assert(sizeof(TValueRange) == 8);

// The class of a BMP code point c is
// NormClasses[NormBlocks[NormIndex[c >> 5]][c & 31]], blocks of 32 code
// points that are alike stored once; above the BMP the ranges of
// NormSupplementary hold the code points of a class other than 0 (ccc 0,
// Yes), whose index is their Value. (The BMP's table: 5.7 KiB, three
// loads and no search for the quick check of a character; a table over all planes up to
// U+2FA1D would take twice that, mostly for the zeros of planes 1 and 2.)
inline constexpr int NormBlockShift = 5;
inline constexpr int NormBlockSize = 1 << NormBlockShift;
extern const std::span<const TNormClass> NormClasses;
extern const std::uint8_t NormIndex[0x10000 >> NormBlockShift];
extern const std::span<const std::uint8_t[NormBlockSize]> NormBlocks;
extern const std::span<const TValueRange> NormSupplementary;

// A canonical decomposition, one level deep: Cp -> First Second (Second 0
// for a singleton, U+212B ANGSTROM SIGN -> U+00C5). First and Second may
// decompose further (U+1E69 -> U+1E63 U+0307, U+1E63 -> 's' U+0323). Sorted
// by Cp; Hangul syllables are left to the algorithm.
struct TDecomposition {
    std::uint64_t Cp : 21;
    std::uint64_t First : 21;
    std::uint64_t Second : 21;
};
static_assert(sizeof(TDecomposition) == 8);
extern const std::span<const TDecomposition> Decompositions;

// The primary composites: the indexes in Decompositions of the pairs that
// NFC composes (all but the composition exclusions, singletons and
// decompositions of non-starters), sorted by (First, Second).
extern const std::span<const std::uint16_t> Compositions;

// ---- display width

// The code points whose width is not 1, Value their width (0 or 2).
extern const std::span<const TValueRange> WidthRanges;

// ---- terminal

// Sorted, disjoint ranges of the non-ASCII code points shown as \u{...}:
// the C1 controls, Bidi_Control (they reorder the line they sit on), the
// line and paragraph separators (Zl, Zp).
struct TRange {
    std::uint32_t Lo, Hi;
};
extern const std::span<const TRange> EscapedRanges;

// The first entry of rows whose Hi is at least c, or rows.end().
template <class T>
const T* FirstEndingAtOrAfter(std::span<const T> rows, std::uint32_t c) noexcept {
    const T* first = rows.data();
    std::size_t count = rows.size();
    while (count > 0) {
        std::size_t half = count / 2;
        if (first[half].Hi < c) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

}  // namespace lexishift::text::detail
