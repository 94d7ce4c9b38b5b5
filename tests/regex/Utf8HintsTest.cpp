// Search hints of Utf8 programs: the start set that the Utf8 nodes give
// (code point sets by the lead bytes of their members, case orbits whose
// members begin with other bytes than the ASCII letter), kept to the bytes
// a character can begin with; both start-set walks (the chain that a
// compiled program's first search follows, the full walk of an installed
// program) agree; damaged set operands are refused before they are read.
// The search with every hint agrees with the reference that tries every
// position the start set allows, over subjects with characters of one to
// four bytes and ill-formed bytes, and the start set holds the first byte
// of every match; a search tries character starts only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "MatcherTestSupport.h"
#include "regex/LexRegexUnicode.h"

namespace lexishift {
namespace {

using testing::SetText;
using testing::WritableProgram;

// ---- programs, node by node

std::string Int32(std::int32_t v) {
    std::string out(4, '\0');
    WriteInt32(reinterpret_cast<std::uint8_t*>(out.data()), v);
    return out;
}

// A node whose next is still 0 (or `next`), with its operand.
std::string Node(Op op, std::string_view operand = {}, std::int32_t next = 0) {
    std::string node = static_cast<char>(op) + Int32(next);
    node += operand;
    return node;
}
std::string Lit(std::string_view text) { return Node(Op::EXACTLY, std::string(text) + '\0'); }
std::string Open(int group) { return Node(OpenOp(group)); }
std::string Close(int group) { return Node(CloseOp(group)); }
std::string Backref(Op op, int group) { return Node(op, std::string(1, static_cast<char>(group))); }
// STAR, PLUS and their NG forms: the operand node follows the repeat node.
std::string Rep(Op op, const std::string& operand) { return Node(op) + operand; }
std::string Braces(int min, int max, const std::string& operand) {
    return Node(Op::BRACES, Int32(min) + Int32(max)) + operand;
}
std::string ByteSet(int lo, int hi) {
    std::uint8_t set[CharSetBytes] = {};
    SetAddRange(set, lo, hi);
    return Node(Op::ANYOFSET, std::string(reinterpret_cast<const char*>(set), sizeof set));
}

using TRanges = std::vector<std::pair<char32_t, char32_t>>;

// A code point set operand as it is laid out, written as given: the ASCII
// members, the flags, the count and the ranges (which the test keeps
// ascending and apart, or damages on purpose).
std::string SetOperand(std::string_view ascii, const TRanges& ranges, std::uint8_t flags = 0) {
    std::string operand(USetRangesOffset, '\0');
    for (const char c : ascii) operand[static_cast<std::uint8_t>(c) >> 3] |= static_cast<char>(1u << (c & 7));
    operand[USetFlagsOffset] = static_cast<char>(flags);
    operand[USetCountOffset] = static_cast<char>(ranges.size() & 0xFF);
    operand[USetCountOffset + 1] = static_cast<char>(ranges.size() >> 8);
    for (const auto& [lo, hi] : ranges)
        operand += Int32(static_cast<std::int32_t>(lo)) + Int32(static_cast<std::int32_t>(hi));
    return operand;
}
std::string USet(Op op, std::string_view ascii, const TRanges& ranges = {}, std::uint8_t flags = 0) {
    return Node(op, SetOperand(ascii, ranges, flags));
}

// The class node the case orbit of c gives under i (all code points that
// fold together with c): its ASCII members as such, the others as ranges.
std::string Orbit(char32_t c) {
    char32_t variants[unicode::MaxCaseVariants];
    const int n = unicode::CaseVariants(c, variants);
    std::sort(variants, variants + n);
    std::string ascii;
    TRanges ranges;
    for (int i = 0; i < n; ++i) {
        if (variants[i] < 0x80)
            ascii += static_cast<char>(variants[i]);
        else if (!ranges.empty() && ranges.back().second + 1 == variants[i])
            ranges.back().second = variants[i];
        else
            ranges.push_back({variants[i], variants[i]});
    }
    return USet(Op::ANYOFU, ascii, ranges);
}

// Links each piece to the next, as the one alternative of the top BRANCH.
std::string Chain(std::vector<std::string> pieces) {
    std::string body;
    for (std::string& piece : pieces) {
        WriteInt32(reinterpret_cast<std::uint8_t*>(piece.data()) + 1, static_cast<std::int32_t>(piece.size()));
        body += piece;
    }
    return body;
}
const std::string Magic(1, static_cast<char>(ProgramMagic));
std::int32_t Size(const std::string& bytes) { return static_cast<std::int32_t>(bytes.size()); }

std::string Program(std::vector<std::string> pieces) {
    const std::string body = Chain(std::move(pieces));
    return Magic + Node(Op::BRANCH, {}, NodeHeaderSize + Size(body)) + body + Node(Op::END);
}
// Top-level alternatives, each a chain of pieces that ends at the END
// after the run of BRANCH nodes.
std::string Alternation(std::vector<std::vector<std::string>> alternatives) {
    std::vector<std::string> bodies;
    std::int32_t end = Size(Magic);  // the END's offset
    for (auto& pieces : alternatives) {
        bodies.push_back(Chain(std::move(pieces)));
        end += NodeHeaderSize + Size(bodies.back());
    }
    std::string out = Magic;
    for (std::string& body : bodies) {
        out += Node(Op::BRANCH, {}, NodeHeaderSize + Size(body));
        // The last node of the chain (its link leads past the body).
        std::int32_t last = 0;
        while (last + ReadInt32(reinterpret_cast<const std::uint8_t*>(body.data()) + last + 1) < Size(body))
            last += ReadInt32(reinterpret_cast<const std::uint8_t*>(body.data()) + last + 1);
        WriteInt32(reinterpret_cast<std::uint8_t*>(body.data()) + last + 1, end - (Size(out) + last));
        out += body;
    }
    return out + Node(Op::END);
}

// ---- the two walks

class TInstalled : public TLexRegex {
public:
    explicit TInstalled(TTextMode mode) { SetTextMode(mode); }
    using TLexRegex::InstallProgram;
};

// The set the full walk gives an installed program.
std::string InstalledStartSet(const std::string& program, TTextMode mode = TTextMode::Utf8) {
    TInstalled re(mode);
    re.InstallProgram(program);
    return SetText(re.StartCharSetHint());
}

// The set the first search of a compiled program walks for: a literal of
// the same size is compiled in the mode and the program copied over it
// (padded with END nodes), so that the start set is still to be walked,
// from the chain as for every compiled program.
std::string LateStartSet(std::string program, TTextMode mode = TTextMode::Utf8) {
    constexpr std::size_t LiteralProgramBase = 1 + NodeHeaderSize + NodeHeaderSize + 1 + NodeHeaderSize;
    if (program.size() <= LiteralProgramBase) program.resize(LiteralProgramBase + 1, '\0');
    TLexRegex re;
    re.SetTextMode(mode);
    re.SetExpression(std::string(program.size() - LiteralProgramBase, 'a'));
    re.EnsureCompiled();
    EXPECT_EQ(re.ProgramBytes().size(), program.size());
    if (re.ProgramBytes().size() != program.size()) return "(no program of that size)";
    std::memcpy(WritableProgram(re), program.data(), program.size());
    return SetText(re.StartCharSetHint());
}

constexpr const char* CharacterStarts = "\\x00-\\x7f\\xc2-\\xf4";

struct StartSetRow {
    const char* name;
    std::string program;
    const char* startSet;
};
void PrintTo(const StartSetRow& row, std::ostream* os) { *os << row.name; }
std::string RowName(const ::testing::TestParamInfo<StartSetRow>& info) { return info.param.name; }

class Utf8StartSetTest : public ::testing::TestWithParam<StartSetRow> {};

TEST_P(Utf8StartSetTest, BothWalks) {
    const StartSetRow& row = GetParam();
    EXPECT_EQ(LateStartSet(row.program), row.startSet) << "first search of a compiled program";
    EXPECT_EQ(InstalledStartSet(row.program), row.startSet) << "installed program";
}

const std::string Eacute = "\xC3\xA9";         // é U+00E9
const std::string Zhe = "\xD0\xB6";            // ж U+0436
const std::string Euro = "\xE2\x82\xAC";       // € U+20AC
const std::string Party = "\xF0\x9F\x8E\x89";  // 🎉 U+1F389

INSTANTIATE_TEST_SUITE_P(
    Nodes, Utf8StartSetTest,
    ::testing::Values(
        StartSetRow{"AnyU", Program({Node(Op::ANYU)}), CharacterStarts},
        // as ANYML: the line breaks stay, where an empty match may fall
        StartSetRow{"AnyMlU", Program({Node(Op::ANYMLU)}), CharacterStarts},
        StartSetRow{"StarAnyU", Program({Rep(Op::STAR, Node(Op::ANYU)), Lit("x")}), CharacterStarts},
        StartSetRow{
            "SetOfEachLength",
            Program({USet(Op::ANYOFU, "a", {{0xE9, 0xE9}, {0x436, 0x436}, {0x20AC, 0x20AC}, {0x1F389, 0x1F389}})}),
            "a\\xc3\\xd0\\xe2\\xf0"},
        StartSetRow{"SetRangeOneLead", Program({USet(Op::ANYOFU, "", {{0xE0, 0xFC}})}), "\\xc3"},
        StartSetRow{"SetRangeOverLeads", Program({USet(Op::ANYOFU, "", {{0x400, 0x4FF}})}), "\\xd0-\\xd3"},
        StartSetRow{"SetRangeEverything", Program({USet(Op::ANYOFU, "", {{0x80, 0x10FFFF}})}), "\\xc2-\\xf4"},
        // A flag adds its property's lead bytes: Nd beyond ASCII begins with D9 (Arabic-Indic), DB, DF, E0,
        // E1, EA, EF (fullwidth) or F0.
        StartSetRow{"SetWithFlag", Program({USet(Op::ANYOFU, "0123456789", {}, UnicodeNd)}),
                    "0-9\\xd9\\xdb\\xdf-\\xe1\\xea\\xef\\xf0"},
        StartSetRow{"SetWithSpaceFlagAndRange", Program({USet(Op::ANYOFU, " ", {{0x400, 0x4FF}}, UnicodeSpace)}),
                    "\\x20\\xc2\\xd0-\\xd3\\xe1-\\xe3"},
        StartSetRow{"NegatedSet", Program({USet(Op::ANYBUTU, "abcdefghijklmnopqrstuvwxyz", {{0xE9, 0xE9}})}),
                    "\\x00-`{-\\x7f\\xc2-\\xf4"},
        StartSetRow{"BoundThenLiteral", Program({Node(Op::BOUNDU), Lit(Eacute)}), "\\xc3"},
        StartSetRow{"NotBoundThenSet", Program({Node(Op::NOTBOUNDU), USet(Op::ANYOFU, "", {{0x436, 0x436}})}), "\\xd0"},
        StartSetRow{"BackrefFoldedAfterItsGroup",
                    Program({Open(1), USet(Op::ANYOFU, "", {{0xE9, 0xE9}}), Close(1), Backref(Op::BACKREFCIU, 1)}),
                    "\\xc3"},
        StartSetRow{"BackrefFoldedFirst", Program({Backref(Op::BACKREFCIU, 1), Lit("x")}), CharacterStarts},
        StartSetRow{"PlusOfSet", Program({Rep(Op::PLUS, USet(Op::ANYOFU, "", {{0x1F389, 0x1F38A}})), Lit("x")}),
                    "\\xf0"},
        StartSetRow{"OptionalSetThenLiteral", Program({Braces(0, 2, USet(Op::ANYOFU, "", {{0xE9, 0xE9}})), Lit(Euro)}),
                    "\\xc3\\xe2"},
        StartSetRow{"StarNgSetThenBound",
                    Program({Rep(Op::STARNG, USet(Op::ANYBUTU, "\n")), Node(Op::BOUNDU), Lit(Party)}),
                    "\\x00-\\x09\\x0b-\\x7f\\xc2-\\xf4"},
        StartSetRow{"Alternatives", Alternation({{USet(Op::ANYOFU, "", {{0x436, 0x436}})}, {Lit(Eacute), Lit("x")}}),
                    "\\xc3\\xd0"},
        StartSetRow{"AlternativeOfAnyU", Alternation({{Lit(Party)}, {Node(Op::ANYU)}}), CharacterStarts},
        // the Ansi nodes in a Utf8 program: only character starts are kept
        StartSetRow{"AnsiAny", Program({Node(Op::ANY)}), CharacterStarts},
        StartSetRow{"AnsiBackref", Program({Open(1), Close(1), Backref(Op::BACKREF, 1)}), CharacterStarts},
        StartSetRow{"AnsiSetOfHighBytes", Program({ByteSet(0x80, 0xFF)}), "\\xc2-\\xf4"},
        StartSetRow{"AnsiNegatedDigit", Program({Node(Op::NOTDIGIT)}), "\\x00-/:-\\x7f\\xc2-\\xf4"},
        StartSetRow{"LiteralOfContinuationBytes", Program({Lit("\x80\xBF")}), ""}),
    RowName);

// Under i the compiler gives k, s and their capitals a class of their
// orbit: the Kelvin sign U+212A (E2 84 AA) and the long s U+017F (C5 BF)
// fold to them, so their lead bytes begin matches too.
INSTANTIATE_TEST_SUITE_P(CaseOrbits, Utf8StartSetTest,
                         ::testing::Values(StartSetRow{"k", Program({Orbit('k')}), "Kk\\xe2"},
                                           StartSetRow{"KelvinSign", Program({Orbit(0x212A)}), "Kk\\xe2"},
                                           StartSetRow{"s", Program({Orbit('s'), Lit("x")}), "Ss\\xc5"},
                                           StartSetRow{"LongS", Program({Orbit(0x17F)}), "Ss\\xc5"},
                                           // σ and ς begin with CF, Σ with CE
                                           StartSetRow{"Sigma", Program({Orbit(0x3C3)}), "\\xce\\xcf"},
                                           // a folded literal: its first character's variants
                                           StartSetRow{"FoldedLiteral",
                                                       Program({Node(Op::EXACTLYCIU, std::string("\xCF\x83x") + '\0')}),
                                                       "\\xce\\xcf"},
                                           StartSetRow{"FoldedLiteralOfK",
                                                       Program({Node(Op::EXACTLYCIU, std::string("k\xC3\xA9") + '\0')}),
                                                       "Kk\\xe2"}),
                         RowName);

TEST(Utf8HintsTest, AnsiProgramsKeepEveryByte) {
    // The same bytes as an Ansi program: nothing is taken away.
    EXPECT_EQ(InstalledStartSet(Program({Node(Op::ANY)}), TTextMode::Ansi), "\\x00-\\xff");
    EXPECT_EQ(LateStartSet(Program({Node(Op::ANY)}), TTextMode::Ansi), "\\x00-\\xff");
    EXPECT_EQ(InstalledStartSet(Program({ByteSet(0x80, 0xFF)}), TTextMode::Ansi), "\\x80-\\xff");
    EXPECT_EQ(InstalledStartSet(Program({Lit("\x80\xBF")}), TTextMode::Ansi), "\\x80");
}

// A Utf8 program damaged after compiling, so that the first search's walk
// gives up: every position is tried then, but still only character starts.
TEST(Utf8HintsTest, AWalkThatGivesUpStillKeepsCharacterStarts) {
    std::string program = Program({USet(Op::ANYOFU, "a", {{0xE9, 0xE9}})});
    program[1 + NodeHeaderSize + OperandOffset + USetRangesOffset] = 0x10;  // lo 0x10: below 0x80
    EXPECT_EQ(LateStartSet(program), CharacterStarts);
    EXPECT_EQ(LateStartSet(program, TTextMode::Ansi), "\\x00-\\xff");
}

// ---- damaged set operands: refused before they are read

TEST(Utf8HintsTest, DamagedSetOperandsRaise1001) {
    const std::string good = SetOperand("a", {{0xE9, 0xE9}, {0x400, 0x4FF}});
    auto withCount = [&](int count) {
        std::string operand = good;
        operand[USetCountOffset] = static_cast<char>(count & 0xFF);
        operand[USetCountOffset + 1] = static_cast<char>(count >> 8);
        return operand;
    };
    const std::pair<const char*, std::string> rows[] = {
        {"cut off in the ASCII bits", good.substr(0, 10)},
        {"cut off before the count", good.substr(0, USetCountOffset + 1)},
        {"cut off in a range", good.substr(0, good.size() - 3)},
        {"a count beyond the program", withCount(3)},
        {"a count of 65535", withCount(0xFFFF)},
        {"ranges out of order", SetOperand("", {{0x400, 0x4FF}, {0xE9, 0xE9}})},
        {"overlapping ranges", SetOperand("", {{0xE0, 0xFC}, {0xE9, 0xE9}})},
        {"adjacent ranges not merged", SetOperand("", {{0xE0, 0xE8}, {0xE9, 0xE9}})},
        {"a range lo above hi", SetOperand("", {{0xE9, 0xE0}})},
        {"a range below 0x80", SetOperand("", {{0x41, 0x5A}})},
        {"a range above 0x10FFFF", SetOperand("", {{0x100000, 0x110000}})},
        {"an unknown flag", SetOperand("", {}, 8)},
    };
    for (const Op op : {Op::ANYOFU, Op::ANYBUTU}) {
        for (const auto& [what, operand] : rows) {
            SCOPED_TRACE(std::string(OpName(static_cast<std::uint8_t>(op))) + ": " + what);
            // The set as the last node (cut-off rows end the program there),
            // and inside the chain, where the END follows its bytes.
            const std::string last = Magic + Node(Op::BRANCH) + Node(op, operand);
            for (const std::string& program : {last, Program({Node(op, operand)})}) {
                TInstalled re(TTextMode::Utf8);
                const ELexRegex e = testing::RaisedBy([&] { re.InstallProgram(program); });
                EXPECT_EQ(e.ErrorCode, 1001);
                EXPECT_TRUE(re.ProgramBytes().empty());
                if (program != last) {
                    EXPECT_EQ(LateStartSet(program), CharacterStarts) << "the first search's walk gives up";
                }
            }
        }
    }
    // A folded back-reference without its group number; a folded literal
    // without its 0 byte, or empty.
    const std::string damaged[] = {Magic + Node(Op::BRANCH) + Node(Op::BACKREFCIU),
                                   Magic + Node(Op::BRANCH) + Node(Op::EXACTLYCIU, "\xC3\xA9"),
                                   Program({Node(Op::EXACTLYCIU, std::string(1, '\0'))})};
    for (const std::string& program : damaged) {
        TInstalled re(TTextMode::Utf8);
        EXPECT_EQ(testing::RaisedBy([&] { re.InstallProgram(program); }).ErrorCode, 1001);
    }
}

// ---- hints on and off agree

// An installed Utf8 program searched with every hint, or (everyPosition)
// only with the start set, as the reference the other hints must not
// contradict.
class TSearchHost : public TLexRegex {
public:
    TSearchHost(const std::string& program, bool everyPosition) {
        SetTextMode(TTextMode::Utf8);
        SetTryEveryPosition(everyPosition);
        InstallProgram(program);
    }
};

// Every match of Exec and the ExecNext loop with its first `slots` slots,
// or the error that ended them.
std::string Matches(TLexRegex& re, const std::string& subject, int slots = 4) {
    std::string out;
    try {
        for (bool found = re.Exec(subject); found; found = re.ExecNext()) out += testing::SlotText(re, slots) + "; ";
    } catch (const ELexRegex& e) {
        return out + "error " + std::to_string(e.ErrorCode);
    }
    return out.empty() ? "none" : out;
}

// Subjects from characters of one to four bytes, the case partners of
// k, s and sigma across lead bytes, and ill-formed bytes: a stray
// continuation, a lead without its continuation, an overlong form, a
// surrogate, bytes no character begins with, a cut-off 4-byte character.
std::vector<std::string> Subjects() {
    const char* const pieces[] = {"a",
                                  "x",
                                  "b",
                                  "k",
                                  "K",
                                  "s",
                                  "S",
                                  ".jpg",
                                  " ",
                                  "\n",
                                  "-",
                                  "\xC3\xA9",
                                  "\xC3\x89",
                                  "\xD0\xB6",
                                  "\xD0\x96",
                                  "\xE2\x82\xAC",
                                  "\xF0\x9F\x8E\x89",
                                  "\xE2\x84\xAA",
                                  "\xC5\xBF",
                                  "\xCF\x83",
                                  "\xCE\xA3",
                                  "\xCF\x82",
                                  "\x80",
                                  "\xC3",
                                  "\xC0\xAF",
                                  "\xED\xA0\x80",
                                  "\xF5",
                                  "\xFF",
                                  "\xF0\x9F\x8E",
                                  "\xD8\xA8",
                                  "5",
                                  ".",
                                  "\xD9\xA3",       // Arabic-Indic digit three
                                  "\xE3\x80\x80"};  // ideographic space
    std::vector<std::string> subjects = {"",
                                         "x",
                                         "a\xC3\xA9"
                                         "b",
                                         "ax\xC3\xA9",
                                         "\xC3\xA9\xC3\xA9x",
                                         "a\xFFx",
                                         "ab\xC3x",
                                         "\x80x",
                                         "photo.jpg",
                                         "caf\xC3\xA9 \xE2\x84\xAA.jpg",
                                         "a\xD8\xA8\xD8\xA8"
                                         "b",
                                         "\xD9\xA3" "5.",
                                         "\xE3\x80\x80-",
                                         "\xC3\xA9" "ax-"};
    std::uint32_t seed = 2024;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 150; ++round) {
        std::string subject;
        for (int i = 0, n = static_cast<int>(next() % 9); i < n; ++i) subject += pieces[next() % std::size(pieces)];
        subjects.push_back(subject);
    }
    return subjects;
}

// Where a character (or an ill-formed byte) begins: the positions a
// search may try.
std::vector<std::size_t> CharacterStartsOf(const std::string& s) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size();) {
        starts.push_back(i);
        char32_t c;
        const int n = unicode::DecodeUtf8(s.data() + i, s.data() + s.size(), c);
        i += n > 0 ? static_cast<std::size_t>(n) : 1;
    }
    return starts;
}

