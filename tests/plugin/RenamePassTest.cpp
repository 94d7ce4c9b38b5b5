// The rename pass: the rule chain (RenameThroughRules) as a table of rule
// lists and names, and message 1034's work on host buffers that carry no
// size, filled with 0xBD past their NUL to show what was written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/RenamePass.h"
#include "plugin/RuleCache.h"
#include "rules/ChangerList.h"

namespace lexishift {
namespace {

struct TRule {
    std::string Mask;
    std::string Value;
    bool Enabled = true;
};

void Fill(TChangerList& list, const std::vector<TRule>& rules) {
    for (const TRule& r : rules) list.SetEnabled(list.Add(r.Mask, r.Value), r.Enabled);
}

struct TChainCase {
    const char* Name;
    std::vector<TRule> Rules;
    std::string Input;
    std::string Expected;
};

class RenameChainTest : public ::testing::TestWithParam<TChainCase> {};

TEST_P(RenameChainTest, Renames) {
    const TChainCase& c = GetParam();
    TChangerList rules;
    Fill(rules, c.Rules);
    EXPECT_EQ(RenameThroughRules(rules, c.Input), c.Expected);
    TRuleCache cache;  // kept programs give the same names, also on their second use
    EXPECT_EQ(RenameThroughRules(rules, c.Input, &cache), c.Expected);
    EXPECT_EQ(RenameThroughRules(rules, c.Input, &cache), c.Expected);
}

const std::string Long32767(32767, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameChainTest,
    ::testing::Values(
        TChainCase{"NoRules", {}, "name.txt", "name.txt"},
        TChainCase{"OnlyDisabledRules", {{"a", "b", false}}, "a", "a"},
        TChainCase{"EachRuleWorksOnTheResultBefore", {{"a", "b"}, {"b", "c"}}, "a", "c"},
        TChainCase{"DisabledRuleBetweenIsSkipped", {{"a", "b"}, {"b", "x", false}, {"b", "c"}}, "a", "c"},
        TChainCase{"MatchingIgnoresCase", {{"abc", "x"}}, "ABC.txt", "x.txt"},
        TChainCase{"EveryMatchIsReplaced", {{"o", "0"}}, "foo", "f00"},
        TChainCase{"NoMatchLeavesTheName", {{"q", "z"}}, "foo", "foo"},
        TChainCase{"AnEmptyResultMeansNoChange", {{"^.*$", ""}}, "foo", "foo"},
        TChainCase{"AnInvalidMaskIsSkipped", {{"(", "x"}, {"f", "g"}}, "foo", "goo"},
        TChainCase{"TheExtensionIsPartOfTheName", {{"\\.txt$", ".bak"}}, "a.txt", "a.bak"},
        TChainCase{"CapturedGroupsInTheValue", {{"(\\w+)-(\\w+)", "$2-\\1"}}, "ab-cd", "cd-ab"},
        TChainCase{"AResultOf32767CharactersIsTaken", {{"^.$", Long32767}}, "a", Long32767},
        TChainCase{"ALongerResultMeansNoChange", {{"^.$", Long32767 + "x"}, {"a", "b"}}, "a", "b"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RenameThroughRulesTest, ReportsTheNameAfterEachEnabledRule) {
    TChangerList rules;
    Fill(rules, {{"a", "b"}, {"z", "y", false}, {"q", "r"}, {"b", "c"}});
    std::vector<std::string> steps;
    EXPECT_EQ(RenameThroughRules(rules, "a", [&](std::string_view name) { steps.emplace_back(name); }), "c");
    EXPECT_EQ(steps, (std::vector<std::string>{"b", "b", "c"}));
}

// One cache across edits of the list between names, as the options window
// makes them: every name comes out as a fresh compile would give it.
TEST(RenameThroughRulesTest, ACacheFollowsEditsOfTheList) {
    TChangerList rules;
    Fill(rules, {{"a", "b"}, {"(x)y", "[\\1]"}, {"b", "c"}});
    TRuleCache cache;
    const auto check = [&](const char* name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(RenameThroughRules(rules, name, &cache), RenameThroughRules(rules, name));
    };
    check("axy");
    rules.Modify(rules.Items(1), "(a)", "<$1>");  // mask and value in place
    check("axy");
    rules.MoveDown(rules.Items(0));                // reordered
    check("axy");
    rules.SetEnabled(rules.Items(0), false);
    check("axy");
    rules.Remove(rules.Items(2));                  // shorter list
    check("axy");
    EXPECT_LE(cache.Slots(), 2u);
    rules.Add("(", "x");                           // a mask that does not compile
    check("axy");
}

// Host buffers: the text, its NUL, then 0xBD up to the capacity.
class RenamePassTest : public ::testing::Test {
protected:
    static std::vector<char> Buffer(const std::string& text, std::size_t capacity) {
        std::vector<char> buffer(capacity, '\xBD');
        std::copy(text.begin(), text.end(), buffer.begin());
        buffer[text.size()] = '\0';
        return buffer;
    }
    static std::string TextOf(const std::vector<char>& buffer) { return std::string(buffer.data()); }

    TChangerList rules;
};

TEST_F(RenamePassTest, WritesTheNewNameAndClearsTheOutputBuffer) {
    Fill(rules, {{"foo", "b"}});
    auto output = Buffer("junk", 8);
    auto name = Buffer("foo.txt", 16);
    RenamePass(output.data(), name.data(), rules);
    EXPECT_EQ(output, (std::vector<char>{'\0', 'u', 'n', 'k', '\0', '\xBD', '\xBD', '\xBD'}));
    // The NUL right after the new name; the rest of the old one stays.
    EXPECT_EQ(std::string(name.begin(), name.begin() + 9), std::string("b.txt\0t\0\xBD", 9));
}

TEST_F(RenamePassTest, WithoutEnabledRulesTheNameBufferIsNotWritten) {
    Fill(rules, {{"a", "b", false}});
    auto output = Buffer("x", 4);
    auto name = Buffer("a", 4);
    const auto before = name;
    RenamePass(output.data(), name.data(), rules);
    EXPECT_EQ(name, before);
    EXPECT_EQ(output[0], '\0');
}

TEST_F(RenamePassTest, ALongestResultFitsABufferOf32768Bytes) {
    Fill(rules, {{"^.$", Long32767 + "y"}, {"^a$", Long32767}});
    auto name = Buffer("a", MaxRuleResult + 1 + 16);
    char output[1] = {'x'};
    RenamePass(output, name.data(), rules);
    EXPECT_EQ(TextOf(name), Long32767);
    EXPECT_EQ(name[MaxRuleResult + 1], '\xBD');
}

TEST_F(RenamePassTest, NullBuffersAreLeftAlone) {
    Fill(rules, {{"a", "b"}});
    auto name = Buffer("a", 4);
    RenamePass(nullptr, name.data(), rules);
    EXPECT_EQ(TextOf(name), "b");
    char output[2] = {'x', 'y'};
    RenamePass(output, nullptr, rules);
    EXPECT_EQ(output[0], '\0');
}

}  // namespace
}  // namespace lexishift
