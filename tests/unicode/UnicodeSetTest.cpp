// The class sets of the UTF-8 mode (regex/LexRegexUnicodeSet.h): building
// with folding and Cyrillic widening, membership, the operand's layout and
// its validation, start bytes and the listing. The exhaustive tests compare
// every code point with a direct definition that folds through SimpleFold,
// not through the orbit walks the builder uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "regex/LexRegexUnicodeSet.h"

// Counts the heap blocks taken (AllocationsToBuild below). The array forms
// too: a sanitizer's runtime does not route them through the plain ones.
static int gAllocations = 0;
void* operator new(std::size_t size) {
    ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace lexishift {
namespace {

using unicode::MaxCodePoint;
constexpr char32_t CodePointCount = MaxCodePoint + 1;

std::string Hex(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// A class as the compiler would hand it over. Body: members, "x-y" a range
// (also reversed, for а-Я); flags as in the operand; fold = modifier i,
// widen = modifier r.
struct TClassInput {
    std::u32string Body;
    std::uint8_t Flags = 0;
    bool Fold = false;
    bool Widen = false;
};

struct TPiece {
    char32_t Lo, Hi;
    bool Range;
};

std::vector<TPiece> Pieces(const std::u32string& body) {
    std::vector<TPiece> pieces;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i + 2 < body.size() && body[i + 1] == U'-') {
            pieces.push_back({body[i], body[i + 2], true});
            i += 2;
        } else {
            pieces.push_back({body[i], body[i], false});
        }
    }
    return pieces;
}

// Builds the operand; modesFirst and reversed change only the order of the
// calls.
std::vector<std::uint8_t> Build(const TClassInput& input, bool modesFirst = false, bool reversed = false) {
    TUnicodeSetBuilder builder;
    auto modes = [&] {
        if (input.Widen) builder.WidenCyrillic();
        if (input.Fold) builder.FoldCase();
    };
    if (modesFirst) modes();
    std::vector<TPiece> pieces = Pieces(input.Body);
    if (reversed) std::reverse(pieces.begin(), pieces.end());
    for (const TPiece& piece : pieces) {
        if (piece.Range) builder.AddRange(piece.Lo, piece.Hi);
        else builder.Add(piece.Lo);
    }
    builder.AddProperty(input.Flags);
    if (!modesFirst) modes();
    std::vector<std::uint8_t> operand(builder.OperandSize());
    builder.Write(operand.data());
    EXPECT_EQ(UnicodeSetOperandSize(operand.data(), static_cast<int>(operand.size())), static_cast<int>(operand.size()))
        << "the builder wrote an operand its reader refuses";
    return operand;
}

// The members by definition, one flag per code point: the pieces (а-Я only
// under widening, as every letter of А-я, Ё and ё), under widening ё for a
// range over а-я and Ё for one over А-Я, the flags' properties above ASCII;
// under folding every code point whose simple folding is one of theirs.
std::vector<bool> Expected(const TClassInput& input) {
    std::vector<bool> in(CodePointCount);
    for (const TPiece& piece : Pieces(input.Body)) {
        char32_t lo = piece.Lo, hi = piece.Hi;
        if (piece.Range && lo == 0x0430 && hi == 0x042F) {
            if (!input.Widen) continue;
            lo = 0x0410;
            hi = 0x044F;
        }
        for (char32_t c = lo; c <= hi; ++c) in[c] = true;
        if (input.Widen && piece.Range && lo <= 0x0430 && hi >= 0x044F) in[0x0451] = true;
        if (input.Widen && piece.Range && lo <= 0x0410 && hi >= 0x042F) in[0x0401] = true;
    }
    for (char32_t c = 0x80; c < CodePointCount; ++c) {
        if ((input.Flags & UnicodeSetDigit) && unicode::IsDigitNd(c)) in[c] = true;
        if ((input.Flags & UnicodeSetWord) && unicode::IsWordChar(c)) in[c] = true;
        if ((input.Flags & UnicodeSetSpace) && unicode::IsWhiteSpace(c)) in[c] = true;
    }
    if (!input.Fold) return in;
    std::vector<bool> folds(CodePointCount);
    for (char32_t c = 0; c < CodePointCount; ++c)
        if (in[c]) folds[unicode::SimpleFold(c)] = true;
    for (char32_t c = 0; c < CodePointCount; ++c) in[c] = folds[unicode::SimpleFold(c)];
    return in;
}

std::u32string EveryOther(char32_t from, char32_t to) {
    std::u32string body;
    for (char32_t c = from; c <= to; c += 2) body += c;
    return body;
}

// Sets for the exhaustive tests: ASCII with Latin-1, everything above
// ASCII, properties, Greek and Cyrillic under both modes, the reversed
// Cyrillic range, emoji, and a set of 384 separate members (heap, folding
// inside it).
std::vector<TClassInput> WideClasses() {
    std::vector<TClassInput> classes = {
        {U"a-z\u00E0-\u00FC", 0, true},
        {U"\u0080-\U0010FFFF", 0, true},
        {U"x", UnicodeSetDigit | UnicodeSetSpace},
        {U"_", UnicodeSetWord, true},
        {U"\u03B1-\u03C9\u0430-\u044F", 0, true, true},
        {U"\u0430-\u042F", 0, false, true},
        {U"\u0400-\u044F\U0001F300-\U0001F5FF-", 0, false, true},
    };
    classes.push_back({EveryOther(0x0100, 0x03FF), 0, true});
    classes.back().Body += U"0-9";
    return classes;
}

std::string Describe(const TClassInput& input) {
    std::string text;
    for (char32_t c : input.Body.substr(0, 12)) text += c < 0x80 ? std::string(1, char(c)) : Hex(c);
    return text + " flags " + std::to_string(input.Flags) + (input.Fold ? " i" : "") + (input.Widen ? " r" : "");
}

// ---- building and membership

struct TMemberRow {
    const char* Name;
    TClassInput Class;
    std::u32string In, Out;
};

TEST(UnicodeSetTest, Members) {
    const TMemberRow rows[] = {
        // one character of each UTF-8 length
        {"ascii range", {U"a-z"}, U"amz", U"AZ@{\u017F\u212A"},
        {"2-byte", {U"\u00E9"}, U"\u00E9", U"\u00C9e\u00E8"},
        {"3-byte", {U"\u20AC"}, U"\u20AC", U"\u20AB\u20AD"},
        {"4-byte", {U"\U0001F389"}, U"\U0001F389", U"\U0001F388\U0001F38A"},
        // folding across lead bytes: k K U+212A, s S U+017F
        {"k, i", {U"k", 0, true}, U"kK\u212A", U"jl"},
        {"Kelvin sign, i", {U"\u212A", 0, true}, U"kK\u212A", U"j"},
        {"s, i", {U"s", 0, true}, U"sS\u017F", U"t"},
        {"long s, i", {U"\u017F", 0, true}, U"sS\u017F", U"\u017E"},
        {"a-z, i", {U"a-z", 0, true}, U"aZ\u017F\u212A", U"@[`{"},
        {"capital sigma, i", {U"\u03A3", 0, true}, U"\u03A3\u03C3\u03C2", U"\u03C4"},
        {"final sigma, i", {U"\u03C2", 0, true}, U"\u03A3\u03C3\u03C2", U""},
        {"theta symbol, i", {U"\u03F4", 0, true}, U"\u0398\u03B8\u03D1\u03F4", U""},
        // [à-ü]: ÷ U+00F7 is inside and uncased, so × U+00D7 stays out under i
        {"a-grave..u-diaeresis", {U"\u00E0-\u00FC"}, U"\u00E0\u00E9\u00F7\u00FC", U"\u00C0\u00C9\u00DC\u00DF\u00FD"},
        {"a-grave..u-diaeresis, i", {U"\u00E0-\u00FC", 0, true},
         U"\u00C0\u00C9\u00DC\u00E0\u00F7", U"\u00D7\u00DF\u00DD\u0178"},
        // former bug: the variants of a long range filled the inline ranges,
        // and the one pushed after their compaction stayed out of order
        // (U+0151, the other case of the range's last member, was missed)
        {"x80..O-double-acute, i", {U"\u0080-\u0150", 0, true}, U"\u0151\u0178\u039C\u03BC", U"\u0152"},
        // [а-я]: Ж with i; ё and Ё only with r
        {"a..ya", {U"\u0430-\u044F"}, U"\u0430\u0436\u044F", U"\u0416\u0451\u0401"},
        {"a..ya, i", {U"\u0430-\u044F", 0, true}, U"\u0416\u0436\u0410\u042F", U"\u0451\u0401"},
        {"a..ya, r", {U"\u0430-\u044F", 0, false, true}, U"\u0430\u0451", U"\u0416\u0401"},
        {"A..YA, r", {U"\u0410-\u042F", 0, false, true}, U"\u0416\u0401", U"\u0436\u0451"},
        {"a..ya, ir", {U"\u0430-\u044F", 0, true, true}, U"\u0416\u0451\u0401", U"\u0450\u0400"},
        {"A..ya, r", {U"\u0410-\u044F", 0, false, true}, U"\u0451\u0401", U"\u0450"},
        {"a..yu, r: short of ya", {U"\u0430-\u044E", 0, false, true}, U"\u0430", U"\u0451\u044F"},
        {"listed letters, r", {U"\u0430\u0431\u0432", 0, false, true}, U"\u0431", U"\u0451"},
        {"a..YA reversed, r", {U"\u0430-\u042F", 0, false, true}, U"\u0410\u0436\u0451\u0401", U"\u0450\u040F"},
        {"a..YA reversed", {U"\u0430-\u042F"}, U"", U"\u0410\u0436\u0451\u042F\u0430"},
        // properties: non-ASCII only, the ASCII part is the caller's
        {"Nd", {U"", UnicodeSetDigit}, U"\u0663\u0966\U0001D7CE", U"5\u00B2\u2160"},
        {"word", {U"", UnicodeSetWord}, U"\u00E9\u203F\u0301\u4E00\u0663", U"a_\u00D7\U0001F389\u2160"},
        {"word, i: the orbits of U+017F and U+212A", {U"", UnicodeSetWord, true}, U"kKsS\u212A", U"aj"},
        {"White_Space", {U"", UnicodeSetSpace}, U"\u0085\u00A0\u2000\u200A\u2028\u3000", U" \t\u200B\u180E"},
    };
    for (const TMemberRow& row : rows) {
        SCOPED_TRACE(row.Name);
        std::vector<std::uint8_t> operand = Build(row.Class);
        for (char32_t c : row.In) EXPECT_TRUE(UnicodeSetHas(operand.data(), c)) << Hex(c);
        for (char32_t c : row.Out) EXPECT_FALSE(UnicodeSetHas(operand.data(), c)) << Hex(c);
    }
}

// Operand bytes as the matcher, the hint walk and the dump tool read them.
TEST(UnicodeSetTest, OperandLayout) {
    TUnicodeSetBuilder builder;
    builder.AddRange(0x00EB, 0x00E9);  // reversed: nothing
    builder.Add(U'a');
    builder.AddRange(0x00E9, 0x00EB);
    builder.AddRange(0x1F300, 0x1F5FF);
    builder.AddProperty(UnicodeSetWord);
    const std::vector<std::uint8_t> want = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0,  // 'a' = 0x61: byte 12, bit 1
        UnicodeSetWord, 2, 0,                             // flags, N = 2
        0xE9, 0, 0, 0, 0xEB, 0, 0, 0,                     // U+00E9 .. U+00EB
        0x00, 0xF3, 0x01, 0, 0xFF, 0xF5, 0x01, 0,         // U+1F300 .. U+1F5FF
    };
    ASSERT_EQ(builder.OperandSize(), static_cast<int>(want.size()));
    std::vector<std::uint8_t> got(want.size());
    builder.Write(got.data());
    EXPECT_EQ(got, want);
}

// Ranges in any order come out sorted, overlapping and adjacent ones as one.
TEST(UnicodeSetTest, MergesRanges) {
    TUnicodeSetBuilder builder;
    builder.AddRange(0x0150, 0x0300);
    builder.Add(0x0400);
    builder.AddRange(0x0100, 0x0200);  // overlaps
    builder.AddRange(0x0301, 0x0310);  // adjacent above
    builder.Add(0x0081);
    builder.Add(0x0080);               // adjacent below
    builder.AddRange(0x03FF, 0x03FF);
    builder.AddRange(0x0120, 0x0130);  // inside
    builder.AddRange(0x70, 0x85);      // straddles ASCII: 70-7F to the bitmap
    EXPECT_FALSE(builder.AsciiOnly());
    ASSERT_EQ(builder.RangeCount(), 3);
    std::vector<std::uint8_t> operand(builder.OperandSize());
    builder.Write(operand.data());
    const char32_t want[][2] = {{0x0080, 0x0085}, {0x0100, 0x0310}, {0x03FF, 0x0400}};
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t* range = operand.data() + UnicodeSetRangesOffset + i * UnicodeSetRangeBytes;
        EXPECT_EQ(detail::UnicodeSetLoad32(range), want[i][0]) << i;
        EXPECT_EQ(detail::UnicodeSetLoad32(range + 4), want[i][1]) << i;
    }
    for (char32_t c = 0x70; c < 0x80; ++c) EXPECT_TRUE(UnicodeSetHas(operand.data(), c)) << Hex(c);
    EXPECT_FALSE(UnicodeSetHas(operand.data(), 0x6F));
}

