// The matcher in the Utf8 text mode, on programs written node by node and
// installed as Utf8 programs (the compiler is tested on its own): the
// one-character nodes over 1- to 4-byte characters and ill-formed bytes,
// simple repeats that count and step back by whole characters, \b by the
// Unicode word property, back-references under Unicode case folding, the
// ASCII-only case table, and search positions that never fall inside a
// character (the first match, every match through ExecNext, the reference
// search, the scan table of a kept object, line starts).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "MatcherTestSupport.h"
#include "regex/LexRegexUnicode.h"

namespace lexishift {
namespace {

using testing::SlotText;
using testing::TokenCount;

// ---- programs, node by node

std::string Int32(std::int32_t v) {
    std::string out(4, '\0');
    WriteInt32(reinterpret_cast<std::uint8_t*>(out.data()), v);
    return out;
}

// A node whose next is still 0, with its operand.
std::string Node(Op op, std::string_view operand = {}) {
    std::string node(NodeHeaderSize, '\0');
    node[0] = static_cast<char>(op);
    node += operand;
    return node;
}
std::string Lit(std::string_view text) { return Node(Op::EXACTLY, std::string(text) + '\0'); }
std::string LitCI(std::string_view text) { return Node(Op::EXACTLYCI, std::string(text) + '\0'); }
std::string Open(int group) { return Node(OpenOp(group)); }
std::string Close(int group) { return Node(CloseOp(group)); }
std::string Backref(Op op, int group) { return Node(op, std::string(1, static_cast<char>(group))); }
// STAR, PLUS and the NG forms: the operand node follows the repeat node.
std::string Rep(Op op, const std::string& operand) { return Node(op) + operand; }
std::string Braces(Op op, int min, int max, const std::string& operand) {
    return Node(op, Int32(min) + Int32(max)) + operand;
}
// ANYOFU / ANYBUTU over ASCII members, ascending disjoint ranges from
// U+0080 on and property flags, in the operand layout of LexRegexProgram.h.
std::string USet(Op op, std::string_view ascii, std::initializer_list<std::pair<char32_t, char32_t>> ranges,
                 std::uint8_t flags = 0) {
    std::string operand(USetRangesOffset, '\0');
    for (const char c : ascii) operand[static_cast<std::size_t>(c) / 8] |= static_cast<char>(1 << (c % 8));
    operand[USetFlagsOffset] = static_cast<char>(flags);
    operand[USetCountOffset] = static_cast<char>(ranges.size());
    for (const auto& [lo, hi] : ranges) operand += Int32(static_cast<std::int32_t>(lo)) + Int32(static_cast<std::int32_t>(hi));
    return Node(op, operand);
}
// ANYOFSET over bytes: the Ansi node, which a Utf8 program may hold for an
// ASCII class; here also to take bytes no Utf8 node takes.
std::string ByteSet(std::initializer_list<std::pair<int, int>> ranges) {
    std::uint8_t set[32] = {};
    for (const auto& [lo, hi] : ranges) SetAddRange(set, lo, hi);
    return Node(Op::ANYOFSET, std::string(reinterpret_cast<const char*>(set), sizeof set));
}
const std::string AnyU = Node(Op::ANYU);
// Matches the empty string wherever it is tried, and its start set holds
// every byte: the positions a search tries show in its matches.
const std::string EmptyAnywhere = Braces(Op::BRACES, 0, 0, ByteSet({{1, 255}}));

// The pieces in order as the one alternative of the top BRANCH, then END.
std::string Program(std::vector<std::string> pieces) {
    std::string body;
    for (std::string& piece : pieces) {
        WriteInt32(reinterpret_cast<std::uint8_t*>(piece.data()) + 1, static_cast<std::int32_t>(piece.size()));
        body += piece;
    }
    std::string branch = Node(Op::BRANCH);
    WriteInt32(reinterpret_cast<std::uint8_t*>(branch.data()) + 1,
               static_cast<std::int32_t>(NodeHeaderSize + body.size()));
    return std::string(1, static_cast<char>(ProgramMagic)) + branch + body + Node(Op::END);
}

// A program installed as a Utf8 program. The start-set walk may not know
// the Utf8 nodes (it then raises 1001 while installing); the program is
// kept all the same and every position is a candidate, the case the
// matcher has to be right in without any help from the hints.
class TUtf8Host : public TLexRegex {
public:
    explicit TUtf8Host(std::string_view program, bool everyPosition = false, std::string_view pair = "\r\n",
                       TTextMode mode = TTextMode::Utf8) {
        SetTextMode(mode);
        SetLinePairedSeparator(pair);
        SetTryEveryPosition(everyPosition);
        FInstalling = true;
        InstallProgram(program);
        FInstalling = false;
    }
    void RaiseError(int code) override {
        if (FInstalling && code == 1001) return;
        TLexRegex::RaiseError(code);
    }

private:
    bool FInstalling = false;
};

// The positions where a character or an ill-formed byte begins, and the end.
std::vector<bool> CharacterBoundaries(std::string_view s) {
    std::vector<bool> at(s.size() + 1, false);
    for (std::size_t i = 0; i < s.size();) {
        at[i] = true;
        char32_t c;
        const int n = unicode::DecodeUtf8(s.data() + i, s.data() + s.size(), c);
        i += n > 0 ? static_cast<std::size_t>(n) : 1;
    }
    at[s.size()] = true;
    return at;
}

// Every set slot of the last match begins and ends on a boundary.
void ExpectSlotsOnBoundaries(const TLexRegex& re, std::string_view subject) {
    const std::vector<bool> boundary = CharacterBoundaries(subject);
    for (int slot = 0; slot < GroupSlots; ++slot) {
        if (re.MatchStart(slot) < 0) continue;
        const auto from = static_cast<std::size_t>(re.MatchStart(slot) - 1);
        const std::size_t to = from + static_cast<std::size_t>(re.MatchLength(slot));
        EXPECT_TRUE(boundary[from] && boundary[to]) << "slot " << slot << " " << from << ".." << to;
    }
}

// The first match as slot text (as many slots as `expected` shows), or
// "none" / "error N"; every match's slots are checked against the
// character boundaries.
std::string FirstMatch(TLexRegex& re, std::string_view subject, std::string_view expected) {
    try {
        if (!re.Exec(subject)) return "none";
    } catch (const ELexRegex& e) {
        return "error " + std::to_string(e.ErrorCode);
    }
    ExpectSlotsOnBoundaries(re, subject);
    return SlotText(re, TokenCount(expected));
}

// Every match from Exec on through ExecNext, slot 0 of each: "1,0 3,0".
std::string AllMatches(TLexRegex& re, std::string_view subject, bool onBoundaries = true) {
    std::string out;
    for (bool found = re.Exec(subject); found; found = re.ExecNext()) {
        if (onBoundaries) ExpectSlotsOnBoundaries(re, subject);
        if (!out.empty()) out += ' ';
        out += std::to_string(re.MatchStart(0)) + "," + std::to_string(re.MatchLength(0));
        if (out.size() > 400) break;
    }
    return out.empty() ? "none" : out;
}

struct Utf8Row {
    const char* name;
    std::string program;
    std::string subject;
    const char* expect;
};

void PrintTo(const Utf8Row& row, std::ostream* os) { *os << row.name; }

class Utf8MatchTest : public ::testing::TestWithParam<Utf8Row> {};

// The first match, the same from a fresh object, from the reference search
// over every allowed position, and from a kept object's third input (its
// scan table); then every match through ExecNext agrees with the reference.
TEST_P(Utf8MatchTest, FirstMatchAndSlots) {
    const Utf8Row& row = GetParam();
    TUtf8Host re(row.program);
    EXPECT_EQ(FirstMatch(re, row.subject, row.expect), row.expect);
    TUtf8Host reference(row.program, true);
    EXPECT_EQ(FirstMatch(reference, row.subject, row.expect), row.expect) << "reference search";
    FirstMatch(re, row.subject, row.expect);
    EXPECT_EQ(FirstMatch(re, row.subject, row.expect), row.expect) << "third input";
    EXPECT_EQ(AllMatches(re, row.subject), AllMatches(reference, row.subject));
}

const std::string Lt = Lit("<");
const std::string Gt = Lit(">");
// {a, é, а-я, 🎉}
std::string SomeLetters(Op op) { return USet(op, "a", {{0xE9, 0xE9}, {0x430, 0x44F}, {0x1F389, 0x1F389}}); }

std::vector<Utf8Row> Rows() {
    return {
        // ANYU: one whole character of 1 to 4 bytes, no ill-formed byte
        {"AnyAscii", Program({Lt, AnyU, Gt}), "<a>", "1,3"},
        {"AnyTwoBytes", Program({Lt, AnyU, Gt}), "<é>", "1,4"},
        {"AnyThreeBytes", Program({Lt, AnyU, Gt}), "<€>", "1,5"},
        {"AnyFourBytes", Program({Lt, AnyU, Gt}), "<🎉>", "1,6"},
        {"AnyLeadAlone", Program({Lt, AnyU, Gt}), "<\xC3>", "none"},
        {"AnySurrogate", Program({Lt, AnyU, Gt}), "<\xED\xA0\x80>", "none"},
        {"AnyAbove10FFFF", Program({Lt, AnyU, Gt}), "<\xF4\x90\x80\x80>", "none"},
        {"AnyStrayContinuation", Program({Lt, AnyU, Gt}), "<\xA9>", "none"},
        {"AnyOverlong", Program({Lt, AnyU, Gt}), "<\xC0\xAE>", "none"},
        {"AnyTruncatedAtEnd", Program({Lt, AnyU}), "<\xF0\x9F\x8E", "none"},
        {"AnyNotAtEnd", Program({Lt, AnyU}), "<", "none"},
        // ANYMLU: no line separator, no head of the paired separator
        {"AnyMlLetter", Program({Lt, Node(Op::ANYMLU), Gt}), "<é>", "1,4"},
        {"AnyMlLineFeed", Program({Lt, Node(Op::ANYMLU), Gt}), "<\n>", "none"},
        {"AnyMlCarriageReturn", Program({Lt, Node(Op::ANYMLU), Gt}), "<\r>", "none"},
        {"AnyMlIllFormed", Program({Lt, Node(Op::ANYMLU), Gt}), "<\xE2\x82>", "none"},
        // ANYOFU and ANYBUTU: one whole character in (not in) the set
        {"InSetAscii", Program({Lt, SomeLetters(Op::ANYOFU), Gt}), "<a>", "1,3"},
        {"InSetTwoBytes", Program({Lt, SomeLetters(Op::ANYOFU), Gt}), "<é>", "1,4"},
        {"InSetRange", Program({Lt, SomeLetters(Op::ANYOFU), Gt}), "<ж>", "1,4"},
        {"InSetFourBytes", Program({Lt, SomeLetters(Op::ANYOFU), Gt}), "<🎉>", "1,6"},
        {"InSetSameLeadOtherChar", Program({Lt, SomeLetters(Op::ANYOFU), Gt}), "<è>", "none"},
        {"InSetAsciiMissing", Program({Lt, SomeLetters(Op::ANYOFU), Gt}), "<b>", "none"},
        {"InSetLeadAlone", Program({Lt, SomeLetters(Op::ANYOFU), Gt}), "<\xC3>", "none"},
        {"InSetWordFlag", Program({Lt, USet(Op::ANYOFU, "", {}, UnicodeWord), Gt}), "<ж>", "1,4"},
        {"InSetWordFlagNoEmoji", Program({Lt, USet(Op::ANYOFU, "", {}, UnicodeWord), Gt}), "<🎉>", "none"},
        {"NotInSetAscii", Program({Lt, SomeLetters(Op::ANYBUTU), Gt}), "<b>", "1,3"},
        {"NotInSetSameLead", Program({Lt, SomeLetters(Op::ANYBUTU), Gt}), "<è>", "1,4"},
        {"NotInSetThreeBytes", Program({Lt, SomeLetters(Op::ANYBUTU), Gt}), "<€>", "1,5"},
        {"NotInSetMember", Program({Lt, SomeLetters(Op::ANYBUTU), Gt}), "<é>", "none"},
        {"NotInSetLeadAlone", Program({Lt, SomeLetters(Op::ANYBUTU), Gt}), "<\xC3>", "none"},
        {"NotInSetSurrogate", Program({Lt, SomeLetters(Op::ANYBUTU), Gt}), "<\xED\xA0\x80>", "none"},
        {"NotInSetAbove10FFFF", Program({Lt, SomeLetters(Op::ANYBUTU), Gt}), "<\xF4\x90\x80\x80>", "none"},
        {"NotInSetStray", Program({Lt, SomeLetters(Op::ANYBUTU), Gt}), "<\xA9>", "none"},
        {"NotInSetEnd", Program({Lt, SomeLetters(Op::ANYBUTU)}), "<", "none"},

        // greedy repeats step back a whole character at a time
        {"StarBacksOffToX", Program({Lt, Rep(Op::STAR, AnyU), Lit("x")}), "<é€🎉x", "1,11"},
        {"StarBacksOffPastX", Program({Lt, Rep(Op::STAR, AnyU), Lit("x")}), "<é€🎉xé€", "1,11"},
        {"StarBacksOffOverFourBytes",
         Program({Lt, Open(1), Rep(Op::STAR, AnyU), Close(1), Lit("€")}), "<é€🎉€x", "1,13 2,9"},
        {"StarGivesBackAWholeCharacter", Program({Lt, Open(1), Rep(Op::STAR, AnyU), Close(1), AnyU}), "<é€",
         "1,6 2,2"},
        {"BracesGiveBackToTheMinimum", Program({Lt, Braces(Op::BRACES, 2, 3, AnyU), Lit("€")}), "<éx€", "1,7"},
        {"StarStopsAtIllFormed", Program({Lt, Rep(Op::STAR, AnyU), Lit("x")}), "<é€\xA9x", "none"},
        {"StarOfSetBacksOff", Program({Lt, Open(1), Rep(Op::STAR, SomeLetters(Op::ANYOFU)), Close(1), Lit("я")}),
         "<éжяя", "1,9 2,6"},
        {"PlusNotInSetStopsAtIllFormed", Program({Lt, Rep(Op::PLUS, SomeLetters(Op::ANYBUTU)), Lit("x")}),
         "<€\xC3x", "none"},
        {"PlusNotInSet", Program({Lt, Rep(Op::PLUS, SomeLetters(Op::ANYBUTU)), Lit("x")}), "<€èx", "1,7"},
        {"StarMlStopsAtLineFeed", Program({Lt, Rep(Op::STAR, Node(Op::ANYMLU))}), "<é\né", "1,3"},
        {"PlusNeedsOneCharacter", Program({Lt, Rep(Op::PLUS, AnyU), Gt}), "<>", "none"},
        {"PlusOneFourByteCharacter", Program({Lt, Rep(Op::PLUS, AnyU), Gt}), "<🎉>", "1,6"},
        // non-greedy repeats step on a whole character at a time
        {"StarNgFirstStop", Program({Lt, Open(1), Rep(Op::STARNG, AnyU), Close(1), Lit("€")}), "<é€🎉€x",
         "1,6 2,2"},
        {"PlusNgStepsOver", Program({Lt, Open(1), Rep(Op::PLUSNG, AnyU), Close(1), Lit("🎉")}), "<🎉€🎉", "1,12 2,7"},
        // braces count characters, not bytes
        {"BracesTwoCharacters", Program({Lt, Braces(Op::BRACES, 2, 3, AnyU), Gt}), "<é€>", "1,7"},
        {"BracesThreeCharacters", Program({Lt, Braces(Op::BRACES, 2, 3, AnyU), Gt}), "<é€🎉>", "1,11"},
        {"BracesTooFew", Program({Lt, Braces(Op::BRACES, 2, 3, AnyU), Gt}), "<🎉>", "none"},
        {"BracesTooMany", Program({Lt, Braces(Op::BRACES, 2, 3, AnyU), Gt}), "<é€🎉a>", "none"},
        {"BracesBackOffToMinimum", Program({Lt, Braces(Op::BRACES, 2, 5, AnyU), Lit("x")}), "<é€x", "1,7"},
        {"BracesBackOffBelowMinimum", Program({Lt, Braces(Op::BRACES, 2, 5, AnyU), Lit("x")}), "<éxé", "none"},
        {"BracesNgTakesMinimum", Program({Lt, Open(1), Braces(Op::BRACESNG, 2, 3, AnyU), Close(1)}), "<é€🎉",
         "1,6 2,5"},
        {"BracesNgStepsOn", Program({Lt, Open(1), Braces(Op::BRACESNG, 1, 3, AnyU), Close(1), Lit("🎉")}),
         "<é€🎉", "1,10 2,5"},
        {"BracesNgPastMaximum", Program({Lt, Braces(Op::BRACESNG, 1, 2, AnyU), Lit("🎉")}), "<é€€🎉", "none"},
        // a leading .* counts for every start up to an ill-formed byte, not past it
        {"LeadingStarAfterIllFormed", Program({Open(1), Rep(Op::STAR, AnyU), Close(1), Lit("x")}), "ab\xC3x",
         "4,1 4,0"},
        {"LeadingStarAfterStray", Program({Open(1), Rep(Op::STAR, AnyU), Close(1), Lit("x")}), "é\xA9éx",
         "4,3 4,2"},
        {"LeadingStarWellFormed", Program({Open(1), Rep(Op::STAR, AnyU), Close(1), Lit("x")}), "éaéx", "1,6 1,5"},

        // \b: WordCharacters in ASCII, the word property beyond, decoded backwards
        {"BoundLetterEmoji", Program({Lit("a"), Node(Op::BOUNDU), AnyU}), "a🎉", "1,5"},
        {"BoundLetterLetter", Program({Lit("a"), Node(Op::BOUNDU), AnyU}), "aé", "none"},
        {"NotBoundLetterLetter", Program({Lit("a"), Node(Op::NOTBOUNDU), AnyU}), "aé", "1,3"},
        {"BoundLetterSpace", Program({Lit("é"), Node(Op::BOUNDU), Lit(" ")}), "é ", "1,3"},
        {"NotBoundLetterSpace", Program({Lit("é"), Node(Op::NOTBOUNDU), Lit(" ")}), "é ", "none"},
        {"BoundFourByteLetterBefore", Program({AnyU, Node(Op::BOUNDU), Lit(" ")}), "𝐀 ", "1,5"},
        {"BoundEmojiBeforeSpace", Program({AnyU, Node(Op::BOUNDU), Lit(" ")}), "🎉 ", "none"},
        {"BoundAtStart", Program({Node(Op::BOUNDU), AnyU}), "ж", "1,2"},
        {"BoundAtEnd", Program({Lit("ж"), Node(Op::BOUNDU)}), "ж", "1,2"},
        {"BoundIllFormedBefore", Program({ByteSet({{0xC3, 0xC3}}), Node(Op::BOUNDU), Lit("a")}), "\xC3" "a",
         "1,2"},
        {"BoundIllFormedAt", Program({Lit("a"), Node(Op::BOUNDU), ByteSet({{0xA9, 0xA9}})}), "a\xA9", "1,2"},

        // back-references under Unicode simple case folding
        {"FoldSigmaSmall", Program({Open(1), Lit("Σ"), Close(1), Lit("-"), Backref(Op::BACKREFCIU, 1)}), "Σ-σ",
         "1,5 1,2"},
        {"FoldSigmaFinal", Program({Open(1), Lit("Σ"), Close(1), Lit("-"), Backref(Op::BACKREFCIU, 1)}), "Σ-ς",
         "1,5 1,2"},
        {"FoldFinalSigmaCapital", Program({Open(1), Lit("ς"), Close(1), Lit("-"), Backref(Op::BACKREFCIU, 1)}),
         "ς-Σ", "1,5 1,2"},
        {"FoldSigmaNotS", Program({Open(1), Lit("Σ"), Close(1), Lit("-"), Backref(Op::BACKREFCIU, 1)}), "Σ-s",
         "none"},
        {"FoldKelvinFromK", Program({Open(1), Lit("K"), Close(1), Lit("-"), Backref(Op::BACKREFCIU, 1)}),
         "K-\u212A", "1,5 1,1"},
        {"FoldKFromKelvin", Program({Open(1), Lit("\u212A"), Close(1), Lit("-"), Backref(Op::BACKREFCIU, 1)}),
         "\u212A-k", "1,5 1,3"},
        {"FoldLongS", Program({Open(1), Lit("ſ"), Close(1), Lit("-"), Backref(Op::BACKREFCIU, 1)}), "ſ-S",
         "1,4 1,2"},
        {"FoldLeadAloneNotAChar", Program({Open(1), Lit("é"), Close(1), Lit("-"), Backref(Op::BACKREFCIU, 1)}),
         "é-\xC3", "none"},
        {"FoldIllFormedAsBytes",
         Program({Open(1), ByteSet({{0xC3, 0xC3}}), Close(1), Lit("-"), Backref(Op::BACKREFCIU, 1)}),
         "\xC3-\xC3", "1,3 1,1"},
        {"FoldIllFormedNeverSplitsAChar",
         Program({Open(1), ByteSet({{0xC3, 0xC3}}), Close(1), Lit("-"), Backref(Op::BACKREFCIU, 1)}),
         "\xC3-é", "none"},
        {"FoldEmptyGroup", Program({Lit("a"), Open(1), Close(1), Backref(Op::BACKREFCIU, 1), Lit("b")}), "ab",
         "1,2 2,0"},
        {"FoldUnsetGroup", Program({Lit("a"), Backref(Op::BACKREFCIU, 2)}), "aa", "none"},
        // repeated by whole group texts of differing lengths
        {"FoldStar", Program({Open(1), Lit("k"), Close(1), Rep(Op::STAR, Backref(Op::BACKREFCIU, 1)), Lit("x")}),
         "kK\u212Akx", "1,7 1,1"},
        {"FoldStarBacksOffOneText",
         Program({Open(1), Lit("k"), Close(1), Open(2), Rep(Op::STAR, Backref(Op::BACKREFCIU, 1)), Close(2),
                  Lit("\u212A")}),
         "kK\u212Ak\u212A", "1,9 1,1 2,5"},
        {"FoldStarGivesBackAWholeText",
         Program({Open(1), Lit("k"), Close(1), Open(2), Rep(Op::STAR, Backref(Op::BACKREFCIU, 1)), Close(2), AnyU}),
         "kK\u212A", "1,5 1,1 2,1"},
        {"FoldStarNgStepsOn", Program({Open(1), Lit("k"), Close(1), Rep(Op::STARNG, Backref(Op::BACKREFCIU, 1)),
                                       Lit("x")}),
         "k\u212A\u212Ax", "1,8 1,1"},
        {"FoldBracesCountTexts",
         Program({Open(1), Lit("σ"), Close(1), Braces(Op::BRACES, 2, 2, Backref(Op::BACKREFCIU, 1)), Gt}),
         "σΣς>", "1,7 1,2"},

        // the case table of a Utf8 program is ASCII's: other bytes are themselves
        {"CaseAscii", Program({LitCI("aB")}), "xAb", "2,2"},
        {"CaseLeadByteIsItself", Program({LitCI("é")}), "\xE3\xA9", "none"},
        {"CaseSameBytes", Program({LitCI("é")}), "aé", "2,2"},
        {"CaseRepeatedLeadByte", Program({Lt, Rep(Op::PLUS, LitCI("\xC3")), ByteSet({{0xA9, 0xA9}})}),
         "<\xE3\xA9", "none"},

        // no match starts inside a character
        {"EmptyMatchNotOnContinuationBytes", Program({EmptyAnywhere}), "\xA9\x80" "é", "3,0"},
        {"FirstCharNeverAContinuationByte", Program({Lit("\xA9")}), "\xA9", "none"},
        {"LineStartNeverAContinuationByte", Program({Node(Op::BOLML), Lit("\xA9")}), "é\n\xA9", "none"},
    };
}

INSTANTIATE_TEST_SUITE_P(Utf8, Utf8MatchTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Utf8Row>& info) { return std::string(info.param.name); });

// The Ansi mode's table folds by the code page (in cp1252 the lead byte C3
// is Ã, whose other case is E3 ã); the same program as a Utf8 program
// folds ASCII only.
TEST(Utf8MatcherTest, CaseTableFollowsTheProgramsMode) {
    const std::string program = Program({LitCI("é")});
    TUtf8Host ansi(program, false, "\r\n", TTextMode::Ansi);
    const bool ansiFolds = FlipCharCase('\xC3') == '\xE3';
    EXPECT_EQ(ansi.Exec("\xE3\xA9"), ansiFolds);
    TUtf8Host utf8(program);
    EXPECT_FALSE(utf8.Exec("\xE3\xA9"));
    // A compiled pattern takes its mode's table as well, switching back and forth.
    TLexRegex re;
    re.SetModifierByIndex(1, true);
    re.SetExpression("abc");
    re.SetTextMode(TTextMode::Utf8);
    EXPECT_TRUE(re.Exec("xABC"));
    re.SetTextMode(TTextMode::Ansi);
    EXPECT_TRUE(re.Exec("xABC"));
    re.SetExpression("\xC3\xA9");
    EXPECT_EQ(re.Exec("\xE3\xA9"), ansiFolds);
    re.SetTextMode(TTextMode::Utf8);
    EXPECT_FALSE(re.Exec("\xE3\xA9"));
}

// After an empty match ExecNext steps over one whole character (an
// ill-formed byte alone), and no search tries a continuation byte: the
// positions a search tries show as the empty matches.
TEST(Utf8MatcherTest, EmptyMatchesStepOneCharacter) {
    const std::string program = Program({EmptyAnywhere});
    const std::pair<std::string, const char*> cases[] = {
        {"é€🎉x", "1,0 3,0 6,0 10,0"},
        {"a\xA9" "b\xC3" "c", "1,0 3,0 4,0 5,0"},         // the stray A9 is no start, the lead C3 alone is
        {"\xED\xA0\x80" "a", "1,0 4,0"},                 // ED (the sequence is ill-formed) and then a
        {"\xF4\x90\x80\x80\xF0\x9F\x8E\x89", "1,0 5,0"},
    };
    for (const auto& [subject, expect] : cases) {
        TUtf8Host re(program);
        TUtf8Host reference(program, true);
        EXPECT_EQ(AllMatches(re, subject), expect) << subject;
        EXPECT_EQ(AllMatches(reference, subject), expect) << subject;
        // A kept object's scan table, from its third input on.
        AllMatches(re, subject);
        EXPECT_EQ(AllMatches(re, subject), expect) << subject;
    }
    // The same program in the Ansi mode tries every byte.
    TUtf8Host ansi(program, false, "\r\n", TTextMode::Ansi);
    EXPECT_EQ(AllMatches(ansi, "é€", false), "1,0 2,0 3,0 4,0 5,0");
}

// A search from an offset inside a character starts at the next one.
TEST(Utf8MatcherTest, OffsetInsideACharacterStartsAtTheNext) {
    for (const bool everyPosition : {false, true}) {
        TUtf8Host re(Program({EmptyAnywhere}), everyPosition);
        re.SetInputString("é€a");
        ASSERT_TRUE(re.ExecPos(2));
        EXPECT_EQ(re.MatchStart(0), 3);
        ASSERT_TRUE(re.ExecPos(4));
        EXPECT_EQ(re.MatchStart(0), 6);
    }
}

// Line starts after a line break, but not where a character goes on.
TEST(Utf8MatcherTest, LineStartsOnlyOnCharacters) {
    const std::string program = Program({Node(Op::BOLML), EmptyAnywhere});
    for (const bool everyPosition : {false, true}) {
        TUtf8Host re(program, everyPosition);
        EXPECT_EQ(AllMatches(re, "a\n\xA9\nb\r\né"), "1,0 5,0 8,0");
    }
    // ANYMLU refuses the head of the paired separator before its tail, here
    // the pair "\xC3\xA9" (é as its bytes), and the search does not try
    // the A9 after it.
    TUtf8Host paired(Program({Node(Op::ANYMLU)}), false, "\xC3\xA9");
    EXPECT_EQ(AllMatches(paired, "aéb"), "1,1 4,1");
}

// A leading .* stands for every start up to the next ill-formed byte, so
// the search stays linear: 2000 characters cost a few thousand steps (one
// a character counted, one a count given back), not millions.
TEST(Utf8MatcherTest, LeadingRepeatKeepsTheSearchLinear) {
    TUtf8Host re(Program({Rep(Op::STAR, AnyU), Lit("x")}));
    std::string subject;
    for (int i = 0; i < 2000; ++i) subject += "é";
    EXPECT_FALSE(re.Exec(subject));
    EXPECT_GT(re.MatchStepsUsed(), 4000);
    EXPECT_LT(re.MatchStepsUsed(), 4100);
    // Ill-formed bytes halfway (A9 A9 at 2001): the starts after them are
    // tried as well, and once more cost only their own run.
    subject[2000] = '\xA9';
    EXPECT_FALSE(re.Exec(subject));
    EXPECT_LT(re.MatchStepsUsed(), 4100);
    ASSERT_TRUE(re.Exec(subject + "x"));
    EXPECT_EQ(re.MatchStart(0), 2003);
}

// Programs put together at random from the Utf8 nodes, their repeats and
// back-references, on subjects of 1- to 4-byte characters and ill-formed
// bytes: every match lies on character boundaries (AllMatches checks each),
// and the search agrees with the reference over every allowed position,
// also from a kept object's scan table.
TEST(Utf8MatcherTest, RandomProgramsMatchOnBoundariesAndAgree) {
    // Repeated: the one-character nodes; once: those and literals.
    const std::vector<std::string> repeated = {AnyU, Node(Op::ANYMLU), SomeLetters(Op::ANYOFU),
                                               SomeLetters(Op::ANYBUTU)};
    std::vector<std::string> once = repeated;
    once.insert(once.end(), {Lit("é"), Lit("a"), Lit("€x"), Node(Op::BOUNDU), Node(Op::NOTBOUNDU)});
    const std::vector<std::string> tokens = {"a", "k", "K", "\u212A", "é", "É", "€", "🎉", "σ", "Σ",
                                             "x", " ", "\n", "\xA9", "\xC3", "\xED\xA0\x80"};
    const Op repeats[] = {Op::STAR, Op::PLUS, Op::STARNG, Op::PLUSNG, Op::BRACES, Op::BRACESNG};
    std::uint32_t seed = 12345;
    auto next = [&](std::size_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % static_cast<std::uint32_t>(n);
    };
    for (int round = 0; round < 400; ++round) {
        // [OPEN1 piece CLOSE1] piece... [\1 or \1*], a piece a node or a repeat
        std::vector<std::string> pieces;
        const bool group = next(2) == 0;
        for (int i = 0, count = 1 + static_cast<int>(next(4)); i < count; ++i) {
            if (group && i == 0) pieces.push_back(Open(1));
            const Op op = repeats[next(std::size(repeats))];
            const std::string& unit = repeated[next(repeated.size())];
            if (next(2)) {
                pieces.push_back(once[next(once.size())]);
            } else if (op == Op::BRACES || op == Op::BRACESNG) {
                const int min = static_cast<int>(next(3));
                pieces.push_back(Braces(op, min, min + static_cast<int>(next(3)), unit));
            } else {
                pieces.push_back(Rep(op, unit));
            }
            if (group && i == 0) pieces.push_back(Close(1));
        }
        if (group) pieces.push_back(next(2) ? Backref(Op::BACKREFCIU, 1) : Rep(Op::STAR, Backref(Op::BACKREFCIU, 1)));
        const std::string program = Program(pieces);
        for (int k = 0; k < 6; ++k) {
            std::string subject;
            for (int n = static_cast<int>(next(8)); n > 0; --n) subject += tokens[next(tokens.size())];
            SCOPED_TRACE(::testing::Message() << "round " << round << " subject \"" << subject << "\"");
            TUtf8Host re(program);
            TUtf8Host reference(program, true);
            const std::string expected = AllMatches(reference, subject);
            EXPECT_EQ(AllMatches(re, subject), expected);
            EXPECT_EQ(AllMatches(re, subject), expected);  // from the third input on: the scan table
            EXPECT_EQ(AllMatches(re, subject), expected);
        }
    }
}

}  // namespace
}  // namespace lexishift
