// The text layer: NFC (rows for each rule of the algorithm, then the UCD's
// NormalizationTest.txt and every code point it does not list), display
// widths (rows, then every code point against the UCD files), the terminal
// escapes (rows, and a reader that must get every name back from what it
// shows), cutting and padding to a width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "regex/LexRegexUnicode.h"
#include "text/Text.h"

#ifndef LEXISHIFT_UCD_DIR
#define LEXISHIFT_UCD_DIR "/usr/share/unicode"
#endif
#ifndef LEXISHIFT_NORMALIZATION_TEST
#define LEXISHIFT_NORMALIZATION_TEST LEXISHIFT_UCD_DIR "/NormalizationTest.txt"
#endif

namespace lexishift::text {
namespace {

using namespace std::literals;

std::string Hex(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

std::string Utf8(char32_t c) {
    char bytes[unicode::MaxUtf8Length];
    return std::string(bytes, unicode::EncodeUtf8(c, bytes));
}

// The bytes of text as \xNN, for failure messages about ill-formed text.
std::string Bytes(std::string_view text) {
    std::string out;
    char buf[8];
    for (unsigned char b : text) {
        std::snprintf(buf, sizeof buf, "\\x%02x", b);
        out += buf;
    }
    return out;
}

TEST(TextTest, SameUnicodeVersionAsTheEngine) { EXPECT_STREQ(UcdVersion, unicode::UcdVersion); }

// ---- NFC

struct NfcRow {
    const char* input;
    const char* nfc;
};

TEST(NfcTest, Rows) {
    const NfcRow rows[] = {
        // already NFC: ASCII, precomposed, other scripts, emoji
        {"", ""}, {"plain.txt", "plain.txt"}, {"caf\u00E9", "caf\u00E9"},
        {"\u65E5\u672C\u8A9E \u30E1\u30E2.txt", "\u65E5\u672C\u8A9E \u30E1\u30E2.txt"},
        {"\U0001F389 party.jpg", "\U0001F389 party.jpg"},
        // decomposed -> composed
        {"e\u0301", "\u00E9"}, {"cafe\u0301", "caf\u00E9"}, {"Cafe\u0301 (copy).JPG", "Caf\u00E9 (copy).JPG"},
        {"U\u0308ni\u0308co\u0308de\u0301 \u2013 U\u0308ber.mp3", "\u00DCn\u00EFc\u00F6d\u00E9 \u2013 \u00DCber.mp3"},
        {"s\u0323\u0307", "\u1E69"},  // s + dot below -> U+1E63, + dot above -> U+1E69
        // Hangul: L V -> LV, L V T -> LVT, LV T -> LVT; a second T stays
        {"\u1100\u1161", "\uAC00"}, {"\u1100\u1161\u11A8", "\uAC01"}, {"\uAC00\u11A8", "\uAC01"},
        {"\uAC01\u11A8", "\uAC01\u11A8"}, {"\u1100\u1100\u1161", "\u1100\uAC00"},
        // singletons: never composed back
        {"\u212B", "\u00C5"}, {"\u2126", "\u03A9"}, {"\uF900", "\u8C48"}, {"\U0002F800", "\u4E3D"},
        // composition exclusions and non-starter decompositions stay decomposed
        {"\u0958", "\u0915\u093C"}, {"\u0915\u093C", "\u0915\u093C"}, {"\u2ADC", "\u2ADD\u0338"},
        {"\u0344", "\u0308\u0301"}, {"\u0F73", "\u0F71\u0F72"},
        // ordering: marks sorted by class (dot below 220 before dot above 230),
        // marks of one class keep their order, a mark blocked by one of the
        // same class does not compose
        {"a\u0307\u0323", "\u1EA1\u0307"}, {"a\u0323\u0307", "\u1EA1\u0307"},
        {"a\u0301\u0300", "\u00E1\u0300"}, {"a\u0300\u0301", "\u00E0\u0301"},
        {"a\u0328\u0301", "\u0105\u0301"}, {"e\u0302\u0301", "\u1EBF"},
        // a starter blocks; a mark with no starter before it stays
        {"e \u0301", "e \u0301"}, {"\u0301e", "\u0301e"}, {"\u0301\u0323", "\u0323\u0301"},
        // ill-formed bytes are kept, and nothing composes or moves across them
        {"\xFF", "\xFF"}, {"e\xFF\u0301", "e\xFF\u0301"}, {"\xFF" "e\u0301", "\xFF\u00E9"},
        {"e\u0301\xC3", "\u00E9\xC3"}, {"x\u0301\xFF\u0323", "x\u0301\xFF\u0323"},
        {"a\u0307\xFF\u0323", "\u0227\xFF\u0323"},
        {"e\xE2\x82\u0301x", "e\xE2\x82\u0301x"}, {"\xED\xA0\x80" "e\u0301", "\xED\xA0\x80\u00E9"},
        {"\u212B\xC0\xAF\u212B", "\u00C5\xC0\xAF\u00C5"},
    };
    for (const NfcRow& row : rows) {
        SCOPED_TRACE(Bytes(row.input));
        std::string input = row.input, nfc = row.nfc;
        EXPECT_EQ(Bytes(ToNfc(input)), Bytes(nfc));
        EXPECT_EQ(ToNfc(nfc), nfc);
        EXPECT_TRUE(IsNfc(nfc));
        EXPECT_EQ(IsNfc(input), input == nfc);
    }
}

TEST(NfcTest, QuickCheckAllocatesNothing) {
    const std::string yes[] = {"plain name.txt", "caf\u00E9 \u00DCber", "\u65E5\u672C\u8A9E \uAC00\uAC01",
                               "\U0001F389 \u0627\u0644", "\u05D0\u05B8\u0591", "\xFF\xFE ill-formed"};
    for (const std::string& text : yes) {
        long before = testsupport::AllocationCount();
        bool nfc = IsNfc(text);
        EXPECT_EQ(testsupport::AllocationCount(), before) << Bytes(text);
        EXPECT_TRUE(nfc) << Bytes(text);
    }
    long before = testsupport::AllocationCount();
    EXPECT_FALSE(IsNfc("e\u0301"));  // Maybe: normalizes and compares
    EXPECT_FALSE(IsNfc("\u212B"));   // No: at once
    EXPECT_FALSE(IsNfc("a\u0307\u0323"));
    EXPECT_GT(testsupport::AllocationCount(), before);
}

TEST(NfcTest, LongRunOfMarks) {
    // 40000 marks, two of class 230 and two of class 220, interleaved:
    // sorted by class, each class in its order (an insertion sort would
    // take 10^8 steps), the first dot below composed, the rest blocked.
    std::string input = "a", nfc = "\u1EA1\u0324";
    for (int k = 0; k < 10000; ++k) input += "\u0301\u0323\u0300\u0324";
    for (int k = 1; k < 10000; ++k) nfc += "\u0323\u0324";
    for (int k = 0; k < 10000; ++k) nfc += "\u0301\u0300";
    EXPECT_TRUE(ToNfc(input) == nfc);
    EXPECT_TRUE(IsNfc(nfc));
}

// ---- the UCD files

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream split(line.substr(0, line.find('#')));
    for (std::string field; std::getline(split, field, ';');) {
        field.erase(0, field.find_first_not_of(' '));
        field.erase(field.find_last_not_of(' ') + 1);
        fields.push_back(field);
    }
    return fields;
}

char32_t ParseHex(const std::string& hex) { return static_cast<char32_t>(std::stoul(hex, nullptr, 16)); }

// "0044 0307" -> its UTF-8.
std::string Sequence(const std::string& hex) {
    std::string out;
    std::stringstream in(hex);
    for (std::string cp; in >> cp;) out += Utf8(ParseHex(cp));
    return out;
}

// Calls f(lo, hi, fields) for each data line of a UCD file; false when it
// is missing.
template <class F>
bool ForEachRange(const char* file, F&& f) {
    std::ifstream in(std::string(LEXISHIFT_UCD_DIR) + "/" + file);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields = Fields(line);
        if (fields.size() < 2) continue;
        std::size_t dots = fields[0].find("..");
        char32_t lo = ParseHex(fields[0].substr(0, dots));
        char32_t hi = dots == std::string::npos ? lo : ParseHex(fields[0].substr(dots + 2));
        f(lo, hi, fields);
    }
    return true;
}

// The conformance file: in each line c2 == NFC(c1) == NFC(c2) == NFC(c3)
// and c4 == NFC(c4) == NFC(c5); every code point that Part 1 does not list
// is its own NFC.
TEST(NfcUcdTest, NormalizationTestTxt) {
    std::ifstream in(LEXISHIFT_NORMALIZATION_TEST);
    if (!in) in.open(LEXISHIFT_UCD_DIR "/NormalizationTest.txt");
    if (!in) GTEST_SKIP() << "no NormalizationTest.txt (apt-get install unicode-data)";
    std::set<char32_t> listed;
    std::string part;
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("@Part", 0) == 0) part = line.substr(0, 6);
        std::vector<std::string> f = Fields(line);
        if (f.size() < 5) continue;
        ++lines;
        std::string c[5];
        for (int k = 0; k < 5; ++k) c[k] = Sequence(f[k]);
        if (part == "@Part1") listed.insert(ParseHex(f[0]));
        for (int k = 0; k < 3; ++k) {
            if (ToNfc(c[k]) != c[1]) ADD_FAILURE() << part << " " << f[k] << ": NFC is not " << f[1];
        }
        for (int k = 3; k < 5; ++k) {
            if (ToNfc(c[k]) != c[3]) ADD_FAILURE() << part << " " << f[k] << ": NFC is not " << f[3];
        }
        for (const std::string& text : c) {
            if (IsNfc(text) != (ToNfc(text) == text))
                ADD_FAILURE() << part << " " << Bytes(text) << ": IsNfc disagrees";
        }
    }
    ASSERT_GT(lines, 15000);
    ASSERT_GT(listed.size(), 10000u);
    for (char32_t c = 0; c <= unicode::MaxCodePoint; ++c) {
        if (!unicode::IsScalarValue(c) || listed.count(c)) continue;
        std::string text = Utf8(c);
        if (ToNfc(text) != text || !IsNfc(text)) ADD_FAILURE() << Hex(c) << " is not its own NFC";
    }
}

