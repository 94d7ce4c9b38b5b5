// The matcher end to end: one table of pattern, modifiers, subject and the
// first match with its group slots (every opcode, every repeat form, line
// and word tests, case-insensitive comparison, loops and their counters,
// repetitions whose body consumes nothing); then the search interface:
// offsets, ExecNext, slots left untouched by searches that tried no
// position, the run-time errors and what a corrupt program raises.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "MatcherTestSupport.h"

namespace lexishift {
namespace {

using testing::ApplyModifiers;
using testing::FindNode;
using testing::Outcome;
using testing::RaisedBy;
using testing::SlotText;
using testing::WritableProgram;

struct MatchRow {
    const char* pattern;
    const char* modifiers;
    std::string_view subject;
    const char* expect;  // "none", "error N", or slots "start,length" / "-" from slot 0
};

void PrintTo(const MatchRow& row, std::ostream* os) {
    *os << "/" << row.pattern << "/" << row.modifiers << " on \"" << row.subject << "\"";
}

class MatchTableTest : public ::testing::TestWithParam<MatchRow> {};

TEST_P(MatchTableTest, FirstMatchAndSlots) {
    const MatchRow& row = GetParam();
    EXPECT_EQ(Outcome(row.pattern, row.modifiers, row.subject, row.expect), row.expect);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Search, MatchTableTest,
    ::testing::Values(
        // leftmost-first: the first alternative that completes wins
        MatchRow{"a|ab", "", "abc", "1,1"},
        MatchRow{"(a|ab)(c|bcd)(d*)", "", "abcd", "1,4 1,1 2,3 5,0"},
        MatchRow{"b+", "", "abbb", "2,3"},
        // greedy and non-greedy simple repeats
        MatchRow{"a+", "", "aaa", "1,3"},
        MatchRow{"a+?", "", "aaa", "1,1"},
        MatchRow{"a{2,3}", "", "aaaa", "1,3"},
        MatchRow{"a{2,3}?", "", "aaaa", "1,2"},
        MatchRow{"a*?b", "", "aaab", "1,4"},
        MatchRow{"a{3}", "", "aab", "none"},
        MatchRow{"a{0}b", "", "ab", "2,1"},
        MatchRow{"a*", "-g", "aa", "1,0"},
        // the stop character skips attempts, the result stays
        MatchRow{"a*ab", "", "aaab", "1,4"},
        MatchRow{".*\\.jpeg", "", "x.jpeg.jpeg", "1,11"},
        MatchRow{".*?\\.", "", "a.b.c", "1,2"},
        MatchRow{"\\d+?5", "", "12345", "1,5"},
        // every one-character operand, counted by RegRepeat
        MatchRow{"\\D*", "", "ab1", "1,2"},
        MatchRow{"[0-9]{2,}x", "", "1x12x", "3,3"},
        MatchRow{"[abc]+", "", "xcabx", "2,3"},
        MatchRow{"[^ab]+", "", "abcd", "3,2"},
        MatchRow{"[a-f]+", "", "xcafe", "2,4"},
        MatchRow{"[^a-f]+", "", "cafe12", "5,2"},
        MatchRow{"a+", "i", "xAaAb", "2,3"},
        MatchRow{"(ab)\\1+", "", "abababx", "1,6 1,2"},
        MatchRow{"(ab)\\1{2}", "", "abababab", "1,6 1,2"},
        MatchRow{"(a)\\1*?a", "", "aaa", "1,2 1,1"},
        MatchRow{"(ab)\\1+", "i", "abABaB", "1,6 1,2"},
        MatchRow{"(ab)\\1+", "", "abABaB", "none"},
        // the start set
        MatchRow{"x*", "", "abc", "none"},
        MatchRow{"x*", "", "axb", "2,1"},
        MatchRow{"a*", "", "", "none"},
        // anchors
        MatchRow{"$", "", "abc", "none"},
        MatchRow{"^", "", "abc", "1,0"},
        MatchRow{"^", "", "", "1,0"},
        MatchRow{"^", "m", "abc", "none"},
        MatchRow{"$", "m", "abc", "none"},
        MatchRow{"^a", "", "ba", "none"},
        MatchRow{"a\\Z", "", "aa", "2,1"},
        MatchRow{"\\Aa", "m", "b\na", "none"},
        // groups: the last pass on the successful path; restored on failure
        MatchRow{"(a|b)+", "", "ab", "1,2 2,1"},
        MatchRow{"(a)|b", "", "b", "1,1 -"},
        MatchRow{"(a)b|ac", "", "ac", "1,2 -"},
        MatchRow{"((a)|b)*c", "", "abc", "1,3 2,1 1,1"},
        MatchRow{"a(bc)?d", "", "ad", "1,2 -"},
        MatchRow{"a(bc)??bcd", "", "abcd", "1,4 -"},
        MatchRow{"()", "", "ab", "none"},
        MatchRow{"^()", "", "ab", "1,0 1,0"},
        // back-references
        MatchRow{"(a+)b\\1", "", "aabaa", "1,5 1,2"},
        MatchRow{"(a+)b\\1", "", "aaba", "2,3 2,1"},
        MatchRow{"(a*)\\1*b", "", "b", "1,1 1,0"},
        MatchRow{"(a)|\\1x", "", "x", "none"},
        MatchRow{"((a|x\\2)y)+", "", "ayxy", "1,4 3,2 3,1"},
        // case-insensitive literals and back-references map the pattern side
        MatchRow{"(a)\\1", "i", "aA", "1,2 1,1"},
        MatchRow{"(a)\\1", "i", "Aa", "1,2 1,1"},
        MatchRow{"(a)\\1", "", "aA", "none"},
        MatchRow{"aBc", "i", "AbC", "1,3"},
        MatchRow{"aBc", "", "AbC", "none"},
        MatchRow{"[a-c]+", "i", "xABCx", "2,3"},
        // the first character and the required literal, found in either case
        // (cp1252 letters too: \xC9 is the capital of \xE9)
        MatchRow{"b", "i", "aaB", "3,1"},
        MatchRow{"\xE9t\xE9", "i", "\xC9T\xE9 \xE9T\xC9", "1,3"},
        MatchRow{"\xC9", "i", "e\xE9", "2,1"},
        MatchRow{"\\.JPEG$", "i", "a.jpeg.Jpeg", "7,5"},
        MatchRow{"x*\\[\xC9t\xE9\\]", "i", "[\xE9t\xC9]", "1,5"},
        MatchRow{"x*abc", "i", "xxABxAbC", "5,4"},
        MatchRow{"x*abc", "i", "xxABxAbD", "none"},
        MatchRow{"x*-ab", "i", "-a -x -AB", "7,3"},
        MatchRow{"x*-ab", "i", "-a -x -A", "none"},
        MatchRow{"(.*)Z(.*)\\.txt", "i", "a.TXTzb.tXt", "1,11 1,5 7,1"},
        MatchRow{"(.*)Z(.*)\\.txt", "i", "a.TXTzb.tXd", "none"},
        // word boundaries; the ends count as non-word characters
        MatchRow{"\\bab", "", "cab ab", "5,2"},
        MatchRow{"\\Bab", "", "cab ab", "2,2"},
        MatchRow{"b\\b", "", "ab", "2,1"},
        MatchRow{"\\b", "", " a", "none"},
        MatchRow{"\\B", "", "ab", "none"},
        // line tests, default separators CR LF and the pair CR LF
        MatchRow{"^b", "m", "a\r\nb", "4,1"},
        MatchRow{"a$", "m", "a\r\nb", "1,1"},
        MatchRow{"\r$", "m", "a\r\nb", "none"},
        MatchRow{"^\n", "m", "a\r\nb", "none"},
        MatchRow{"^b", "m", "a\rb", "3,1"},
        MatchRow{"^b", "m", "a\nb", "3,1"},
        MatchRow{"a$", "m", "a\rb", "1,1"},
        MatchRow{"a$", "m", "a\nb", "1,1"},
        MatchRow{"\n$", "m", "\r\n\n", "2,1"},
        MatchRow{"a$", "", "a\nb", "none"},
        MatchRow{"b$", "", "a\nb", "3,1"},
        // . with s off is line-aware, and is not a simple operand
        MatchRow{"a.c", "-s", "a\nc", "none"},
        MatchRow{"a.c", "-s", "a\rc", "none"},
        MatchRow{"a.c", "", "a\nc", "1,3"},
        MatchRow{".*", "-s", "ab\r\ncd", "1,2"},
        MatchRow{"(.)+", "-s", "ab\ncd", "1,2 2,1"},
        // loops: LOOPENTRY with LOOP / LOOPNG
        MatchRow{"(ab){1,2}", "", "ababab", "1,4 3,2"},
        MatchRow{"(ab)*?", "", "abab", "1,0 -"},
        MatchRow{"(ab)*?c", "", "ababc", "1,5 3,2"},
        MatchRow{"(ab)+?", "", "abab", "1,2 1,2"},
        MatchRow{"(ab)??b", "", "ab", "2,1 -"},
        MatchRow{"(a|ab){2}c", "", "aabc", "1,4 2,2"},
        MatchRow{"((ab){1,2}?c){2}", "", "abcabc", "1,6 4,3 4,2"},
        MatchRow{"(a){3,}", "", "aa", "none"},
        MatchRow{"((((((((((a){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}", "", "a", "1,1 1,1 1,1 1,1 1,1 1,1 1,1 1,1 1,1 1,1 1,1"},
        MatchRow{"(((((((((((a){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}", "", "a", "error 1014"},
        // A loop's counter survives a failed exit into a sibling loop: here
        // the second iteration must retry "xy" with the count of 2 intact.
        MatchRow{"(x|xy){2}(z){1}", "", "xxyz", "1,4 2,2 4,1"},
        // repetitions whose body can pass without consuming end
        MatchRow{"\\1*", "", "ab", "1,0"},
        MatchRow{"(\\1)*", "", "ab", "1,0 -"},
        MatchRow{"(a*)(\\1)*", "", "b", "1,0 1,0 1,0"},
        MatchRow{"(a*)(\\1)*b", "", "b", "1,1 1,0 1,0"},
        MatchRow{"(a*)(\\1)+b", "", "b", "1,1 1,0 1,0"},
        MatchRow{"(a*)(\\1){2,}b", "", "b", "1,1 1,0 1,0"},
        MatchRow{"(a*)(\\1){2,}?b", "", "b", "1,1 1,0 1,0"},
        MatchRow{"(a*)(\\1)*?b", "", "b", "1,1 1,0 -"},
        MatchRow{"(a*)((\\1)*)*b", "", "b", "error 106"},
        MatchRow{"(a*)((\\1)+)+b", "", "b", "1,1 1,0 1,0 1,0"},
        MatchRow{"(a*)(x|\\1)*y", "", "xxy", "1,3 1,0 3,0"},  // the empty pass is the last
        // the escape \x00 is an empty literal that matches only at the end
        MatchRow{"(\\x00)*", "", "ab", "none"},
        MatchRow{"^(\\x00)*", "", "", "1,0 1,0"},
        MatchRow{"^(\\x00)+", "", "ab", "none"},
        MatchRow{"a\\x00", "", "a", "1,1"},
        MatchRow{"a\\x00", "", "ab", "none"},
        // the text ends at its first NUL
        MatchRow{"c", "", "ab\0c"sv, "none"},
        MatchRow{"b$", "", "ab\0c"sv, "2,1"}));

// ------------------------------------------------------------ search interface

// Every match that Exec and then ExecNext find, as "start,length" items.
std::string AllMatches(TLexRegex& re, std::string_view subject) {
    std::string out;
    for (bool found = re.Exec(subject); found; found = re.ExecNext()) {
        if (!out.empty()) out += ' ';
        out += std::to_string(re.MatchStart(0)) + "," + std::to_string(re.MatchLength(0));
    }
    return out;
}

TEST(MatcherTest, ExecNextResumesAtTheEndAndStepsOverEmptyMatches) {
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"a*?", "aa", "1,0 2,0"},  // the empty match at 3 is never tried: not anchored
        {"o", "foo", "2,1 3,1"},
        {"a*", "baac", "2,2"},
        {"\\d+", "a1b22c333", "2,1 4,2 7,3"},
        {"x*", "xaxx", "1,1 3,2"},
        {"^", "abc", "1,0"},
        {"(?m)^.", "a\nb\r\nc", "1,1 3,1 6,1"},
    };
    for (const auto& [pattern, subject, expect] : rows) {
        SCOPED_TRACE(pattern);
        TLexRegex re;
        re.SetExpression(pattern);
        EXPECT_EQ(AllMatches(re, subject), expect);
    }
}

