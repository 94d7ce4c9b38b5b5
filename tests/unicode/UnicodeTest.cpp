// The Unicode layer of the engine's UTF-8 mode: simple folding and case
// orbits (points and ranges), the \d \w \s sets, the UTF-8 decoder and
// encoder. UcdTest reads the UCD files themselves (when installed) and checks
// every code point, so a fault of the generator's range packing shows there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "regex/LexRegexUnicode.h"

#ifndef LEXISHIFT_UCD_DIR
#define LEXISHIFT_UCD_DIR "/usr/share/unicode"
#endif

namespace lexishift::unicode {
namespace {

constexpr char32_t CodePointCount = MaxCodePoint + 1;

std::string Hex(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// CaseVariants(c) with out[0] checked, as a sorted set.
std::set<char32_t> Variants(char32_t c) {
    char32_t out[MaxCaseVariants];
    int n = CaseVariants(c, out);
    EXPECT_EQ(out[0], c) << Hex(c);
    EXPECT_TRUE(n >= 1 && n <= MaxCaseVariants) << Hex(c);
    std::set<char32_t> set(out, out + n);
    EXPECT_EQ(set.size(), static_cast<std::size_t>(n)) << Hex(c) << ": a variant twice";
    return set;
}

// [lo, hi] together with what AddCaseVariants reports, as a membership map.
std::vector<bool> RangeClosure(char32_t lo, char32_t hi) {
    std::vector<bool> in(CodePointCount);
    for (char32_t c = lo; c <= hi; ++c) in[c] = true;
    AddCaseVariants(lo, hi, [&](char32_t a, char32_t b) {
        ASSERT_LE(a, b);
        ASSERT_LE(b, MaxCodePoint);
        for (char32_t c = a; c <= b; ++c) in[c] = true;
    });
    return in;
}

// ---- case folding

struct FoldRow {
    char32_t c;
    char32_t fold;
    std::set<char32_t> orbit;
};

TEST(CaseFoldTest, FoldsAndOrbits) {
    const FoldRow rows[] = {
        // ASCII letters whose orbits leave ASCII
        {U'k', U'k', {U'K', U'k', 0x212A}}, {U'K', U'k', {U'K', U'k', 0x212A}}, {0x212A, U'k', {U'K', U'k', 0x212A}},
        {U's', U's', {U'S', U's', 0x017F}}, {0x017F, U's', {U'S', U's', 0x017F}},
        {U'A', U'a', {U'A', U'a'}}, {U'1', U'1', {U'1'}}, {U'_', U'_', {U'_'}},
        // Latin-1 and beyond: É/é, µ with Greek mu, Å with the angstrom sign
        {0x00C9, 0x00E9, {0x00C9, 0x00E9}}, {0x00B5, 0x03BC, {0x00B5, 0x039C, 0x03BC}},
        {0x212B, 0x00E5, {0x00C5, 0x00E5, 0x212B}}, {0x00FF, 0x00FF, {0x00FF, 0x0178}},
        // ß has only the full folding to "ss"; capital ẞ folds to ß (status S)
        {0x00DF, 0x00DF, {0x00DF, 0x1E9E}}, {0x1E9E, 0x00DF, {0x00DF, 0x1E9E}},
        // Turkic İ and ı (status T) are left out: each is alone, I is only with i
        {0x0130, 0x0130, {0x0130}}, {0x0131, 0x0131, {0x0131}}, {U'I', U'i', {U'I', U'i'}},
        // alternating upper/lower pairs (Latin Extended-A), Dž between DŽ and dž
        {0x0100, 0x0101, {0x0100, 0x0101}}, {0x0101, 0x0101, {0x0100, 0x0101}},
        {0x017D, 0x017E, {0x017D, 0x017E}}, {0x01C5, 0x01C6, {0x01C4, 0x01C5, 0x01C6}},
        // pair runs across a boundary of the tables' block index (U+01F8..021F, U+04D0..052F)
        {0x01F8, 0x01F9, {0x01F8, 0x01F9}}, {0x04D1, 0x04D1, {0x04D0, 0x04D1}}, {0x04FE, 0x04FF, {0x04FE, 0x04FF}},
        // Greek: final sigma, theta and iota with their symbol forms (orbits of 4)
        {0x03A3, 0x03C3, {0x03A3, 0x03C2, 0x03C3}}, {0x03C2, 0x03C3, {0x03A3, 0x03C2, 0x03C3}},
        {0x03F4, 0x03B8, {0x0398, 0x03B8, 0x03D1, 0x03F4}}, {0x1FBE, 0x03B9, {0x0345, 0x0399, 0x03B9, 0x1FBE}},
        // Cyrillic, with the old-style small letters U+1C80 ..
        {0x0401, 0x0451, {0x0401, 0x0451}}, {0x0416, 0x0436, {0x0416, 0x0436}},
        {0x0442, 0x0442, {0x0422, 0x0442, 0x1C84, 0x1C85}},
        // Cherokee folds to its upper case; Georgian Mtavruli to Mkhedruli
        {0xAB70, 0x13A0, {0x13A0, 0xAB70}}, {0x13A0, 0x13A0, {0x13A0, 0xAB70}}, {0x13F8, 0x13F0, {0x13F0, 0x13F8}},
        {0x1C90, 0x10D0, {0x10D0, 0x1C90}},
        // 4-byte characters: Deseret, Adlam; CJK and the last code point are uncased
        {0x10400, 0x10428, {0x10400, 0x10428}}, {0x1E900, 0x1E922, {0x1E900, 0x1E922}},
        {0x4E00, 0x4E00, {0x4E00}}, {0x1F389, 0x1F389, {0x1F389}}, {MaxCodePoint, MaxCodePoint, {MaxCodePoint}},
    };
    for (const FoldRow& row : rows) {
        SCOPED_TRACE(Hex(row.c));
        EXPECT_EQ(SimpleFold(row.c), row.fold);
        EXPECT_EQ(Variants(row.c), row.orbit);
        for (char32_t v : row.orbit) EXPECT_EQ(SimpleFold(v), row.fold) << Hex(v);
    }
}

// Folding and orbits agree at every code point: the members of an orbit
// share one folding, which is a member, and each lists the same orbit. A
// code point a lookup misses shows as an orbit its partner does not have.
TEST(CaseFoldTest, OrbitsAreConsistent) {
    for (char32_t c = 0; c <= MaxCodePoint; ++c) {
        char32_t out[MaxCaseVariants];
        int n = CaseVariants(c, out);
        if (n == 1 && SimpleFold(c) == c) continue;
        std::set<char32_t> orbit = Variants(c);
        if (!orbit.count(SimpleFold(c))) ADD_FAILURE() << Hex(c) << ": folding outside the orbit";
        for (char32_t v : orbit) {
            if (SimpleFold(v) != SimpleFold(c)) ADD_FAILURE() << Hex(c) << ", " << Hex(v) << ": two foldings";
            if (Variants(v) != orbit) ADD_FAILURE() << Hex(c) << ", " << Hex(v) << ": two orbits";
        }
    }
}

// The range walk against the point lookups, on ranges a class compiler meets
// and ones that cut runs of the orbit table in the middle.
TEST(CaseFoldTest, RangeVariantsAreThePointVariants) {
    const std::pair<char32_t, char32_t> ranges[] = {
        {U'a', U'z'}, {U'A', U'Z'}, {U'k', U'k'}, {U's', U'z'}, {U'@', U'K'}, {U'0', U'9'},
        {0x00E0, 0x00FC},                                                              // [à-ü]
        {0x0430, 0x044F}, {0x0410, 0x042F}, {0x0391, 0x03C9},                          // [а-я] [А-Я] [Α-ω]
        {0x0100, 0x0100}, {0x0101, 0x0101}, {0x0101, 0x0102}, {0x0105, 0x017F},       // inside pair runs
        {0x01C5, 0x01C5}, {0x03F4, 0x03F4}, {0x1C80, 0x1C88}, {0x1FBE, 0x1FBE},       // orbits of 3 and 4
        {0x13A0, 0x13F5}, {0xAB70, 0xABBF}, {0x10400, 0x1044F}, {0x4E00, 0x9FFF},
        {0, 0x7F}, {0, MaxCodePoint},
    };
    for (auto [lo, hi] : ranges) {
        SCOPED_TRACE(Hex(lo) + ".." + Hex(hi));
        std::vector<bool> want(CodePointCount);
        for (char32_t c = lo; c <= hi; ++c) {
            char32_t out[MaxCaseVariants];
            for (int n = CaseVariants(c, out), k = 0; k < n; ++k) want[out[k]] = true;
        }
        std::vector<bool> got = RangeClosure(lo, hi);
        for (char32_t c = 0; c <= MaxCodePoint; ++c)
            if (got[c] != want[c]) ADD_FAILURE() << Hex(c) << (got[c] ? " reported, not a variant" : " missing");
    }
    std::vector<bool> az = RangeClosure(U'a', U'z');
    EXPECT_TRUE(az[0x017F] && az[0x212A] && az[U'Q']);
    EXPECT_FALSE(az[0x0131] || az[0x0130]);
}

// ---- properties

struct PropertyRow {
    char32_t c;
    bool digit, word, space;
};

TEST(PropertyTest, DigitsWordsSpaces) {
    const PropertyRow rows[] = {
        {U'7', true, true, false}, {U'x', false, true, false}, {U'_', false, true, false},
        {U'-', false, false, false}, {U' ', false, false, true}, {U'\v', false, false, true},
        // Nd beyond ASCII, in the BMP and beyond it
        {0x0663, true, true, false}, {0x06F5, true, true, false}, {0x0967, true, true, false},
        {0xFF19, true, true, false}, {0x1D7CE, true, true, false}, {0x1FBF9, true, true, false},
        // numbers that are not Nd: ² (No), Ⅷ (Nl), ½ (No)
        {0x00B2, false, false, false}, {0x2167, false, false, false}, {0x00BD, false, false, false},
        // letters, marks (Mn, Mc, Me) and connectors are word characters
        {0x00E9, false, true, false}, {0x0416, false, true, false}, {0x3042, false, true, false},
        {0x0301, false, true, false}, {0x0903, false, true, false}, {0x20DD, false, true, false},
        {0x203F, false, true, false}, {0x4E00, false, true, false}, {0x20000, false, true, false},
        {0xE0100, false, true, false}, {0x10400, false, true, false},
        // White_Space, and look-alikes that are not
        {0x0085, false, false, true}, {0x00A0, false, false, true}, {0x1680, false, false, true},
        {0x2000, false, false, true}, {0x200A, false, false, true}, {0x2028, false, false, true},
        {0x202F, false, false, true}, {0x3000, false, false, true},
        {0x200B, false, false, false}, {0x180E, false, false, false}, {0xFEFF, false, false, false},
        // symbols, emoji, unassigned, private use
        {0x00D7, false, false, false}, {0x20AC, false, false, false}, {0x1F389, false, false, false},
        {0x0378, false, false, false}, {0xE000, false, false, false}, {MaxCodePoint, false, false, false},
    };
    for (const PropertyRow& row : rows) {
        SCOPED_TRACE(Hex(row.c));
        EXPECT_EQ(IsDigitNd(row.c), row.digit);
        EXPECT_EQ(IsWordChar(row.c), row.word);
        EXPECT_EQ(IsWhiteSpace(row.c), row.space);
    }
}

// ForEachRange gives sorted, maximal ranges whose members are exactly the
// ones the point lookups accept (ASCII fast paths included).
TEST(PropertyTest, RangesAreThePointLookups) {
    for (TProperty property : {TProperty::DigitNd, TProperty::Word, TProperty::WhiteSpace}) {
        SCOPED_TRACE(static_cast<int>(property));
        std::vector<bool> in(CodePointCount);
        char32_t previousHi = 0;
        bool first = true;
        ForEachRange(property, [&](char32_t lo, char32_t hi) {
            ASSERT_LE(lo, hi);
            ASSERT_LE(hi, MaxCodePoint);
            if (!first) {
                EXPECT_GT(lo, previousHi + 1) << Hex(lo) << ": not sorted or not maximal";
            }
            first = false;
            previousHi = hi;
            for (char32_t c = lo; c <= hi; ++c) in[c] = true;
        });
        for (char32_t c = 0; c <= MaxCodePoint; ++c)
            if (HasProperty(property, c) != in[c]) ADD_FAILURE() << Hex(c);
    }
    EXPECT_FALSE(IsWordChar(0x110000) || IsDigitNd(0xFFFFFFFF) || IsWhiteSpace(0x110000));
}

// ---- UTF-8

// One decode step: the length (negative: a maximal ill-formed subpart) and
// the code point of a well-formed character.
using Steps = std::vector<std::pair<int, char32_t>>;

struct DecodeRow {
    const char* name;
    std::string bytes;
    Steps steps;
};

Steps DecodeAll(std::string_view bytes) {
    Steps steps;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    for (;;) {
        char32_t c = 0xDEAD;
        int length = DecodeUtf8(p, end, c);
        if (length == 0) break;
        steps.push_back({length, length > 0 ? c : 0});
        if (length < 0) {
            EXPECT_EQ(c, char32_t{0xDEAD}) << "code point written on failure";
        }
        p += length > 0 ? length : -length;
        if (p > end) {
            ADD_FAILURE() << "stepped past the end";
            break;
        }
    }
    return steps;
}

TEST(Utf8Test, DecodesWellAndIllFormedSequences) {
    const DecodeRow rows[] = {
        // well-formed: the first and last of each length, around the surrogates
        {"ascii", "A\x7F", {{1, 0x41}, {1, 0x7F}}},
        {"two bytes", "\xC2\x80\xC3\xA9\xDF\xBF", {{2, 0x80}, {2, 0xE9}, {2, 0x7FF}}},
        {"three bytes", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF", {{3, 0x800}, {3, 0x20AC}, {3, 0xFFFF}}},
        {"around surrogates", "\xED\x9F\xBF\xEE\x80\x80", {{3, 0xD7FF}, {3, 0xE000}}},
        {"four bytes", "\xF0\x90\x80\x80\xF0\x9F\x8E\x89\xF4\x8F\xBF\xBF", {{4, 0x10000}, {4, 0x1F389}, {4, 0x10FFFF}}},
        {"embedded nul", std::string("a\0b", 3), {{1, 0x61}, {1, 0}, {1, 0x62}}},
        // overlong forms
        {"C0 80", "\xC0\x80", {{-1, 0}, {-1, 0}}},
        {"C1 BF", "\xC1\xBF", {{-1, 0}, {-1, 0}}},
        {"E0 80 80", "\xE0\x80\x80", {{-1, 0}, {-1, 0}, {-1, 0}}},
        {"E0 9F BF", "\xE0\x9F\xBF", {{-1, 0}, {-1, 0}, {-1, 0}}},
        {"F0 8F BF BF", "\xF0\x8F\xBF\xBF", {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}},
        // surrogates, above U+10FFFF, bytes that never occur
        {"ED A0 80", "\xED\xA0\x80", {{-1, 0}, {-1, 0}, {-1, 0}}},
        {"ED BF BF", "\xED\xBF\xBF", {{-1, 0}, {-1, 0}, {-1, 0}}},
        {"F4 90 80 80", "\xF4\x90\x80\x80", {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}},
        {"F5 80 80 80", "\xF5\x80\x80\x80", {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}},
        {"F8 and FF", "\xF8\x88\x80\x80\x80\xFF", {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}},
        // lone continuation bytes, truncated sequences (at the end and before other text)
        {"lone continuation", "\x80" "a\xBF", {{-1, 0}, {1, 0x61}, {-1, 0}}},
        {"truncated at end", "\xE2\x82", {{-2, 0}}},
        {"truncated 4-byte", "\xF0\x9F\x98", {{-3, 0}}},
        {"truncated 2-byte", "\xC3", {{-1, 0}}},
        {"truncated before ascii", "\xE2\x82" "A\xF0\x9F" "B", {{-2, 0}, {1, 0x41}, {-2, 0}, {1, 0x42}}},
        {"lead before lead", "\xC3\xC3\xA9", {{-1, 0}, {2, 0xE9}}},
        {"four-byte cut by a lead", "\xF0\x9F\xE2\x82\xAC", {{-2, 0}, {3, 0x20AC}}},
        {"too many continuations", "\xC3\xA9\xA9", {{2, 0xE9}, {-1, 0}}},
    };
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeAll(row.bytes), row.steps);
        bool wellFormed = std::all_of(row.steps.begin(), row.steps.end(), [](auto& s) { return s.first > 0; });
        EXPECT_EQ(IsWellFormedUtf8(row.bytes), wellFormed);
        // ASCII around it, at every offset of the 8-byte fast path, must not hide it.
        for (std::size_t pad = 0; pad < 8; ++pad)
            EXPECT_EQ(IsWellFormedUtf8(std::string(pad, 'x') + row.bytes + "0123456789abcdef"), wellFormed) << pad;

        // Backwards: a well-formed character ends exactly where the forward
        // walk put one, with the same code point; elsewhere -1.
        std::map<std::size_t, std::pair<int, char32_t>> ends;
        std::size_t at = 0;
        for (auto [length, c] : row.steps) {
            at += length > 0 ? length : -length;
            if (length > 0) ends[at] = {length, c};
        }
        const char* begin = row.bytes.data();
        for (std::size_t p = 1; p <= row.bytes.size(); ++p) {
            char32_t c = 0xDEAD;
            int length = DecodeUtf8Before(begin, begin + p, c);
            auto it = ends.find(p);
            if (it == ends.end()) {
                EXPECT_EQ(length, -1) << "before byte " << p;
            } else {
                EXPECT_EQ(length, it->second.first) << "before byte " << p;
                EXPECT_EQ(c, it->second.second) << "before byte " << p;
            }
        }
        char32_t c;
        EXPECT_EQ(DecodeUtf8Before(begin, begin, c), 0);
    }
    EXPECT_TRUE(IsWellFormedUtf8(""));
}

// Every scalar value survives encode and decode; the encoder refuses the
// rest. Every decoded prefix of every two-byte start is the encoding of what
// it decoded to, so no overlong or surrogate form gets through.
TEST(Utf8Test, EncodeDecodeRoundTrip) {
    for (char32_t c = 0; c <= MaxCodePoint + 1; ++c) {
        char buf[MaxUtf8Length] = {};
        int length = EncodeUtf8(c, buf);
        ASSERT_EQ(length, Utf8Length(c)) << Hex(c);
        if (!IsScalarValue(c)) {
            ASSERT_EQ(length, 0) << Hex(c);
            continue;
        }
        char32_t back = 0;
        ASSERT_EQ(DecodeUtf8(buf, buf + length, back), length) << Hex(c);
        ASSERT_EQ(back, c);
        ASSERT_EQ(DecodeUtf8Before(buf, buf + length, back), length) << Hex(c);
        ASSERT_EQ(back, c);
        if (length > 1) {
            ASSERT_LT(DecodeUtf8(buf, buf + length - 1, back), 0) << Hex(c) << " truncated";
        }
    }
    EXPECT_EQ(EncodeUtf8(0xD800, nullptr), 0);
    EXPECT_EQ(EncodeUtf8(0xFFFFFFFF, nullptr), 0);

    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const char bytes[4] = {static_cast<char>(first), static_cast<char>(second), '\x80', '\x80'};
            char32_t c;
            int length = DecodeUtf8(bytes, bytes + 4, c);
            if (length <= 0) continue;
            char again[MaxUtf8Length];
            ASSERT_EQ(EncodeUtf8(c, again), length) << first << " " << second;
            ASSERT_EQ(std::string(bytes, length), std::string(again, length)) << first << " " << second;
        }
    }
}