// ---- display width

struct WidthRow {
    char32_t c;
    int width;
};

TEST(WidthTest, CodePoints) {
    const WidthRow rows[] = {
        // ASCII and Latin: 1; controls 0
        {U'a', 1}, {U' ', 1}, {U'~', 1}, {0x00E9, 1}, {0x00A0, 1}, {0x2013, 1}, {0x2026, 1},
        {0x0000, 0}, {U'\t', 0}, {0x001B, 0}, {0x007F, 0}, {0x0085, 0}, {0x009F, 0},
        // CJK, kana, Hangul syllables, fullwidth forms: 2; halfwidth kana 1
        {0x4E00, 2}, {0x65E5, 2}, {0x3042, 2}, {0x30E1, 2}, {0xAC00, 2}, {0x3000, 2}, {0xFF21, 2},
        {0xFF01, 2}, {0xFF61, 1}, {0xFF76, 1}, {0x20000, 2}, {0x2A6E0, 2}, {0x3FFFD, 2},
        // combining marks 0 (a spacing mark, Mc, is 1), even in a wide block
        {0x0301, 0}, {0x0323, 0}, {0x20DD, 0}, {0x3099, 0}, {0x302A, 0}, {0x0903, 1},
        // zero-width and default ignorable: 0
        {0x200B, 0}, {0x200C, 0}, {0x200D, 0}, {0x200F, 0}, {0x2060, 0}, {0xFEFF, 0}, {0x00AD, 0},
        {0xFE0F, 0}, {0xE0001, 0}, {0xE0100, 0},
        // Hangul jamo: initials 2 (the filler too), vowels and finals 0
        {0x1100, 2}, {0x115F, 2}, {0x1160, 0}, {0x1161, 0}, {0x11A8, 0}, {0xD7B0, 0}, {0x3164, 2},
        // emoji: 2; text-presentation pictographs and regional indicators 1
        {0x1F389, 2}, {0x1F600, 2}, {0x1F44D, 2}, {0x231A, 2}, {0x2764, 1}, {0x00A9, 1}, {0x1F1E6, 1},
        // East Asian Ambiguous, private use, unassigned, the last code point: 1
        {0x00B1, 1}, {0x2460, 1}, {0xE000, 1}, {0x0378, 1}, {0x10FFFF, 1},
    };
    for (const WidthRow& row : rows) EXPECT_EQ(DisplayWidth(row.c), row.width) << Hex(row.c);
}

