// Compilation allocates once: the program buffer, sized by the size pass;
// a fresh object with a rule's mask allocates nothing before it.
// Counts every operator new of this test binary (they all forward to malloc).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "CompilerTestSupport.h"

namespace {
std::atomic<long> AllocationCount{0};
}  // namespace

void* operator new(std::size_t size) {
    AllocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    AllocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Not inlined, so that the optimiser does not see new paired with free.
#if defined(__GNUC__)
#define LEXISHIFT_NOINLINE __attribute__((noinline))
#else
#define LEXISHIFT_NOINLINE
#endif
LEXISHIFT_NOINLINE void operator delete(void* p) noexcept { std::free(p); }
LEXISHIFT_NOINLINE void operator delete[](void* p) noexcept { std::free(p); }
LEXISHIFT_NOINLINE void operator delete(void* p, std::size_t) noexcept { std::free(p); }
LEXISHIFT_NOINLINE void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
        const long before = AllocationCount.load();
        ASSERT_TRUE(re.EnsureCompiled());
        EXPECT_EQ(AllocationCount.load() - before, 1);
        re.DiscardProgram();
        const long again = AllocationCount.load();
        ASSERT_TRUE(re.EnsureCompiled());
        EXPECT_EQ(AllocationCount.load() - again, 1);
    }
}

// ApplyRenameRule makes a fresh object for every rule: the object and its
// copy of a rule's mask allocate nothing, so the program is the only block.
TEST(CompilerAllocTest, FreshObjectAllocatesOnlyItsProgram) {
    const long before = AllocationCount.load();
    TLexRegex re;
    re.SetModifierByIndex(1, true);
    re.SetModifierByIndex(5, true);
    re.SetExpression("(\\w+)\\s*-\\s*(\\w+)\\.(mp3|ogg|flac)");
    EXPECT_EQ(AllocationCount.load() - before, 0);
    ASSERT_TRUE(re.EnsureCompiled());
    EXPECT_EQ(AllocationCount.load() - before, 1);
}

}  // namespace
}  // namespace lexishift