// Where a search from each offset finds its match under modifier m, as
// "offset>start" items ("-" for none). A `^` pattern may only start at line
// starts: after LF, after a CR that no LF follows, after a CR LF pair (or
// whatever pair is set), never between the two of a pair.
TEST(MatcherTest, LineStartPatternsFromEveryOffset) {
    struct Row {
        const char* pattern;
        const char* pair;  // SetLinePairedSeparator
        std::string_view subject;
        const char* expect;
    };
    using namespace std::string_view_literals;
    const Row rows[] = {
        {"(?m)^.", "\r\n", "a\rb\r\n\nc"sv, "1>1 2>3 3>3 4>6 5>6 6>6 7>7 8>-"},
        {"(?m)^(x|\n)", "\r\n", "x\r\nx\n\r\nx\rx"sv, "1>1 2>4 3>4 4>4 5>8 6>8 7>8 8>8 9>10 10>10 11>-"},
        {"(?m)^\n*x", "\r\n", "\r\nx\r\r\nx\n\nx"sv, "1>3 2>3 3>3 4>7 5>7 6>7 7>7 8>9 9>9 10>10 11>-"},
        {"(?m)^(x|\n)", "", "x\r\nx\n\r\nx\rx"sv, "1>1 2>3 3>3 4>4 5>7 6>7 7>7 8>8 9>10 10>10 11>-"},
        {"(?m)^x", "\n\r", "x\n\rx\rx\nx"sv, "1>1 2>4 3>4 4>4 5>6 6>6 7>8 8>8 9>-"},
        {"(?m)^(x|b)", "ab", "xabx\nabxab"sv, "1>1 2>4 3>4 4>4 5>8 6>8 7>8 8>8 9>- 10>- 11>-"},
        {"(?m)^x", "\r\n", "x\0\nx"sv, "1>1 2>- 3>- 4>- 5>-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        TLexRegex re;
        re.SetLinePairedSeparator(row.pair);
        re.SetExpression(row.pattern);
        re.SetInputString(row.subject);
        std::string out;
        for (int offset = 1; offset <= static_cast<int>(row.subject.size()) + 1; ++offset) {
            if (!out.empty()) out += ' ';
            out += std::to_string(offset) + ">" + (re.ExecPos(offset) ? std::to_string(re.MatchStart(0)) : "-");
        }
        EXPECT_EQ(out, row.expect);
    }
}

TEST(MatcherTest, ExecPosOffsets) {
    TLexRegex re;
    re.SetExpression("b");
    re.SetInputString("abcb");
    EXPECT_TRUE(re.ExecPos(2));
    EXPECT_EQ(re.MatchStart(0), 2);
    EXPECT_TRUE(re.ExecPos(3));
    EXPECT_EQ(re.MatchStart(0), 4);

    const ELexRegex zero = RaisedBy([&] { re.ExecPos(0); });
    EXPECT_EQ(zero.ErrorCode, 1006);
    EXPECT_STREQ(zero.what(), "TLexRegex(exec): Offset Must Be Greater Then 0");
    EXPECT_EQ(RaisedBy([&] { re.ExecPos(-5); }).ErrorCode, 1006);

    // Beyond the end plus one: no error, nothing tried, the slots stay.
    EXPECT_FALSE(re.ExecPos(6));
    EXPECT_EQ(re.MatchStart(0), 4);

    // At the end plus one only an anchored pattern tries the position.
    TLexRegex anchored;
    anchored.SetExpression("^");
    anchored.SetInputString("");
    EXPECT_TRUE(anchored.ExecPos(1));
    EXPECT_EQ(SlotText(anchored, 1), "1,0");
    TLexRegex end;
    end.SetExpression("$");
    end.SetInputString("abc");
    EXPECT_FALSE(end.ExecPos(4));
    TLexRegex atEnd;
    atEnd.SetExpression("^$");
    atEnd.SetInputString("abc");
    EXPECT_FALSE(atEnd.ExecPos(4));  // tried, and BOL fails there
}

TEST(MatcherTest, SearchesThatTryNoPositionLeaveTheSlots) {
    // ExecNext that finds nothing without trying a position: slot 0 stays.
    {
        TLexRegex re;
        re.SetExpression("o");
        ASSERT_TRUE(re.Exec("foo"));
        ASSERT_TRUE(re.ExecNext());
        EXPECT_FALSE(re.ExecNext());  // offset 4, the end plus one: no o to try
        EXPECT_EQ(SlotText(re, 1), "3,1");
        EXPECT_FALSE(re.ExecNext());
        EXPECT_EQ(SlotText(re, 1), "3,1");
    }
    // The literal every match needs is missing; the first character is
    // missing; no character is in the start set.
    const std::tuple<const char*, const char*, int> rows[] = {
        {"x*(a)yz", "xxayz", 5},
        {"c(a)", "ca", 2},
        {"(a)b", "abx", 3},
    };
    for (const auto& [pattern, subject, offset] : rows) {
        SCOPED_TRACE(pattern);
        TLexRegex re;
        re.SetExpression(pattern);
        ASSERT_TRUE(re.Exec(subject));
        const std::string before = SlotText(re, 2);
        EXPECT_FALSE(re.ExecPos(offset));
        EXPECT_EQ(SlotText(re, 2), before);
    }
    // A failed search that tried a position clears every slot.
    TLexRegex re;
    re.SetExpression("(a)b");
    ASSERT_TRUE(re.Exec("abac"));
    EXPECT_FALSE(re.ExecNext());  // tries the a at 3
    EXPECT_EQ(SlotText(re, 2), "- -");
    const ELexRegex next = RaisedBy([&] { re.ExecNext(); });
    EXPECT_EQ(next.ErrorCode, 1007);
    EXPECT_STREQ(next.what(), "TLexRegex(exec): ExecNext Without Exec[Pos]");
    // The same when a hint skips the positions that the start set or the
    // anchor would try: the line-start test (the a at 3 starts no line),
    // the prefix test (no b after it), the required case-insensitive
    // literal (no - after the a at 2, no -1 from the - at 3, no 0a at the
    // end, where ^ is still tried).
    const std::tuple<const char*, const char*, const char*> skipped[] = {
        {"^(a)", "m", "a a"},  {"(a)b", "m", "ab ac"}, {"a*-", "i", "-a"},
        {"(?i)-1", "", "-1-"}, {"^0a", "i", "0a"},     {"(x)*-ab", "i", "-ab-a"},
    };
    for (const auto& [pattern, modifiers, subject] : skipped) {
        SCOPED_TRACE(pattern);
        TLexRegex skipping;
        testing::Compile(skipping, pattern, modifiers);
        ASSERT_TRUE(skipping.Exec(subject));
        EXPECT_FALSE(skipping.ExecNext());
        EXPECT_EQ(SlotText(skipping, 2), "- -");
        EXPECT_EQ(RaisedBy([&] { skipping.ExecNext(); }).ErrorCode, 1007);
    }
}

TEST(MatcherTest, AttemptsLeaveNoSlotsOfTheirOwn) {
    // Failed attempts set groups 1 and 2 before they fail; the match found
    // later, and the next search, show only the groups of their own match.
    const std::tuple<const char*, const char*, const char*, const char*> rows[] = {
        {"(a)(b)c|(b)", "abb", "2,1 - - 2,1", "3,1 - - 3,1"},
        {"(a)x|(b)y|(c)", "axbycz", "1,2 1,1 - -", "3,2 - 3,1 -"},
        {"((a)|(b))+c", "abxbbc", "4,3 5,1 - 5,1", "none"},
    };
    for (const auto& [pattern, subject, first, second] : rows) {
        SCOPED_TRACE(pattern);
        TLexRegex re;
        re.SetExpression(pattern);
        ASSERT_TRUE(re.Exec(subject));
        EXPECT_EQ(SlotText(re, 4), first);
        if (std::string_view(second) == "none") {
            EXPECT_FALSE(re.ExecNext());
        } else if (std::string_view(second) != "-") {
            ASSERT_TRUE(re.ExecNext());
            EXPECT_EQ(SlotText(re, 4), second);
        }
    }
}

// Names of 8 to 64 characters are copied a word at a time: a NUL in any
// word, the last (overlapping) one included, still ends the text there.
TEST(MatcherTest, InputOfEveryLengthEndsAtItsFirstNul) {
    TLexRegex re;
    re.SetExpression("b+");
    for (const std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 63u, 64u, 65u}) {
        const std::string whole(length, 'b');
        ASSERT_TRUE(re.Exec(whole));
        EXPECT_EQ(re.MatchLength(0), static_cast<int>(length));
        for (std::size_t at = 0; at < length; ++at) {
            std::string text = whole;
            text[at] = '\0';
            SCOPED_TRACE(::testing::Message() << length << " characters, NUL at " << at);
            // The b run before the NUL, and nothing after it.
            EXPECT_EQ(AllMatches(re, text), at == 0 ? "" : "1," + std::to_string(at));
        }
    }
}

