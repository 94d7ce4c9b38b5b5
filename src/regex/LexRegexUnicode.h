// Unicode for the engine's UTF-8 mode: simple case folding and case orbits,
// the code point sets of \d, \w and \s, and the UTF-8 decoder and encoder
// the compiler and the matcher share. Allocation-free, no exceptions.
//
// The tables are generated (LexRegexUnicodeData.cpp, by
// tools/unicode/gen_unicode_tables.py from the UCD files); the lookups are
// inline here so the matcher's loops inline them, each with an ASCII fast
// path. Covered by tests/unicode/UnicodeTest.cpp, which also checks every
// code point against the UCD files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace lexishift::unicode {

inline constexpr char32_t MaxCodePoint = 0x10FFFF;
inline constexpr int MaxCaseVariants = 4;  // the largest orbit: θ ϑ Θ ϴ (and ι, т)
inline constexpr int MaxUtf8Length = 4;

extern const char UcdVersion[];  // "15.0.0"

// Not a surrogate and not above U+10FFFF: what UTF-8 can carry.
constexpr bool IsScalarValue(char32_t c) noexcept { return c <= MaxCodePoint && (c < 0xD800 || c > 0xDFFF); }

// ---- table layouts (read by the inline lookups below, written by the generator)
namespace detail {

// A run of code points Hi - Span .. Hi that map by one rule (Lo is Hi - Span):
//   Every        c -> c + Delta
//   EvenOffsets  c -> c + Delta when (c - Lo) is even, else c -> c
//                (fold: U+0100 -> U+0101, U+0101 is its own folding)
//   Pairs        c -> c + 1 when (c - Lo) is even, else c -> c - 1
//                (orbit: U+0100 <-> U+0101, U+0102 <-> U+0103 ...)
// FoldTable's runs map to the simple case folding (Every, EvenOffsets); code
// points outside every run fold to themselves. OrbitTable's map to the next
// member of the case orbit (Every, Pairs), and OrbitSize is the number of
// members (2 .. 4; a Pairs run is always 2); code points outside every run
// are alone in theirs. Both tables are sorted and disjoint. The run keeps
// its last code point whole because the searches compare only that.
struct TCaseRange {
    enum : std::int32_t { Every = 0, EvenOffsets = 1, Pairs = 2 };
    std::uint32_t Hi : 21;
    std::uint32_t Span : 11;
    std::int32_t Delta : 24;
    std::int32_t Kind : 4;
    std::int32_t OrbitSize : 4;
    char32_t First() const noexcept { return static_cast<char32_t>(Hi) - Span; }
    char32_t Final() const noexcept { return Hi; }
    char32_t Shift(char32_t c) const noexcept { return c + static_cast<char32_t>(Delta); }  // modulo 2^32
};
static_assert(sizeof(TCaseRange) == 8);

// A case table carries a BMP index: Block[b] (b = 0 .. 256) is the number
// of runs that end before U+bb00, so a code point of block b (c >> 8) can
// only lie in runs Block[b] .. Block[b + 1], and a BMP lookup searches those
// few, not the whole table (with the runs keyed by Hi: SimpleFold 148 -> 75
// instructions a non-ASCII character of bench/corpus/names-unicode.txt,
// CaseVariants 348 -> 148; callgrind).
struct TCaseTable {
    const TCaseRange* Runs;
    std::uint16_t Count;
    std::uint16_t Block[257];
};
extern const TCaseTable FoldTable;
extern const TCaseTable OrbitTable;

// A property: in the BMP a bitmap per block of 256 code points (bit c & 31
// of Bits[BmpBlock[c >> 8]][(c >> 5) & 7]), blocks with the same members
// sharing one; in every plane sorted, disjoint ranges of 16-bit offsets,
// Ranges[PlaneStart[p]] .. Ranges[PlaneStart[p + 1] - 1] for plane p, which
// the lookups of planes 1 .. 16 search and ForEachRange walks. (The
// bitmaps, 3 KiB: IsWordChar 108 -> 24 instructions a non-ASCII character
// of bench/corpus/names-unicode.txt against a binary search of the ranges.)
struct TRange16 {
    std::uint16_t Lo, Hi;
};
struct TPropertyTable {
    const std::uint32_t (*Bits)[8];
    std::uint8_t BmpBlock[256];
    const TRange16* Ranges;
    std::uint16_t PlaneStart[18];
};
extern const TPropertyTable PropertyTables[3];  // indexed by TProperty
// The UTF-8 lead bytes of each property's members from U+0080 on, a
// 256-bit set each (bit b % 8 of byte b / 8), indexed by TProperty: the
// start bytes of \d and \s are a few, not all of C2 .. F4.
extern const std::uint8_t PropertyLeadBytes[3][32];

inline char32_t End(const TCaseRange& run) noexcept { return run.Final(); }
inline char32_t End(const TRange16& range) noexcept { return range.Hi; }

// The first entry of [first, last) that ends at or after c.
template <class T>
const T* FirstEndingAtOrAfter(const T* first, const T* last, char32_t c) noexcept {
    std::size_t count = static_cast<std::size_t>(last - first);
    while (count > 0) {
        std::size_t half = count / 2;
        if (End(first[half]) < c) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

// The run of table holding c, or nullptr.
inline const TCaseRange* FindRun(const TCaseTable& table, char32_t c) noexcept {
    const TCaseRange* first;
    const TCaseRange* last = table.Runs + table.Count;
    if (c < 0x10000) {
        std::size_t end = table.Block[(c >> 8) + 1] + std::size_t{1};
        first = table.Runs + table.Block[c >> 8];
        if (end < table.Count) last = table.Runs + end;
    } else {
        first = table.Runs + table.Block[256];
    }
    const TCaseRange* run = FirstEndingAtOrAfter(first, last, c);
    return run != last && run->First() <= c ? run : nullptr;
}

inline char32_t Apply(const TCaseRange& run, char32_t c) noexcept {
    bool odd = (c - run.First()) & 1;
    switch (run.Kind) {
    case TCaseRange::EvenOffsets: return odd ? c : run.Shift(c);
    case TCaseRange::Pairs: return odd ? c - 1 : c + 1;
    default: return run.Shift(c);
    }
}

inline char32_t NextInOrbit(char32_t c) noexcept {
    const TCaseRange* run = FindRun(OrbitTable, c);
    return run ? Apply(*run, c) : c;
}

inline bool InTable(const TPropertyTable& table, char32_t c) noexcept {
    if (c < 0x10000) return table.Bits[table.BmpBlock[c >> 8]][(c >> 5) & 7] >> (c & 31) & 1;
    std::uint32_t plane = c >> 16;
    if (plane > 16) return false;
    const TRange16* first = table.Ranges + table.PlaneStart[plane];
    const TRange16* last = table.Ranges + table.PlaneStart[plane + 1];
    char32_t low = c & 0xFFFF;
    const TRange16* range = FirstEndingAtOrAfter(first, last, low);
    return range != last && range->Lo <= low;
}

// Reports the images of [lo, hi] one step along the orbits, and, while
// steps remain, the images of those: `steps` 0 means "once round the orbit"
// (its size - 1 steps), which together with [lo, hi] is every variant.
template <class F>
void AddOrbitImages(char32_t lo, char32_t hi, int steps, F& add) {
    const TCaseRange* end = OrbitTable.Runs + OrbitTable.Count;
    const TCaseRange* from = OrbitTable.Runs + OrbitTable.Block[lo < 0x10000 ? lo >> 8 : 256];
    for (const TCaseRange* run = FirstEndingAtOrAfter(from, end, lo); run != end && run->First() <= hi; ++run) {
        char32_t a = lo > run->First() ? lo : run->First();
        char32_t b = hi < run->Final() ? hi : run->Final();
        if (run->Kind == TCaseRange::Pairs) {  // [a, b] widened to whole pairs
            add(char32_t{a - ((a - run->First()) & 1)}, char32_t{b + (((b - run->First()) & 1) ^ 1)});
            continue;
        }
        char32_t na = run->Shift(a), nb = run->Shift(b);
        add(na, nb);
        int left = (steps ? steps : run->OrbitSize - 1) - 1;
        if (left > 0) AddOrbitImages(na, nb, left, add);
    }
}

}  // namespace detail

// ---- case folding

// The simple case folding of c (CaseFolding.txt, statuses C and S): 'K' and
// U+212A KELVIN SIGN -> 'k', U+03A3 and U+03C2 -> U+03C3. Full foldings are
// not used (U+00DF stays U+00DF), nor the Turkic ones (U+0130 stays U+0130).
inline char32_t SimpleFold(char32_t c) noexcept {
    if (c < 0x80) return c - U'A' < 26 ? c + 32 : c;
    const detail::TCaseRange* run = detail::FindRun(detail::FoldTable, c);
    return run ? detail::Apply(*run, c) : c;
}

// The case orbit of c: every code point with the same simple folding. out[0]
// is c, the others follow in no set order (for 'k': k, K, U+212A). Returns
// the count, 1 .. MaxCaseVariants.
inline int CaseVariants(char32_t c, char32_t out[MaxCaseVariants]) noexcept {
    out[0] = c;
    if (c < 0x80) {
        char32_t lower = c | 0x20;
        if (lower - U'a' >= 26) return 1;
        out[1] = c ^ 0x20;
        if (lower != U'k' && lower != U's') return 2;
        out[2] = lower == U'k' ? 0x212A : 0x017F;  // KELVIN SIGN, LONG S
        return 3;
    }
    const detail::TCaseRange* run = detail::FindRun(detail::OrbitTable, c);
    if (!run) return 1;
    out[1] = detail::Apply(*run, c);
    if (run->Kind == detail::TCaseRange::Pairs) return 2;
    for (int n = 2; n < run->OrbitSize; ++n) out[n] = detail::NextInOrbit(out[n - 1]);
    return run->OrbitSize;
}

// For a class range [lo, hi] under case-insensitive matching: calls
// add(l, h) (char32_t l <= h) for ranges that, together with [lo, hi], are
// exactly the case variants of the members of [lo, hi] ([a-z]: A-Z, U+017F,
// U+212A in some pieces). The ranges come unsorted and may overlap each
// other and [lo, hi]. Walks the orbit runs inside the range, so a long
// range costs its number of runs, not of code points.
template <class F>
void AddCaseVariants(char32_t lo, char32_t hi, F&& add) {
    if (lo > hi) return;
    if (hi < 0x80) {  // the other case of the letters, and U+212A, U+017F for k, s
        for (char32_t from : {U'A', U'a'}) {
            char32_t a = lo > from ? lo : from, b = hi < from + 25 ? hi : from + 25;
            if (a <= b) add(char32_t{a ^ 0x20}, char32_t{b ^ 0x20});
            if (a <= from + 10 && from + 10 <= b) add(char32_t{0x212A}, char32_t{0x212A});
            if (a <= from + 18 && from + 18 <= b) add(char32_t{0x017F}, char32_t{0x017F});
        }
        return;
    }
    detail::AddOrbitImages(lo, hi, 0, add);
}

// ---- properties

enum class TProperty { DigitNd = 0, Word = 1, WhiteSpace = 2 };

// General category Nd: 0-9, U+0660-0669 Arabic-Indic, ... (not U+00B2, No).
inline bool IsDigitNd(char32_t c) noexcept {
    if (c < 0x80) return c - U'0' < 10;
    return detail::InTable(detail::PropertyTables[0], c);
}

// General category L*, M*, Nd or Pc: letters, combining marks, decimal
// digits, connectors ('_', U+203F). The engine takes its WordCharacters
// setting for ASCII instead.
inline bool IsWordChar(char32_t c) noexcept {
    if (c < 0x80) return (c | 0x20) - U'a' < 26 || c - U'0' < 10 || c == U'_';
    return detail::InTable(detail::PropertyTables[1], c);
}

// White_Space: TAB..CR, space, U+0085, U+00A0, U+1680, U+2000-200A,
// U+2028, U+2029, U+202F, U+205F, U+3000 (not U+200B).
inline bool IsWhiteSpace(char32_t c) noexcept {
    if (c < 0x80) return c == U' ' || c - U'\t' < 5;
    return detail::InTable(detail::PropertyTables[2], c);
}

inline bool HasProperty(TProperty property, char32_t c) noexcept {
    switch (property) {
    case TProperty::DigitNd: return IsDigitNd(c);
    case TProperty::Word: return IsWordChar(c);
    default: return IsWhiteSpace(c);
    }
}

// Calls f(lo, hi) for each maximal range of the property, ascending.
template <class F>
void ForEachRange(TProperty property, F&& f) {
    const detail::TPropertyTable& table = detail::PropertyTables[static_cast<int>(property)];
    bool open = false;
    char32_t lo = 0, hi = 0;
    for (char32_t plane = 0; plane <= 16; ++plane) {
        for (int k = table.PlaneStart[plane]; k < table.PlaneStart[plane + 1]; ++k) {
            char32_t a = plane << 16 | table.Ranges[k].Lo, b = plane << 16 | table.Ranges[k].Hi;
            if (open && a == hi + 1) {  // split at a plane boundary by the table only
                hi = b;
                continue;
            }
            if (open) f(lo, hi);
            open = true;
            lo = a;
            hi = b;
        }
    }
    if (open) f(lo, hi);
}

// ---- UTF-8 (well-formed as Unicode's table 3-7 has it: no overlong forms,
// no surrogates, nothing above U+10FFFF)

namespace detail {
inline int DecodeMultiByte(const unsigned char* p, const unsigned char* end, char32_t& cp) noexcept {
    unsigned lead = p[0];
    unsigned lo = 0x80, hi = 0xBF;  // the second byte's range; later bytes are 80..BF
    int length;
    char32_t c;
    if (lead < 0xC2) {  // a continuation byte, or C0/C1 (overlong for U+0000-007F)
        return -1;
    } else if (lead < 0xE0) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead < 0xF0) {
        length = 3;
        c = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;       // E0 80..9F is overlong
        else if (lead == 0xED) hi = 0x9F;  // ED A0..BF are surrogates
    } else if (lead < 0xF5) {
        length = 4;
        c = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;       // F0 80..8F is overlong
        else if (lead == 0xF4) hi = 0x8F;  // F4 90.. is above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (p + i == end || p[i] < lo || p[i] > hi) return -i;
        c = c << 6 | (p[i] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    cp = c;
    return length;
}
}  // namespace detail

// Decodes the character at p (p <= end). Returns its length 1..4 and sets
// cp; 0 at the end; for an ill-formed sequence -n, where n >= 1 is the
// length of its maximal subpart (the bytes to step over as one unit: 1 for a
// stray continuation byte or C0, 2 for E2 82 followed by 'x', 3 for a
// truncated F0 9F 98), and cp is left alone.
inline int DecodeUtf8(const char* p, const char* end, char32_t& cp) noexcept {
    if (p == end) return 0;
    unsigned char lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    return detail::DecodeMultiByte(reinterpret_cast<const unsigned char*>(p),
                                   reinterpret_cast<const unsigned char*>(end), cp);
}

// Decodes the character that ends at p (begin <= p), for \b and stepping
// back. Returns its length and sets cp; 0 at begin; -1 when the byte
// before p does not end a well-formed character.
inline int DecodeUtf8Before(const char* begin, const char* p, char32_t& cp) noexcept {
    if (p == begin) return 0;
    unsigned char last = static_cast<unsigned char>(p[-1]);
    if (last < 0x80) {
        cp = last;
        return 1;
    }
    const char* start = p - 1;
    while (start != begin && p - start < MaxUtf8Length && (static_cast<unsigned char>(*start) & 0xC0) == 0x80)
        --start;
    char32_t c;
    int length = DecodeUtf8(start, p, c);
    if (length != p - start) return -1;
    cp = c;
    return length;
}

// The length of c's UTF-8 form, 0 for a surrogate or above U+10FFFF.
constexpr int Utf8Length(char32_t c) noexcept {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? (c - 0xD800 < 0x800 ? 0 : 3) : c <= MaxCodePoint ? 4 : 0;
}

// Writes c's UTF-8 form to out (room for MaxUtf8Length bytes); returns its
// length, 0 (nothing written) for a surrogate or above U+10FFFF.
inline int EncodeUtf8(char32_t c, char* out) noexcept {
    int length = Utf8Length(c);
    switch (length) {
    case 1: out[0] = static_cast<char>(c); break;
    case 2:
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    case 3:
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    case 4:
        out[0] = static_cast<char>(0xF0 | c >> 18);
        out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        break;
    }
    return length;
}

// True when every byte of text belongs to a well-formed character.
inline bool IsWellFormedUtf8(std::string_view text) noexcept {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end) {
        while (end - p >= 8) {  // eight ASCII bytes at a time
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080u) break;
            p += 8;
        }
        char32_t c;
        int length = DecodeUtf8(p, end, c);
        if (length <= 0) return length == 0;
        p += length;
    }
    return true;
}

}  // namespace lexishift::unicode
