// The rule cache on the whole benchmark corpus (bench/corpus/): every name
// through every rule, cached and fresh, must agree in text, position and
// length at every step, also after the list is rebuilt in another order
// in the same cache; in the Utf8 text mode as well, on the Unicode corpus.
#include <gtest/gtest.h>

#include <algorithm>

#include "PerfCorpus.h"
#include "plugin/RuleCache.h"
#include "regex/LexRegex.h"

namespace lexishift {
namespace {

using perf::TPerfRule;

// Runs the corpus through `rules` both ways; returns the number of steps
// that differed (and reports the first few).
int CountDifferences(TRuleCache& cache, const std::vector<std::string>& names, const std::vector<TPerfRule>& rules,
                     TTextMode mode = TTextMode::Ansi) {
    int differences = 0;
    for (const std::string& name : names) {
        std::string current = name;
        for (std::size_t slot = 0; slot < rules.size(); ++slot) {
            const TPerfRule& rule = rules[slot];
            int pos = 0, len = 0, freshPos = 0, freshLen = 0;
            const std::string fresh = mode == TTextMode::Ansi
                                          ? ApplyRenameRule(rule.Mask, rule.Value, current, freshPos, freshLen)
                                          : ApplyRenameRule(rule.Mask, rule.Value, current, freshPos, freshLen, mode);
            const std::string cached = cache.Apply(slot, rule.Mask, rule.Value, current, pos, len);
            if (cached != fresh || pos != freshPos || len != freshLen) {
                if (++differences <= 5)
                    ADD_FAILURE() << "rule " << rule.Label << " on \"" << current << "\" (from \"" << name
                                  << "\"): cached \"" << cached << "\" " << pos << "," << len << ", fresh \""
                                  << fresh << "\" " << freshPos << "," << freshLen;
            }
            if (perf::TakesRuleResult(fresh)) current = fresh;
        }
    }
    return differences;
}

TEST(RuleCacheCorpusTest, SameAsFreshObjectsOnEveryName) {
    const auto names = perf::LoadNames(perf::CorpusPath("names.txt"));
    auto rules = perf::LoadRules(perf::CorpusPath("rules.txt"));
    ASSERT_GT(names.size(), 10000u);
    TRuleCache cache;
    EXPECT_EQ(CountDifferences(cache, names, rules), 0);
    std::reverse(rules.begin(), rules.end());  // every slot now holds another rule
    EXPECT_EQ(CountDifferences(cache, names, rules), 0);
}

TEST(RuleCacheCorpusTest, Utf8CacheSameAsFreshObjectsOnTheUnicodeCorpus) {
    const auto names = perf::LoadNames(perf::CorpusPath("names-unicode.txt"));
    auto rules = perf::LoadRules(perf::CorpusPath("rules-unicode.txt"));
    ASSERT_GT(names.size(), 10000u);
    TRuleCache cache(TTextMode::Utf8);
    EXPECT_EQ(CountDifferences(cache, names, rules, TTextMode::Utf8), 0);
    std::reverse(rules.begin(), rules.end());
    EXPECT_EQ(CountDifferences(cache, names, rules, TTextMode::Utf8), 0);
}

}  // namespace
}  // namespace lexishift