TEST(MatcherTest, InputStringClearsSlotsAndCopiesUpToNul) {
    TLexRegex re;
    re.SetExpression("(b)");
    ASSERT_TRUE(re.Exec("abc"));
    re.SetInputString("xyz");  // same length: the buffer is reused
    EXPECT_EQ(SlotText(re, 2), "- -");
    EXPECT_EQ(RaisedBy([&] { re.ExecNext(); }).ErrorCode, 1007);
    EXPECT_FALSE(re.ExecPos(1));
    re.SetInputString(std::string_view("b\0b", 3));
    EXPECT_TRUE(re.ExecPos(1));
    EXPECT_FALSE(re.ExecNext());  // the second b lies after the NUL
    re.SetInputString("ab");      // shorter than before
    EXPECT_TRUE(re.ExecPos(1));
    EXPECT_EQ(SlotText(re, 2), "2,1 2,1");
    EXPECT_FALSE(re.ExecPos(4));
}

TEST(MatcherTest, ErrorsBeforeAnyInput) {
    TLexRegex re;
    re.SetExpression("a");
    const ELexRegex noInput = RaisedBy([&] { re.ExecPos(1); });
    EXPECT_EQ(noInput.ErrorCode, 1005);
    EXPECT_STREQ(noInput.what(), "TLexRegex(exec): No Inpit String Specified");
    EXPECT_EQ(RaisedBy([&] { re.ExecNext(); }).ErrorCode, 1007);

    TLexRegex empty;
    const ELexRegex none = RaisedBy([&] { empty.Exec("abc"); });
    EXPECT_EQ(none.ErrorCode, 1003);
    TLexRegex bad;
    bad.SetExpression("(a");
    EXPECT_EQ(RaisedBy([&] { bad.Exec("a"); }).ErrorCode, 103);
}

