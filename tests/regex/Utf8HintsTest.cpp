// Search hints of Utf8 programs: the start set that the Utf8 nodes give
// (code point sets by the lead bytes of their members, case orbits whose
// members begin with other bytes than the ASCII letter), kept to the bytes
// a character can begin with; both start-set walks (the chain that a
// compiled program's first search follows, the full walk of an installed
// program) agree; damaged set operands are refused before they are read.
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
    for (const auto& [lo, hi] : ranges) operand += Int32(static_cast<std::int32_t>(lo)) + Int32(static_cast<std::int32_t>(hi));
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

const std::string Eacute = "\xC3\xA9";     // é U+00E9
const std::string Zhe = "\xD0\xB6";        // ж U+0436
const std::string Euro = "\xE2\x82\xAC";   // € U+20AC
const std::string Party = "\xF0\x9F\x8E\x89";  // 🎉 U+1F389

INSTANTIATE_TEST_SUITE_P(
    Nodes, Utf8StartSetTest,
    ::testing::Values(
        StartSetRow{"AnyU", Program({Node(Op::ANYU)}), CharacterStarts},
        // as ANYML: the line breaks stay, where an empty match may fall
        StartSetRow{"AnyMlU", Program({Node(Op::ANYMLU)}), CharacterStarts},
        StartSetRow{"StarAnyU", Program({Rep(Op::STAR, Node(Op::ANYU)), Lit("x")}), CharacterStarts},
        StartSetRow{"SetOfEachLength", Program({USet(Op::ANYOFU, "a", {{0xE9, 0xE9}, {0x436, 0x436}, {0x20AC, 0x20AC}, {0x1F389, 0x1F389}})}),
                    "a\\xc3\\xd0\\xe2\\xf0"},
        StartSetRow{"SetRangeOneLead", Program({USet(Op::ANYOFU, "", {{0xE0, 0xFC}})}), "\\xc3"},
        StartSetRow{"SetRangeOverLeads", Program({USet(Op::ANYOFU, "", {{0x400, 0x4FF}})}), "\\xd0-\\xd3"},
        StartSetRow{"SetRangeEverything", Program({USet(Op::ANYOFU, "", {{0x80, 0x10FFFF}})}), "\\xc2-\\xf4"},
        StartSetRow{"SetWithFlag", Program({USet(Op::ANYOFU, "0123456789", {}, UnicodeNd)}), "0-9\\xc2-\\xf4"},
        StartSetRow{"NegatedSet", Program({USet(Op::ANYBUTU, "abcdefghijklmnopqrstuvwxyz", {{0xE9, 0xE9}})}),
                    "\\x00-`{-\\x7f\\xc2-\\xf4"},
        StartSetRow{"BoundThenLiteral", Program({Node(Op::BOUNDU), Lit(Eacute)}), "\\xc3"},
        StartSetRow{"NotBoundThenSet", Program({Node(Op::NOTBOUNDU), USet(Op::ANYOFU, "", {{0x436, 0x436}})}), "\\xd0"},
        StartSetRow{"BackrefFoldedAfterItsGroup",
                    Program({Open(1), USet(Op::ANYOFU, "", {{0xE9, 0xE9}}), Close(1), Backref(Op::BACKREFCIU, 1)}), "\\xc3"},
        StartSetRow{"BackrefFoldedFirst", Program({Backref(Op::BACKREFCIU, 1), Lit("x")}), CharacterStarts},
        StartSetRow{"PlusOfSet", Program({Rep(Op::PLUS, USet(Op::ANYOFU, "", {{0x1F389, 0x1F38A}})), Lit("x")}), "\\xf0"},
        StartSetRow{"OptionalSetThenLiteral", Program({Braces(0, 2, USet(Op::ANYOFU, "", {{0xE9, 0xE9}})), Lit(Euro)}),
                    "\\xc3\\xe2"},
        StartSetRow{"StarNgSetThenBound", Program({Rep(Op::STARNG, USet(Op::ANYBUTU, "\n")), Node(Op::BOUNDU), Lit(Party)}),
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
INSTANTIATE_TEST_SUITE_P(
    CaseOrbits, Utf8StartSetTest,
    ::testing::Values(StartSetRow{"k", Program({Orbit('k')}), "Kk\\xe2"},
                      StartSetRow{"KelvinSign", Program({Orbit(0x212A)}), "Kk\\xe2"},
                      StartSetRow{"s", Program({Orbit('s'), Lit("x")}), "Ss\\xc5"},
                      StartSetRow{"LongS", Program({Orbit(0x17F)}), "Ss\\xc5"},
                      // σ and ς begin with CF, Σ with CE
                      StartSetRow{"Sigma", Program({Orbit(0x3C3)}), "\\xce\\xcf"}),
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
    // A folded back-reference without its group number.
    TInstalled re(TTextMode::Utf8);
    const std::string cut = Magic + Node(Op::BRANCH) + Node(Op::BACKREFCIU);
    EXPECT_EQ(testing::RaisedBy([&] { re.InstallProgram(cut); }).ErrorCode, 1001);
}

}  // namespace
}  // namespace lexishift