// Modes before or after the members, members forwards or backwards: the
// same operand, byte for byte.
TEST(UnicodeSetTest, CallOrderDoesNotMatter) {
    std::vector<TClassInput> classes = WideClasses();
    classes.push_back({U"k\u00E0-\u00FC\u0410-\u042F\u212A\u03A3", UnicodeSetWord, true, true});
    for (const TClassInput& input : classes) {
        SCOPED_TRACE(Describe(input));
        const std::vector<std::uint8_t> operand = Build(input);
        EXPECT_EQ(Build(input, true, false), operand);
        EXPECT_EQ(Build(input, false, true), operand);
        EXPECT_EQ(Build(input, true, true), operand);
    }
}

TEST(UnicodeSetTest, AsciiOnly) {
    const struct {
        TClassInput Class;
        bool AsciiOnly;
    } rows[] = {
        {{U"a-z"}, true},
        {{U"b-j", 0, true}, true},         // no letter with a non-ASCII variant
        {{U"a-z", 0, true}, false},        // k, s
        {{std::u32string(U"\0-\x7F", 3)}, true},
        {{U"\u00E9"}, false},
        {{U"0-9", UnicodeSetDigit}, false},
        {{U"\u0430-\u042F"}, true},        // а-Я without r adds nothing
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Describe(row.Class));
        TUnicodeSetBuilder builder;
        for (const TPiece& piece : Pieces(row.Class.Body)) builder.AddRange(piece.Lo, piece.Hi);
        builder.AddProperty(row.Class.Flags);
        if (row.Class.Fold) builder.FoldCase();
        EXPECT_EQ(builder.AsciiOnly(), row.AsciiOnly);
    }
}