// Every character start of the subjects where `anchored` (the pattern held
// to the start of its input) matches a non-empty text has its first byte
// in `startSet`: the start set never makes a search miss a match.
void ExpectStartSetHoldsEveryMatch(TLexRegex& anchored, const std::uint8_t* startSet,
                                   const std::vector<std::string>& subjects) {
    for (const std::string& subject : subjects) {
        for (const std::size_t at : CharacterStartsOf(subject)) {
            bool found = false;
            try {
                found = anchored.Exec(subject.substr(at)) && anchored.MatchLength(0) > 0;
            } catch (const ELexRegex&) {
            }
            if (found) {
                EXPECT_TRUE(SetHas(startSet, static_cast<std::uint8_t>(subject[at])))
                    << "match at " << at << " of \"" << subject << "\"";
            }
        }
    }
}

// The pieces of one alternative: searched as they are, and behind a ^,
// which tries only the start of the text without the start set.
struct AgreementRow {
    const char* name;
    std::vector<std::string> pieces;
};
void PrintTo(const AgreementRow& row, std::ostream* os) { *os << row.name; }

class Utf8AgreementTest : public ::testing::TestWithParam<AgreementRow> {};

// The search with every hint (fresh, and a kept object past its third
// input, which scans with its table) finds what the reference finds.
TEST_P(Utf8AgreementTest, HintsOnAndOff) {
    const std::string program = Program(GetParam().pieces);
    TSearchHost kept(program, false);
    const std::vector<std::string> subjects = Subjects();
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& subject : subjects) {
            SCOPED_TRACE(::testing::Message() << "on \"" << subject << "\"");
            TSearchHost reference(program, true);
            const std::string expected = Matches(reference, subject);
            TSearchHost fresh(program, false);
            EXPECT_EQ(Matches(fresh, subject), expected);
            EXPECT_EQ(Matches(kept, subject), expected) << "kept object";
        }
    }
}

