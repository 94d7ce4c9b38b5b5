// Template expansion ($n, ${n}, $&, ${&}, ${}, backslash escapes, references
// that expand to nothing) and replace-all (left to right, no overlap, the
// step over empty matches, expand on and off, the text after a NUL).
#include <gtest/gtest.h>

#include "MatcherTestSupport.h"

namespace lexishift {
namespace {

using testing::RaisedBy;

TEST(SubstTest, ExpandTemplateAfterMatch) {
    TLexRegex re;
    re.SetExpression("(a)(b)");
    ASSERT_TRUE(re.Exec("xab"));
    const std::pair<const char*, const char*> rows[] = {
        {"$1-$2", "a-b"},
        {"$2$1", "ba"},
        {"$&", "ab"},
        {"${&}", "ab"},
        {"$0", "ab"},
        {"${}", "ab"},
        {"${1}0", "a0"},
        {"$10", ""},  // group 10: digits are read as one number
        {"$01", "a"},
        {"$3", ""},
        {"$15", ""},
        {"$99999999999999999999", ""},  // far beyond 32 bits: no group
        {"$x", "$x"},
        {"${x}", "${x}"},
        {"${1", "${1"},
        {"${&", "${&"},
        {"$", "$"},
        {"a$", "a$"},
        {"$$1", "$a"},
        {"\\$1", "$1"},
        {"\\\\", "\\"},
        {"\\n", "n"},
        {"a\\", "a\\"},
        {"", ""},
        {"<$&>[$1]", "<ab>[a]"},
    };
    for (const auto& [tmpl, expect] : rows) EXPECT_EQ(re.ExpandTemplate(tmpl), expect) << tmpl;
}

TEST(SubstTest, UnsetAndEmptyGroupsExpandToNothing) {
    TLexRegex re;
    re.SetExpression("(a)|(b)()");
    ASSERT_TRUE(re.Exec("b"));
    EXPECT_EQ(re.ExpandTemplate("[$1][$2][$3]"), "[][b][]");
    EXPECT_EQ(re.MatchLength(1), -1);
    EXPECT_EQ(re.MatchLength(3), 0);
}

TEST(SubstTest, ExpandTemplateNeedsAnInput) {
    TLexRegex re;
    re.SetExpression("a");
    for (const char* tmpl : {"", "$&", "x"}) {
        const ELexRegex e = RaisedBy([&] { re.ExpandTemplate(tmpl); });
        EXPECT_EQ(e.ErrorCode, 1005) << tmpl;
        EXPECT_STREQ(e.what(), "TLexRegex(exec): No Inpit String Specified");
    }
    // The expression is compiled first: its errors come before 1005.
    TLexRegex bad;
    bad.SetExpression("a(");
    EXPECT_EQ(RaisedBy([&] { bad.ExpandTemplate("x"); }).ErrorCode, 103);
    // After an input without a match the references expand to nothing.
    re.SetInputString("zzz");
    EXPECT_EQ(re.ExpandTemplate("[$&]"), "[]");
}

struct ReplaceRow {
    const char* pattern;
    const char* modifiers;
    std::string_view input;
    const char* replacement;
    bool expand;
    std::string_view expect;
};

void PrintTo(const ReplaceRow& row, std::ostream* os) {
    *os << "/" << row.pattern << "/" << row.modifiers << " on \"" << row.input << "\" by \"" << row.replacement
        << "\"";
}

class ReplaceAllTest : public ::testing::TestWithParam<ReplaceRow> {};

TEST_P(ReplaceAllTest, Result) {
    const ReplaceRow& row = GetParam();
    TLexRegex re;
    testing::ApplyModifiers(re, row.modifiers);
    re.SetExpression(row.pattern);
    EXPECT_EQ(re.ReplaceAll(row.input, row.replacement, row.expand), row.expect);
    // The same after an Exec that found the first match.
    TLexRegex after;
    testing::ApplyModifiers(after, row.modifiers);
    after.SetExpression(row.pattern);
    if (after.Exec(row.input))
        EXPECT_EQ(after.ReplaceAllAfterExec(row.input, row.replacement, row.expand), row.expect);
    else
        EXPECT_EQ(row.input, row.expect);
}

TEST(SubstTest, ReplaceAllAfterExecKeepsTheBudgetOfReplaceAll) {
    TLexRegex probe;
    probe.SetExpression("(a|b)*c");
    const std::string input = "ababababc ababababc abababab";
    ASSERT_TRUE(probe.Exec(input));
    const std::int64_t first = probe.MatchStepsUsed();
    probe.ReplaceAll(input, "-", true);
    const std::int64_t all = probe.MatchStepsUsed();
    ASSERT_LT(first, all - 1);
    // With one step less than the whole replacement needs, both raise 1017
    // although the first search alone passes; with exactly that many, both pass.
    for (const std::int64_t limit : {all - 1, all}) {
        SCOPED_TRACE(limit);
        TLexRegex plain, after;
        for (TLexRegex* re : {&plain, &after}) {
            re->SetExpression("(a|b)*c");
            re->SetMatchStepLimit(limit);
        }
        const int code = RaisedBy([&] { plain.ReplaceAll(input, "-", true); }).ErrorCode;
        ASSERT_TRUE(after.Exec(input));
        EXPECT_EQ(RaisedBy([&] { after.ReplaceAllAfterExec(input, "-", true); }).ErrorCode, code);
        EXPECT_EQ(code, limit < all ? 1017 : -1);
        EXPECT_EQ(after.MatchStepsUsed(), plain.MatchStepsUsed());
    }
    // Without a match before it, it is an error.
    TLexRegex none;
    none.SetExpression("z");
    EXPECT_FALSE(none.Exec("abc"));
    EXPECT_EQ(RaisedBy([&] { none.ReplaceAllAfterExec("abc", "-", true); }).ErrorCode, 1007);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Rows, ReplaceAllTest,
    ::testing::Values(
        ReplaceRow{"o", "", "foo", "0", true, "f00"},
        ReplaceRow{"o", "", "foo", "$&$&", true, "foooo"},
        ReplaceRow{"o", "", "foo", "$&$&", false, "f$&$&$&$&"},
        ReplaceRow{"(\\d+)", "", "a1b22", "<$1>", true, "a<1>b<22>"},
        ReplaceRow{"a*?", "", "aa", "-", true, "-a-a"},
        ReplaceRow{"a*", "", "baac", "-", true, "b-c"},
        ReplaceRow{"x*", "", "axxb", "-", true, "a-b"},
        ReplaceRow{"^", "", "abc", "X", true, "Xabc"},
        ReplaceRow{"^", "m", "a\nb", "X", true, "a\nb"},  // BOLML alone has an empty start set
        ReplaceRow{"^.", "m", "a\nb", "X", true, "X\nX"},
        ReplaceRow{"z", "", "abc", "X", true, "abc"},
        ReplaceRow{"aa", "", "aaaaa", "b", true, "bba"},  // no overlap
        ReplaceRow{"(a)(b)?", "", "aab", "[$2$1]", true, "[a][ba]"},
        ReplaceRow{".", "", "abc", "", true, ""},
        // The search sees the text up to its first NUL; the rest is copied.
        ReplaceRow{"b", "", "ab\0cb"sv, "X", true, "aX\0cb"sv}));

TEST(SubstTest, ReplaceAllLeavesTheLastSearchState) {
    TLexRegex re;
    re.SetExpression("(b)");
    EXPECT_EQ(re.ReplaceAll("abcb", "$1$1", true), "abbcbb");
    // The last ExecNext started at the end plus one and tried no position,
    // so the last match is still there.
    EXPECT_EQ(re.MatchStart(0), 4);
    EXPECT_EQ(re.ReplaceAll("abcbc", "x", true), "axcxc");
    EXPECT_EQ(re.MatchStart(0), 4);  // no b at or after 5: nothing tried
    EXPECT_EQ(re.ReplaceAll("abcbab", "x", true), "axcxax");
    EXPECT_EQ(re.MatchStart(0), 6);
}

TEST(SubstTest, ReplaceAllPassesErrorsOn) {
    TLexRegex deep;
    deep.SetExpression("(((((((((((a){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}");
    EXPECT_EQ(deep.ReplaceAll("xyz", "y", true), "xyz");
    EXPECT_EQ(RaisedBy([&] { deep.ReplaceAll("xa", "y", true); }).ErrorCode, 1014);
    TLexRegex bad;
    bad.SetExpression("[a");
    EXPECT_EQ(RaisedBy([&] { bad.ReplaceAll("xa", "y", true); }).ErrorCode, 113);
}

}  // namespace
}  // namespace lexishift
