// Rules files: what each line form gives, the errors with their line
// numbers, and that a written file reads back to the same rules.
#include "cli/RulesFile.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace lexishift::cli {
namespace {

std::vector<TChangerRec> Parse(std::string_view text) {
    TChangerList list;
    ParseRulesFile(text, "test.rules", list);
    std::vector<TChangerRec> out;
    for (const TChangerRec* r : list.Records()) out.push_back(*r);
    return out;
}

// Mask, value and flag as one comparable (and printable) value.
std::tuple<std::string, std::string, bool> Fields(const TChangerRec& r) { return {r.Mask, r.Value, r.Enabled}; }

TEST(RulesFileTest, ReadsEveryLineForm) {
    const auto rules = Parse(
        "# comment\r\n"
        "  ; another\n"
        "\n"
        "mask = ^IMG_(\\d+)\\.jpe?g$\r\n"
        "value\t=\tphoto-\\1.jpg  \n"
        "MASK=\" copy\"\n"         // quotes keep the space; no value: empty
        "Enabled = Off\n"
        "mask = \"\"x\"\"\n"       // only the outer quotes go
        "value = a = b # not a comment\n"
        "mask = \"\n");            // a lone quote stays
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(Fields(rules[0]), Fields(TChangerRec{"^IMG_(\\d+)\\.jpe?g$", "photo-\\1.jpg", true}));
    EXPECT_EQ(Fields(rules[1]), Fields(TChangerRec{" copy", "", false}));
    EXPECT_EQ(Fields(rules[2]), Fields(TChangerRec{"\"x\"", "a = b # not a comment", true}));
    EXPECT_EQ(Fields(rules[3]), Fields(TChangerRec{"\"", "", true}));
}

// A byte order mark before the first line is no part of it; in byte mode
// (--bytes) a text may hold any bytes.
TEST(RulesFileTest, ByteOrderMarkAndBytes) {
    const auto rules = Parse("\xEF\xBB\xBFmask = \xC3\xA9\nvalue = e\n");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(Fields(rules[0]), Fields(TChangerRec{"\xC3\xA9", "e", true}));
    TChangerList list;
    ParseRulesFile("mask = caf\xE9\n", "test.rules", list, false);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Mask, "caf\xE9");
}

TEST(RulesFileTest, ErrorsNameTheLineAndAddNothing) {
    struct TRow {
        const char* Text;
        const char* Expected;
    };
    const TRow rows[] = {
        {"value = x\n", "line 1: \"value\" before the first \"mask\""},
        {"mask = a\nfoo = b\n", "line 2: unknown key \"foo\""},
        {"mask = a\nvalue = b\nvalue = c\n", "line 3: a second \"value\""},
        {"mask = a\nenabled = maybe\n", "line 2: \"enabled\" takes yes or no"},
        {"mask = a\njust text\n", "line 2: expected"},
        {"mask = a\nvalue = b\nmask = caf\xE9\n", "line 3: the mask is not well-formed UTF-8: \"caf\\xe9\""},
        {"\xEF\xBB\xBFmask = a\nvalue = \xC3\n", "line 2: the value is not well-formed UTF-8"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Text);
        TChangerList list;
        list.Add("kept", "");
        try {
            ParseRulesFile(row.Text, "test.rules", list);
            ADD_FAILURE() << "no error";
        } catch (const ERulesFile& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("test.rules, ") + row.Expected), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(list.Count(), 1);
    }
}

TEST(RulesFileTest, WrittenFileReadsBackTheSameRules) {
    TChangerList list;
    for (const TChangerRec& r : std::vector<TChangerRec>{{"^(\\d+)", "\\1-", true},
                                                        {" lead", "trail ", false},
                                                        {"\"q\"", "", true},
                                                        {"#x", ";y", true}})
        list.Append(r);
    const std::string text = FormatRulesFile(list);
    const auto back = Parse(text);
    ASSERT_EQ(back.size(), 4u) << text;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Fields(back[std::size_t(i)]), Fields(*list.Items(i))) << text;

    TChangerList broken;
    broken.Add("a\nb", "");
    EXPECT_THROW(FormatRulesFile(broken), ERulesFile);
}

}  // namespace
}  // namespace lexishift::cli
