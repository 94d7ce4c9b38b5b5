// The atom readers: character classes (ranges, escapes, case folding, the
// Cyrillic ranges of modifier r, the 3-member and set forms), escapes outside
// classes with UnescapeChar, literal runs and extended mode, SpanNonMeta.
#include <gtest/gtest.h>

#include "CompilerTestSupport.h"

namespace lexishift {
namespace {

using testing::Compile;
using testing::FirstNode;
using testing::Listing;

// The first node of the only alternative, as "NAME operand".

struct AtomRow {
    const char* pattern;
    // An empty string keeps the default modifiers, with r on; "-r" switches r off, and "i" or "x"
    // switches that one on.
    const char* modifiers;
    // What FirstNode renders: the node name, then its operand. A set is listed in ascending byte
    // order with runs shortened to ranges, so the order of members in the pattern does not show.
    const char* node;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing row by its
// pattern and modifiers.
void PrintTo(const AtomRow& row, std::ostream* os) { *os << row.pattern << " /" << row.modifiers; }

class AtomNodeTest : public ::testing::TestWithParam<AtomRow> {};

TEST_P(AtomNodeTest, CompilesTo) {
    EXPECT_EQ(FirstNode(GetParam().pattern, GetParam().modifiers), GetParam().node);
}

// A hyphen is literal where it cannot form a range. In [a-c-e] the range a-c is already complete,
// so the second hyphen and e are single members; in [a-\d] the right side is a class, so a and the
// hyphen join the digits. Folding comes before negation: [^a] under i excludes both A and a. The
// choice between the two forms goes by the distinct members, not the pattern's length: [aaa] still
// gives ANYOF3.
INSTANTIATE_TEST_SUITE_P(
    Classes, AtomNodeTest,
    ::testing::Values(
        // up to 3 members: ascending, padded with the largest
        AtomRow{"[]a]", "", "ANYOF3 ]aa"}, AtomRow{"[a-]", "", "ANYOF3 -aa"}, AtomRow{"[-a]", "", "ANYOF3 -aa"},
        AtomRow{"[cba]", "", "ANYOF3 abc"}, AtomRow{"[aaa]", "", "ANYOF3 aaa"}, AtomRow{"[^ab]", "", "ANYBUT3 abb"},
        AtomRow{"[\\D]", "", "ANYOF3 DDD"}, AtomRow{"[\\S\\W]", "", "ANYOF3 SWW"},
        AtomRow{"[a]", "i", "ANYOF3 Aaa"}, AtomRow{"[^a]", "i", "ANYBUT3 Aaa"},
        AtomRow{"[\\x00]", "", "ANYOF3 \\x00\\x00\\x00"},  // code 0 is never a member
        AtomRow{"[\\x00-\\x02]", "", "ANYOF3 \\x01\\x02\\x02"},
        // more: a 32-byte set, complemented when negated
        AtomRow{"[a-c-e]", "", "ANYOFSET -a-ce"}, AtomRow{"[a-\\d]", "", "ANYOFSET -0-9a"},
        AtomRow{"[\\n-\\r]", "", "ANYOFSET \\x0a-\\x0d"}, AtomRow{"[\\x41-\\x{44}]", "", "ANYOFSET A-D"},
        AtomRow{"[a-z]", "", "ANYOFSET a-z"}, AtomRow{"[a-d]", "i", "ANYOFSET A-Da-d"},
        AtomRow{"[^a-z]", "", "ANYOFSET \\x00-`{-\\xff"}, AtomRow{"[\\d_]", "", "ANYOFSET 0-9_"},
        AtomRow{"[\\s]", "", "ANYOFSET \\x09\\x0a\\x0c\\x0d\\x20"}, AtomRow{"[\\w]", "i", "ANYOFSET 0-9A-Z_a-z"},
        AtomRow{"[^\\d]", "", "ANYOFSET \\x00-/:-\\xff"}, AtomRow{"[\\xfe-\\xff]", "", "ANYOF3 \\xfe\\xff\\xff"},
        AtomRow{"[\\xff-\\xff]", "", "ANYOF3 \\xff\\xff\\xff"},  // a range ending at 255 stops there
        AtomRow{"[a-a-c]", "", "ANYOF3 abc"},  // an empty range leaves its start rangeable
        // typical rename masks, which always fold
        AtomRow{"[ _-]", "i", "ANYOF3 \\x20-_"}, AtomRow{"[^a-z0-9._-]", "i", "ANYOFSET \\x00-,/:-@[-^`{-\\xff"},
        AtomRow{"[\\w.-]", "i", "ANYOFSET -.0-9A-Z_a-z"},
        AtomRow{"[ #]", "x", "ANYOF3 \\x20##"}));  // extended mode does not reach into classes

// The extra yo depends on the exact ends of the range: E0-FF adds B8, but E1-FF adds nothing. The
// reversed range E0-DF stands for both alphabets and both yo bytes. Folding pairs bytes that lie
// 0x20 apart here, so E0-E2 brings C0-C2.
INSTANTIATE_TEST_SUITE_P(
    Cyrillic, AtomNodeTest,
    ::testing::Values(
        // the alphabets of code page 1251 hold yo (B8/A8) outside the contiguous block
        AtomRow{"[\xE0-\xFF]", "", "ANYOFSET \\xb8\\xe0-\\xff"},
        AtomRow{"[\xC0-\xDF]", "", "ANYOFSET \\xa8\\xc0-\\xdf"},
        AtomRow{"[\xE0-\xDF]", "", "ANYOFSET \\xa8\\xb8\\xc0-\\xff"},
        AtomRow{"[\xE0-\xFF]", "-r", "ANYOFSET \\xe0-\\xff"},
        AtomRow{"[\xC0-\xDF]", "-r", "ANYOFSET \\xc0-\\xdf"},
        AtomRow{"[\xE1-\xFF]", "", "ANYOFSET \\xe1-\\xff"},
        // with folding the other case comes along (cp1252 flips of the same bytes)
        AtomRow{"[\xE0-\xE2]", "i", "ANYOFSET \\xc0-\\xc2\\xe0-\\xe2"}));

// Without r, E0-DF is an ordinary range whose start is above its end. Position 3 counts from zero
// and points at the end byte, after the bracket, E0 and the hyphen.
TEST(AtomsTest, ReversedCyrillicRangeNeedsModifierR) {
    TLexRegex re;
    try {
        Compile(re, "[\xE0-\xDF]", "-r");
        FAIL();
    } catch (const ELexRegex& e) {
        EXPECT_EQ(e.ErrorCode, 109);
        EXPECT_EQ(e.ErrorPos, 3);
    }
}

// A back reference compiles even when the pattern has no such group, as \1 and \9 do here, and
// modifier i only changes its node type. An escaped letter without a meaning of its own, such as
// \q, is a literal and still follows i. An escaped blank survives extended mode.
INSTANTIATE_TEST_SUITE_P(
    Escapes, AtomNodeTest,
    ::testing::Values(
        AtomRow{"\\d", "", "ANYDIGIT"}, AtomRow{"\\D", "", "NOTDIGIT"},
        AtomRow{"\\w", "", "ANYOFSET 0-9A-Z_a-z"}, AtomRow{"\\W", "", "ANYOFSET \\x00-/:-@[-^`{-\\xff"},
        AtomRow{"\\s", "", "ANYOFSET \\x09\\x0a\\x0c\\x0d\\x20"},
        AtomRow{"\\S", "", "ANYOFSET \\x00-\\x08\\x0b\\x0e-\\x1f!-\\xff"},
        AtomRow{"\\w", "i", "ANYOFSET 0-9A-Z_a-z"},  // never folded
        AtomRow{"\\b", "", "BOUND"}, AtomRow{"\\B", "", "NOTBOUND"}, AtomRow{"\\A", "", "BOL"},
        AtomRow{"\\Z", "", "EOL"}, AtomRow{"\\1", "", "BACKREF 1"}, AtomRow{"\\9", "i", "BACKREFCI 9"},
        AtomRow{"\\x41", "", "EXACTLY 'A'"}, AtomRow{"\\x{41}", "", "EXACTLY 'A'"},
        AtomRow{"\\x{0041}", "", "EXACTLY 'A'"}, AtomRow{"\\x{ff}", "", "EXACTLY '\\xff'"},
        AtomRow{"\\x{}", "", "EXACTLY ''"}, AtomRow{"\\t", "", "EXACTLY '\\x09'"},
        AtomRow{"\\n", "", "EXACTLY '\\x0a'"}, AtomRow{"\\r", "", "EXACTLY '\\x0d'"},
        AtomRow{"\\f", "", "EXACTLY '\\x0c'"}, AtomRow{"\\a", "", "EXACTLY '\\x07'"},
        AtomRow{"\\e", "", "EXACTLY '\\x1b'"}, AtomRow{"\\.", "", "EXACTLY '.'"},
        AtomRow{"\\q", "i", "EXACTLYCI 'q'"}, AtomRow{"\\ ", "x", "EXACTLY '\\x20'"}));

// Only the first node is compared, so a COMMENT row shows that leading blanks or a comment get a
// node of their own before the literal. Inside a run, blanks vanish without splitting it, while #
// ends it.
INSTANTIATE_TEST_SUITE_P(
    LiteralRuns, AtomNodeTest,
    ::testing::Values(AtomRow{"abc", "", "EXACTLY 'abc'"}, AtomRow{"aBc", "i", "EXACTLYCI 'aBc'"},
                      AtomRow{"a]b}c", "", "EXACTLY 'a]b}c'"}, AtomRow{"ab#c", "", "EXACTLY 'ab#c'"},
                      AtomRow{"a b\tc", "x", "EXACTLY 'abc'"}, AtomRow{"ab#c", "x", "EXACTLY 'ab'"},
                      AtomRow{" a", "x", "COMMENT"}, AtomRow{"#c\r\n\r\na", "x", "COMMENT"}));

TEST(AtomsTest, BackreferenceIsOneDigit) {
    TLexRegex re;
    Compile(re, "\\12");
    // Offsets follow from the node sizes: 5 bytes of header, then the operand. BACKREF holds one
    // byte, so 6 + 5 + 1 = 12; EXACTLY holds its text and one byte more, so 12 + 5 + 2 = 19.
    EXPECT_EQ(Listing(re.ProgramBytes()), "1 BRANCH>19 | 6 BACKREF>12 1 | 12 EXACTLY>19 '2' | 19 END>-");
}

TEST(AtomsTest, ExtendedModeDropsBlanksAndComments) {
    TLexRegex re;
    Compile(re, "ab #c\nd", "x");
    EXPECT_EQ(Listing(re.ProgramBytes()),
              "1 BRANCH>26 | 6 EXACTLY>14 'ab' | 14 COMMENT>19 | 19 EXACTLY>26 'd' | 26 END>-");
    Compile(re, "a b*", "x");  // the blank is dropped, the b stays the operand of *
    // The repeated node lies inside STAR, straight after its header at 13 + 5 = 18, and has no
    // next node of its own.
    EXPECT_EQ(Listing(re.ProgramBytes()), "1 BRANCH>25 | 6 EXACTLY>13 'a' | 13 STAR>25 | 18 EXACTLY>- 'b' | 25 END>-");
    try {
        Compile(re, "a *", "x");  // the blank becomes a COMMENT, which * cannot repeat
        FAIL();
    } catch (const ELexRegex& e) {
        EXPECT_EQ(e.ErrorCode, 106);
        EXPECT_EQ(e.ErrorPos, 2);
    }
    // Each inline modifier group leaves a COMMENT node. After (?-x) the blank counts again, so the
    // last literal begins with it.
    Compile(re, "(?x)a b(?-x) c", "");
    EXPECT_EQ(Listing(re.ProgramBytes()),
              "1 BRANCH>32 | 6 COMMENT>11 | 11 EXACTLY>19 'ab' | 19 COMMENT>24 | 24 EXACTLY>32 '\\x20c' | 32 END>-");
}

TEST(AtomsTest, SpanNonMeta) {
    // The span is the length of the text before the first metacharacter. The closing ] and } are
    // not among them, nor are the blank and #, which matter only in extended mode.
    const std::pair<const char*, int> rows[] = {
        {"abc", 3}, {"ab]c}d", 6}, {"", 0}, {"a.b", 1}, {"ab{2}", 2}, {"a b#", 4},
    };
    for (const auto& [text, span] : rows) EXPECT_EQ(SpanNonMeta(text), span) << text;
    for (const char meta : MetaCharacters) {
        const char text[] = {meta, 'a', 0};
        EXPECT_EQ(SpanNonMeta(text), 0) << meta;
    }
    // The loop above would also pass on a shortened list, so the count is pinned separately.
    EXPECT_EQ(MetaCharacters.size(), 12u);
}

// Class ranges add a byte of the set at a time: every range, exactly its members.
TEST(AtomsTest, SetAddRangeAddsExactlyTheRange) {
    // Reversed pairs are included: with from above to, no code satisfies the condition, so the set
    // must stay empty.
    for (int from = 0; from < 256; ++from) {
        for (int to = 0; to < 256; ++to) {
            std::uint8_t set[32] = {};
            SetAddRange(set, from, to);
            for (int c = 0; c < 256; ++c)
                ASSERT_EQ(SetHas(set, static_cast<std::uint8_t>(c)), from <= c && c <= to)
                    << from << "-" << to << " at " << c;
        }
    }
}

struct AtomErrorRow {
    const char* pattern;
    int code;
    int pos;
};

void PrintTo(const AtomErrorRow& row, std::ostream* os) { *os << row.pattern; }

class AtomErrorTest : public ::testing::TestWithParam<AtomErrorRow> {};

TEST_P(AtomErrorTest, RaisesCodeAtPosition) {
    TLexRegex re;
    try {
        Compile(re, GetParam().pattern);
        // A pattern that compiles by mistake fails here and prints its program, since only an
        // exception leads to the checks below.
        FAIL() << Listing(re.ProgramBytes());
    } catch (const ELexRegex& e) {
        EXPECT_EQ(e.ErrorCode, GetParam().code);
        EXPECT_EQ(e.ErrorPos, GetParam().pos);
    }
}

// Positions count from zero. A pattern that ends too early reports its length, as "[abc" does with
// 4. "[]" is unclosed because a leading ] is a member. In \x{141} the value is 0x14 after two
// digits and passes 255 at the third, at position 5. A final backslash gives 110 inside a class
// and 116 outside.
INSTANTIATE_TEST_SUITE_P(
    Codes, AtomErrorTest,
    ::testing::Values(AtomErrorRow{"\\xg1", 108, 2}, AtomErrorRow{"\\x4g", 108, 3}, AtomErrorRow{"\\x{4g}", 108, 4},
                      AtomErrorRow{"[\\xg]", 108, 3}, AtomErrorRow{"[z-a]", 109, 3},
                      AtomErrorRow{"[b-\\x41]", 109, 6},
                      AtomErrorRow{"[a\\", 110, 3}, AtomErrorRow{"[a-\\", 110, 4}, AtomErrorRow{"\\x", 111, 2},
                      AtomErrorRow{"\\x4", 111, 3}, AtomErrorRow{"\\x{41", 111, 5}, AtomErrorRow{"[\\x", 111, 3},
                      AtomErrorRow{"\\x{141}", 112, 5}, AtomErrorRow{"\\x{100}", 112, 5},
                      AtomErrorRow{"[abc", 113, 4}, AtomErrorRow{"[]", 113, 2}, AtomErrorRow{"[^", 113, 2},
                      AtomErrorRow{"a\\", 116, 2}));

}  // namespace
}  // namespace lexishift
