// ApplyRenameRule: one rule on one name with modifiers i and m on, the
// backslash rewriting of mask and value, the first match's position and
// length, and the empty result with 0, 0 for every failure.
#include <gtest/gtest.h>

#include "MatcherTestSupport.h"

namespace lexishift {
namespace {

struct ApplyRow {
    std::string_view mask;
    std::string_view value;
    std::string_view name;
    std::string_view result;
    int pos;
    int len;
};

void PrintTo(const ApplyRow& row, std::ostream* os) {
    *os << "mask \"" << row.mask << "\" value \"" << row.value << "\" on \"" << row.name << "\"";
}

class ApplyRenameRuleTest : public ::testing::TestWithParam<ApplyRow> {};

TEST_P(ApplyRenameRuleTest, ResultPositionAndLength) {
    const ApplyRow& row = GetParam();
    int pos = -7, len = -7;
    EXPECT_EQ(ApplyRenameRule(row.mask, row.value, row.name, pos, len), row.result);
    EXPECT_EQ(pos, row.pos);
    EXPECT_EQ(len, row.len);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Rules, ApplyRenameRuleTest,
    ::testing::Values(
        ApplyRow{"(.*)\\.txt", "\\1.doc", "report.txt", "report.doc", 1, 10},
        ApplyRow{"o", "0", "foo", "f00", 2, 1},
        ApplyRow{"ABC", "x", "abc.txt", "x.txt", 1, 3},  // i is on
        ApplyRow{"x", "y", "abc", "", 0, 0},
        ApplyRow{".*", "", "abc", "", 1, 3},  // everything replaced by nothing
        ApplyRow{" ", "_", "my holiday photo.jpg", "my_holiday_photo.jpg", 3, 1},
        ApplyRow{"(.*) - (.*)", "\\2 - \\1", "Artist - Title.mp3", "Title.mp3 - Artist", 1, 18},
        // m is on: ^ and $ work per line; s stays on, so . crosses lines
        ApplyRow{"^b", "X", "a\nb", "a\nX", 3, 1},
        ApplyRow{"a$", "X", "a\r\nb", "X\r\nb", 1, 1},
        ApplyRow{"a.c", "X", "a\nc", "X", 1, 3},
        // backslashes of the value become $, zeros after them are dropped
        ApplyRow{"(b)", "<\\01>", "abc", "a<b>c", 2, 1},
        ApplyRow{"(b)", "\\1x", "abc", "abxc", 2, 1},
        ApplyRow{"(b)", "<\\001>", "abc", "a<b>c", 2, 1},
        ApplyRow{"b", "[\\&]", "abc", "a[b]c", 2, 1},
        ApplyRow{"b", "\\n", "abc", "a$nc", 2, 1},       // $n stands for itself
        ApplyRow{"(b)", "\\\\1", "abc", "a$bc", 2, 1},   // becomes $$1: a $ and group 1
        ApplyRow{"b", "x\\", "abc", "ax\\c", 2, 1},      // the final backslash stays
        ApplyRow{"b", "x\\0", "abc", "ax$c", 2, 1},      // \0 at the end: the zero goes, $ stays
        ApplyRow{"(b)", "\\10", "abc", "ac", 2, 1},     // $10: there is no group 10
        // zeros after a backslash of the mask are dropped as well
        ApplyRow{"(a)\\01", "-", "xaay", "x-y", 2, 2},
        ApplyRow{"a\\0.b", "-", "a.b", "-", 1, 3},
        // every failure: empty result, 0 and 0, nothing escapes
        ApplyRow{"(", "x", "abc", "", 0, 0},
        ApplyRow{"", "x", "abc", "", 0, 0},
        ApplyRow{"a\\", "x", "a", "", 0, 0},
        ApplyRow{"[z-a]", "x", "a", "", 0, 0},
        ApplyRow{"(((((((((((a){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}", "x", "a", "", 0,
                 0},
        // the name ends at a NUL for the search; ReplaceAll copies the rest
        ApplyRow{"b", "X", "ab\0cb"sv, "aX\0cb"sv, 2, 1}));

TEST(ApplyTest, RewriteBackslashes) {
    struct Row {
        const char* text;
        const char* mask;   // as the pattern
        const char* value;  // as the template
    };
    const Row rows[] = {
        {"", "", ""},
        {"abc", "abc", "abc"},
        {"a\\", "a\\", "a\\"},              // a last backslash stays
        {"\\01", "\\1", "$1"},                // zeros after a backslash go
        {"\\0", "\\", "$"},
        {"x\\0\\0y", "x\\\\y", "x$$y"},
        {"\\\\d", "\\\\d", "$$d"},
        {"\\s+(\\.[a-z]+)$", "\\s+(\\.[a-z]+)$", "$s+($.[a-z]+)$"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(RewriteBackslashes(row.text, false), row.mask);
        EXPECT_EQ(RewriteBackslashes(row.text, true), row.value);
    }
}

TEST(ApplyTest, ErrorAfterTheFirstMatchStillGivesZeroes) {
    // The first Exec matches the a at 1; ReplaceAll then reaches the
    // eleventh nested loop at the second a and raises 1014.
    const std::string mask = "b|(((((((((((a){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}";
    int pos = -1, len = -1;
    EXPECT_EQ(ApplyRenameRule(mask, "x", "ba", pos, len), "");
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(len, 0);
}

}  // namespace
}  // namespace lexishift