TEST(WidthTest, Texts) {
    const std::pair<const char*, int> rows[] = {
        {"", 0}, {"plain.txt", 9}, {"caf\u00E9", 4}, {"cafe\u0301", 4},
        {"\u65E5\u672C\u8A9E \u30E1\u30E2.txt", 15}, {"\U0001F389 party.jpg", 12},
        {"\u1100\u1161\u11A8", 2}, {"\U0001F1E9\U0001F1EA", 2}, {"a\u200Bb", 2},
        // a maximal ill-formed sequence is one column
        {"\xFF", 1}, {"\xFF\xFE", 2}, {"\xE2\x82x", 2}, {"\xF0\x9F\x98", 1}, {"\xED\xA0\x80", 3},
    };
    for (const auto& [text, width] : rows) EXPECT_EQ(DisplayWidth(std::string_view(text)), width) << Bytes(text);
}

// Every code point against the files: Mn, Me, Cc 0; else East Asian W or
// F 2; else Default_Ignorable_Code_Point or Hangul V, T 0; else 1.
TEST(WidthUcdTest, EveryCodePoint) {
    const std::size_t count = unicode::MaxCodePoint + 1;
    std::vector<std::string> category(count, "Cn");
    std::ifstream data(LEXISHIFT_UCD_DIR "/UnicodeData.txt");
    if (!data) GTEST_SKIP() << "UCD files not in " << LEXISHIFT_UCD_DIR << " (apt-get install unicode-data)";
    char32_t first = 0;
    for (std::string line; std::getline(data, line);) {
        std::vector<std::string> f = Fields(line);
        char32_t c = ParseHex(f[0]);
        if (f[1].find(", First>") != std::string::npos) first = c;
        else if (f[1].find(", Last>") == std::string::npos) first = c;
        for (char32_t k = first; k <= c; ++k) category[k] = f[2];
    }
    std::vector<bool> wide(count), ignorable(count);
    bool read = ForEachRange("EastAsianWidth.txt", [&](char32_t lo, char32_t hi, const std::vector<std::string>& f) {
        for (char32_t c = lo; c <= hi; ++c) wide[c] = f[1] == "W" || f[1] == "F";
    });
    read &= ForEachRange("DerivedCoreProperties.txt", [&](char32_t lo, char32_t hi, const std::vector<std::string>& f) {
        if (f[1] == "Default_Ignorable_Code_Point")
            for (char32_t c = lo; c <= hi; ++c) ignorable[c] = true;
    });
    read &= ForEachRange("HangulSyllableType.txt", [&](char32_t lo, char32_t hi, const std::vector<std::string>& f) {
        if (f[1] == "V" || f[1] == "T")
            for (char32_t c = lo; c <= hi; ++c) ignorable[c] = true;
    });
    ASSERT_TRUE(read);
    int failures = 0;
    for (char32_t c = 0; c <= unicode::MaxCodePoint && failures < 20; ++c) {
        const std::string& cat = category[c];
        int expect = cat == "Mn" || cat == "Me" || cat == "Cc" ? 0 : wide[c] ? 2 : ignorable[c] ? 0 : 1;
        if (DisplayWidth(c) != expect) {
            ADD_FAILURE() << Hex(c) << " (" << cat << ") is " << DisplayWidth(c) << " wide, not " << expect;
            ++failures;
        }
    }
}

