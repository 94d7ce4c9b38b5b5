// Allocations of the matcher side: a repeated search on an input of the same
// length allocates nothing (input buffer and backtracking records are
// reused), and a template expansion allocates its result once.
// Counts every operator new of this test binary (they all forward to malloc).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "MatcherTestSupport.h"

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

TEST(MatcherAllocTest, RepeatedSearchesAllocateNothing) {
    for (const char* mask : {"(.*)\\.jpeg", "(a|b)*c", "(.*) - (.*)", "^(\\d)\\b", "\\[[^]]*\\]", "((ab){1,3}?c){2}"}) {
        SCOPED_TRACE(mask);
        TLexRegex re;
        re.SetModifierByIndex(1, true);
        re.SetModifierByIndex(5, true);
        re.SetExpression(mask);
        const std::string first = "ababab - [x] 1 ababc.jpeg";
        const std::string second = "abcabc - [y] 2 ababc.JPEG";  // same length
        re.Exec(first);  // compiles, copies the input, sizes the records
        const long before = AllocationCount.load();
        for (bool found = re.Exec(second); found; found = re.ExecNext()) {
        }
        EXPECT_EQ(AllocationCount.load() - before, 0);
    }
}

TEST(MatcherAllocTest, ExpansionAllocatesOnce) {
    TLexRegex re;
    re.SetExpression("(\\w+) - (\\w+)");
    ASSERT_TRUE(re.Exec("Someone Famous - Their Greatest Song.mp3"));
    // Longer than any short-string buffer, so the result must be allocated.
    const std::string tmpl = "$2 by $1, track ${2} (${&}) \\$ and more text";
    long before = AllocationCount.load();
    const std::string out = re.ExpandTemplate(tmpl);
    EXPECT_EQ(AllocationCount.load() - before, 1);
    EXPECT_EQ(out, "Their by Famous, track Their (Famous - Their) $ and more text");
    before = AllocationCount.load();
    EXPECT_EQ(re.ExpandTemplate("$9$12"), "");
    EXPECT_EQ(AllocationCount.load() - before, 0);
}

}  // namespace
}  // namespace lexishift
