// Names between generalized UTF-8 and UTF-16 (platform/WideText.h): every
// sequence of 16-bit units, unpaired surrogates too, goes to bytes and back
// exactly; bytes that are not its form are told; and the console's buffer
// never cuts a character in two. And the ANSI code page's text
// (platform/AnsiText.h) to UTF-8 and back.
#include "platform/WideText.h"

#include "platform/AnsiText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace lexishift::platform {
namespace {

TEST(WideTextTest, EveryUnitSequenceRoundTripsExactly) {
    struct TRow {
        const char* Label;
        std::u16string Wide;
        std::string Utf8;
    };
    const std::vector<TRow> rows = {
        {"ascii", u"plain.txt", "plain.txt"},
        {"two bytes", u"\u0141\u00F3d\u017A.txt",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA.txt"},
        {"three bytes", u"\u65E5\u672C\u8A9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"pair: four bytes", u"\U0001F389 party", "\xF0\x9F\x8E\x89 party"},
        {"last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"lone lead", std::u16string(u"a") + char16_t(0xD800) + u"b",
         "a\xED\xA0\x80"
         "b"},
        {"lone trail", std::u16string(u"a") + char16_t(0xDFFF), "a\xED\xBF\xBF"},
        {"lead at the end", std::u16string(u"x") + char16_t(0xDBFF), "x\xED\xAF\xBF"},
        {"trail then lead: two lone ones", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
         "\xED\xB0\x80\xED\xA0\x80"},
        {"two leads, then a pair", std::u16string{char16_t(0xD800), char16_t(0xD83C), char16_t(0xDF89)},
         "\xED\xA0\x80\xF0\x9F\x8E\x89"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Label);
        EXPECT_EQ(WideToUtf8(row.Wide), row.Utf8);
        bool exact = false;
        EXPECT_EQ(Utf8ToWide(row.Utf8, &exact), row.Wide);
        EXPECT_TRUE(exact);
    }
}

TEST(WideTextTest, BytesThatAreNotItsFormAreTold) {
    struct TRow {
        const char* Label;
        std::string Utf8;
        std::u16string Wide;
    };
    const std::vector<TRow> rows = {
        {"stray byte",
         "a\xFF"
         "b",
         u"a\uFFFDb"},
        {"lone continuation", "\x80", u"\uFFFD"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut at the end", "ab\xE6\x97", u"ab\uFFFD\uFFFD"},
        // Two 3-byte halves would come back as the 4-byte form of the pair.
        {"pair in 3-byte forms", "\xED\xA0\xBC\xED\xBE\x89", u"\U0001F389"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Label);
        bool exact = true;
        EXPECT_EQ(Utf8ToWide(row.Utf8, &exact), row.Wide);
        EXPECT_FALSE(exact);
    }
}

TEST(WideTextTest, ConsoleBufferHandsOnWholeCharacters) {
    const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt -> \xF0\x9F\x8E\x89 \xC5\x81\n";
    // Flushed after every byte: no flush may split a character.
    std::vector<std::u16string> pieces;
    {
        TUtf8ToWideBuffer buffer([&](std::u16string_view piece) { pieces.emplace_back(piece); });
        std::ostream out(&buffer);
        for (char c : text) out << c << std::flush;
    }
    std::u16string joined;
    for (const std::u16string& piece : pieces) {
        EXPECT_EQ(piece.find(u'\uFFFD'), std::u16string::npos);
        joined += piece;
    }
    EXPECT_EQ(joined, Utf8ToWide(text));
    // What is left unfinished at the end still comes out, as U+FFFD.
    std::u16string tail;
    {
        TUtf8ToWideBuffer buffer([&](std::u16string_view piece) { tail += piece; });
        std::ostream out(&buffer);
        out << "ok\xE6\x97" << std::flush;
        EXPECT_EQ(tail, u"ok");
    }
    EXPECT_EQ(tail, u"ok\uFFFD\uFFFD");
}

// Where the code page is 1252 (always on the portable side), every byte is
// a character and comes back as itself: the store's rules survive a
// `rules move` untouched, the five undefined bytes included.
TEST(AnsiTextTest, CodePage1252RoundTripsEveryByte) {
    if (AnsiCodePageName() != "Windows-1252") GTEST_SKIP() << AnsiCodePageName();
    std::string all;
    for (int b = 1; b < 256; ++b) all += char(b);
    const std::string utf8 = AnsiToUtf8(all);
    EXPECT_EQ(AnsiToUtf8("\x80\xE9\x9F\x81"), "\xE2\x82\xAC\xC3\xA9\xC5\xB8\xC2\x81");  // € é Ÿ U+0081
    std::string back;
    ASSERT_TRUE(Utf8ToAnsi(utf8, back));
    EXPECT_EQ(back, all);
    struct TRow {
        const char* Utf8;
        const char* Missing;  // the character named; "" for ill-formed text
    };
    for (const TRow& row : {TRow{"a\xD0\x96" "b", "\xD0\x96"}, TRow{"\xF0\x9F\x8E\x89", "\xF0\x9F\x8E\x89"},
                            TRow{"caf\xE9", ""}}) {
        SCOPED_TRACE(row.Utf8);
        std::string missing = "?";
        EXPECT_FALSE(Utf8ToAnsi(row.Utf8, back, &missing));
        EXPECT_EQ(missing, row.Missing);
    }
}

}  // namespace
}  // namespace lexishift::platform
