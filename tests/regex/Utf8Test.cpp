// The engine in Utf8 mode end to end, compiler and matcher together: the
// rename rules of names that are UTF-8 (ApplyRenameRule with
// TTextMode::Utf8: modifiers i and m on), one row each, and the searches
// whose positions matter (Exec). Characters are code points: 2-, 3- and
// 4-byte ones, folding across lead bytes, the Unicode \d \w \s \b,
// ill-formed bytes of a name kept whole and never split; the quirks of the
// design hold as in Ansi mode.
#include <gtest/gtest.h>

#include <string>

#include "regex/LexRegex.h"

namespace lexishift {
namespace {

struct RuleRow {
    const char* mask;
    const char* value;
    const char* name;
    const char* result;  // "" with pos 0, len 0: no match (or an error)
    int pos;             // of the first match, 1-based, in bytes
    int len;
};

void PrintTo(const RuleRow& row, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(row.mask)) << " -> " << ::testing::PrintToString(std::string(row.value))
        << " on " << ::testing::PrintToString(std::string(row.name));
}

class Utf8RuleTest : public ::testing::TestWithParam<RuleRow> {};

TEST_P(Utf8RuleTest, Applies) {
    const RuleRow& row = GetParam();
    int pos = -1, len = -1;
    EXPECT_EQ(ApplyRenameRule(row.mask, row.value, row.name, pos, len, TTextMode::Utf8), row.result);
    EXPECT_EQ(pos, row.pos);
    EXPECT_EQ(len, row.len);
}

INSTANTIATE_TEST_SUITE_P(
    Issue, Utf8RuleTest,
    ::testing::Values(
        // the names that Ansi mode corrupts
        RuleRow{"П", "P", "🎉 party 🎉.jpg", "", 0, 0},  // F0 is no Cyrillic letter's other case
        RuleRow{"Á", "A", "あいう.txt", "", 0, 0},
        RuleRow{"^(.)", "[$1]", "Über.txt", "[Ü]ber.txt", 1, 2},
        RuleRow{"[à-ü]", "_", "café", "caf_", 4, 2},
        RuleRow{"CAFÉ", "x", "café.txt", "x.txt", 1, 5},
        // a quantifier repeats the whole character
        RuleRow{"é+", "e", "ééé.txt", "e.txt", 1, 6},
        RuleRow{"é{2}", "e", "ééé", "eé", 1, 4},
        RuleRow{"[^é]", "_", "éaü", "é__", 3, 1},  // one whole character each
        RuleRow{"\\x{1F389}", "*", "🎉 party 🎉.jpg", "* party *.jpg", 1, 4},
        RuleRow{"\\xE9", "e", "café", "cafe", 4, 2},  // U+00E9, not the byte E9
        // folding by Unicode, also where the lead bytes differ
        RuleRow{"k", "x", "\u212A", "x", 1, 3},          // KELVIN SIGN
        RuleRow{"\\x{212A}", "x", "Kk", "xx", 1, 1},
        RuleRow{"s", "x", "\u017F", "x", 1, 2},          // LATIN SMALL LETTER LONG S
        RuleRow{"Σ", "x", "σς", "xx", 1, 2},
        RuleRow{"[а-я]+", "x", "ЖУК", "x", 1, 6},
        RuleRow{"(é)\\1", "x", "éÉ", "x", 1, 4},          // back-references fold too
        RuleRow{"straße", "x", "STRASSE", "", 0, 0},      // simple folding only: ß is no ss
        // a caseless run from a cased letter beyond ASCII on is one node (EXACTLYCIU)
        RuleRow{"ΚΥΚΛΆΔΕΣ", "K", "Οι κυκλάδες.jpg", "Οι K.jpg", 6, 16},  // final sigma folds as σ
        RuleRow{"фото", "P", "ФОТО фотО", "P P", 1, 8},
        RuleRow{"éKs", "x", "ÉKſ", "x", 1, 7},         // K and s of the run fold beyond ASCII
        RuleRow{"éK", "x", "é", "", 0, 0},                     // the name ends inside the literal
        RuleRow{"éé", "x", "éÃ", "", 0, 0},                  // an ill-formed byte matches no letter
        RuleRow{"(ÄÖ)?ü", "x", "äöÜ", "x", 1, 6},
        RuleRow{"(ÄÖ)*", "x", "àäö", "àx", 3, 4},               // no empty match at à, which begins nothing
        // repeats of a set over ASCII text count bytes, over other text characters
        RuleRow{"\\d{2,}5", "#", "a12345", "a#", 2, 5},
        RuleRow{"\\w+?b", "#", "aabéb", "##", 1, 3},
        RuleRow{"\\w+b", "#", "aébab", "#", 1, 6},
        // the Unicode properties
        RuleRow{"\\d+", "#", "٣٤٥.txt", "#.txt", 1, 6},   // Arabic-Indic digits
        RuleRow{"\\w+", "w", "e\u0301t\u00E9 2", "w w", 1, 6},  // a combining mark is a word character
        RuleRow{"\\s", "_", "a\u00A0b\u3000c", "a_b_c", 2, 2},
        RuleRow{"\\S+", "x", "\u00A0é\u00A0", "\u00A0x\u00A0", 3, 2},
        RuleRow{"a\\b", "x", "a🎉", "x🎉", 1, 1},          // an emoji is no word character
        RuleRow{"a\\b", "x", "aé", "", 0, 0},
        RuleRow{"a\\B", "x", "aé", "xé", 1, 1},
        // ill-formed bytes of a name are matched by nothing, kept and never split
        RuleRow{".", "x", "a\xFF" "b", "x\xFFx", 1, 1},
        RuleRow{"[^a]+", "x", "\xC3\xA9\xC3", "x\xC3", 1, 2},
        RuleRow{"b", "x", "\xE2\x82" "b", "\xE2\x82x", 3, 1},
        // a pattern that is no well-formed UTF-8 is an error: no result
        RuleRow{"caf\xE9", "x", "caf\xE9", "", 0, 0},
        RuleRow{"\\x{110000}", "x", "a", "", 0, 0},
        // the quirks kept in both modes
        RuleRow{"^", "x", "abc", "", 0, 0},                 // ^ or $ alone never match under m
        RuleRow{"$", "x", "abc", "", 0, 0},
        RuleRow{"(?:é)", "x", "é", "", 0, 0}));             // (?: is an error

// Positions of searches: a position is tried when the character that
// begins there can begin a match, and ExecNext moves on by characters.
TEST(Utf8Test, SearchesTryWholeCharacters) {
    TLexRegex re;
    re.SetTextMode(TTextMode::Utf8);
    re.SetExpression("é*");
    ASSERT_TRUE(re.Exec("àé"));  // not an empty match at 1: à begins nothing, though its lead byte is é's
    EXPECT_EQ(re.MatchStart(0), 3);
    EXPECT_EQ(re.MatchLength(0), 2);

    re.SetExpression("é??");  // empty matches, each before an é
    ASSERT_TRUE(re.Exec("éé"));
    EXPECT_EQ(re.MatchStart(0), 1);
    EXPECT_EQ(re.MatchLength(0), 0);
    ASSERT_TRUE(re.ExecNext());  // on by one character, not into the é
    EXPECT_EQ(re.MatchStart(0), 3);
    EXPECT_EQ(re.MatchLength(0), 0);
    EXPECT_FALSE(re.ExecNext());

    re.SetExpression("(?:a)");
    try {
        re.Exec("a");
        FAIL() << "compiled";
    } catch (const ELexRegex& e) {
        EXPECT_EQ(e.ErrorCode, ErrUnrecognizedModifier);
    }
}

// Ansi mode is the plug-in's engine: the 6-argument form with
// TTextMode::Ansi is the 5-argument one, bytes and all.
TEST(Utf8Test, AnsiModeIsTheFiveArgumentForm) {
    for (const RuleRow& row : {RuleRow{"é+", "e", "ééé", "", 0, 0}, RuleRow{"[à-ü]", "_", "café", "", 0, 0},
                               RuleRow{"^(.)", "[$1]", "Über.txt", "", 0, 0}, RuleRow{"\\x{E9}", "e", "\xE9", "", 0, 0}}) {
        SCOPED_TRACE(row.mask);
        int pos5 = -1, len5 = -1, pos6 = -1, len6 = -1;
        const std::string five = ApplyRenameRule(row.mask, row.value, row.name, pos5, len5);
        EXPECT_EQ(ApplyRenameRule(row.mask, row.value, row.name, pos6, len6, TTextMode::Ansi), five);
        EXPECT_EQ(pos6, pos5);
        EXPECT_EQ(len6, len5);
    }
    int pos = 0, len = 0;
    EXPECT_EQ(ApplyRenameRule("^(.)", "[$1]", "Über", pos, len), "[\xC3]\x9C" "ber");  // a byte is a character
}

}  // namespace
}  // namespace lexishift
