// The pattern compiler and the program encoding: complete byte images, the
// node layouts of every quantifier form, literal braces, modifier groups and
// comments, capture numbering, and every compile error with its position.
#include <gtest/gtest.h>

#include "CompilerTestSupport.h"

namespace lexishift {
namespace {

using testing::Compile;
using testing::Hex;
using testing::Listing;

// One pattern and the complete program it must compile to. The text holds lower-case two-digit hex
// bytes separated by single spaces, starting with the magic byte d8 and ending with the five bytes
// of the END node, so a stray byte anywhere in the program fails the comparison.
struct ImageRow {
    const char* pattern;
    // Letters switch modifiers on and letters after a '-' switch them off. An empty string keeps
    // the defaults, under which quantifiers are greedy and a dot is the plain ANY; "-g" and "-s"
    // in the layout rows below take these two away.
    const char* modifiers;
    const char* hex;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct. Without it a failing case would be reported as the raw bytes of the struct, which do
// not show the pattern.
void PrintTo(const ImageRow& row, std::ostream* os) { *os << row.pattern << " /" << row.modifiers; }

class ProgramImageTest : public ::testing::TestWithParam<ImageRow> {};

TEST_P(ProgramImageTest, BytesAreExact) {
    TLexRegex re;
    Compile(re, GetParam().pattern, GetParam().modifiers);
    EXPECT_EQ(Hex(re.ProgramBytes()), GetParam().hex);
}

// Every node starts with one opcode byte and a 4-byte little-endian distance to its successor,
// counted from the node's own start. In "abc" the BRANCH at 1 holds 0e, so it leads to 15; the
// EXACTLY at 6 holds 09 and leads to 15 too. Its text takes 11 to 13, its terminator 14, and END
// fills 15 to 19. A pattern's NUL character is stored like any other, followed by a terminator of
// its own, hence two zero bytes after the header in the last row.
INSTANTIATE_TEST_SUITE_P(
    Golden, ProgramImageTest,
    ::testing::Values(
        ImageRow{"abc", "", "d8 06 0e 00 00 00 08 09 00 00 00 61 62 63 00 00 00 00 00 00"},
        ImageRow{"a|b", "",
                 "d8 06 0c 00 00 00 08 13 00 00 00 61 00 06 0c 00 00 00 08 07 00 00 00 62 00 00 00 00 00 00"},
        ImageRow{"[^a]", "", "d8 06 0d 00 00 00 1a 08 00 00 00 61 61 61 00 00 00 00 00"},
        // The braces' operand keeps its own next field 0.
        ImageRow{"ab{2}", "",
                 "d8 06 20 00 00 00 08 07 00 00 00 61 00 12 14 00 00 00 02 00 00 00 02 00 00 00 08 00 00 00 00 "
                 "62 00 00 00 00 00 00"},
        // LOOPNG at 34 has body offset -23: the OPEN1 at 11.
        ImageRow{"(ab)*?", "",
                 "d8 06 32 00 00 00 17 1c 00 00 00 28 05 00 00 00 06 0d 00 00 00 08 08 00 00 00 61 62 00 37 05 "
                 "00 00 00 21 11 00 00 00 00 00 00 00 fe ff ff 7f e9 ff ff ff 00 00 00 00 00"},
        ImageRow{"\\x00", "", "d8 06 0c 00 00 00 08 07 00 00 00 00 00 00 00 00 00 00"}));

// One pattern and its program written as readable nodes. Each entry is the node's offset, its name
// and, after '>', the absolute offset its link leads to; '-' stands for a link of 0, as in END and
// in the operand of a simple quantifier. Operands follow: text in quotes, bounds as min,max, and a
// loop's body as an absolute offset although the program stores it relative to the loop node.
struct LayoutRow {
    const char* pattern;
    const char* modifiers;
    const char* listing;
};

void PrintTo(const LayoutRow& row, std::ostream* os) { *os << row.pattern << " /" << row.modifiers; }

// The three instantiations below share this one test body and differ only in their rows. The
// prefix given to each becomes part of the test name, so it must stay unique for this fixture.
class NodeLayoutTest : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(NodeLayoutTest, ListingMatches) {
    TLexRegex re;
    Compile(re, GetParam().pattern, GetParam().modifiers);
    EXPECT_EQ(Listing(re.ProgramBytes()), GetParam().listing);
}

// The offsets follow from the node sizes: 5 bytes for a bare node, 5 plus text plus terminator for
// EXACTLY, 13 for BRACES with its two bounds, 17 for LOOP with two bounds and a body offset. In
// "abc*" the text 'ab' takes 6 to 13, STAR 14 to 18 and its operand 19 to 25, so END is at 26.
// Simple operands get a single quantifier node in front, except under a greedy '?'. Groups use
// BRANCH forms for greedy * + ?, and LOOPENTRY with LOOP or LOOPNG for counts and non-greedy
// forms.
INSTANTIATE_TEST_SUITE_P(
    Quantifiers, NodeLayoutTest,
    ::testing::Values(
        // the last character of a run becomes the quantifier's operand
        LayoutRow{"abc*", "", "1 BRANCH>26 | 6 EXACTLY>14 'ab' | 14 STAR>26 | 19 EXACTLY>- 'c' | 26 END>-"},
        LayoutRow{"a+", "", "1 BRANCH>18 | 6 PLUS>18 | 11 EXACTLY>- 'a' | 18 END>-"},
        LayoutRow{"a*?", "", "1 BRANCH>18 | 6 STARNG>18 | 11 EXACTLY>- 'a' | 18 END>-"},
        LayoutRow{"a+?", "", "1 BRANCH>18 | 6 PLUSNG>18 | 11 EXACTLY>- 'a' | 18 END>-"},
        LayoutRow{"a?" "?", "", "1 BRANCH>26 | 6 BRACESNG>26 0,1 | 19 EXACTLY>- 'a' | 26 END>-"},
        LayoutRow{"a{2,3}?", "", "1 BRANCH>26 | 6 BRACESNG>26 2,3 | 19 EXACTLY>- 'a' | 26 END>-"},
        LayoutRow{"x{3,}", "", "1 BRANCH>26 | 6 BRACES>26 3,2147483646 | 19 EXACTLY>- 'x' | 26 END>-"},
        LayoutRow{"x{0}", "", "1 BRANCH>26 | 6 BRACES>26 0,0 | 19 EXACTLY>- 'x' | 26 END>-"},
        // greedy ? on a simple operand: the option form
        LayoutRow{"a?", "",
                  "1 BRANCH>28 | 6 BRANCH>18 | 11 EXACTLY>23 'a' | 18 BRANCH>23 | 23 NOTHING>28 | 28 END>-"},
        // modifier g off: every quantifier is non-greedy
        LayoutRow{"a*", "-g", "1 BRANCH>18 | 6 STARNG>18 | 11 EXACTLY>- 'a' | 18 END>-"},
        LayoutRow{"a?", "-g", "1 BRANCH>26 | 6 BRACESNG>26 0,1 | 19 EXACTLY>- 'a' | 26 END>-"},
        LayoutRow{"a{2}", "-g", "1 BRANCH>26 | 6 BRACESNG>26 2,2 | 19 EXACTLY>- 'a' | 26 END>-"},
        // star form: BRANCH [x -> BACK -> first BRANCH] -> BRANCH [NOTHING] -> NOTHING
        LayoutRow{"(ab)*", "",
                  "1 BRANCH>49 | 6 BRANCH>39 | 11 OPEN1>16 | 16 BRANCH>29 | 21 EXACTLY>29 'ab' | 29 CLOSE1>34 | "
                  "34 BACK>6 | 39 BRANCH>44 | 44 NOTHING>49 | 49 END>-"},
        // plus form: x -> BRANCH [BACK -> x] -> BRANCH [NOTHING] -> NOTHING
        LayoutRow{"(ab)+", "",
                  "1 BRANCH>49 | 6 OPEN1>11 | 11 BRANCH>24 | 16 EXACTLY>24 'ab' | 24 CLOSE1>29 | 29 BRANCH>39 | "
                  "34 BACK>6 | 39 BRANCH>44 | 44 NOTHING>49 | 49 END>-"},
        // option form: BRANCH [x -> e] -> BRANCH [e] -> e
        LayoutRow{"(ab)?", "",
                  "1 BRANCH>44 | 6 BRANCH>34 | 11 OPEN1>16 | 16 BRANCH>29 | 21 EXACTLY>29 'ab' | 29 CLOSE1>39 | "
                  "34 BRANCH>39 | 39 NOTHING>44 | 44 END>-"},
        LayoutRow{"(ab){2,3}", "",
                  "1 BRANCH>51 | 6 LOOPENTRY>34 | 11 OPEN1>16 | 16 BRANCH>29 | 21 EXACTLY>29 'ab' | "
                  "29 CLOSE1>34 | 34 LOOP>51 2,3 body>11 | 51 END>-"},
        LayoutRow{"(ab)+?", "",
                  "1 BRANCH>51 | 6 LOOPENTRY>34 | 11 OPEN1>16 | 16 BRANCH>29 | 21 EXACTLY>29 'ab' | "
                  "29 CLOSE1>34 | 34 LOOPNG>51 1,2147483646 body>11 | 51 END>-"},
        LayoutRow{"(ab)?" "?", "",
                  "1 BRANCH>51 | 6 LOOPENTRY>34 | 11 OPEN1>16 | 16 BRANCH>29 | 21 EXACTLY>29 'ab' | "
                  "29 CLOSE1>34 | 34 LOOPNG>51 0,1 body>11 | 51 END>-"},
        LayoutRow{"(ab)*", "-g",
                  "1 BRANCH>51 | 6 LOOPENTRY>34 | 11 OPEN1>16 | 16 BRANCH>29 | 21 EXACTLY>29 'ab' | "
                  "29 CLOSE1>34 | 34 LOOPNG>51 0,2147483646 body>11 | 51 END>-"},
        // a group whose body has width may be repeated
        LayoutRow{"(a{1,2})*", "",
                  "1 BRANCH>61 | 6 BRANCH>51 | 11 OPEN1>16 | 16 BRANCH>41 | 21 BRACES>41 1,2 | "
                  "34 EXACTLY>- 'a' | 41 CLOSE1>46 | 46 BACK>6 | 51 BRANCH>56 | 56 NOTHING>61 | 61 END>-"},
        // a backreference is simple
        LayoutRow{"\\1*", "", "1 BRANCH>17 | 6 STAR>17 | 11 BACKREF>- 1 | 17 END>-"},
        // the line-aware dot is not simple: .* takes the star form
        LayoutRow{".*", "-s",
                  "1 BRANCH>31 | 6 BRANCH>21 | 11 ANYML>16 | 16 BACK>6 | 21 BRANCH>26 | 26 NOTHING>31 | 31 END>-"},
        LayoutRow{".*", "", "1 BRANCH>16 | 6 STAR>16 | 11 ANY>- | 16 END>-"},
        LayoutRow{"(\\x00)*", "",
                  "1 BRANCH>48 | 6 BRANCH>38 | 11 OPEN1>16 | 16 BRANCH>28 | 21 EXACTLY>28 '' | 28 CLOSE1>33 | "
                  "33 BACK>6 | 38 BRANCH>43 | 43 NOTHING>48 | 48 END>-"}));

// A comment or modifier group still leaves a 5-byte COMMENT node in the chain, so it moves all
// later offsets: in the row with two of them OPEN1 lands at 16 instead of 6. It also ends a run of
// text, which is why a(?-i)b gives two literals, each with the opcode for the case rule in force
// where it stands. Modifier m changes ^ and $ to their ML opcodes but leaves \A and \Z alone.
INSTANTIATE_TEST_SUITE_P(
    Structure, NodeLayoutTest,
    ::testing::Values(
        LayoutRow{"^a$", "", "1 BRANCH>23 | 6 BOL>11 | 11 EXACTLY>18 'a' | 18 EOL>23 | 23 END>-"},
        LayoutRow{"^$", "m", "1 BRANCH>16 | 6 BOLML>11 | 11 EOLML>16 | 16 END>-"},
        LayoutRow{"\\A\\Z", "m", "1 BRANCH>16 | 6 BOL>11 | 11 EOL>16 | 16 END>-"},
        // each alternative ends at the group's CLOSE; an empty one is NOTHING
        LayoutRow{"(a|)", "",
                  "1 BRANCH>38 | 6 OPEN1>11 | 11 BRANCH>23 | 16 EXACTLY>33 'a' | 23 BRANCH>33 | 28 NOTHING>33 | "
                  "33 CLOSE1>38 | 38 END>-"},
        LayoutRow{"()", "", "1 BRANCH>26 | 6 OPEN1>11 | 11 BRANCH>21 | 16 NOTHING>21 | 21 CLOSE1>26 | 26 END>-"},
        // comments and modifier groups take no group number
        LayoutRow{"(?#x)(?i)(a)", "",
                  "1 BRANCH>38 | 6 COMMENT>11 | 11 COMMENT>16 | 16 OPEN1>21 | 21 BRANCH>33 | 26 EXACTLYCI>33 'a' | "
                  "33 CLOSE1>38 | 38 END>-"},
        // (?i) acts up to the end of its group
        LayoutRow{"((?i)a)b", "",
                  "1 BRANCH>40 | 6 OPEN1>11 | 11 BRANCH>28 | 16 COMMENT>21 | 21 EXACTLYCI>28 'a' | "
                  "28 CLOSE1>33 | 33 EXACTLY>40 'b' | 40 END>-"},
        LayoutRow{"(?i)ab", "", "1 BRANCH>19 | 6 COMMENT>11 | 11 EXACTLYCI>19 'ab' | 19 END>-"},
        LayoutRow{"(?i-s).", "", "1 BRANCH>16 | 6 COMMENT>11 | 11 ANYML>16 | 16 END>-"},
        LayoutRow{"(?)a", "", "1 BRANCH>18 | 6 COMMENT>11 | 11 EXACTLY>18 'a' | 18 END>-"},
        LayoutRow{"a(?-i)b", "i", "1 BRANCH>25 | 6 EXACTLYCI>13 'a' | 13 COMMENT>18 | 18 EXACTLY>25 'b' | 25 END>-"}));

// '{' that does not start a valid count is text; ']' and '}' always are.
INSTANTIATE_TEST_SUITE_P(
    LiteralBraces, NodeLayoutTest,
    ::testing::Values(LayoutRow{"a{x}", "", "1 BRANCH>22 | 6 EXACTLY>13 'a' | 13 EXACTLY>22 '{x}' | 22 END>-"},
                      LayoutRow{"x{,3}", "", "1 BRANCH>23 | 6 EXACTLY>13 'x' | 13 EXACTLY>23 '{,3}' | 23 END>-"},
                      LayoutRow{"x{2,y}", "", "1 BRANCH>24 | 6 EXACTLY>13 'x' | 13 EXACTLY>24 '{2,y}' | 24 END>-"},
                      LayoutRow{"{2}", "", "1 BRANCH>15 | 6 EXACTLY>15 '{2}' | 15 END>-"},
                      LayoutRow{"a{", "", "1 BRANCH>20 | 6 EXACTLY>13 'a' | 13 EXACTLY>20 '{' | 20 END>-"},
                      LayoutRow{"a{2", "", "1 BRANCH>21 | 6 EXACTLY>13 'a' | 13 EXACTLY>21 '{2' | 21 END>-"},
                      LayoutRow{"a{2,", "", "1 BRANCH>22 | 6 EXACTLY>13 'a' | 13 EXACTLY>22 '{2,' | 22 END>-"},
                      LayoutRow{"]}", "", "1 BRANCH>14 | 6 EXACTLY>14 ']}' | 14 END>-"},
                      LayoutRow{"a|{2}", "",
                                "1 BRANCH>13 | 6 EXACTLY>27 'a' | 13 BRANCH>27 | 18 EXACTLY>27 '{2}' | 27 END>-"},
                      LayoutRow{"({2})", "",
                                "1 BRANCH>30 | 6 OPEN1>11 | 11 BRANCH>25 | 16 EXACTLY>25 '{2}' | 25 CLOSE1>30 | "
                                "30 END>-"},
                      // a '{' inside a run that starts a count splits the run
                      LayoutRow{"{{2}", "", "1 BRANCH>26 | 6 BRACES>26 2,2 | 19 EXACTLY>- '{' | 26 END>-"}));

TEST(CompilerTest, FourteenGroupsCompileTheFifteenthFails) {
    std::string pattern;
    for (int i = 0; i < 14; ++i) pattern += "(a)";
    TLexRegex re;
    Compile(re, pattern);
    const std::string listing = Listing(re.ProgramBytes());
    // "CLOSE14" does not contain "OPEN14", so each of the two searches proves its own node.
    EXPECT_NE(listing.find("OPEN14"), std::string::npos);
    EXPECT_NE(listing.find("CLOSE14"), std::string::npos);

    // The same object is compiled again, so the group count has to restart at zero; a count left
    // over from the first pattern would raise the error at the first parenthesis.
    try {
        Compile(re, pattern + "(a)");
        FAIL() << "no error";
    } catch (const ELexRegex& e) {
        EXPECT_EQ(e.ErrorCode, 102);
        // Fourteen groups of three characters fill positions 0 to 41, so the offending parenthesis
        // is at 42.
        EXPECT_EQ(e.ErrorPos, 43);  // just after the fifteenth '('
    }
}

// The parse descends once per group, and every group takes a number first:
// however deep a pattern nests, the fifteenth '(' stops it.
TEST(CompilerTest, NestingDepthEndsAtTheGroupLimit) {
    TLexRegex re;
    Compile(re, std::string(14, '(') + "a" + std::string(14, ')'));
    EXPECT_NE(Listing(re.ProgramBytes()).find("OPEN14"), std::string::npos);
    // At a depth of 100000 a parser that descended before checking the limit could exhaust the
    // stack. The same error position for both depths shows that the length of the rest does not
    // matter.
    for (const std::size_t depth : {15, 100000}) {
        SCOPED_TRACE(depth);
        try {
            Compile(re, std::string(depth, '(') + "a" + std::string(depth, ')'));
            FAIL() << "no error";
        } catch (const ELexRegex& e) {
            EXPECT_EQ(e.ErrorCode, 102);
            EXPECT_EQ(e.ErrorPos, 15);
        }
    }
}

// If groups were numbered as they close, the outer one would be 3 and its OPEN would come first in
// the program, which the order checks below would reject.
TEST(CompilerTest, NestedGroupsNumberByOpeningParenthesis) {
    TLexRegex re;
    Compile(re, "((a)(b))");
    const std::string listing = Listing(re.ProgramBytes());
    const auto open1 = listing.find("OPEN1"), open2 = listing.find("OPEN2"), open3 = listing.find("OPEN3");
    // Only the last position needs this check. A missing OPEN1 or OPEN2 gives npos, the largest
    // value, and fails the comparison where it is on the left; a missing OPEN3 would pass it.
    ASSERT_NE(open3, std::string::npos);
    EXPECT_LT(open1, open2);
    EXPECT_LT(open2, open3);
    EXPECT_EQ(listing.find("OPEN4"), std::string::npos);
}

TEST(CompilerTest, LongPatternCompiles) {
    // Next offsets are 32-bit: a program far beyond 64 KiB is fine.
    std::string pattern;
    // This uses all fourteen group numbers, so one more repetition would fail with 102 instead of
    // testing the length.
    for (int i = 0; i < 14; ++i) pattern += "(ab|[a-z]+)*\\w";
    TLexRegex re;
    Compile(re, pattern);
    EXPECT_FALSE(re.ProgramBytes().empty());
    const std::string flat(200000, 'x');
    // The first alternative's BRANCH has to link across the whole 200,000-character literal to the
    // second one, a distance that 16 bits cannot hold.
    Compile(re, "(" + flat + "|y)+z");
    EXPECT_GT(re.ProgramBytes().size(), 200000u);
}

TEST(CompilerTest, ManyAlternativesCompile) {
    // Linking each alternative is one step, not a walk over all before it.
    std::string pattern = "x";
    for (int i = 0; i < 100000; ++i) pattern += "|ab";
    TLexRegex re;
    Compile(re, "(" + pattern + ")");
    // In order: the magic byte, the outer BRANCH, OPEN1, the first alternative's BRANCH and its
    // 'x' (5 + 1 + 1), then a BRANCH and an 8-byte 'ab' for each further alternative, CLOSE1 and
    // END. That makes 1,300,033 bytes.
    EXPECT_EQ(re.ProgramBytes().size(), 1u + 5 + 5 + 5 + 7 + 100000u * (5 + 8) + 5 + 5);
    // The set holds only characters a match can start with, so b is absent. It also shows that the
    // walk gets through all 100,001 alternatives: one that gave up would leave every character in
    // the set.
    EXPECT_EQ(testing::SetText(re.StartCharSetHint()), "ax");
}

// A pattern that must be refused, with the expected error code and the zero-based position
// reported with it.
struct ErrorRow {
    const char* pattern;
    const char* modifiers;
    int code;
    int pos;
};

void PrintTo(const ErrorRow& row, std::ostream* os) { *os << row.pattern << " /" << row.modifiers; }

class CompileErrorTest : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(CompileErrorTest, RaisesCodeAtPosition) {
    const ErrorRow& row = GetParam();
    // Code and position are compared as one text, so a failure shows both at once.
    EXPECT_EQ(testing::CompileError(row.pattern, row.modifiers),
              std::to_string(row.code) + " at " + std::to_string(row.pos));
}

// What the position means depends on the code. 103 and 125 report the end of the pattern, 104 the
// stray ')', and 106 and 107 the offending quantifier, while 115 points one past it: "a|*b" has
// its '*' at 2 and reports 3. 122 points just after the ninth digit, 124 at the '}', and 127 at
// the group's ')' or the pattern's end. After an operand that may be empty, or after another
// quantifier, a '{' is refused even when it starts no valid count, although a{x} alone is text.
INSTANTIATE_TEST_SUITE_P(
    Codes, CompileErrorTest,
    ::testing::Values(
        ErrorRow{"(a", "", 103, 2}, ErrorRow{"((a)", "", 103, 4}, ErrorRow{"a)", "", 104, 1},
        ErrorRow{"a|b)", "", 104, 3},
        // an operand that may be empty under * + {
        ErrorRow{"(a?)*", "", 106, 4}, ErrorRow{"()*", "", 106, 2}, ErrorRow{"(a{0,2})*", "", 106, 8},
        ErrorRow{"^*", "", 106, 1}, ErrorRow{"^{x}", "", 106, 1}, ErrorRow{"\\b{2}", "", 106, 2},
        ErrorRow{"(a*)+", "", 106, 4}, ErrorRow{"(|a)+", "", 106, 4},
        // quantifier after quantifier
        ErrorRow{"a**", "", 107, 2}, ErrorRow{"a*{2}", "", 107, 2}, ErrorRow{"a{2}{3}", "", 107, 4},
        ErrorRow{"a*?" "?", "", 107, 3}, ErrorRow{"a{2}{x}", "", 107, 4}, ErrorRow{"(ab)*+", "", 107, 5},
        ErrorRow{"*a", "", 115, 1}, ErrorRow{"a|*b", "", 115, 3}, ErrorRow{"(*a)", "", 115, 2},
        ErrorRow{"?", "", 115, 1}, ErrorRow{"a(+)", "", 115, 3},
        ErrorRow{"x{123456789}", "", 122, 11}, ErrorRow{"x{1,123456789}", "", 122, 13},
        ErrorRow{"x{3,2}", "", 124, 5}, ErrorRow{"(?#abc", "", 125, 6}, ErrorRow{"(?:a)", "", 127, 4},
        ErrorRow{"(?=a)", "", 127, 4}, ErrorRow{"(?i", "", 127, 3}, ErrorRow{"(?", "", 127, 2},
        ErrorRow{"(?i)(?q)", "", 127, 7}));

// Eight digits are the most a bound may have; nine raise 122. The largest explicit bound,
// 99,999,999, therefore fits a signed 32-bit field and stays below 2147483646, the maximum that
// stands for an open end, so the two cannot be confused.
TEST(CompilerTest, BraceBoundsAtTheLimit) {
    TLexRegex re;
    Compile(re, "x{99999999}");
    EXPECT_EQ(Listing(re.ProgramBytes()),
              "1 BRANCH>26 | 6 BRACES>26 99999999,99999999 | 19 EXACTLY>- 'x' | 26 END>-");
    Compile(re, "x{00000001,00000002}");  // 8 digits each, leading zeros count
    EXPECT_EQ(Listing(re.ProgramBytes()), "1 BRANCH>26 | 6 BRACES>26 1,2 | 19 EXACTLY>- 'x' | 26 END>-");
}

}  // namespace
}  // namespace lexishift