// The start set is right on its own: wherever a character starts a
// non-empty match (the program behind ^, on the text from there), its
// first byte is in the set.
TEST_P(Utf8AgreementTest, StartSetHoldsEveryMatchStart) {
    const std::string program = Program(GetParam().pieces);
    std::vector<std::string> anchoredPieces = {Node(Op::BOL)};
    for (const std::string& piece : GetParam().pieces) anchoredPieces.push_back(piece);
    TSearchHost re(program, false);
    TSearchHost anchored(Program(anchoredPieces), false);
    ExpectStartSetHoldsEveryMatch(anchored, re.StartCharSetHint(), Subjects());
}

const std::string AnyU = Node(Op::ANYU);

INSTANTIATE_TEST_SUITE_P(
    Programs, Utf8AgreementTest,
    ::testing::Values(
        // the prefix walk ends at a Utf8 node: what follows is not at a known byte
        AgreementRow{"SetBetweenLiterals", {Lit("a"), USet(Op::ANYOFU, "x", {{0xE9, 0xE9}}), Lit("b")}},
        AgreementRow{"NegatedSetBetweenLiterals", {Lit("a"), USet(Op::ANYBUTU, "b"), Lit("b")}},
        AgreementRow{"RepeatThenSet", {Rep(Op::PLUS, ByteSet('a', 'a')), USet(Op::ANYOFU, "", {{0xE9, 0xE9}})}},
        AgreementRow{"FixedRepeatOfSet", {Braces(2, 2, USet(Op::ANYOFU, "x", {{0xE9, 0xE9}})), Lit("x")}},
        AgreementRow{"AnyThenLiteral", {Lit("x"), AnyU, Lit(".jpg")}},
        // zero-width tests are stepped past
        AgreementRow{"NotBoundBetweenLiterals", {Lit("x"), Node(Op::NOTBOUNDU), Lit(Eacute)}},
        AgreementRow{"BoundThenWord",
                     {Node(Op::BOUNDU), Rep(Op::PLUS, USet(Op::ANYOFU, "", {}, UnicodeWord)), Lit("x")}},
        // a leading repeat of any character: the first position stands for
        // the later ones only up to an ill-formed byte
        AgreementRow{"StarAny", {Rep(Op::STAR, AnyU), Lit("x")}},
        AgreementRow{"GroupOfStarAny", {Open(1), Rep(Op::STAR, AnyU), Close(1), Lit(".jpg")}},
        AgreementRow{"PlusNgAny", {Rep(Op::PLUSNG, AnyU), Lit(Eacute)}},
        AgreementRow{"StarAnyThenFoldedBackref",
                     {Open(1), Rep(Op::STAR, AnyU), Close(1), Lit("-"), Backref(Op::BACKREFCIU, 1)}},
        AgreementRow{"StarAnyMl", {Rep(Op::STAR, Node(Op::ANYMLU)), Lit("x")}},
        // case orbits across lead bytes
        AgreementRow{"OrbitK", {Orbit('k')}}, AgreementRow{"OrbitSThenLiteral", {Orbit('s'), Lit(".jpg")}},
        AgreementRow{"OrbitSigmaRepeated", {Rep(Op::PLUS, Orbit(0x3C3))}},
        // empty matches, only where a character starts that the set allows
        AgreementRow{"OptionalSet", {Braces(0, 3, USet(Op::ANYBUTU, " "))}},
        AgreementRow{"StarOfSet", {Rep(Op::STAR, USet(Op::ANYOFU, "", {{0x400, 0x4FF}}))}},
        AgreementRow{
            "GroupAndFoldedBackref",
            {Open(1), USet(Op::ANYOFU, "a", {{0xC9, 0xC9}, {0xE9, 0xE9}}), Close(1), Backref(Op::BACKREFCIU, 1)}}),
    [](const ::testing::TestParamInfo<AgreementRow>& info) { return std::string(info.param.name); });