// ---- terminal escapes

// Reads shown text back as Text.h describes it: \\ \n \t \r \xNN \u{N};
// any other backslash is itself.
std::string Unescape(std::string_view shown) {
    std::string out;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        if (shown[k] != '\\' || k + 1 == shown.size()) {
            out += shown[k];
            continue;
        }
        char next = shown[k + 1];
        std::size_t close;
        if (next == '\\' || next == 'n' || next == 't' || next == 'r') {
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : '\\';
            ++k;
        } else if (next == 'x' && k + 3 < shown.size() && std::isxdigit(static_cast<unsigned char>(shown[k + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(shown[k + 3]))) {
            out += static_cast<char>(std::stoul(std::string(shown.substr(k + 2, 2)), nullptr, 16));
            k += 3;
        } else if (next == 'u' && k + 2 < shown.size() && shown[k + 2] == '{' &&
                   (close = shown.find('}', k + 3)) != std::string_view::npos) {
            out += Utf8(ParseHex(std::string(shown.substr(k + 3, close - k - 3))));
            k = close;
        } else {
            out += '\\';
        }
    }
    return out;
}

// Nothing in shown can reach the terminal as a control: no C0, DEL, C1,
// bidi control or line separator, and no ill-formed byte.
bool IsInert(std::string_view shown) {
    if (!unicode::IsWellFormedUtf8(shown)) return false;
    const char* p = shown.data();
    const char* end = p + shown.size();
    char32_t c;
    for (int length; (length = unicode::DecodeUtf8(p, end, c)) > 0; p += length) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
            (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            return false;
    }
    return true;
}

TEST(EscapeTest, Rows) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        // shown as they are
        {"plain.txt", "plain.txt"}, {"", ""}, {"Caf\u00E9 (copy).JPG", "Caf\u00E9 (copy).JPG"},
        {"\u65E5\u672C\u8A9E \u30E1\u30E2.txt", "\u65E5\u672C\u8A9E \u30E1\u30E2.txt"},
        {"\U0001F389 party.jpg", "\U0001F389 party.jpg"}, {"a\u200Db\u0301", "a\u200Db\u0301"},
        // C0 controls and DEL
        {"two\nlines", "two\\nlines"}, {"\t\r", "\\t\\r"}, {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"bell\a", "bell\\x07"}, {"del\x7f", "del\\x7f"}, {"a\0b"sv, "a\\x00b"},
        // C1 controls, bidi controls, line and paragraph separators
        {"c1\u0085", "c1\\u{85}"}, {"\u009B31m", "\\u{9b}31m"},
        {"\u202Etxt.exe", "\\u{202e}txt.exe"}, {"\u2066x\u2069", "\\u{2066}x\\u{2069}"},
        {"\u061C\u200E\u200F", "\\u{61c}\\u{200e}\\u{200f}"}, {"a\u2028b\u2029", "a\\u{2028}b\\u{2029}"},
        // ill-formed bytes, one \xNN each
        {"\xFF", "\\xff"}, {"caf\xC3", "caf\\xc3"}, {"\xE2\x82x", "\\xe2\\x82x"},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"}, {"\xC0\xAF", "\\xc0\\xaf"}, {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        // backslashes: doubled only where a single one would read as an escape
        {"C:\\dir", "C:\\dir"}, {"a\\b", "a\\b"}, {"end\\", "end\\"}, {"\\U", "\\U"},
        {"a\\nb", "a\\\\nb"}, {"\\x41", "\\\\x41"}, {"\\u{41}", "\\\\u{41}"}, {"\\t\\r", "\\\\t\\\\r"},
        {"\\\\", "\\\\\\"}, {"\\\n", "\\\\\\n"}, {"\\\xFF", "\\\\\\xff"}, {"\\\u0085", "\\\\\\u{85}"},
    };
    for (const auto& [name, shown] : rows) {
        SCOPED_TRACE(Bytes(name));
        EXPECT_EQ(EscapeForTerminal(name), shown);
        EXPECT_TRUE(IsInert(EscapeForTerminal(name)));
        EXPECT_EQ(Bytes(Unescape(shown)), Bytes(name));
    }
}