// Every code point against the direct definition.
TEST(UnicodeSetTest, EveryCodePointAgreesWithTheDefinition) {
    for (const TClassInput& input : WideClasses()) {
        SCOPED_TRACE(Describe(input));
        const std::vector<std::uint8_t> operand = Build(input);
        const std::vector<bool> want = Expected(input);
        int faults = 0;
        for (char32_t c = 0; c < CodePointCount && faults < 10; ++c) {
            if (UnicodeSetHas(operand.data(), c) != want[c]) {
                ADD_FAILURE() << Hex(c) << (want[c] ? " missing" : " extra");
                ++faults;
            }
        }
    }
}

// The property flags need no folding above ASCII: each orbit lies inside or
// outside each property as a whole, but for the orbits of U+017F and U+212A
// (word characters) that reach s S k K.
TEST(UnicodeSetTest, PropertiesAreCaseClosed) {
    for (char32_t c = 0x80; c < CodePointCount; ++c) {
        char32_t variants[unicode::MaxCaseVariants];
        const int n = unicode::CaseVariants(c, variants);
        for (int p = 0; p < 3; ++p) {
            const auto property = static_cast<unicode::TProperty>(p);
            for (int k = 1; k < n; ++k) {
                const char32_t v = variants[k];
                if (v < 0x80) {
                    EXPECT_TRUE(property != unicode::TProperty::Word || v == U'k' || v == U'K' || v == U's' ||
                                v == U'S')
                        << Hex(c);
                } else if (unicode::HasProperty(property, c) != unicode::HasProperty(property, v)) {
                    ADD_FAILURE() << Hex(c) << " / " << Hex(v) << ", property " << p;
                }
            }
        }
    }
}

