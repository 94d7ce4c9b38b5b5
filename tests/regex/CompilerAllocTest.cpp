// Compilation allocates once: the program buffer, sized by the size pass;
// a fresh object with a rule's mask allocates nothing before it.
// Every operator new of this test binary is counted (AllocCounter).
#include <gtest/gtest.h>

#include <cstdlib>

#include "AllocCounter.h"
#include "CompilerTestSupport.h"

namespace lexishift {
namespace {

TEST(CompilerAllocTest, OneAllocationPerCompile) {
    for (const char* mask : {"(.*)\\.txt", "^(\\d+)[ _-]+(.*)$", "\\s+", "[^a-z0-9._-]", "(ab|cd)*?x{2,5}",
                             "(?i)(\\w+)\\s*-\\s*(\\w+)"}) {
        SCOPED_TRACE(mask);
        TLexRegex re;
        re.SetModifierByIndex(1, true);
        re.SetModifierByIndex(5, true);
        re.SetExpression(mask);
        const long before = testsupport::AllocationCount();
        ASSERT_TRUE(re.EnsureCompiled());
        EXPECT_EQ(testsupport::AllocationCount() - before, 1);
        re.DiscardProgram();
        const long again = testsupport::AllocationCount();
        ASSERT_TRUE(re.EnsureCompiled());
        EXPECT_EQ(testsupport::AllocationCount() - again, 1);
    }
}

// ApplyRenameRule makes a fresh object for every rule: the object and its
// copy of a rule's mask allocate nothing, so the program is the only block.
TEST(CompilerAllocTest, FreshObjectAllocatesOnlyItsProgram) {
    const long before = testsupport::AllocationCount();
    TLexRegex re;
    re.SetModifierByIndex(1, true);
    re.SetModifierByIndex(5, true);
    re.SetExpression("(\\w+)\\s*-\\s*(\\w+)\\.(mp3|ogg|flac)");
    EXPECT_EQ(testsupport::AllocationCount() - before, 0);
    ASSERT_TRUE(re.EnsureCompiled());
    EXPECT_EQ(testsupport::AllocationCount() - before, 1);
}

}  // namespace
}  // namespace lexishift
