// Compilation allocates at most once: a program of up to 384 bytes (every
// usual mask) is kept in the object, a longer one in one block of its size.
// A fresh object with a rule's mask allocates nothing before it.
// Every operator new of this test binary is counted (AllocCounter).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AllocCounter.h"
#include "CompilerTestSupport.h"

namespace lexishift {
namespace {

TEST(CompilerAllocTest, OneAllocationPerCompile) {
    for (const char* mask : {"(.*)\\.txt", "^(\\d+)[ _-]+(.*)$", "\\s+", "[^a-z0-9._-]", "(ab|cd)*?x{2,5}",
                             "(?i)(\\w+)\\s*-\\s*(\\w+)"}) {
        SCOPED_TRACE(mask);
        TLexRegex re;
        re.SetRenameModifiers();
        re.SetExpression(mask);
        const long before = testsupport::AllocationCount();
        ASSERT_TRUE(re.EnsureCompiled());
        EXPECT_EQ(testsupport::AllocationCount() - before, 0);
        re.DiscardProgram();
        const long again = testsupport::AllocationCount();
        ASSERT_TRUE(re.EnsureCompiled());
        EXPECT_EQ(testsupport::AllocationCount() - again, 0);
    }
    // Past 384 bytes, and past the 1 KiB of the one-pass compile: one block.
    for (const int classes : {12, 40}) {
        std::string mask;
        for (int i = 0; i < classes; ++i) mask += "[a-f]";
        SCOPED_TRACE(mask.size());
        TLexRegex re;
        re.SetExpression(mask);
        const long before = testsupport::AllocationCount();
        ASSERT_TRUE(re.EnsureCompiled());
        EXPECT_GT(re.ProgramLength(), 384);
        EXPECT_EQ(testsupport::AllocationCount() - before, 1);
    }
}

// ApplyRenameRule makes a fresh object for every rule: the object, its copy
// of a rule's mask and the program allocate nothing.
TEST(CompilerAllocTest, FreshObjectAllocatesNothingForAUsualMask) {
    const long before = testsupport::AllocationCount();
    TLexRegex re;
    re.SetRenameModifiers();
    re.SetExpression("(\\w+)\\s*-\\s*(\\w+)\\.(mp3|ogg|flac)");
    ASSERT_TRUE(re.EnsureCompiled());
    EXPECT_EQ(testsupport::AllocationCount() - before, 0);
}

}  // namespace
}  // namespace lexishift