// ---- start bytes

// The lead byte of every accepted code point is in the start set (for the
// negated node: of every rejected one). Without negation the set holds
// nothing else either: a flag adds its property's own lead bytes.
TEST(UnicodeSetTest, StartBytesCoverEveryAcceptedCharacter) {
    for (const TClassInput& input : WideClasses()) {
        SCOPED_TRACE(Describe(input));
        const std::vector<std::uint8_t> operand = Build(input);
        for (bool negated : {false, true}) {
            std::uint8_t set[32] = {};
            UnicodeSetAddStartBytes(operand.data(), negated, set);
            std::vector<bool> leads(256);
            int faults = 0;
            for (char32_t c = 0; c < CodePointCount && faults < 10; ++c) {
                char bytes[unicode::MaxUtf8Length];
                if (unicode::EncodeUtf8(c, bytes) == 0 || UnicodeSetHas(operand.data(), c) == negated) continue;
                const auto lead = static_cast<std::uint8_t>(bytes[0]);
                leads[lead] = true;
                if (!(set[lead >> 3] >> (lead & 7) & 1)) {
                    ADD_FAILURE() << (negated ? "negated: " : "") << Hex(c) << ": lead byte missing";
                    ++faults;
                }
            }
            if (negated) continue;
            for (int b = 0; b < 256; ++b)
                EXPECT_EQ(bool(set[b >> 3] >> (b & 7) & 1), bool(leads[b])) << "byte " << b;
        }
    }
}

