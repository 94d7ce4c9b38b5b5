// The UTF-8 mode's class sets: building (folding, Cyrillic widening,
// merging), operand validation, start bytes and listing. The layout and the
// matcher's membership test are in LexRegexUnicodeSet.h.
#include "regex/LexRegexUnicodeSet.h"

#include <algorithm>
#include <cstdio>

#include "regex/LexRegexProgram.h"

namespace lexishift {
namespace {

constexpr char32_t AsciiEnd = 0x80, AsciiLast = 0x7F;

// The first byte of c's UTF-8 form (c <= 0x10FFFF; a surrogate gets the
// lead byte its position implies, ED). Rises with c, so a range's lead
// bytes are lead(lo) .. lead(hi).
constexpr int LeadByte(char32_t c) {
    return c < 0x80 ? int(c) : c < 0x800 ? int(0xC0 | c >> 6) : c < 0x10000 ? int(0xE0 | c >> 12) : int(0xF0 | c >> 18);
}
static_assert(LeadByte(0x80) == 0xC2 && LeadByte(0x7FF) == 0xDF && LeadByte(0x800) == 0xE0);
static_assert(LeadByte(0xFFFF) == 0xEF && LeadByte(0x10000) == 0xF0 && LeadByte(0x10FFFF) == 0xF4);

void Store32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

bool detail::UnicodeSetHasBeyondBmp(const std::uint8_t* operand, char32_t c) noexcept {
    const unsigned flags = operand[UnicodeSetFlagsOffset];
    return ((flags & UnicodeSetWord) && unicode::IsWordChar(c)) ||
           ((flags & UnicodeSetDigit) && unicode::IsDigitNd(c)) ||
           ((flags & UnicodeSetSpace) && unicode::IsWhiteSpace(c)) || UnicodeSetInRanges(operand, c);
}

int UnicodeSetOperandSize(const std::uint8_t* operand, int avail) noexcept {
    if (avail < UnicodeSetRangesOffset || (operand[UnicodeSetFlagsOffset] & ~UnicodeSetAllFlags)) return 0;
    const int count = operand[UnicodeSetCountOffset] | operand[UnicodeSetCountOffset + 1] << 8;
    const int size = UnicodeSetRangesOffset + count * UnicodeSetRangeBytes;
    if (size > avail) return 0;
    char32_t least = AsciiEnd;  // the lowest code point the next range may start at
    for (const std::uint8_t* range = operand + UnicodeSetRangesOffset; range != operand + size;
         range += UnicodeSetRangeBytes) {
        const char32_t lo = detail::UnicodeSetLoad32(range), hi = detail::UnicodeSetLoad32(range + 4);
        if (lo < least || lo > hi || hi > unicode::MaxCodePoint) return 0;
        least = hi + 2;
    }
    return size;
}

void UnicodeSetAddStartBytes(const std::uint8_t* operand, bool negated, std::uint8_t set[32]) noexcept {
    for (int i = 0; i < UnicodeSetAsciiBytes; ++i)
        set[i] |= negated ? static_cast<std::uint8_t>(~operand[i]) : operand[i];
    if (negated) {
        SetAddRange(set, LeadByte(AsciiEnd), LeadByte(unicode::MaxCodePoint));
        return;
    }
    // The flags' own lead bytes: \d begins with one of 8 beyond ASCII, \s
    // with one of 4 (all of C2 .. F4 made every character of a Greek or
    // Cyrillic name a start for \d: 1,502 -> 1,293 instructions per cached
    // name-rule on the Unicode corpus, bench/callgrind.sh).
    const std::uint8_t flags = operand[UnicodeSetFlagsOffset];
    for (int property = 0; property < 3; ++property)
        if (flags & (1 << property)) SetUnion(set, unicode::detail::PropertyLeadBytes[property]);
    const int count = operand[UnicodeSetCountOffset] | operand[UnicodeSetCountOffset + 1] << 8;
    const std::uint8_t* range = operand + UnicodeSetRangesOffset;
    for (int i = 0; i < count; ++i, range += UnicodeSetRangeBytes) {
        // Clamped so that no operand, however damaged, writes outside set.
        const char32_t lo = std::clamp<char32_t>(detail::UnicodeSetLoad32(range), AsciiEnd, unicode::MaxCodePoint);
        const char32_t hi = std::clamp<char32_t>(detail::UnicodeSetLoad32(range + 4), AsciiEnd, unicode::MaxCodePoint);
        SetAddRange(set, LeadByte(lo), LeadByte(hi));
    }
}

std::string UnicodeSetText(const std::uint8_t* operand) {
    std::string text = "[";
    auto member = [&text](char32_t c) {
        char buf[16];
        if (c >= AsciiEnd) {
            std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
        } else {
            const bool escaped = c == '\\' || c == ']' || c == '-' || c == '^';
            std::snprintf(buf, sizeof buf, escaped ? "\\%c" : "%c", static_cast<char>(c));
        }
        text += buf;
    };
    auto run = [&](char32_t lo, char32_t hi) {
        member(lo);
        if (hi == lo) return;
        if (hi > lo + 1) text += '-';
        member(hi);
    };
    for (char32_t c = 0; c < AsciiEnd; ++c) {
        if (!UnicodeSetHas(operand, c)) continue;
        char32_t last = c;
        while (last + 1 < AsciiEnd && UnicodeSetHas(operand, last + 1)) ++last;
        run(c, last);
        c = last;
    }
    const int count = operand[UnicodeSetCountOffset] | operand[UnicodeSetCountOffset + 1] << 8;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* range = operand + UnicodeSetRangesOffset + i * UnicodeSetRangeBytes;
        run(detail::UnicodeSetLoad32(range), detail::UnicodeSetLoad32(range + 4));
    }
    text += ']';
    const std::uint8_t flags = operand[UnicodeSetFlagsOffset];
    if (flags & UnicodeSetDigit) text += " +digit";
    if (flags & UnicodeSetWord) text += " +word";
    if (flags & UnicodeSetSpace) text += " +space";
    return text;
}

// ---- TUnicodeSetBuilder

void TUnicodeSetBuilder::Add(char32_t c) { InsertFolded(c, c); }

void TUnicodeSetBuilder::AddRange(char32_t lo, char32_t hi) {
    std::uint8_t alphabets = 0;
    if (IsCyrillicWrap(lo, hi)) {
        alphabets = CoversWrap;
    } else {
        if (lo > hi) return;
        if (lo <= 0x0430 && hi >= 0x044F) alphabets |= CoversLower;  // а-я
        if (lo <= 0x0410 && hi >= 0x042F) alphabets |= CoversUpper;  // А-Я
        InsertFolded(lo, hi);
    }
    FCovered |= alphabets;
    if (FWiden && alphabets) Widen(alphabets);
}

void TUnicodeSetBuilder::AddProperty(std::uint8_t flags) {
    FFlags |= flags & UnicodeSetAllFlags;
    if (FFold && (flags & UnicodeSetWord)) InsertWordOrbits();
}

void TUnicodeSetBuilder::FoldCase() {
    if (FFold) return;
    FFold = true;
    std::uint8_t ascii[UnicodeSetAsciiBytes];
    std::memcpy(ascii, FAscii, sizeof ascii);
    SetForEach(
        ascii,
        [this](std::uint8_t c) {
            char32_t variants[unicode::MaxCaseVariants];
            for (int n = unicode::CaseVariants(c, variants), k = 1; k < n; ++k)
                Insert(variants[k], variants[k], false);
            return true;
        },
        2);
    // The images are inserted while the ranges are walked: from a copy on
    // the stack while they fit in the object, so that compaction may run;
    // in place in the heap block, which only grows until the walk ends (a
    // range that grows there by merging with an image only adds variants).
    Compact();
    const int count = FCount;
    if (count <= InlineRanges) {
        TRange walked[InlineRanges];
        std::copy(FRanges, FRanges + count, walked);
        for (int i = 0; i < count; ++i) InsertVariants(walked[i].Lo, walked[i].Hi, true);
    } else {
        for (int i = 0; i < count; ++i) {
            const TRange range = FRanges[i];
            InsertVariants(range.Lo, range.Hi, false);
        }
    }
    if (FFlags & UnicodeSetWord) InsertWordOrbits();
}

void TUnicodeSetBuilder::WidenCyrillic() {
    if (FWiden) return;
    FWiden = true;
    Widen(FCovered);
}

bool TUnicodeSetBuilder::AsciiOnly() const { return FCount == 0 && FFlags == 0; }

int TUnicodeSetBuilder::RangeCount() const {
    Compact();
    return FCount;
}

int TUnicodeSetBuilder::OperandSize() const {
    return UnicodeSetRangesOffset + std::min(RangeCount(), UnicodeSetMaxRanges) * UnicodeSetRangeBytes;
}

void TUnicodeSetBuilder::Write(std::uint8_t* out) const {
    const int count = std::min(RangeCount(), UnicodeSetMaxRanges);
    std::memcpy(out, FAscii, UnicodeSetAsciiBytes);
    out[UnicodeSetFlagsOffset] = FFlags;
    out[UnicodeSetCountOffset] = std::uint8_t(count);
    out[UnicodeSetCountOffset + 1] = std::uint8_t(count >> 8);
    std::uint8_t* range = out + UnicodeSetRangesOffset;
    for (int i = 0; i < count; ++i, range += UnicodeSetRangeBytes) {
        Store32(range, FRanges[i].Lo);
        Store32(range + 4, FRanges[i].Hi);
    }
}

void TUnicodeSetBuilder::Insert(char32_t lo, char32_t hi, bool mayCompact) {
    hi = std::min(hi, unicode::MaxCodePoint);
    if (lo > hi) return;
    if (lo < AsciiEnd) {
        SetAddRange(FAscii, int(lo), int(std::min(hi, AsciiLast)));
        if (hi < AsciiEnd) return;
        lo = AsciiEnd;
    }
    Push(lo, hi, mayCompact);
}

void TUnicodeSetBuilder::InsertVariants(char32_t lo, char32_t hi, bool mayCompact) {
    auto insert = [this, mayCompact](char32_t a, char32_t b) { Insert(a, b, mayCompact); };
    hi = std::min(hi, unicode::MaxCodePoint);
    if (lo > hi) return;
    if (lo < AsciiEnd) unicode::AddCaseVariants(lo, std::min(hi, AsciiLast), insert);  // its ASCII fast path
    if (hi >= AsciiEnd) unicode::AddCaseVariants(std::max(lo, AsciiEnd), hi, insert);
}

void TUnicodeSetBuilder::InsertFolded(char32_t lo, char32_t hi) {
    Insert(lo, hi, true);
    if (FFold) InsertVariants(lo, hi, true);
}

// U+017F and U+212A are word characters; under folding their ASCII
// partners s S k K are members too, whatever WordCharacters holds.
void TUnicodeSetBuilder::InsertWordOrbits() {
    for (char c : {'k', 'K', 's', 'S'}) SetAdd(FAscii, std::uint8_t(c));
}

void TUnicodeSetBuilder::Widen(std::uint8_t alphabets) {
    if (alphabets & CoversWrap) InsertFolded(0x0410, 0x044F);                 // А-я
    if (alphabets & (CoversLower | CoversWrap)) InsertFolded(0x0451, 0x0451);  // ё
    if (alphabets & (CoversUpper | CoversWrap)) InsertFolded(0x0401, 0x0401);  // Ё
}

void TUnicodeSetBuilder::Push(char32_t lo, char32_t hi, bool mayCompact) {
    if (FCount > 0) {
        TRange& last = FRanges[FCount - 1];
        if (lo >= last.Lo && lo <= last.Hi + 1) {  // [абв...]: one range; the order stays as it was
            last.Hi = std::max(last.Hi, hi);
            return;
        }
    }
    if (FCount == FCapacity) {
        if (mayCompact) Compact();
        if (FCount * 2 > FCapacity) {
            const int capacity = FHeap ? FCapacity * 2 : FirstHeapRanges;
            std::unique_ptr<TRange[]> heap(new TRange[capacity]);
            std::copy(FRanges, FRanges + FCount, heap.get());
            FHeap = std::move(heap);
            FRanges = FHeap.get();
            FCapacity = capacity;
        }
    }
    // Tested after the compaction above, which sorts what is there and
    // would otherwise leave this range out of order behind a sorted list.
    if (FCount > 0 && lo < FRanges[FCount - 1].Lo) FNormal = false;
    FRanges[FCount++] = {lo, hi};
}

void TUnicodeSetBuilder::Compact() const {
    if (FNormal) return;
    std::sort(FRanges, FRanges + FCount, [](const TRange& a, const TRange& b) { return a.Lo < b.Lo; });
    int kept = 0;
    for (int i = 1; i < FCount; ++i) {
        if (FRanges[i].Lo <= FRanges[kept].Hi + 1) {
            FRanges[kept].Hi = std::max(FRanges[kept].Hi, FRanges[i].Hi);
        } else {
            FRanges[++kept] = FRanges[i];
        }
    }
    FCount = FCount ? kept + 1 : 0;
    FNormal = true;
}

}  // namespace lexishift