// ---- against the UCD files

std::string UcdPath(const char* file) { return std::string(LEXISHIFT_UCD_DIR) + "/" + file; }

// The ';'-separated fields of each data line, comments and blanks skipped.
template <class F>
bool ForEachUcdLine(const char* file, F&& f) {
    std::ifstream in(UcdPath(file));
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, ';');) {
            field.erase(0, field.find_first_not_of(' '));
            field.erase(field.find_last_not_of(' ') + 1);
            fields.push_back(field);
        }
        if (fields.size() >= 2) f(fields);
    }
    return true;
}

char32_t ParseHex(const std::string& text) { return static_cast<char32_t>(std::stoul(text, nullptr, 16)); }

class UcdTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::ifstream(UcdPath("CaseFolding.txt")) || !std::ifstream(UcdPath("UnicodeData.txt")) ||
            !std::ifstream(UcdPath("PropList.txt")))
            GTEST_SKIP() << "UCD files not in " << LEXISHIFT_UCD_DIR << " (apt-get install unicode-data)";
    }
};

TEST_F(UcdTest, VersionIsTheFilesOne) {
    std::ifstream in(UcdPath("CaseFolding.txt"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, std::string("# CaseFolding-") + UcdVersion + ".txt");
}

TEST_F(UcdTest, EveryCodePointFoldsAsCaseFoldingSays) {
    std::vector<char32_t> fold(CodePointCount);
    for (char32_t c = 0; c <= MaxCodePoint; ++c) fold[c] = c;
    std::map<char32_t, std::set<char32_t>> orbits;  // by folding, for cased code points only
    ForEachUcdLine("CaseFolding.txt", [&](const std::vector<std::string>& f) {
        if (f[1] != "C" && f[1] != "S") return;
        char32_t c = ParseHex(f[0]), target = ParseHex(f[2]);
        fold[c] = target;
        orbits[target].insert({c, target});
    });
    ASSERT_GT(orbits.size(), 1000u);  // the file was read

    for (char32_t c = 0; c <= MaxCodePoint; ++c) {
        if (SimpleFold(c) != fold[c]) ADD_FAILURE() << Hex(c) << " folds to " << Hex(SimpleFold(c));
        auto orbit = orbits.find(fold[c]);
        if (orbit == orbits.end()) {  // uncased: alone, and the range walk adds nothing
            char32_t out[MaxCaseVariants];
            if (CaseVariants(c, out) != 1 || out[0] != c) ADD_FAILURE() << Hex(c) << " has case variants";
            AddCaseVariants(c, c, [&](char32_t a, char32_t b) {
                if (a != c || b != c) ADD_FAILURE() << Hex(c) << ": range variant " << Hex(a) << ".." << Hex(b);
            });
            continue;
        }
        if (Variants(c) != orbit->second) ADD_FAILURE() << Hex(c) << ": wrong case variants";
        std::set<char32_t> got{c};
        AddCaseVariants(c, c, [&](char32_t a, char32_t b) {
            for (char32_t v = a; v <= b && got.size() <= orbit->second.size(); ++v) got.insert(v);
        });
        if (got != orbit->second) ADD_FAILURE() << Hex(c) << ": wrong range variants";
    }
}

TEST_F(UcdTest, EveryCodePointHasTheCategoriesOfUnicodeData) {
    std::vector<std::string> category(CodePointCount, "Cn");  // short strings: no allocation each
    char32_t first = 0;
    ForEachUcdLine("UnicodeData.txt", [&](const std::vector<std::string>& f) {
        char32_t c = ParseHex(f[0]);
        const std::string& name = f[1];
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ", First>") == 0) {
            first = c;
        } else if (name.size() > 7 && name.compare(name.size() - 7, 7, ", Last>") == 0) {
            for (char32_t x = first; x <= c; ++x) category[x] = f[2];
        } else {
            category[c] = f[2];
        }
    });
    std::vector<bool> white(CodePointCount);
    ForEachUcdLine("PropList.txt", [&](const std::vector<std::string>& f) {
        if (f[1] != "White_Space") return;
        std::size_t dots = f[0].find("..");
        char32_t lo = ParseHex(f[0].substr(0, dots));
        char32_t hi = dots == std::string::npos ? lo : ParseHex(f[0].substr(dots + 2));
        for (char32_t c = lo; c <= hi; ++c) white[c] = true;
    });
    int digits = 0;
    for (char32_t c = 0; c <= MaxCodePoint; ++c) {
        const std::string& cat = category[c];
        bool word = cat[0] == 'L' || cat[0] == 'M' || cat == "Nd" || cat == "Pc";
        digits += cat == "Nd";
        if (IsDigitNd(c) != (cat == "Nd")) ADD_FAILURE() << Hex(c) << " " << cat << ": \\d";
        if (IsWordChar(c) != word) ADD_FAILURE() << Hex(c) << " " << cat << ": \\w";
        if (IsWhiteSpace(c) != white[c]) ADD_FAILURE() << Hex(c) << ": \\s";
    }
    EXPECT_GT(digits, 600);  // the file was read
}

}  // namespace
}  // namespace lexishift::unicode
