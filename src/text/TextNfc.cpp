// NFC over UTF-8 that may be ill-formed: the quick check, and the full
// decompose - reorder - compose for text that fails it, one well-formed run
// at a time, the ill-formed bytes between the runs copied as they are.
// Tables from TextData.cpp (layouts in TextTables.h); covered by
// tests/text/TextTest.cpp (NfcTest, and NormalizationTest.txt).
#include "text/Text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "regex/LexRegexUnicode.h"
#include "text/TextTables.h"

namespace lexishift::text {
namespace {

using detail::QcMaybe;
using detail::QcNo;
using detail::TNormClass;

// Hangul syllables are composed by arithmetic, not tables:
// S = SBase + (L * VCount + V) * TCount + T, with L, V, T counted from the
// bases (T 0 is "no final").
constexpr char32_t SBase = 0xAC00, LBase = 0x1100, VBase = 0x1161, TBase = 0x11A7;
constexpr char32_t LCount = 19, VCount = 21, TCount = 28, NCount = VCount * TCount, SCount = LCount * NCount;

// Below U+0300 no code point has a combining class, a quick check other
// than Yes, or (below U+00C0) a decomposition.
constexpr char32_t FirstCombining = 0x0300, FirstDecomposable = 0x00C0;

const TNormClass& ClassOf(char32_t c) noexcept {
    if (c < 0x10000)
        return detail::NormClasses[detail::NormBlocks[detail::NormIndex[c >> detail::NormBlockShift]]
                                                     [c & (detail::NormBlockSize - 1)]];
    const auto rows = detail::NormSupplementary;
    const detail::TValueRange* range = detail::FirstEndingAtOrAfter(rows, c);
    bool in = range != rows.data() + rows.size() && range->Lo <= c;
    return detail::NormClasses[in ? range->Value : 0];
}

enum class TCheck { Yes, Maybe, No };

// The quick check: No as soon as a character cannot occur in NFC or a
// combining mark comes after one of a higher class; Maybe when a character
// might compose with the one before it; else Yes. An ill-formed sequence
// ends the ordering run, as it ends normalization.
TCheck QuickCheck(std::string_view utf8) noexcept {
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    std::uint8_t lastCcc = 0;
    TCheck result = TCheck::Yes;
    while (p != end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            lastCcc = 0;
            continue;
        }
        char32_t c;
        int length = unicode::DecodeUtf8(p, end, c);
        if (length < 0) {
            p -= length;
            lastCcc = 0;
            continue;
        }
        p += length;
        if (c < FirstCombining) {
            lastCcc = 0;
            continue;
        }
        const TNormClass& k = ClassOf(c);
        if ((k.Ccc != 0 && lastCcc > k.Ccc) || k.Qc == QcNo) return TCheck::No;
        if (k.Qc == QcMaybe) result = TCheck::Maybe;
        lastCcc = k.Ccc;
    }
    return result;
}

// A character on its way through normalization; Order is its place in its
// run of marks, for the sort.
struct TUnit {
    char32_t Cp;
    std::uint8_t Ccc;
    std::uint8_t Qc;
    std::uint32_t Order;
};

void Push(char32_t c, std::vector<TUnit>& out) {
    const TNormClass& k = ClassOf(c);
    out.push_back({c, k.Ccc, k.Qc, 0});
}

const detail::TDecomposition* FindDecomposition(char32_t c) noexcept {
    const auto rows = detail::Decompositions;
    auto at = std::lower_bound(rows.begin(), rows.end(), c,
                               [](const detail::TDecomposition& d, char32_t key) { return d.Cp < key; });
    return at != rows.end() && at->Cp == c ? &*at : nullptr;
}

// Appends the full canonical decomposition of c. The table holds one level
// (U+1E69 -> U+1E63 U+0307); the recursion takes the rest, at most three
// levels deep (U+1F87 -> U+03B1 U+0314 U+0342 U+0345).
void Decompose(char32_t c, std::vector<TUnit>& out) {
    if (c - SBase < SCount) {
        char32_t s = c - SBase;
        Push(LBase + s / NCount, out);
        Push(VBase + s % NCount / TCount, out);
        if (s % TCount) Push(TBase + s % TCount, out);
        return;
    }
    if (c >= FirstDecomposable) {
        if (const detail::TDecomposition* d = FindDecomposition(c)) {
            Decompose(static_cast<char32_t>(d->First), out);
            if (d->Second) Decompose(static_cast<char32_t>(d->Second), out);
            return;
        }
    }
    Push(c, out);
}

// The primary composite of first + second, or 0.
char32_t ComposePair(char32_t first, char32_t second) noexcept {
    if (first - LBase < LCount && second - VBase < VCount)
        return SBase + ((first - LBase) * VCount + (second - VBase)) * TCount;
    if (first - SBase < SCount && (first - SBase) % TCount == 0 && second - (TBase + 1) < TCount - 1)
        return first + (second - TBase);
    const auto rows = detail::Decompositions;
    const auto pairs = detail::Compositions;
    auto key = [&](std::uint16_t k) { return std::uint64_t{rows[k].First} << 21 | rows[k].Second; };
    std::uint64_t wanted = std::uint64_t{first} << 21 | second;
    auto at = std::lower_bound(pairs.begin(), pairs.end(), wanted,
                               [&](std::uint16_t k, std::uint64_t w) { return key(k) < w; });
    return at != pairs.end() && key(*at) == wanted ? static_cast<char32_t>(rows[*at].Cp) : 0;
}

// Canonical ordering: each run of combining marks sorted by class, marks
// of one class keeping their order (U+0323 before U+0307 in either input
// order; U+0301 U+0300 never swap). A sort in place on (class, place), not
// std::stable_sort: that one takes a buffer from the heap, and an
// insertion sort would take n^2 / 2 steps for a long run of marks.
void Reorder(std::vector<TUnit>& units) {
    auto isMark = [](const TUnit& u) { return u.Ccc != 0; };
    for (auto run = units.begin(); (run = std::find_if(run, units.end(), isMark)) != units.end();) {
        auto runEnd = std::find_if_not(run, units.end(), isMark);
        if (runEnd - run > 1) {
            std::uint32_t order = 0;
            for (auto u = run; u != runEnd; ++u) u->Order = order++;
            std::sort(run, runEnd, [](const TUnit& a, const TUnit& b) {
                return a.Ccc != b.Ccc ? a.Ccc < b.Ccc : a.Order < b.Order;
            });
        }
        run = runEnd;
    }
}

// Canonical composition, in place: each character that may compose
// (Maybe) and is not blocked from the last starter (no character between
// them of class 0 or of a class at least its own) tries the pair.
void Compose(std::vector<TUnit>& units) {
    if (units.empty()) return;
    std::size_t starter = 0, out = 1;
    int lastCcc = units[0].Ccc == 0 ? 0 : 256;  // 256: no starter yet, nothing composes
    for (std::size_t i = 1; i < units.size(); ++i) {
        TUnit u = units[i];
        if (u.Qc == QcMaybe && (lastCcc == 0 || lastCcc < u.Ccc)) {
            if (char32_t composite = ComposePair(units[starter].Cp, u.Cp)) {
                units[starter].Cp = composite;
                continue;
            }
        }
        if (u.Ccc == 0) {
            starter = out;
            lastCcc = 0;
        } else if (lastCcc != 256) {
            lastCcc = u.Ccc;
        }
        units[out++] = u;
    }
    units.resize(out);
}

void Append(std::vector<TUnit>& units, std::string& out) {
    Reorder(units);
    Compose(units);
    for (const TUnit& u : units) {
        char bytes[unicode::MaxUtf8Length];
        out.append(bytes, unicode::EncodeUtf8(u.Cp, bytes));
    }
    units.clear();
}

std::string Normalize(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 4);
    std::vector<TUnit> units;
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    for (;;) {
        char32_t c;
        int length;
        while ((length = unicode::DecodeUtf8(p, end, c)) > 0) {
            Decompose(c, units);
            p += length;
        }
        Append(units, out);
        if (length == 0) return out;
        out.append(p, static_cast<std::size_t>(-length));
        p -= length;
    }
}

}  // namespace

std::string ToNfc(std::string_view utf8) {
    if (QuickCheck(utf8) == TCheck::Yes) return std::string(utf8);
    return Normalize(utf8);
}

bool IsNfc(std::string_view utf8) {
    switch (QuickCheck(utf8)) {
    case TCheck::Yes: return true;
    case TCheck::No: return false;
    default: return Normalize(utf8) == utf8;
    }
}

}  // namespace lexishift::text
