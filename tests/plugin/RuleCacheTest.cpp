// TRuleCache against ApplyRenameRule, its oracle: every result (text,
// position, length) must be the fresh flow's, whatever the cache kept from
// earlier names and whatever changed in the rule since.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/RuleCache.h"
#include "regex/LexRegex.h"

namespace lexishift {
namespace {

struct TRule {
    std::string mask;
    std::string value;
};

// Expects Apply(slot, rule, name) to equal the fresh flow, and returns its text.
std::string ExpectSame(TRuleCache& cache, std::size_t slot, const TRule& rule, const std::string& name) {
    int pos = -7, len = -7, freshPos = -7, freshLen = -7;
    const std::string fresh = ApplyRenameRule(rule.mask, rule.value, name, freshPos, freshLen);
    const std::string cached = cache.Apply(slot, rule.mask, rule.value, name, pos, len);
    EXPECT_EQ(cached, fresh) << "mask \"" << rule.mask << "\" value \"" << rule.value << "\" on \"" << name << "\"";
    EXPECT_EQ(pos, freshPos) << "mask \"" << rule.mask << "\" on \"" << name << "\"";
    EXPECT_EQ(len, freshLen) << "mask \"" << rule.mask << "\" on \"" << name << "\"";
    return cached;
}

// Every rule in its own slot, every name through all of them, twice: the
// second round runs on objects that have seen every other name (longer,
// shorter, of equal length, matching and not).
TEST(RuleCacheTest, KeptObjectsGiveTheFreshResults) {
    const std::vector<TRule> rules = {
        {"(.*)\\.txt", "\\1.doc"}, {"o", "0"},         {"ABC", "x"},        {"x", "y"},
        {"(", "x"},                {"", "x"},          {".*", ""},          {"(a)\\01", "-"},
        {"(\\d+)", "<$1>"},        {"a*?", "-"},       {"^b", "X"},         {"(a|ab)(c|bcd)(d*)", "$3$2$1"},
        {"\\bab", "[$&]"},         {"[^\\]]+\\]", ""}, {"(\\d{2})\\.(\\d{2})\\.(\\d{4})", "$3-$2-$1"},
    };
    const std::vector<std::string> names = {
        "report.txt", "foo", "abc.txt", "ABC", "xaay", "a1b22", "aa", "a\nb", "abcd", "cab ab", "",
        "[tag] 01.02.2003.txt", "zz", "x", "oooooooooooooooooooooooooooooooo",
    };
    TRuleCache cache;
    for (int round = 0; round < 2; ++round)
        for (const std::string& name : names)
            for (std::size_t slot = 0; slot < rules.size(); ++slot) ExpectSame(cache, slot, rules[slot], name);
    EXPECT_EQ(cache.Slots(), rules.size());
}

// A slot follows its rule's current text: a new mask, a new value, a fixed
// syntax error, a broken mask, and another rule moved into the slot.
TEST(RuleCacheTest, SlotFollowsTheRuleText) {
    TRuleCache cache;
    const std::string name = "abc.txt";
    EXPECT_EQ(ExpectSame(cache, 0, {"a", "X"}, name), "Xbc.txt");
    EXPECT_EQ(ExpectSame(cache, 0, {"b", "X"}, name), "aXc.txt");   // new mask
    EXPECT_EQ(ExpectSame(cache, 0, {"b", "Y"}, name), "aYc.txt");   // new value only
    EXPECT_EQ(ExpectSame(cache, 0, {"(b", "Y"}, name), "");         // now a syntax error
    EXPECT_EQ(ExpectSame(cache, 0, {"(b)", "<\\1>"}, name), "a<b>c.txt");  // fixed again
    EXPECT_EQ(ExpectSame(cache, 3, {"t$", "T"}, name), "abc.txT");  // a far slot
    EXPECT_EQ(cache.Slots(), 4u);
    cache.Truncate(1);
    EXPECT_EQ(cache.Slots(), 1u);
    EXPECT_EQ(ExpectSame(cache, 0, {"(b)", "<\\1>"}, name), "a<b>c.txt");
    cache.Clear();
    EXPECT_EQ(cache.Slots(), 0u);
    EXPECT_EQ(ExpectSame(cache, 0, {"c", "C"}, name), "abC.txt");
}

// An edit that keeps the length of the mask or the value, at any place of
// texts short and long: the kept texts are compared byte for byte.
TEST(RuleCacheTest, EditsOfTheSameLengthAreSeen) {
    for (const std::size_t length : {1u, 7u, 8u, 9u, 16u, 17u, 64u, 65u}) {
        SCOPED_TRACE(length);
        TRuleCache cache;
        const std::string name(length, 'a');
        const std::string text(length, 'a');
        EXPECT_EQ(ExpectSame(cache, 0, {text, text}, name), name);
        for (std::size_t at = 0; at < length; ++at) {
            std::string edited = text;
            edited[at] = 'b';
            EXPECT_EQ(ExpectSame(cache, 0, {edited, text}, name), "");  // the mask no longer matches
            EXPECT_EQ(ExpectSame(cache, 0, {text, edited}, name), edited);
        }
    }
}

// A search that runs out of steps fails the rule for that name only; the
// same slot then still serves the next names as a fresh object would.
TEST(RuleCacheTest, FailedSearchDoesNotSpoilTheSlot) {
    TRuleCache cache;
    const TRule rule{"(a|aa)*c", "X"};
    const std::string hopeless(40, 'a');  // about 10^8 ways to split, far over the step budget
    EXPECT_EQ(ExpectSame(cache, 0, rule, "aac"), "X");
    EXPECT_EQ(ExpectSame(cache, 0, rule, hopeless), "");
    EXPECT_EQ(ExpectSame(cache, 0, rule, "zaaacz"), "zXz");
}

// A long name under a pattern that backtracks over every character needs
// megabytes of records; the cache gives its result and does not keep them.
TEST(RuleCacheTest, HardNamesLeaveNoLargeBlockBehind) {
    TRuleCache cache;
    const TRule rule{"(a|b)*c", "X"};
    const std::string longName(32767, 'a');
    EXPECT_EQ(ExpectSame(cache, 0, rule, longName), "");
    EXPECT_LE(cache.KeptBacktrackBytes(), 256u * 1024);
    EXPECT_EQ(ExpectSame(cache, 0, rule, longName + "c"), "X");
    EXPECT_LE(cache.KeptBacktrackBytes(), 256u * 1024);
    EXPECT_EQ(ExpectSame(cache, 0, rule, "abc"), "X");
}

}  // namespace
}  // namespace lexishift