TEST(UnicodeSetTest, StartBytesAddToTheSet) {
    const std::vector<std::uint8_t> operand = Build({U"a\u00E9\u4E00-\u4E01"});
    std::uint8_t set[32] = {};
    set[0] = 0x01;  // byte 0 from elsewhere stays
    UnicodeSetAddStartBytes(operand.data(), false, set);
    std::uint8_t want[32] = {};
    want[0] = 0x01;
    for (int b : {0x61, 0xC3, 0xE4}) want[b >> 3] |= std::uint8_t(1 << (b & 7));
    EXPECT_EQ(std::vector<std::uint8_t>(set, set + 32), std::vector<std::uint8_t>(want, want + 32));
}

// ---- damaged operands

TEST(UnicodeSetTest, OperandSizeRefusesDamage) {
    const std::vector<std::uint8_t> good = Build({U"\u00E9\u0430-\u044F\U0001F389"});
    const int size = static_cast<int>(good.size());
    ASSERT_EQ(size, UnicodeSetRangesOffset + 3 * UnicodeSetRangeBytes);
    // Cut off at every length, each copy in a block of its own size so that
    // the sanitizer sees a read past it.
    for (int avail = 0; avail < size; ++avail) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + avail);
        EXPECT_EQ(UnicodeSetOperandSize(cut.data(), avail), 0) << avail;
    }
    EXPECT_EQ(UnicodeSetOperandSize(good.data(), size), size);
    std::vector<std::uint8_t> roomy = good;
    roomy.resize(size + 9, 0xBD);
    EXPECT_EQ(UnicodeSetOperandSize(roomy.data(), size + 9), size);
    const std::uint8_t empty[UnicodeSetRangesOffset] = {};
    EXPECT_EQ(UnicodeSetOperandSize(empty, UnicodeSetRangesOffset), UnicodeSetRangesOffset);

    auto at = [](std::vector<std::uint8_t>& operand, int range, int word) {
        return operand.data() + UnicodeSetRangesOffset + range * UnicodeSetRangeBytes + word * 4;
    };
    auto put = [](std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
    };
    const struct {
        const char* Name;
        std::function<void(std::vector<std::uint8_t>&)> Damage;
    } damages[] = {
        {"unknown flag", [](auto& o) { o[UnicodeSetFlagsOffset] |= 8; }},
        {"count beyond the bytes", [](auto& o) { o[UnicodeSetCountOffset] = 4; }},
        {"count 65535", [](auto& o) { o[UnicodeSetCountOffset] = o[UnicodeSetCountOffset + 1] = 0xFF; }},
        {"unsorted", [&](auto& o) { std::swap_ranges(at(o, 0, 0), at(o, 1, 0), at(o, 1, 0)); }},
        {"overlapping", [&](auto& o) { put(at(o, 1, 0), 0x00E9); }},
        {"adjacent", [&](auto& o) { put(at(o, 1, 0), 0x00EA); }},
        {"low end in ASCII", [&](auto& o) { put(at(o, 0, 0), 0x7F); }},
        {"reversed range", [&](auto& o) { put(at(o, 2, 1), 0x1F388); }},
        {"above U+10FFFF", [&](auto& o) { put(at(o, 2, 1), 0x110000); }},
        {"high bits set", [&](auto& o) { put(at(o, 2, 1), 0xFFFFFFFF); }},
    };
    for (const auto& damage : damages) {
        std::vector<std::uint8_t> operand = good;
        damage.Damage(operand);
        EXPECT_EQ(UnicodeSetOperandSize(operand.data(), size), 0) << damage.Name;
    }
}