TEST(MatcherTest, LoopStackErrorIsReachedOnlyWhenTheMatchGetsThere) {
    const std::string eleven = "(((((((((((a){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}";
    TLexRegex re;
    re.SetExpression(eleven);
    EXPECT_FALSE(re.Exec("xyz"));  // no a: the loops are never entered
    const ELexRegex e = RaisedBy([&] { re.Exec("a"); });
    EXPECT_EQ(e.ErrorCode, 1014);
    EXPECT_STREQ(e.what(), "TLexRegex(exec): Loop Stack Exceeded");
    EXPECT_EQ(re.MatchStart(0), -1);
    // The object stays usable: the next search starts afresh.
    re.SetExpression("(a){2}");
    EXPECT_TRUE(re.Exec("aa"));
    EXPECT_EQ(SlotText(re, 2), "1,2 2,1");
}

// ------------------------------------------------------------ corrupt programs

struct CorruptRow {
    const char* pattern;
    const char* subject;
    Op find;       // the node to damage (first in memory order)
    int byte;      // offset inside that node
    std::uint8_t value;
    int code;
};

class CorruptProgramTest : public ::testing::TestWithParam<CorruptRow> {};

TEST_P(CorruptProgramTest, RaisesItsRunTimeCode) {
    const CorruptRow& row = GetParam();
    TLexRegex re;
    re.SetExpression(row.pattern);
    ASSERT_TRUE(re.EnsureCompiled());
    const int at = FindNode(re, row.find);
    ASSERT_GE(at, 0);
    WritableProgram(re)[at + row.byte] = row.value;
    const ELexRegex e = RaisedBy([&] { re.Exec(row.subject); });
    EXPECT_EQ(e.ErrorCode, row.code) << e.what();
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CorruptProgramTest,
    ::testing::Values(
        CorruptRow{"ab", "ab", Op::EXACTLY, 0, 4, 1001},      // an opcode that is never emitted
        CorruptRow{"ab", "ab", Op::EXACTLY, 0, 200, 1001},
        CorruptRow{"ab", "ab", Op::END, 0, 9, 1002},          // NOTHING with no next: no END
        CorruptRow{"ab", "ab", Op::EXACTLY, 4, 0x40, 1002},   // next far beyond the program
        CorruptRow{"ab", "ab", Op::EXACTLY, 4, 0xFF, 1002},   // next far before it
        CorruptRow{"(ab){2}", "abab", Op::LOOPENTRY, 0, 9, 1015},  // LOOP without its entry
        CorruptRow{"xa*", "xaa", Op::STAR, 5, 1, 1000},       // repeat of BOL
        CorruptRow{"(a)\\1", "aa", Op::BACKREF, 5, 200, 1001},
        CorruptRow{"(a)\\1*", "aa", Op::STAR, 10, 99, 1001},  // repeated back-reference to slot 99
        CorruptRow{"a{1,3}b", "aab", Op::BRACES, 8, 0xFF, 1001},     // a negative minimum
        CorruptRow{"a{1,3}?b", "aab", Op::BRACESNG, 8, 0xFF, 1001},
        CorruptRow{"a{1,3}b", "aab", Op::BRACES, 9, 0, 1001},        // a maximum below the minimum
        CorruptRow{"ab", "ab", Op::EXACTLY, 6, 'x', -1}));   // still a valid program: no match, no error