// Every name of up to four pieces from an alphabet of the awkward ones
// reads back from what it shows, and shows nothing live.
TEST(EscapeTest, EveryShownNameReadsBack) {
    const std::string pieces[] = {"\\", "n", "x", "u", "{", "}", "1b", "\n", "\x1b", "\xFF",
                                  "\xC3", "\u0085", "\u202E", "\u00E9", "a"};
    const std::size_t count = std::size(pieces);
    std::size_t total = count * count * count * count;
    for (std::size_t n = 0; n < total; ++n) {
        std::string name;
        for (std::size_t rest = n, k = 0; k < 4; ++k, rest /= count) name += pieces[rest % count];
        std::string shown = EscapeForTerminal(name);
        if (Unescape(shown) != name || !IsInert(shown)) {
            ADD_FAILURE() << Bytes(name) << " shows as " << Bytes(shown);
            return;
        }
    }
}

// ---- cutting and padding

struct FitRow {
    const char* shown;
    int width;
    const char* fitted;
};

TEST(FitTest, CutsAtPieceBoundaries) {
    const FitRow rows[] = {
        {"abcdef", 6, "abcdef"}, {"abcdef", 7, "abcdef"}, {"abcdef", 5, "abcd\u2026"}, {"abcdef", 1, "\u2026"},
        {"abcdef", 0, ""}, {"abcdef", -3, ""}, {"", 0, ""},
        // wide characters are not split: a column may stay empty
        {"\u65E5\u672C\u8A9E\u30E1\u30E2", 5, "\u65E5\u672C\u2026"},
        {"\u65E5\u672C\u8A9E\u30E1\u30E2", 4, "\u65E5\u2026"},
        {"\U0001F389 party.jpg", 4, "\U0001F389 \u2026"}, {"\U0001F389 party.jpg", 2, "\u2026"},
        // a combining mark stays with its base; an NFD name fits by columns
        {"Cafe\u0301 copy", 5, "Cafe\u0301\u2026"}, {"Cafe\u0301", 4, "Cafe\u0301"},
        // an escape is one piece
        {"a\\x1bb", 4, "a\u2026"}, {"ab\\x1b", 6, "ab\\x1b"}, {"ab\\x1bc", 6, "ab\u2026"},
        {"ab\\x1bcd", 7, "ab\\x1b\u2026"},
        {"\\u{202e}x", 5, "\u2026"}, {"a\\\\b", 3, "a\u2026"}, {"a\\nb", 3, "a\u2026"},
        // an ill-formed sequence (in text that was not escaped) is one column
        {"ab\xFF" "cd", 4, "ab\xFF\u2026"}, {"ab\xE2\x82" "cd", 4, "ab\xE2\x82\u2026"},
    };
    for (const FitRow& row : rows) {
        SCOPED_TRACE(Bytes(row.shown) + " in " + std::to_string(row.width));
        std::string fitted = FitToWidth(row.shown, row.width);
        EXPECT_EQ(Bytes(fitted), Bytes(row.fitted));
        EXPECT_LE(DisplayWidth(std::string_view(fitted)), std::max(row.width, 0));
    }
}

TEST(FitTest, PadsByColumns) {
    EXPECT_EQ(PadToWidth("abc", 5), "abc  ");
    EXPECT_EQ(PadToWidth("abc", 2), "abc");
    EXPECT_EQ(PadToWidth("\u65E5\u672C", 6), "\u65E5\u672C  ");
    EXPECT_EQ(PadToWidth("e\u0301", 3), "e\u0301  ");
    EXPECT_EQ(PadToWidth("", -1), "");
    // a column of names lines up: every padded row is as wide
    const char* names[] = {"plain.txt", "Cafe\u0301 (copy).JPG", "\u65E5\u672C\u8A9E \u30E1\u30E2.txt",
                           "\U0001F389 party.jpg"};
    for (const char* name : names) EXPECT_EQ(DisplayWidth(std::string_view(PadToWidth(name, 20) + "|")), 21) << name;
}

}  // namespace
}  // namespace lexishift::text