// A search tries only character starts: an empty match anywhere shows
// them, skipping continuation bytes and C0, C1, F5 .. FF.
TEST(Utf8HintsTest, EmptyMatchesOnlyAtCharacterStarts) {
    const std::string program = Program({Braces(0, 0, AnyU)});
    const std::pair<std::string, const char*> rows[] = {
        {"a\x80\xC3\xA9\xF5"
         "b",
         "1,0; 3,0; 6,0; "},
        {"\xC0\xAFx\xC1\xBF", "3,0; "},
        {"\xF0\x9F\x8E\x89\xFF\xF4\x8F\xBF\xBF", "1,0; 6,0; "},
        {"\xE2\x82x\xF8", "1,0; 3,0; "},
    };
    for (const auto& [subject, expected] : rows) {
        for (const bool everyPosition : {false, true}) {
            TSearchHost re(program, everyPosition);
            EXPECT_EQ(Matches(re, subject, 1), expected) << subject << (everyPosition ? " (reference)" : "");
        }
    }
}

// ---- compiled patterns

const char* const Utf8Patterns[] = {
    "\xC3\xA9",
    "\xC3\xA9+",
    "\xC3\xA9{2}x",
    "[\xC3\xA0-\xC3\xBC]+",
    "[\xD0\xB0-\xD1\x8F]+",
    "[^\xC3\xA9]",
    ".",
    ".*x",
    "(.*)\\.jpg",
    ".*?-(.*)",
    ".+\xC3\xA9",
    "\\w+",
    "\\W",
    "\\d+",
    "\\D",
    "\\s",
    "\\S+",
    "\\b\xC3\xA9",
    "\xC3\xA9\\b",
    "\\B\xD0\xB6",
    "\\bx",
    "k",
    "s",
    "K",
    "S",
    "\xC5\xBF",
    "\\x{212A}",
    "\xCF\x83",
    "\xCE\xA3+",
    "caf[e\xC3\xA9]",
    "\xF0\x9F\x8E\x89",
    "[\xF0\x9F\x8E\x89-\xF0\x9F\x8E\x8A]x",
    "\xE2\x82\xAC|-",
    "(\xC3\xA9|\xD0\xB6)\\1",
    "(a|\xC3\xA9)x",
    "x*\xC3\xA9",
    "^\xC3\xA9",
    "\xC3\xA9$",
    "[\\w-]+",
    "\\x{10FFFF}",
    "[^\\x00-\\x7F]",
    "\\xe9",
    "kelvin",
    "\xC5\xBFx",
    "(k|s)+",
    "[a-z]{2}",
    "a?\xE2\x82\xAC",
    "(x|)\xC3\xA9",
    "\\d|\\s",
    // one multi-byte character under + takes the general repeat form: the
    // literal that the form wraps is no required literal
    ".*\xF0\x9F\x8E\x89+",
    "x*\xE2\x82\xAC+x",
    "-\xE2\x82\xAC+",
    "a\xD8\xA8+b",
    // ranges from ASCII on, folded beyond it
    "[_-\xC4\x84" "C\xC5\xBB\xC3\x9C]",
    "[ -\xC5\x90]x",
    "\xC3\xA9*",
    "(\xC3\xA9|)",
    "[^\xC3\xA9]?",
    // prefix sets past a node whose character may have several bytes: they
    // hold only while the bytes before are ASCII
    "\\d\\d\\.",
    "\\s+-",
    "[a-z\xC3\xA9]{2}x",
    ".x-",
    "[^a]\\w5",
};
const char* const Utf8Modifiers[] = {"", "i", "im", "-s", "i-s"};