TEST(MatcherTest, CorruptLiteralWithoutTerminator) {
    TLexRegex re;
    re.SetExpression("abc");
    ASSERT_TRUE(re.EnsureCompiled());
    std::uint8_t* program = WritableProgram(re);
    const int size = re.ProgramLength();
    // Fill from the literal to the end with 'a': no 0 byte is left.
    for (int i = FindNode(re, Op::EXACTLY) + 5; i < size; ++i) program[i] = 'a';
    EXPECT_EQ(RaisedBy([&] { re.Exec("aaaaaaaaaaaaaaaaaaaaaaaa"); }).ErrorCode, 1001);
}

// A next field damaged to lead far before or beyond the program: the walk
// stops there instead of forming a pointer outside it (on a 32-bit system
// one far before could wrap around and pass as inside, and the hint walks
// of the search then read from it).
TEST(MatcherTest, NextNodeNeverLeavesTheProgram) {
    for (const std::uint8_t high : {std::uint8_t{0xFF}, std::uint8_t{0x80}, std::uint8_t{0x40}, std::uint8_t{0x01}}) {
        TLexRegex re;
        re.SetExpression("ab");
        ASSERT_TRUE(re.EnsureCompiled());
        std::uint8_t* program = WritableProgram(re);
        const int at = FindNode(re, Op::EXACTLY);
        ASSERT_NE(re.NextNode(program + at), nullptr);
        program[at + 4] = high;
        EXPECT_EQ(re.NextNode(program + at), nullptr) << int(high);
        EXPECT_EQ(RaisedBy([&] { re.Exec("ab"); }).ErrorCode, 1002) << int(high);
    }
}

