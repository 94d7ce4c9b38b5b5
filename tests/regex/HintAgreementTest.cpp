// The search hints on top of the start set (required literals, first
// character, line starts, prefix sets) only skip positions where no match
// can start. Every search here runs twice, once as usual and once trying
// every position of the start set, and the two must find the same matches
// with the same groups, and ReplaceAll the same text; and each search that
// fails must leave the slots as the search without those hints would.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MatcherTestSupport.h"

namespace lexishift {
namespace {

using testing::SlotText;
using testing::TStartSetOnly;

// The slots after the search that failed, and what one more ExecNext does
// with them: a failed search that tried a position has cleared them (1007),
// one that tried none has kept the last match.
std::string StateAfterFailure(TLexRegex& re) {
    std::string out = "end " + SlotText(re, GroupSlots) + "; then ";
    try {
        out += re.ExecNext() ? SlotText(re, GroupSlots) : "none";
    } catch (const ELexRegex& e) {
        out += "error " + std::to_string(e.ErrorCode);
    }
    return out;
}

// Every match of Exec and the ExecNext loop, with all slots, then the state
// the failed search left; or the error.
std::string Matches(TLexRegex& re, const std::string& subject) {
    std::string out;
    try {
        for (bool found = re.Exec(subject); found; found = re.ExecNext()) out += SlotText(re, GroupSlots) + "; ";
    } catch (const ELexRegex& e) {
        return out + "error " + std::to_string(e.ErrorCode);
    }
    return out + StateAfterFailure(re);
}

std::string Replaced(TLexRegex& re, const std::string& subject) {
    std::string out;
    try {
        out = re.ReplaceAll(subject, "<$1>", true);
    } catch (const ELexRegex& e) {
        return "error " + std::to_string(e.ErrorCode);
    }
    return out + " | " + StateAfterFailure(re);
}

const char* const Subjects[] = {
    "",
    "a",
    "ab_c",
    "a__b..c-d_",
    "A - B.mp3",
    "12.03.2016 scan 1.2.3",
    "07 - Artist - Title [FLAC].mp3",
    "ab\nab\r\nb\rba",
    "IMG_20160726_173424.jpeg",
    "aAbB aab abab",
    "--",
    "a - Copy.jpg b (2).JPG  c copy.png",
    "x Copy.jpg",
    "-a",
    "-1-",
    "0a",
};

void ExpectAgreement(const std::string& pattern, const char* modifiers) {
    TLexRegex hinted;
    TStartSetOnly every;
    for (TLexRegex* re : {static_cast<TLexRegex*>(&hinted), static_cast<TLexRegex*>(&every)}) {
        int bits = re->ModifierBits();
        TLexRegex::ParseModifierLetters(modifiers, bits);
        for (int index = 1; index <= 6; ++index) re->SetModifierByIndex(index, (bits >> (index - 1)) & 1);
        re->SetExpression(pattern);
    }
    try {
        if (!hinted.EnsureCompiled()) return;
    } catch (const ELexRegex&) {
        return;  // does not compile: nothing to compare
    }
    for (const char* subject : Subjects) {
        SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " /" << modifiers << " on \"" << subject << "\"");
        EXPECT_EQ(Matches(hinted, subject), Matches(every, subject));
        EXPECT_EQ(Replaced(hinted, subject), Replaced(every, subject));
    }
}

TEST(HintAgreementTest, RenameRulesAndPrefixShapes) {
    const char* const patterns[] = {
        "([_.-])[_.-]+", "(\\d{2})\\.(\\d{2})\\.(\\d{4})", "^(.*) - (.*)(\\.[a-z0-9]+)$", "^(\\d)([ ._-])",
        "\\.jpeg$", "\\.MP3$", "^(IMG|DSCN?)_?", " ", "\\s*\\[[^\\]]*\\]", "^Thumbs\\.db$",
        "\\s+(-\\s+copy|copy|\\(\\d+\\))(\\.[a-z0-9]+)$", "ab", "a\\bb", "\\bab", "a{2}b", "a{2,3}b",
        "(a)(b)", "((a)b)c", "a[^b]", "[ab]{3}", "\\D\\d", ".b", "a.", "\\w\\W", "ab|b", "(ab)+",
        "a+b", "x*ab", "\\x00", "a\\x00", "(?i)ab", "^ab", "a$", "a\\nb", "(a|b)c", "_{2}", "..",
        // a case-insensitive literal that the rest of the text lacks
        "a*-", "(?i)-1", "^0a", "(a)*-b",
    };
    for (const char* pattern : patterns)
        for (const char* modifiers : {"im", "", "i", "m", "-s", "-g"}) ExpectAgreement(pattern, modifiers);
}

// Random patterns from pieces that the hints look at.
TEST(HintAgreementTest, GeneratedPatterns) {
    const char* const pieces[] = {"a", "b", "ab", ".", "_", "-", "[_.-]", "[ab]", "[^a]", "\\d", "\\D", "\\s",
                                  "\\w", "\\b", "^", "$", "(", ")", "|", "*", "+", "?", "{2}", "{1,3}", "*?",
                                  "\\1", "A", "\\.", " ", "\\n", "(a)", "x{0}", "(-|c)", "(a|b|\\d)", "(x|)"};
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 1500; ++round) {
        std::string pattern;
        const int length = 1 + static_cast<int>(next() % 6);
        for (int i = 0; i < length; ++i) pattern += pieces[next() % (sizeof pieces / sizeof *pieces)];
        ExpectAgreement(pattern, round % 2 ? "im" : "");
    }
}

}  // namespace
}  // namespace lexishift