// The compiled Utf8 programs: (modifiers, pattern) for each that compiles.
template <class F>
void ForEachCompiled(F&& check) {
    for (const char* modifiers : Utf8Modifiers) {
        for (const char* pattern : Utf8Patterns) {
            SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " /" << modifiers);
            TLexRegex re;
            re.SetTextMode(TTextMode::Utf8);
            try {
                testing::Compile(re, pattern, modifiers);
            } catch (const ELexRegex& e) {
                ADD_FAILURE() << "error " << e.ErrorCode;
                continue;
            }
            check(re, std::string(pattern), std::string(modifiers));
        }
    }
}

// No continuation byte, C0, C1 or F5 .. FF; and the chain that the first
// search follows finds what the full walk of the program installed as it
// is finds.
TEST(Utf8HintsTest, CompiledStartSetsHoldCharacterStartsOnly) {
    ForEachCompiled([](TLexRegex& re, const std::string&, const std::string&) {
        const std::uint8_t* const set = re.StartCharSetHint();
        for (int b = 0x80; b <= 0xFF; ++b)
            if (b < 0xC2 || b > 0xF4) {
                EXPECT_FALSE(SetHas(set, static_cast<std::uint8_t>(b))) << "byte " << b;
            }
        // The full walk validates every set: a compiled set it refuses is damaged.
        TInstalled installed(TTextMode::Utf8);
        EXPECT_EQ(testing::RaisedBy([&] { installed.InstallProgram(re.ProgramBytes()); }).ErrorCode, -1);
        EXPECT_EQ(SetText(installed.StartCharSetHint()), SetText(set));
    });
}