// ---- listing

TEST(UnicodeSetTest, Text) {
    const struct {
        TClassInput Class;
        const char* Text;
    } rows[] = {
        {{U"a-z", 0, true}, "[A-Za-z\\x{17F}\\x{212A}]"},
        {{U"-ab\\]^"}, "[\\-\\\\-\\^ab]"},
        {{U"\t\n\u007F "}, "[\\x09\\x0A \\x7F]"},
        {{U"\u00E9\u00E0-\u00FC\U0001F389\u00FE\u00FF"}, "[\\x{E0}-\\x{FC}\\x{FE}\\x{FF}\\x{1F389}]"},
        {{U"", UnicodeSetDigit | UnicodeSetWord | UnicodeSetSpace}, "[] +digit +word +space"},
    };
    for (const auto& row : rows) EXPECT_EQ(UnicodeSetText(Build(row.Class).data()), row.Text) << Describe(row.Class);
}

// ---- allocation

int AllocationsToBuild(const std::function<void(TUnicodeSetBuilder&)>& fill) {
    TUnicodeSetBuilder builder;
    const int before = gAllocations;
    fill(builder);
    std::vector<std::uint8_t> operand(builder.OperandSize());  // one more, the operand's own
    builder.Write(operand.data());
    return gAllocations - before - 1;
}

// Up to 16 separate ranges in the object; beyond, one heap block for up to
// 256; members that merge never need one.
TEST(UnicodeSetTest, AllocatesAtMostOneBlock) {
    const struct {
        const char* Name;
        int Allocations;
        std::function<void(TUnicodeSetBuilder&)> Fill;
    } rows[] = {
        {"16 separate", 0, [](auto& b) { for (char32_t c = 0x100; c < 0x120; c += 2) b.Add(c); }},
        {"[à-üа-я] under i and r", 0,
         [](auto& b) {
             b.AddRange(0x00E0, 0x00FC);
             b.AddRange(0x0430, 0x044F);
             b.FoldCase();
             b.WidenCyrillic();
         }},
        {"4096 descending, each just below the last", 0,
         [](auto& b) { for (char32_t c = 0x2000; c > 0x1000; --c) b.Add(c); }},
        {"256 separate", 1, [](auto& b) { for (char32_t c = 0x100; c < 0x300; c += 2) b.Add(c); }},
        {"[\\x{80}-\\x{10FFFF}] under i: its images lie inside it", 0,
         [](auto& b) {
             b.AddRange(0x80, MaxCodePoint);
             b.FoldCase();
         }},
    };
    for (const auto& row : rows) EXPECT_EQ(AllocationsToBuild(row.Fill), row.Allocations) << row.Name;
}

}  // namespace
}  // namespace lexishift
