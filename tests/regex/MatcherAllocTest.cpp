// Allocations of the matcher side: a repeated search on an input no longer
// than one searched before allocates nothing (input buffer and backtracking
// records are reused), and a template expansion allocates its result once.
// Every operator new of this test binary is counted (AllocCounter).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "AllocCounter.h"
#include "MatcherTestSupport.h"

namespace lexishift {
namespace {

TEST(MatcherAllocTest, RepeatedSearchesAllocateNothing) {
    for (const char* mask : {"(.*)\\.jpeg", "(a|b)*c", "(.*) - (.*)", "^(\\d)\\b", "\\[[^]]*\\]", "((ab){1,3}?c){2}"}) {
        SCOPED_TRACE(mask);
        TLexRegex re;
        re.SetRenameModifiers();
        re.SetExpression(mask);
        const std::string first = "ababab - [x] 1 ababc.jpeg";
        const std::string second = "abcabc - [y] 2 ababc.JPEG";  // same length
        const std::string shorter = "7 - ab [z].jpeg";
        re.Exec(first);  // compiles, copies the input, sizes the records
        re.Exec(shorter);
        const long before = testsupport::AllocationCount();
        for (const std::string* name : {&second, &shorter, &first}) {
            for (bool found = re.Exec(*name); found; found = re.ExecNext()) {
            }
        }
        EXPECT_EQ(testsupport::AllocationCount() - before, 0);
    }
}

TEST(MatcherAllocTest, FreshObjectSearchesInItsOwnRecordArea) {
    // The program, the input copy and the records of a rule's search on a
    // file name fit in the object: its first search allocates nothing. A
    // name of 256 characters or more takes one block for its copy.
    for (const char* mask : {"^(.*) - (.*)(\\.[a-z0-9]+)$", "([_.-])[_.-]+", "(\\d{2})\\.(\\d{2})\\.(\\d{4})"}) {
        SCOPED_TRACE(mask);
        for (const auto& [name, blocks] : {std::pair{std::string("Artist - Title 01.02.2003__x.mp3"), 0L},
                                           std::pair{std::string(300, 'x') + " - 01.02.2003.mp3", 1L}}) {
            const long before = testsupport::AllocationCount();
            TLexRegex re;
            re.SetRenameModifiers();
            re.SetExpression(mask);
            re.Exec(name);
            EXPECT_EQ(testsupport::AllocationCount() - before, blocks) << name.size();
        }
    }
    // Records that outgrow the area move to the heap mid-search intact.
    TLexRegex re;
    re.SetExpression("(a|b)*c");
    std::string subject;
    for (int i = 0; i < 200; ++i) subject += "ab";
    ASSERT_TRUE(re.Exec(subject + "c"));
    EXPECT_EQ(re.MatchLength(0), 401);
    EXPECT_EQ(re.MatchStart(1), 400);
    EXPECT_GT(re.BacktrackBytes(), 0u);
}

TEST(MatcherAllocTest, KeptInputBufferHoldsOnlyTheNewName) {
    // A shorter name in the kept buffer, then a longer one in a new buffer:
    // nothing of the name before shows through.
    TLexRegex re;
    re.SetExpression("x(.*)$");
    ASSERT_TRUE(re.Exec("x123456789"));
    ASSERT_TRUE(re.Exec("ax1"));
    EXPECT_EQ(re.MatchStart(1), 3);
    EXPECT_EQ(re.MatchLength(1), 1);
    ASSERT_TRUE(re.Exec("x"));
    EXPECT_EQ(re.MatchLength(0), 1);
    ASSERT_TRUE(re.Exec("bx12345678901234567890"));
    EXPECT_EQ(re.MatchLength(1), 20);
}

TEST(MatcherAllocTest, ExpansionAllocatesOnce) {
    TLexRegex re;
    re.SetExpression("(\\w+) - (\\w+)");
    ASSERT_TRUE(re.Exec("Someone Famous - Their Greatest Song.mp3"));
    // Longer than any short-string buffer, so the result must be allocated.
    const std::string tmpl = "$2 by $1, track ${2} (${&}) \\$ and more text";
    long before = testsupport::AllocationCount();
    const std::string out = re.ExpandTemplate(tmpl);
    EXPECT_EQ(testsupport::AllocationCount() - before, 1);
    EXPECT_EQ(out, "Their by Famous, track Their (Famous - Their) $ and more text");
    before = testsupport::AllocationCount();
    EXPECT_EQ(re.ExpandTemplate("$9$12"), "");
    EXPECT_EQ(testsupport::AllocationCount() - before, 0);
}

}  // namespace
}  // namespace lexishift