// The letters whose orbit reaches other lead bytes: the Kelvin sign E2 84
// AA and the long s C5 BF, whichever member is written.
TEST(Utf8HintsTest, CompiledCaseOrbitsAcrossLeadBytes) {
    const std::pair<const char*, const char*> rows[] = {
        {"k", "Kk\\xe2"},           {"K", "Kk\\xe2"},      {"\\x{212A}", "Kk\\xe2"},     {"kelvin", "Kk\\xe2"},
        {"s", "Ss\\xc5"},           {"S", "Ss\\xc5"},      {"\xC5\xBF", "Ss\\xc5"},      {"sx", "Ss\\xc5"},
        {"\xCF\x83", "\\xce\\xcf"}, {"\xC3\xA9", "\\xc3"}, {"(k|s)+", "KSks\\xc5\\xe2"},
    };
    for (const auto& [pattern, expected] : rows) {
        SCOPED_TRACE(pattern);
        TLexRegex re;
        re.SetTextMode(TTextMode::Utf8);
        testing::Compile(re, pattern, "i");
        EXPECT_EQ(SetText(re.StartCharSetHint()), expected);
        TLexRegex plain;  // without i: the letter alone
        plain.SetTextMode(TTextMode::Utf8);
        testing::Compile(plain, pattern, "");
        EXPECT_FALSE(SetHas(plain.StartCharSetHint(), 0xE2) && SetHas(plain.StartCharSetHint(), 0xC5));
    }
}

