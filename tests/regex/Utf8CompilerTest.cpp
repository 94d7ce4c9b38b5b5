// The compiler in Utf8 mode: the programs of UTF-8 patterns (a character is
// a code point: quantifiers take the whole last character, the case orbits
// under i, the code point sets of classes, \d \w \s and the dot), the
// errors 130 and 131 with their positions, and the text mode as part of
// what a program is made for. That Ansi programs stay as they were is
// scripts/program-check.sh's to show, over every modifier set.
#include <gtest/gtest.h>

#include "CompilerTestSupport.h"
#include "regex/LexRegexUnicode.h"

namespace lexishift {
namespace {

using testing::Compile;
using testing::Listing;

void CompileUtf8(TLexRegex& re, std::string_view pattern, std::string_view modifiers = "") {
    re.SetTextMode(TTextMode::Utf8);
    Compile(re, pattern, modifiers);
}

std::string ListingUtf8(std::string_view pattern, std::string_view modifiers = "") {
    TLexRegex re;
    CompileUtf8(re, pattern, modifiers);
    return Listing(re.ProgramBytes());
}

// The first node of the only alternative, as "NAME operand".
std::string FirstNodeUtf8(std::string_view pattern, std::string_view modifiers = "") {
    return testing::FirstNode(pattern, modifiers, TTextMode::Utf8);
}

struct Utf8Row {
    const char* pattern;
    const char* modifiers;
    const char* expected;
};

void PrintTo(const Utf8Row& row, std::ostream* os) { *os << row.pattern << " /" << row.modifiers; }

class Utf8ProgramTest : public ::testing::TestWithParam<Utf8Row> {};

TEST_P(Utf8ProgramTest, ListingMatches) {
    EXPECT_EQ(ListingUtf8(GetParam().pattern, GetParam().modifiers), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, Utf8ProgramTest,
    ::testing::Values(
        // a quantifier takes the whole last character, which is no simple
        // operand when it has more than one byte: the general forms
        Utf8Row{"é+", "",
                "1 BRANCH>34 | 6 EXACTLY>14 '\\xc3\\xa9' | 14 BRANCH>24 | 19 BACK>6 | 24 BRANCH>29 | "
                "29 NOTHING>34 | 34 END>-"},
        Utf8Row{"é{2}", "",
                "1 BRANCH>36 | 6 LOOPENTRY>19 | 11 EXACTLY>19 '\\xc3\\xa9' | 19 LOOP>36 2,2 body>11 | 36 END>-"},
        Utf8Row{"aé*", "",
                "1 BRANCH>41 | 6 EXACTLY>13 'a' | 13 BRANCH>31 | 18 EXACTLY>26 '\\xc3\\xa9' | 26 BACK>13 | "
                "31 BRANCH>36 | 36 NOTHING>41 | 41 END>-"},
        Utf8Row{"\xF0\x9F\x8E\x89?", "",  // U+1F389, 4 bytes
                "1 BRANCH>31 | 6 BRANCH>21 | 11 EXACTLY>26 '\\xf0\\x9f\\x8e\\x89' | 21 BRANCH>26 | 26 NOTHING>31 | "
                "31 END>-"},
        // an ASCII character stays simple, as in Ansi mode
        Utf8Row{"éa+", "", "1 BRANCH>26 | 6 EXACTLY>14 '\\xc3\\xa9' | 14 PLUS>26 | 19 EXACTLY>- 'a' | 26 END>-"},
        // i: a character whose case orbit reaches beyond an ASCII pair is a
        // set of its own (k and s: U+212A, U+017F); the rest stays
        // EXACTLYCI; but the characters beyond ASCII (and k, s) after a
        // cased one beyond ASCII are one EXACTLYCIU of their foldings
        Utf8Row{"CAFÉ", "i", "1 BRANCH>55 | 6 EXACTLYCI>15 'CAF' | 15 ANYOFU>55 [\\x{C9}\\x{E9}] | 55 END>-"},
        Utf8Row{"Straße", "i",
                "1 BRANCH>94 | 6 ANYOFU>38 [Ss\\x{17F}] | 38 EXACTLYCI>47 'tra' | 47 ANYOFU>87 [\\x{DF}\\x{1E9E}] | "
                "87 EXACTLYCI>94 'e' | 94 END>-"},
        Utf8Row{"ÉKs", "i", "1 BRANCH>54 | 6 ANYOFU>46 [\\x{C9}\\x{E9}] | 46 EXACTLYCIU>54 'ks' | 54 END>-"},
        Utf8Row{"ΣΑ写", "i",
                "1 BRANCH>57 | 6 ANYOFU>46 [\\x{3A3}\\x{3C2}\\x{3C3}] | 46 EXACTLYCIU>57 '\\xce\\xb1\\xe5\\x86\\x99' | "
                "57 END>-"},
        // a quantifier takes the last character: one alone is the orbit set
        Utf8Row{"ÉÉ+", "i", "1 BRANCH>91 | 6 ANYOFU>46 [\\x{C9}\\x{E9}] | 46 PLUS>91 | 51 ANYOFU>- [\\x{C9}\\x{E9}] | 91 END>-"},
        Utf8Row{"ÉÉa+", "i",
                "1 BRANCH>66 | 6 ANYOFU>46 [\\x{C9}\\x{E9}] | 46 EXACTLYCIU>54 '\\xc3\\xa9' | 54 PLUS>66 | "
                "59 EXACTLYCI>- 'a' | 66 END>-"},
        // under x (blanks and comments in the run) the sets stay
        Utf8Row{"É é", "ix", "1 BRANCH>91 | 6 ANYOFU>46 [\\x{C9}\\x{E9}] | 46 COMMENT>51 | 51 ANYOFU>91 [\\x{C9}\\x{E9}] | 91 END>-"},
        Utf8Row{"é+", "i", "1 BRANCH>51 | 6 PLUS>51 | 11 ANYOFU>- [\\x{C9}\\x{E9}] | 51 END>-"},
        Utf8Row{"Σ", "i", "1 BRANCH>46 | 6 ANYOFU>46 [\\x{3A3}\\x{3C2}\\x{3C3}] | 46 END>-"},
        Utf8Row{"あい", "i", "1 BRANCH>18 | 6 EXACTLYCI>18 '\\xe3\\x81\\x82\\xe3\\x81\\x84' | 18 END>-"},
        Utf8Row{"é", "", "1 BRANCH>14 | 6 EXACTLY>14 '\\xc3\\xa9' | 14 END>-"},
        // a brace that starts no count is text, as in Ansi mode
        Utf8Row{"é{x}", "", "1 BRANCH>23 | 6 EXACTLY>14 '\\xc3\\xa9' | 14 EXACTLY>23 '{x}' | 23 END>-"},
        // x: blanks and comments between characters
        Utf8Row{"a é #c", "x", "1 BRANCH>20 | 6 EXACTLY>15 'a\\xc3\\xa9' | 15 COMMENT>20 | 20 END>-"},
        Utf8Row{"a é*", "x",
                "1 BRANCH>41 | 6 EXACTLY>13 'a' | 13 BRANCH>31 | 18 EXACTLY>26 '\\xc3\\xa9' | 26 BACK>13 | "
                "31 BRANCH>36 | 36 NOTHING>41 | 41 END>-"},
        Utf8Row{"ab s", "ix", "1 BRANCH>46 | 6 EXACTLYCI>14 'ab' | 14 ANYOFU>46 [Ss\\x{17F}] | 46 END>-"}));

INSTANTIATE_TEST_SUITE_P(
    Escapes, Utf8ProgramTest,
    ::testing::Values(
        Utf8Row{"\\x{1F389}", "", "1 BRANCH>16 | 6 EXACTLY>16 '\\xf0\\x9f\\x8e\\x89' | 16 END>-"},
        Utf8Row{"\\x{10FFFF}", "", "1 BRANCH>16 | 6 EXACTLY>16 '\\xf4\\x8f\\xbf\\xbf' | 16 END>-"},
        Utf8Row{"\\xE9", "", "1 BRANCH>14 | 6 EXACTLY>14 '\\xc3\\xa9' | 14 END>-"},  // U+00E9, not the byte
        Utf8Row{"\\xE9", "i", "1 BRANCH>46 | 6 ANYOFU>46 [\\x{C9}\\x{E9}] | 46 END>-"},
        Utf8Row{"\\é", "", "1 BRANCH>14 | 6 EXACTLY>14 '\\xc3\\xa9' | 14 END>-"},
        Utf8Row{"\\x{}", "", "1 BRANCH>13 | 6 EXACTLY>13 '' | 13 END>-"},  // code 0: the empty literal
        Utf8Row{"\\d\\D", "",
                "1 BRANCH>54 | 6 ANYOFU>30 [0-9] +digit | 30 ANYBUTU>54 [0-9] +digit | 54 END>-"},
        Utf8Row{"\\w\\W", "",
                "1 BRANCH>54 | 6 ANYOFU>30 [0-9A-Z_a-z] +word | 30 ANYBUTU>54 [0-9A-Z_a-z] +word | 54 END>-"},
        Utf8Row{"\\s\\S", "",
                "1 BRANCH>54 | 6 ANYOFU>30 [\\x09\\x0A\\x0C\\x0D ] +space | 30 ANYBUTU>54 [\\x09\\x0A\\x0C\\x0D ] +space | "
                "54 END>-"},
        Utf8Row{"\\d+", "i", "1 BRANCH>35 | 6 PLUS>35 | 11 ANYOFU>- [0-9] +digit | 35 END>-"},
        Utf8Row{"\\b\\B\\A\\Z", "", "1 BRANCH>26 | 6 BOUNDU>11 | 11 NOTBOUNDU>16 | 16 BOL>21 | 21 EOL>26 | 26 END>-"},
        Utf8Row{"(a)\\1", "i",
                "1 BRANCH>34 | 6 OPEN1>11 | 11 BRANCH>23 | 16 EXACTLYCI>23 'a' | 23 CLOSE1>28 | 28 BACKREFCIU>34 1 | "
                "34 END>-"},
        Utf8Row{"(a)\\1", "",
                "1 BRANCH>34 | 6 OPEN1>11 | 11 BRANCH>23 | 16 EXACTLY>23 'a' | 23 CLOSE1>28 | 28 BACKREF>34 1 | "
                "34 END>-"},
        // the dot: one whole character; without s not a line break, and not
        // simple, as ANYML
        Utf8Row{".+", "", "1 BRANCH>16 | 6 PLUS>16 | 11 ANYU>- | 16 END>-"},
        Utf8Row{".*", "-s",
                "1 BRANCH>31 | 6 BRANCH>21 | 11 ANYMLU>16 | 16 BACK>6 | 21 BRANCH>26 | 26 NOTHING>31 | 31 END>-"}));

class Utf8AtomTest : public ::testing::TestWithParam<Utf8Row> {};

TEST_P(Utf8AtomTest, CompilesTo) {
    EXPECT_EQ(FirstNodeUtf8(GetParam().pattern, GetParam().modifiers), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, Utf8AtomTest,
    ::testing::Values(
        // members and ranges are code points
        Utf8Row{"[à-ü]", "", "ANYOFU [\\x{E0}-\\x{FC}]"},
        Utf8Row{"[^é]", "", "ANYBUTU [\\x{E9}]"},
        Utf8Row{"[éa\\x{1F389}]", "", "ANYOFU [a\\x{E9}\\x{1F389}]"},
        Utf8Row{"[\\x{100}-\\x{10F}]", "", "ANYOFU [\\x{100}-\\x{10F}]"},
        Utf8Row{"[é-é-ê]", "", "ANYOFU [\\x{E9}\\x{EA}]"},  // an empty range leaves its start rangeable
        // i: folded by the case orbits, across lead bytes
        Utf8Row{"[à-ü]", "i", "ANYOFU [\\x{C0}-\\x{D6}\\x{D8}-\\x{DC}\\x{E0}-\\x{FC}\\x{212B}]"},
        Utf8Row{"[a-z]", "i", "ANYOFU [A-Za-z\\x{17F}\\x{212A}]"},
        Utf8Row{"[k]", "i", "ANYOFU [Kk\\x{212A}]"},
        Utf8Row{"[а-я]", "i-r", "ANYOFU [\\x{410}-\\x{44F}\\x{1C80}-\\x{1C86}]"},
        // r: the Cyrillic alphabet ranges take yo; the reversed range is every letter
        Utf8Row{"[а-я]", "", "ANYOFU [\\x{430}-\\x{44F}\\x{451}]"},
        Utf8Row{"[А-Я]", "", "ANYOFU [\\x{401}\\x{410}-\\x{42F}]"},
        Utf8Row{"[а-я]", "-r", "ANYOFU [\\x{430}-\\x{44F}]"},
        Utf8Row{"[а-Я]", "", "ANYOFU [\\x{401}\\x{410}-\\x{44F}\\x{451}]"},
        // \d \w \s add their sets; \D \W \S are the letters
        Utf8Row{"[\\d]", "", "ANYOFU [0-9] +digit"},
        Utf8Row{"[\\w.]", "i", "ANYOFU [.0-9A-Z_a-z\\x{17F}\\x{212A}] +word"},
        Utf8Row{"[\\s\\d]", "", "ANYOFU [\\x09\\x0A\\x0C\\x0D 0-9] +digit +space"},
        Utf8Row{"[^\\w]", "", "ANYBUTU [0-9A-Z_a-z] +word"},
        // a class that stays ASCII and is not negated keeps the Ansi nodes
        Utf8Row{"[\\D\\S\\W]", "", "ANYOF3 DSW"},
        Utf8Row{"[abc]", "", "ANYOF3 abc"},
        Utf8Row{"[ _-]", "i", "ANYOF3 \\x20-_"},
        Utf8Row{"[0-9_]", "i", "ANYOFSET 0-9_"},
        Utf8Row{"[\\x00-\\x1F]", "", "ANYOFSET \\x01-\\x1f"},  // code 0 is never a member
        // but negated it must take whole characters
        Utf8Row{"[^a]", "", "ANYBUTU [a]"},
        Utf8Row{"[^\\x00a]", "", "ANYBUTU [a]"}));

// The mode is part of what a program is made for: a change recompiles at
// the next use, as a modifier change does.
TEST(Utf8CompilerTest, TextModeChangeRecompiles) {
    TLexRegex re;
    EXPECT_EQ(re.TextMode(), TTextMode::Ansi);
    Compile(re, ".\\d");
    EXPECT_EQ(Listing(re.ProgramBytes()), "1 BRANCH>16 | 6 ANY>11 | 11 ANYDIGIT>16 | 16 END>-");
    re.SetTextMode(TTextMode::Utf8);
    EXPECT_EQ(re.TextMode(), TTextMode::Utf8);
    re.EnsureCompiled();
    EXPECT_EQ(Listing(re.ProgramBytes()), "1 BRANCH>35 | 6 ANYU>11 | 11 ANYOFU>35 [0-9] +digit | 35 END>-");
    re.SetTextMode(TTextMode::Ansi);
    re.EnsureCompiled();
    EXPECT_EQ(Listing(re.ProgramBytes()), "1 BRANCH>16 | 6 ANY>11 | 11 ANYDIGIT>16 | 16 END>-");
}

// The same patterns in Ansi mode read bytes of the code page.
TEST(Utf8CompilerTest, AnsiModeReadsBytes) {
    TLexRegex re;
    Compile(re, "é+");
    EXPECT_EQ(Listing(re.ProgramBytes()),
              "1 BRANCH>25 | 6 EXACTLY>13 '\\xc3' | 13 PLUS>25 | 18 EXACTLY>- '\\xa9' | 25 END>-");
    Compile(re, "\xFF\\xE9");  // no UTF-8 at all: fine
    EXPECT_EQ(Listing(re.ProgramBytes()), "1 BRANCH>20 | 6 EXACTLY>13 '\\xff' | 13 EXACTLY>20 '\\xe9' | 20 END>-");
    EXPECT_THROW(Compile(re, "\\x{E9}\\x{100}"), ELexRegex);  // 112 above 255
}

struct Utf8ErrorRow {
    const char* pattern;
    const char* modifiers;
    int code;
    int pos;
};

void PrintTo(const Utf8ErrorRow& row, std::ostream* os) { *os << ::testing::PrintToString(std::string(row.pattern)); }

class Utf8CompileErrorTest : public ::testing::TestWithParam<Utf8ErrorRow> {};

TEST_P(Utf8CompileErrorTest, RaisesCodeAtPosition) {
    const Utf8ErrorRow& row = GetParam();
    EXPECT_EQ(testing::CompileError(row.pattern, row.modifiers, TTextMode::Utf8),
              std::to_string(row.code) + " at " + std::to_string(row.pos));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Utf8CompileErrorTest,
    ::testing::Values(
        // 130 at the first byte of the ill-formed sequence, wherever it is read
        Utf8ErrorRow{"caf\xE9", "", 130, 3},                   // a code-page byte in a literal
        Utf8ErrorRow{"a\xC3(b)", "", 130, 1},                  // a lead byte without its continuation
        Utf8ErrorRow{"ok\xF0\x9F\x8E", "", 130, 2},            // cut short by the end
        Utf8ErrorRow{"\x80" "abc", "", 130, 0},                // a stray continuation byte
        Utf8ErrorRow{"x\xC0\xAF", "", 130, 1},                 // overlong
        Utf8ErrorRow{"\xED\xA0\x80", "", 130, 0},              // an encoded surrogate
        Utf8ErrorRow{"\xF4\x90\x80\x80", "", 130, 0},          // above U+10FFFF
        Utf8ErrorRow{"é*\xFF", "i", 130, 3},
        Utf8ErrorRow{"[a\xE2\x82]", "", 130, 2},               // in a class
        Utf8ErrorRow{"[a-\xFF]", "", 130, 3},                  // as a range end
        Utf8ErrorRow{"\\\xFF", "", 130, 1},                    // after a backslash
        Utf8ErrorRow{"[\\\xC3]", "", 130, 2},
        Utf8ErrorRow{"(?#\xC3)", "", 130, 3},                  // in a comment
        Utf8ErrorRow{"(?\xC3)", "", 130, 2},                   // instead of 127
        Utf8ErrorRow{"a #\xFF\n", "x", 130, 3},                // in an extended-mode comment
        // 131 where 112 stands in Ansi mode: on the digit that makes the code
        // too big; a surrogate on the '}'
        Utf8ErrorRow{"\\x{110000}", "", 131, 8},
        Utf8ErrorRow{"\\x{FFFFFFFFF}", "", 131, 8},
        Utf8ErrorRow{"[\\x{110000}]", "", 131, 9},
        Utf8ErrorRow{"\\x{D800}", "", 131, 7},
        Utf8ErrorRow{"[a-\\x{DFFF}]", "", 131, 10},
        // the other errors as in Ansi mode, at the character's first byte
        Utf8ErrorRow{"[é-è]", "", 109, 4},
        Utf8ErrorRow{"[а-Я]", "-r", 109, 4},
        Utf8ErrorRow{"é**", "", 107, 3},
        Utf8ErrorRow{"(?:é)", "", 127, 5}));

// A set holds at most 65535 ranges: a class of more separate code points is
// a program too big.
TEST(Utf8CompilerTest, ClassOfTooManyRangesIsTooBig) {
    // Every other code point from U+E000 on: one range each.
    const auto separateMembers = [](int count) {
        std::string pattern = "[";
        char bytes[unicode::MaxUtf8Length];
        for (int i = 0; i < count; ++i)
            pattern.append(bytes, static_cast<std::size_t>(unicode::EncodeUtf8(0xE000 + 2 * i, bytes)));
        return pattern + "]";
    };
    TLexRegex re;
    CompileUtf8(re, separateMembers(65535));
    EXPECT_EQ(re.ProgramBytes().size(), 1u + 5 + (5 + 19 + 8u * 65535) + 5);
    try {
        CompileUtf8(re, separateMembers(65536));
        FAIL() << "compiled";
    } catch (const ELexRegex& e) {
        EXPECT_EQ(e.ErrorCode, ErrRegexpTooBig);
    }
}

}  // namespace
}  // namespace lexishift