TEST(MatcherTest, GroupClosedBeforeItOpensReadsAsUnset) {
    TLexRegex re;
    re.SetExpression("(a)b");
    ASSERT_TRUE(re.EnsureCompiled());
    std::uint8_t* program = WritableProgram(re);
    std::swap(program[FindNode(re, Op::OPEN1)], program[FindNode(re, Op::CLOSE1)]);
    ASSERT_TRUE(re.Exec("ab"));  // the group's end is set at 0, its start at 1
    EXPECT_EQ(re.MatchStart(1), -1);
    EXPECT_EQ(re.MatchLength(1), -1);
    EXPECT_EQ(re.ExpandTemplate("[$1]"), "[]");
}

TEST(MatcherTest, CycleInACorruptProgramEndsOnTheBudget) {
    TLexRegex re;
    re.SetExpression("ab");
    ASSERT_TRUE(re.EnsureCompiled());
    // The literal becomes a BACK to the BRANCH before it: an endless cycle
    // that consumes nothing and is no loop the compiler would build.
    const int at = FindNode(re, Op::EXACTLY);
    std::uint8_t* program = WritableProgram(re);
    program[at] = static_cast<std::uint8_t>(Op::BACK);
    WriteInt32(program + at + 1, -5);
    re.SetMatchStepLimit(1000);
    EXPECT_EQ(RaisedBy([&] { re.Exec("ab"); }).ErrorCode, 1017);
}