// Every match (with its groups) and every replacement of the search with
// all hints, fresh and kept, is the reference's.
TEST(Utf8HintsTest, CompiledHintsOnAndOffAgree) {
    const std::vector<std::string> subjects = Subjects();
    ForEachCompiled([&](TLexRegex& kept, const std::string& pattern, const std::string& modifiers) {
        for (const std::string& subject : subjects) {
            SCOPED_TRACE(::testing::Message() << "on \"" << subject << "\"");
            testing::TStartSetOnly reference;
            reference.SetTextMode(TTextMode::Utf8);
            testing::Compile(reference, pattern, modifiers);
            TLexRegex fresh;
            fresh.SetTextMode(TTextMode::Utf8);
            testing::Compile(fresh, pattern, modifiers);
            const std::string expected = Matches(reference, subject);
            EXPECT_EQ(Matches(fresh, subject), expected);
            EXPECT_EQ(Matches(kept, subject), expected) << "kept object";
            std::string replaced[2];
            TLexRegex* both[2] = {&fresh, &reference};
            for (int i = 0; i < 2; ++i) {
                try {
                    replaced[i] = both[i]->ReplaceAll(subject, "<$&>", true);
                } catch (const ELexRegex& e) {
                    replaced[i] = "error " + std::to_string(e.ErrorCode);
                }
            }
            EXPECT_EQ(replaced[0], replaced[1]);
        }
    });
}

// The start set of a compiled pattern holds the first byte of every
// non-empty match: the pattern behind \A, on the text from each character
// start, finds none where the set lacks that byte.
TEST(Utf8HintsTest, CompiledStartSetsHoldEveryMatchStart) {
    const std::vector<std::string> subjects = Subjects();
    ForEachCompiled([&](TLexRegex& re, const std::string& pattern, const std::string& modifiers) {
        if (pattern.find("\\1") != std::string::npos) return;  // its group would be renumbered
        TLexRegex anchored;
        anchored.SetTextMode(TTextMode::Utf8);
        testing::Compile(anchored, "\\A(" + pattern + ")", modifiers);
        ExpectStartSetHoldsEveryMatch(anchored, re.StartCharSetHint(), subjects);
    });
}

