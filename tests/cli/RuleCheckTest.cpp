// Rule diagnostics: the caret lands under the mask as typed (also when the
// engine dropped zeros before it), masks that can never match are named,
// and values and masks that read differently from how they look are warned
// about; sound rules get no warning.
#include "cli/RuleCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace lexishift::cli {
namespace {

std::string AllWarnings(const TRuleDiagnosis& d) {
    std::string all;
    for (const auto& w : d.Warnings) all += w + "\n";
    return all;
}

TEST(RuleCheckTest, CaretStandsUnderTheTypedMask) {
    struct TRow {
        const char* Mask;
        int Code;
        long Column;
    };
    const TRow rows[] = {
        {"(abc", 103, 4},      // the end of the pattern
        {"*a", 115, 1},
        {"[z-a]", 109, 3},
        {"\\01(x", 103, 5},    // the engine reads \1(x: its 4 is the typed 5
        {"\\00a[", 113, 5},   // \a then an open class
        {"^(?:a)", 127, 5},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Mask);
        TRuleDiagnosis d = DiagnoseRule(row.Mask, "");
        ASSERT_FALSE(d.Compiles);
        EXPECT_EQ(d.ErrorCode, row.Code);
        EXPECT_EQ(d.ErrorColumn, row.Column);
        EXPECT_NE(d.Error.find("(pos "), std::string::npos) << d.Error;
    }
    EXPECT_EQ(CaretLines("(abc", 4, "  "), "  (abc\n      ^\n");
    EXPECT_EQ(CaretLines("\xC3\xA9(", 2, ""), "\xC3\xA9(\n ^\n");  // one column for a UTF-8 letter

    TRuleDiagnosis empty = DiagnoseRule("", "x");
    EXPECT_FALSE(empty.Compiles);
    EXPECT_EQ(empty.ErrorColumn, -1);
    EXPECT_NE(DiagnoseRule("(?:a)", "").Hints.at(0).find("non-capturing"), std::string::npos);
    EXPECT_NE(DiagnoseRule("a(?=b)", "").Hints.at(0).find("lookahead"), std::string::npos);
}

TEST(RuleCheckTest, NamesMasksThatCanNeverMatch) {
    for (const char* mask : {"^", "$", "^$", "\\b", "\\B", "(?-m)^", "\\Z", "(^)"}) {
        SCOPED_TRACE(mask);
        TRuleDiagnosis d = DiagnoseRule(mask, "x");
        ASSERT_TRUE(d.Compiles);
        EXPECT_NE(AllWarnings(d).find("can never match"), std::string::npos);
    }
    // \A is anchored and so tried at the start; the others take characters.
    for (const char* mask : {"\\A", "^a", "a$", "x*", "^(.)", "\\bfoo", "(.)$"}) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(AllWarnings(DiagnoseRule(mask, "x")), "");
    }
}

TEST(RuleCheckTest, WarnsWhereTheTextReadsOtherwise) {
    struct TRow {
        const char* Mask;
        const char* Value;
        const char* Expected;  // empty: no warning at all
    };
    const TRow rows[] = {
        {"(a)", "\\1.doc", ""},
        {"(a)(b)", "${2}0$1\\&", ""},
        {"a", "\\.b", "the engine reads the value as \"$.b\""},
        {"a", "x\\\\y", "reads the value as \"x$$y\""},
        {"(a)", "$12", "refers to group 12, but the mask has only 1 group"},
        {"(a)", "$12", "write ${1}2"},
        {"a", "\\1", "the mask has 0 groups"},
        {"(a)\\12", "", "back-reference \\1 followed by the digit 2"},
        {"[\\12]", "", ""},  // inside a class no back-reference
        {"\\0a", "", "the engine reads this mask as \"\\a\""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(row.Mask) + " / " + row.Value);
        TRuleDiagnosis d = DiagnoseRule(row.Mask, row.Value);
        ASSERT_TRUE(d.Compiles) << d.Error;
        if (std::string(row.Expected).empty())
            EXPECT_EQ(AllWarnings(d), "");
        else
            EXPECT_NE(AllWarnings(d).find(row.Expected), std::string::npos) << AllWarnings(d);
    }
}

}  // namespace
}  // namespace lexishift::cli
