// Search hints and the start-character set, including patterns whose walk
// loops back on itself and long chains of zero-width options.
#include <gtest/gtest.h>

#include "CompilerTestSupport.h"

namespace lexishift {
namespace {

using testing::Compile;
using testing::SetText;

struct HintRow {
    const char* pattern;
    const char* modifiers;
    char firstChar;
    bool anchored;
    const char* mustString;
    const char* startSet;
};

void PrintTo(const HintRow& row, std::ostream* os) { *os << row.pattern << " /" << row.modifiers; }

// Programs put in place through the test seam: the compiler's own copied,
// or ones it never writes.
class TProgramHost : public TLexRegex {
public:
    using TLexRegex::InstallProgram;
};

class HintTest : public ::testing::TestWithParam<HintRow> {};

TEST_P(HintTest, HintsAndStartSet) {
    const HintRow& row = GetParam();
    TLexRegex re;
    Compile(re, row.pattern, row.modifiers);
    EXPECT_EQ(re.FirstCharHint(), row.firstChar);
    EXPECT_EQ(re.AnchoredStartHint(), row.anchored);
    EXPECT_EQ(re.MustStringHint(), row.mustString);
    EXPECT_EQ(SetText(re.StartCharSetHint()), row.startSet);
    // A compiled program's set mostly comes from following its first chain;
    // an installed one is walked in full, which must find the same.
    TProgramHost installed;
    installed.InstallProgram(re.ProgramBytes());
    EXPECT_EQ(SetText(installed.StartCharSetHint()), row.startSet);
}

INSTANTIATE_TEST_SUITE_P(
    Hints, HintTest,
    ::testing::Values(
        HintRow{"abc", "", 'a', false, "", "a"},
        HintRow{"abc", "i", 0, false, "", "Aa"},     // EXACTLYCI gives no FirstChar
        HintRow{"(?i)abc", "", 0, false, "", "Aa"},  // the first node is a COMMENT
        HintRow{"^abc", "", 0, true, "", "a"},
        HintRow{"\\Aabc", "m", 0, true, "", "a"},
        HintRow{"^abc", "m", 0, false, "", "a"},  // BOLML does not anchor
        HintRow{".*foo", "", 0, false, "foo", "\\x00-\\xff"},
        HintRow{".*foo", "i", 0, false, "", "\\x00-\\xff"},  // EXACTLYCI is no MustString
        HintRow{"a|b", "", 0, false, "", "ab"},
        // MustString only when the pattern starts with a repetition; ties go to the later literal
        HintRow{"foo.*bar", "", 'f', false, "", "f"},
        HintRow{"x*ab.*cd", "", 0, false, "cd", "ax"},
        HintRow{"x*abc.*de", "", 0, false, "abc", "ax"},
        HintRow{"(ab)*cd", "", 0, false, "cd", "ac"},  // only the top chain counts
        HintRow{".*\\x00", "", 0, false, "", "\\x00-\\xff"},  // an empty literal is no requirement
        HintRow{"(.*)\\.txt", "", 0, false, "txt", "\\x00-\\xff"}));

INSTANTIATE_TEST_SUITE_P(
    StartSets, HintTest,
    ::testing::Values(
        HintRow{"5|\\D", "", 0, false, "", "\\x00-/5:-\\xff"},
        HintRow{"b|[^bc]", "", 0, false, "", "\\x00-bd-\\xff"},
        HintRow{"x*", "", 0, false, "", "x"},
        HintRow{"\\bfoo", "", 0, false, "", "f"},
        HintRow{"$", "", 0, false, "", ""},
        HintRow{"a*b*c", "", 0, false, "c", "a-c"},
        HintRow{"a+b", "", 0, false, "b", "a"},
        HintRow{"a{0,3}b", "", 0, false, "b", "ab"},
        HintRow{"a{2,3}b", "", 0, false, "b", "a"},
        HintRow{"(ab){0,2}c", "", 0, false, "c", "ac"},
        HintRow{"(ab){2}c", "", 0, false, "c", "a"},
        HintRow{"(a|b)*c", "", 0, false, "c", "a-c"},
        HintRow{"(a|b)*?c", "", 0, false, "c", "a-c"},
        HintRow{"(|a)b", "", 0, false, "", "ab"},
        HintRow{"a?b?c?", "", 0, false, "", "a-c"},
        HintRow{"\\d+x", "", 0, false, "x", "0-9"},
        HintRow{"(\\1)", "", 0, false, "", "\\x00-\\xff"},
        HintRow{"[xyz]|q", "", 0, false, "", "qx-z"},
        HintRow{"\\s", "", 0, false, "", "\\x09\\x0a\\x0c\\x0d\\x20"},
        HintRow{"\\u", "i", 0, false, "", "Uu"},
        // loops whose body can pass without consuming: the walk still ends
        HintRow{"(a?)?" "?", "", 0, false, "", "a"},
        HintRow{"(a?)?", "-g", 0, false, "", "a"},
        HintRow{"(a?)?" "?b", "", 0, false, "", "ab"},
        HintRow{"((a?)?" "?)?" "?c", "", 0, false, "", "ac"},
        HintRow{"(\\b?)?x", "-g", 0, false, "", "x"}));

TEST(HintsTest, ManyZeroWidthOptionsWalkInLinearTime) {
    // Each \b? doubles the paths of a naive walk: 2^3000 here.
    std::string pattern;
    for (int i = 0; i < 3000; ++i) pattern += "\\b?";
    pattern += "q";
    TLexRegex re;
    Compile(re, pattern);
    EXPECT_GT(re.ProgramBytes().size(), 2048u);  // the walk's scratch space then comes from the heap
    EXPECT_EQ(SetText(re.StartCharSetHint()), "q");
}

TEST(HintsTest, HintsFollowTheCurrentProgram) {
    TLexRegex re;
    Compile(re, ".*foo");
    EXPECT_EQ(re.MustStringHint(), "foo");
    Compile(re, "bar");
    EXPECT_EQ(re.MustStringHint(), "");
    EXPECT_EQ(re.FirstCharHint(), 'b');
    re.SetExpression("x");  // discarded: no hint may point into a freed program
    EXPECT_EQ(re.MustStringHint(), "");
    EXPECT_EQ(re.FirstCharHint(), 0);
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out;
}

TEST(HintsTest, CorruptProgramsRaise1001) {
    const std::pair<const char*, std::string> rows[] = {
        {"unknown opcode", Bytes({216, 6, 10, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"next beyond the end", Bytes({216, 6, 10, 0, 0, 0, 9, 100, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"next before the start", Bytes({216, 6, 10, 0, 0, 0, 9, 0x80, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0})},
        {"next into the magic byte", Bytes({216, 6, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0})},
        {"alternative into the magic byte", Bytes({216, 6, 5, 0, 0, 0, 6, 0xfa, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0})},
        {"alternatives linked in a circle", Bytes({216, 6, 10, 0, 0, 0, 9, 0, 0, 0, 0, 6, 0xf6, 0xff, 0xff, 0xff})},
        {"cut-off set", Bytes({216, 6, 10, 0, 0, 0, 27, 0, 0, 0, 0, 0xff, 0xff})},
        {"cut-off loop", Bytes({216, 6, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"loop body outside", Bytes({216, 6, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                     0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0})},
        // code point sets (ANYOFU): 16 bytes of ASCII members, flags, a count, ranges
        {"cut-off code point set", Bytes({216, 6, 0, 0, 0, 0, 71, 0, 0, 0, 0, 0xff, 0xff})},
        {"code point set count beyond the end", Bytes({216, 6, 0, 0, 0, 0, 71, 0, 0, 0, 0}) + std::string(16, '\0') +
                                                    Bytes({0, 2, 0, 0xe9, 0, 0, 0, 0xe9, 0, 0, 0})},
        {"code point set ranges out of order",
         Bytes({216, 6, 0, 0, 0, 0, 71, 0, 0, 0, 0}) + std::string(16, '\0') +
             Bytes({0, 2, 0, 0, 4, 0, 0, 0xff, 4, 0, 0, 0xe9, 0, 0, 0, 0xe9, 0, 0, 0})},
        {"header only", Bytes({216, 6, 0})},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : rows) {
        SCOPED_TRACE(what);
        TProgramHost re;
        try {
            re.InstallProgram(bytes);
            FAIL() << "accepted";
        } catch (const ELexRegex& e) {
            EXPECT_EQ(e.ErrorCode, 1001);
            EXPECT_STREQ(e.what(), "TLexRegex(exec): MatchPrim Memory Corruption");
        }
        EXPECT_TRUE(re.ProgramBytes().empty());
    }
}

TEST(HintsTest, CyclesInCorruptProgramsEnd) {
    // A BRANCH whose operand leads back to itself, and a chain of BACK nodes
    // pointing at each other: the walk ends at nodes it has already seen.
    TProgramHost re;
    re.InstallProgram(Bytes({216, 6, 10, 0, 0, 0, 7, 0xfb, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SetText(re.StartCharSetHint()), "");
    re.InstallProgram(Bytes({216, 7, 5, 0, 0, 0, 7, 0xfb, 0xff, 0xff, 0xff}));
    EXPECT_EQ(SetText(re.StartCharSetHint()), "");
    // Two comments leading to each other before a repeat: the search, which
    // first asks whether only its first position counts, still ends.
    re.InstallProgram(Bytes({216, 6, 25, 0, 0, 0, 19, 5, 0, 0, 0, 19, 0xfb, 0xff, 0xff, 0xff, 10, 10, 0, 0, 0,
                             3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    re.SetMatchStepLimit(1000);
    EXPECT_FALSE(re.Exec("ab"));
}

TEST(HintsTest, LaterCaselessLiteral) {
    // A pattern that does not start with a repeat requires the longest
    // caseless literal (two or more characters, the first without case) of
    // its one top chain after the first node. The compiler notes it while
    // parsing; the program installed as it is gets it from a walk. Both agree.
    const std::pair<const char*, const char*> rows[] = {
        {"^(.*) - (.*)$", " - "},
        {"(a) - b", " - b"},
        {"1(a)--(b)__", "__"},  // the later of two as long
        {"x(--)a1", ""},        // inside a group
        {"x--|y--", ""},        // two alternatives
        {"_-a--b", ""},         // the first node
        {"x\\-\\-", ""},        // escapes are literals of one character
        {"x(a)Ab", ""},         // a first character with a case
        {"x(a)-b", "-b"},
    };
    for (const auto& [pattern, literal] : rows) {
        SCOPED_TRACE(pattern);
        TLexRegex re;
        Compile(re, pattern, "i");
        EXPECT_EQ(re.MustStringCIHint(), literal);
        TProgramHost installed;
        installed.InstallProgram(re.ProgramBytes());
        EXPECT_EQ(installed.MustStringCIHint(), literal);
    }
    // After a leading repeat, the longest caseless literal of any kind.
    for (const auto& [pattern, literal] : {std::pair{".*ab.*cde", "cde"}, {"x*a.*b", "b"}, {"\\s*\\[", "["}}) {
        SCOPED_TRACE(pattern);
        TLexRegex re;
        Compile(re, pattern, "i");
        EXPECT_EQ(re.MustStringCIHint(), literal);
    }
}

TEST(HintsTest, WrongMagicRaises1004) {
    TProgramHost re;
    TLexRegex good;
    Compile(good, "a");
    std::string bytes(good.ProgramBytes());
    bytes[0] = 0;
    re.InstallProgram(bytes);
    try {
        re.EnsureCompiled();
        FAIL();
    } catch (const ELexRegex& e) {
        EXPECT_EQ(e.ErrorCode, 1004);
        EXPECT_STREQ(e.what(), "TLexRegex(exec): Corrupted Program");
    }
}

}  // namespace
}  // namespace lexishift