// A compiled Utf8 program damaged before its first search, in its class's
// count of ranges, their order or its flags: the first search's walk gives
// up (every character start is tried). The matcher checks only that a set
// fits the program: a count beyond it ends the search with 1001, the other
// damage reads nothing outside the set (whatever it then matches).
TEST(Utf8HintsTest, DamagedCompiledSetsEndTheSearch) {
    for (int damage = 0; damage < 3; ++damage) {
        SCOPED_TRACE(damage);
        TLexRegex re;
        re.SetTextMode(TTextMode::Utf8);
        testing::Compile(re, "[\xC3\xA0-\xC3\xBC\xD0\xB0-\xD1\x8F]x");  // à-ü and а-я: two ranges or more
        const int at = testing::FindNode(re, Op::ANYOFU);
        ASSERT_GT(at, 0);
        std::uint8_t* const operand = WritableProgram(re) + at + OperandOffset;
        ASSERT_GE(operand[USetCountOffset], 2);
        std::uint8_t* const ranges = operand + USetRangesOffset;
        if (damage == 0) operand[USetCountOffset + 1] = 0x40;  // 16,384 more ranges than the program holds
        if (damage == 1) std::swap_ranges(ranges, ranges + USetRangeBytes, ranges + USetRangeBytes);
        if (damage == 2) operand[USetFlagsOffset] = 0x80;
        re.SetMatchStepLimit(1000);
        std::string outcome;
        try {
            outcome = re.Exec("\xD0\xB6x") ? "match" : "none";
        } catch (const ELexRegex& e) {
            outcome = "error " + std::to_string(e.ErrorCode);
        }
        if (damage == 0) {
            EXPECT_EQ(outcome, "error 1001");
        }
        EXPECT_EQ(SetText(re.StartCharSetHint()), CharacterStarts);
    }
}

// An empty match falls only where the character that begins there can
// begin a match, whatever its lead byte: é* on àé (à and é both begin
// with C3) matches é at 3, not the empty string at 1. ASCII and an
// ill-formed byte are tested by their byte, as before; an anchored
// pattern's one position is tried as it is.
TEST(Utf8HintsTest, EmptyMatchesOnlyWhereTheCharacterCanBegin) {
    struct {
        const char* pattern;
        const char* modifiers;
        std::string subject;
        const char* matches;
        const char* replaced;
    } const rows[] = {
        {"\xC3\xA9*", "", "\xC3\xA0\xC3\xA9", "3,2; ", "\xC3\xA0X"},                        // é* on àé
        {"\xC3\xA9*", "", "\xC3\xA9\xC3\xA0", "1,2; ", "X\xC3\xA0"},                        // é* on éà
        {"\xC3\xA9*", "", "\xC3\xA0\xC3\xA9\xC3\xA0", "3,2; ", "\xC3\xA0X\xC3\xA0"},   // é* on àéà
        {"[\xC3\xA9]*", "", "\xC3\xA0\xC3\xA9", "3,2; ", "\xC3\xA0X"},
        {"[\xC3\xA9]*", "", "\xC3\xA9\xC3\xA0", "1,2; ", "X\xC3\xA0"},
        {"(\xC3\xA9|)", "", "\xC3\xA0\xC3\xA9", "3,2 3,2; ", "\xC3\xA0X"},
        {"(\xC3\xA9|)", "", "\xC3\xA9\xC3\xA0", "1,2 1,2; ", "X\xC3\xA0"},
        {"\xC3\x89*", "i", "\xC3\xA0\xC3\xA9", "3,2; ", "\xC3\xA0X"},                       // É* under i
        {"\xE2\x82\xAC*", "", "\xE2\x82\xA4\xE2\x82\xAC", "4,3; ", "\xE2\x82\xA4X"},    // €* on ₤€
        {"[^\xC3\xA9]?", "", "\xC3\xA9\xC3\xA0", "3,2; ", "\xC3\xA9X"},                    // é itself cannot begin one
        {"a*", "", "bab", "2,1; ", "bXb"},                                          // ASCII as before
        {"\xC3\xA9*", "", "\xC3x\xC3\xA9", "1,0; 3,2; ", "X\xC3xX"},                       // a lone C3: tried by its byte
        {"^\xC3\xA9*", "", "\xC3\xA0\xC3\xA9", "1,0; ", "X\xC3\xA0\xC3\xA9"},            // anchored: its one position
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.pattern << " /" << row.modifiers << " on "
                                          << ::testing::PrintToString(row.subject));
        testing::TStartSetOnly reference;
        TLexRegex fresh;
        TLexRegex* both[2] = {&fresh, &reference};
        for (TLexRegex* re : both) {
            re->SetTextMode(TTextMode::Utf8);
            testing::Compile(*re, row.pattern, row.modifiers);
            const int slots = std::string_view(row.pattern).find('(') == std::string_view::npos ? 1 : 2;
            EXPECT_EQ(Matches(*re, row.subject, slots), row.matches);
            EXPECT_EQ(re->ReplaceAll(row.subject, "X", true), row.replaced);
        }
    }
}

// . without s (ANYMLU) keeps the line breaks in its start set, as ANYML
// does: where an empty match may fall is the same in both modes, so an
// ASCII name gives the same matches.
TEST(Utf8HintsTest, DotWithoutSMatchesAsInAnsiModeOnAscii) {
    for (const char* pattern : {".*", ".?", "(.*)", ".*?", "x?.*"}) {
        for (const char* subject : {"a\nb", "\n\n", "a\r\nb\r", "\nx"}) {
            SCOPED_TRACE(::testing::Message() << pattern << " on " << ::testing::PrintToString(subject));
            TLexRegex ansi, utf8;
            utf8.SetTextMode(TTextMode::Utf8);
            testing::Compile(ansi, pattern, "-s");
            testing::Compile(utf8, pattern, "-s");
            EXPECT_EQ(Matches(utf8, subject), Matches(ansi, subject));
            EXPECT_EQ(utf8.ReplaceAll(subject, "<$&>", true), ansi.ReplaceAll(subject, "<$&>", true));
        }
    }
}

}  // namespace
}  // namespace lexishift