// A derived class whose RaiseError records the code and returns: each
// operation that raised then returns false instead.
class TQuietRegex : public TLexRegex {
public:
    void RaiseError(int code) override { Codes.push_back(code); }
    std::vector<int> Codes;
};

TEST(MatcherTest, ReturningRaiseErrorMakesTheOperationFail) {
    TQuietRegex re;
    re.SetExpression("a");
    EXPECT_FALSE(re.ExecPos(1));
    EXPECT_FALSE(re.ExecNext());
    re.SetInputString("a");
    EXPECT_FALSE(re.ExecPos(0));
    EXPECT_EQ(re.Codes, (std::vector<int>{1005, 1007, 1006}));

    TQuietRegex loops;
    loops.SetExpression("(((((((((((a){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}){1,2}|a");
    EXPECT_TRUE(loops.Exec("a"));  // the deep alternative fails, the second one matches
    EXPECT_EQ(loops.Codes, (std::vector<int>{1014}));

    TQuietRegex budget;
    budget.SetExpression("(a|aa)+b");
    budget.SetMatchStepLimit(10000);
    EXPECT_FALSE(budget.Exec("baaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
    EXPECT_EQ(budget.Codes, (std::vector<int>{1017}));  // raised once, then the search stops
}

}  // namespace
}  // namespace lexishift
