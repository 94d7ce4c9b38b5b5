// TLexRegex as an object: defaults, modifier switches and letters, the
// paired line separator, lazy compilation and when a program is kept or
// rebuilt, the error texts and the position suffix, the virtual error hooks,
// and the default case flip.
#include <gtest/gtest.h>

#include "CompilerTestSupport.h"
#include "platform/CaseMap.h"

namespace lexishift {
namespace {

using testing::Compile;
using testing::Listing;

// Runs f and returns the ELexRegex it raised (code -1 when none was raised).
template <class F>
ELexRegex Raised(F&& f) {
    try {
        f();
    } catch (const ELexRegex& e) {
        // The exception is returned by value, so code, position and text stay readable after the
        // handler ends. Exceptions of other types are not caught here and reach gtest.
        return e;
    }
    return ELexRegex("none", -1, -1);
}

TEST(ObjectTest, NewObjectHasDefaults) {
    TLexRegex re;
    EXPECT_EQ(re.ModifierBits(), ModR | ModS | ModG);
    // The number pins the bit layout as well: three adjacent bits, 2 + 4 + 8 = 14, which are
    // modifier indexes 2 to 4.
    EXPECT_EQ(re.ModifierBits(), 14);
    EXPECT_TRUE(re.ProgramBytes().empty());
    // Nothing has matched yet, and -1 is no slot index at all; both cases must answer -1 instead
    // of reading a stored value.
    for (const int slot : {0, 1, 14, 15, -1}) {
        EXPECT_EQ(re.MatchStart(slot), -1) << slot;
        EXPECT_EQ(re.MatchLength(slot), -1) << slot;
    }
}

TEST(ObjectTest, ModifierIndexesSwitchTheirBits) {
    TLexRegex re;
    for (int index = 1; index <= 6; ++index) {
        SCOPED_TRACE(index);
        // Indexes count from 1 and bits from 0, so index 1 is bit value 1 and index 6 is 32.
        const int bit = 1 << (index - 1);
        re.SetModifierByIndex(index, true);
        EXPECT_EQ(re.ModifierBits() & bit, bit);
        // Switching off after switching on covers both directions: for the modifiers that are on
        // by default, the first call alone would change nothing.
        re.SetModifierByIndex(index, false);
        EXPECT_EQ(re.ModifierBits() & bit, 0);
    }
    // These are the neighbours of the valid range 1 to 6 and a negative index. Code 1013 has no
    // text of its own, and being above 1000 it gets no position suffix.
    for (const int bad : {0, 7, -1}) {
        const ELexRegex e = Raised([&] { re.SetModifierByIndex(bad, true); });
        EXPECT_EQ(e.ErrorCode, 1013) << bad;
        EXPECT_STREQ(e.what(), "Unknown error");
    }
}

// The rename modifiers are indexes 1 and 5 (i and m), added to whatever is on.
TEST(ObjectTest, RenameModifiersAreIAndM) {
    // The starting sets differ so that a helper which assigned a fixed value, instead of adding
    // two bits, would fail on at least one of them.
    for (const char* letters : {"", "-rsg", "x"}) {
        SCOPED_TRACE(letters);
        TLexRegex byIndex, byHelper;
        testing::ApplyModifiers(byIndex, letters);
        testing::ApplyModifiers(byHelper, letters);
        byIndex.SetModifierByIndex(1, true);
        byIndex.SetModifierByIndex(5, true);
        byHelper.SetRenameModifiers();
        EXPECT_EQ(byHelper.ModifierBits(), byIndex.ModifierBits());
    }
    TLexRegex re;
    re.SetRenameModifiers();
    // Default 14 plus 1 for index 1 plus 16 for index 5 gives 31.
    EXPECT_EQ(re.ModifierBits(), 31);
}

TEST(ObjectTest, ParseModifierLetters) {
    struct Row {
        const char* letters;
        int before;
        int after;
        bool ok;
    };
    // Traced for "m-i-s" from i and s: m is added, '-' switches to clearing, i goes, the second
    // '-' changes nothing, s goes, and m remains. In "i:" the colon counts as an unknown letter,
    // so the result is false although i was already set.
    const Row rows[] = {
        {"i-sX", ModS | ModX, ModI, true},  // '-' turns the rest off, either case
        {"iq", 0, ModI, false},             // stops at q, keeping what came before
        {"", ModG, ModG, true},
        {"IRSGMX", 0, 63, true},
        {"-i", ModI | ModM, ModM, true},
        {"m-i-s", ModI | ModS, ModM, true},  // no way back to on after '-'
        {"i:", 0, ModI, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.letters);
        // The parser updates its argument in place, even when it returns false, so each row works
        // on its own copy.
        int bits = row.before;
        EXPECT_EQ(TLexRegex::ParseModifierLetters(row.letters, bits), row.ok);
        EXPECT_EQ(bits, row.after);
    }
}

TEST(ObjectTest, ErrorTextsAreVerbatim) {
    TLexRegex re;
    const std::pair<int, const char*> rows[] = {
        {0, "No errors"},
        {100, "TLexRegex(comp): Null Argument"},
        {101, "TLexRegex(comp): Regexp Too Big"},
        {102, "TLexRegex(comp): ParseReg Too Many ()"},
        {103, "TLexRegex(comp): ParseReg Unmatched ()"},
        {104, "TLexRegex(comp): ParseReg Unmatched ()"},
        {105, "TLexRegex(comp): ParseReg Junk On End"},
        {106, "TLexRegex(comp): *+ Operand Could Be Empty"},
        {107, "TLexRegex(comp): Nested *?+"},
        {108, "TLexRegex(comp): Bad Hex Digit"},
        {109, "TLexRegex(comp): Invalid [] Range"},
        {110, "TLexRegex(comp): Parse Atom Trailing \\"},
        {111, "TLexRegex(comp): No Hex Code After \\x"},
        {112, "TLexRegex(comp): Hex Code After \\x Is Too Big"},
        {113, "TLexRegex(comp): Unmatched []"},
        {114, "TLexRegex(comp): Internal Urp"},
        {115, "TLexRegex(comp): ?+*{ Follows Nothing"},
        {116, "TLexRegex(comp): Trailing \\"},
        {119, "TLexRegex(comp): RarseAtom Internal Disaster"},  // sic
        {122, "TLexRegex(comp): BRACES Argument Too Big"},
        {124, "TLexRegex(comp): BRACE Min Param Greater then Max"},  // sic
        {125, "TLexRegex(comp): Unclosed (?#Comment)"},
        {126, "TLexRegex(comp): If you want take part in beta-testing BRACES '{min,max}' and non-greedy ops "
              "'*?', '+?', '?" "?' for complex cases - enable the complex braces option"},  // sic
        {127, "TLexRegex(comp): Urecognized Modifier"},  // sic
        {128, "TLexRegex(comp): LinePairedSeparator must countain two different chars or no chars at all"},  // sic
        {1000, "TLexRegex(exec): RegRepeat Called Inappropriately"},
        {1001, "TLexRegex(exec): MatchPrim Memory Corruption"},
        {1002, "TLexRegex(exec): MatchPrim Corrupted Pointers"},
        {1003, "TLexRegex(exec): Not Assigned Expression Property"},
        {1004, "TLexRegex(exec): Corrupted Program"},
        {1005, "TLexRegex(exec): No Inpit String Specified"},  // sic
        {1006, "TLexRegex(exec): Offset Must Be Greater Then 0"},  // sic
        {1007, "TLexRegex(exec): ExecNext Without Exec[Pos]"},
        {1008, "TLexRegex(exec): GetInputString Without InputString"},
        {1011, "TLexRegex(dump): Corrupted Opcode"},
        {1014, "TLexRegex(exec): Loop Stack Exceeded"},
        {1015, "TLexRegex(exec): Loop Without LoopEntry !"},
        {1016, "TLexRegex(exec): Recursion Too Deep"},
        {1017, "TLexRegex(exec): Match Step Limit Exceeded"},
        {117, "Unknown error"},
        {1013, "Unknown error"},
        {-5, "Unknown error"},
    };
    for (const auto& [code, text] : rows) EXPECT_EQ(re.ErrorText(code), text) << code;
}

TEST(ObjectTest, RaiseErrorAddsPositionBelow1000Only) {
    TLexRegex re;
    // No compilation has run on this object, so the position is 0, and the suffix is still
    // written.
    ELexRegex e = Raised([&] { re.RaiseError(109); });
    EXPECT_STREQ(e.what(), "TLexRegex(comp): Invalid [] Range (pos 0)");
    EXPECT_EQ(e.ErrorPos, 0);
    e = Raised([&] { re.RaiseError(1005); });
    EXPECT_STREQ(e.what(), "TLexRegex(exec): No Inpit String Specified");
    e = Raised([&] { re.RaiseError(1016); });
    EXPECT_EQ(e.ErrorCode, 1016);
    EXPECT_STREQ(e.what(), "TLexRegex(exec): Recursion Too Deep");
}

TEST(ObjectTest, CompileErrorCarriesCodePositionAndSuffix) {
    TLexRegex re;
    // The group can match nothing, so repeating it could go on without consuming input. Position 4
    // is the zero-based offset of the '*'.
    re.SetExpression("(a?)*");
    const ELexRegex e = Raised([&] { re.EnsureCompiled(); });
    EXPECT_EQ(e.ErrorCode, 106);
    EXPECT_EQ(e.ErrorPos, 4);
    EXPECT_STREQ(e.what(), "TLexRegex(comp): *+ Operand Could Be Empty (pos 4)");
    EXPECT_TRUE(re.ProgramBytes().empty());
    // The object stays usable, and no stale position leaks into later errors.
    EXPECT_EQ(Raised([&] { re.RaiseError(113); }).ErrorPos, 0);
    re.SetExpression("a");
    EXPECT_TRUE(re.EnsureCompiled());
}

TEST(ObjectTest, PairedSeparatorRules) {
    TLexRegex re;
    Compile(re, "a");
    // The address serves as the identity of the program: a setter that discarded it would leave an
    // empty view instead.
    const char* program = re.ProgramBytes().data();
    re.SetLinePairedSeparator("\r\n");  // the default pair again: the program stays
    EXPECT_EQ(re.ProgramBytes().data(), program);
    re.SetLinePairedSeparator("ab");
    // A changed separator drops the program at once, while the new one is built only when
    // EnsureCompiled is called.
    EXPECT_TRUE(re.ProgramBytes().empty());

    EXPECT_TRUE(re.EnsureCompiled());
    re.SetLinePairedSeparator("");  // off: a change
    EXPECT_TRUE(re.ProgramBytes().empty());
    EXPECT_TRUE(re.EnsureCompiled());
    re.SetLinePairedSeparator("");  // off again: no change
    EXPECT_FALSE(re.ProgramBytes().empty());

    // Two equal characters, one character and three characters are all refused; only an empty
    // string or two different characters pass.
    for (const char* bad : {"aa", "a", "abc", "\n\n"}) {
        SCOPED_TRACE(bad);
        const ELexRegex e = Raised([&] { re.SetLinePairedSeparator(bad); });
        EXPECT_EQ(e.ErrorCode, 128);
        EXPECT_STREQ(e.what(),
                     "TLexRegex(comp): LinePairedSeparator must countain two different chars or no chars at all "
                     "(pos 0)");
    }
}

TEST(ObjectTest, SameExpressionKeepsProgram) {
    TLexRegex re;
    Compile(re, "abc");
    const char* program = re.ProgramBytes().data();
    re.SetExpression("abc");
    EXPECT_EQ(re.ProgramBytes().data(), program);
    re.SetExpression("abd");
    EXPECT_TRUE(re.ProgramBytes().empty());
}

// A short Expression is copied into the object, a longer one into a block of
// its own; the object may switch between the two.
TEST(ObjectTest, ExpressionOfAnyLengthIsCopiedWhole) {
    TLexRegex re;
    // The order matters: 300, then 2, then 400 on the same object makes it go from a long
    // expression to a short one and back.
    for (const std::size_t length : {1, 62, 63, 64, 65, 300, 2, 400}) {
        SCOPED_TRACE(length);
        const std::string pattern(length, 'q');
        Compile(re, pattern);
        const std::string_view program = re.ProgramBytes();
        // The sum is one leading byte, a 5-byte BRANCH, the 5-byte head of EXACTLY, the text, one
        // byte after it and a 5-byte END. For length 2 that is 19. It is an ASSERT because substr
        // throws when the program is shorter than 11 bytes.
        ASSERT_EQ(program.size(), 1 + 5 + 5 + length + 1 + 5);
        EXPECT_EQ(program.substr(11, length), pattern);
    }
}

TEST(ObjectTest, EmptyExpressionRaises1003WithoutPosition) {
    TLexRegex re;
    EXPECT_EQ(Raised([&] { re.EnsureCompiled(); }).ErrorCode, 1003);
    Compile(re, "abc");
    // Clearing the expression must also retire the program of "abc"; otherwise the next use would
    // go on with the old pattern.
    re.SetExpression("");
    const ELexRegex e = Raised([&] { re.EnsureCompiled(); });
    EXPECT_EQ(e.ErrorCode, 1003);
    EXPECT_STREQ(e.what(), "TLexRegex(exec): Not Assigned Expression Property");
    EXPECT_EQ(e.ErrorPos, 0);
}

TEST(ObjectTest, FailedCompileFailsAgainOnSameExpression) {
    TLexRegex re;
    re.SetExpression("a**");
    EXPECT_EQ(Raised([&] { re.EnsureCompiled(); }).ErrorCode, 107);
    // Setting an equal expression counts as no change, so this checks that the shortcut does not
    // make a failed compile look finished. The third call checks the same without any setter in
    // between.
    re.SetExpression("a**");
    EXPECT_EQ(Raised([&] { re.EnsureCompiled(); }).ErrorCode, 107);
    EXPECT_EQ(Raised([&] { re.EnsureCompiled(); }).ErrorCode, 107);
}

TEST(ObjectTest, ModifierChangeRecompilesAtNextUse) {
    TLexRegex re;
    Compile(re, "ab");
    // In the listing each node shows its offset, and after '>' the offset of its successor.
    // EXACTLY starts at 6 and takes 5 + 2 + 1 bytes, which puts END at 14.
    EXPECT_EQ(testing::Listing(re.ProgramBytes()), "1 BRANCH>14 | 6 EXACTLY>14 'ab' | 14 END>-");
    const char* program = re.ProgramBytes().data();
    re.SetModifierByIndex(1, true);
    // Unlike the separator, a modifier is compared at the next use, so a switch that is undone in
    // time costs no rebuild.
    re.SetModifierByIndex(1, false);  // back before the next use: kept
    EXPECT_TRUE(re.EnsureCompiled());
    EXPECT_EQ(re.ProgramBytes().data(), program);
    re.SetModifierByIndex(1, true);
    EXPECT_TRUE(re.EnsureCompiled());
    EXPECT_EQ(testing::Listing(re.ProgramBytes()), "1 BRANCH>14 | 6 EXACTLYCI>14 'ab' | 14 END>-");
}

TEST(ObjectTest, PatternEndsAtFirstNul) {
    TLexRegex re;
    // The explicit length is needed: built from the bare literal, the view would itself end at the
    // NUL and the object would never see it.
    Compile(re, std::string_view("ab\0cd", 5));
    EXPECT_EQ(testing::Listing(re.ProgramBytes()), "1 BRANCH>14 | 6 EXACTLY>14 'ab' | 14 END>-");
    // The expression has two characters, so it is not the unset case that raises 1003; it compiles
    // to a single NOTHING node.
    Compile(re, std::string_view("\0x", 2));  // a set but empty pattern
    EXPECT_EQ(testing::Listing(re.ProgramBytes()), "1 BRANCH>11 | 6 NOTHING>11 | 11 END>-");
}

// A derived class can change the reporting: its own texts, or no exception.
class TLocalRegex : public TLexRegex {
public:
    // Only the text is replaced. The inherited RaiseError still adds the position and throws.
    std::string ErrorText(int code) override { return "E" + std::to_string(code); }
};

class TQuietRegex : public TLexRegex {
public:
    // Returning instead of throwing hands control back to the compiler, which then has to leave
    // its nested calls by itself.
    void RaiseError(int code) override { Codes.push_back(code); }
    std::vector<int> Codes;
};

TEST(ObjectTest, DerivedErrorTextIsUsed) {
    TLocalRegex re;
    re.SetExpression("[z-a]");
    // Offset 3 is the 'a' that closes the reversed range.
    EXPECT_STREQ(Raised([&] { re.EnsureCompiled(); }).what(), "E109 (pos 3)");
}

TEST(ObjectTest, RaiseErrorThatReturnsLeavesNoProgram) {
    // Every compile error path must stop cleanly when RaiseError comes back.
    const std::pair<const char*, int> rows[] = {
        {"(a?)*", 106}, {"a**", 107},    {"\\xg1", 108}, {"[z-a]", 109}, {"[a\\", 110},
        {"\\x4", 111},  {"\\x{141}", 112}, {"[abc", 113}, {"*a", 115},    {"a\\", 116},
        {"x{123456789}", 122}, {"x{3,2}", 124}, {"(?#a", 125}, {"(?:a)", 127}, {"(a", 103},
        {"a)", 104},    {"((((((((((((((((a))))))))))))))))", 102}, {"[a-\\", 110}, {"[\\x", 111},
    };
    for (const auto& [pattern, code] : rows) {
        SCOPED_TRACE(pattern);
        // A fresh object per row starts with an empty code list and no earlier program.
        TQuietRegex re;
        re.SetExpression(pattern);
        EXPECT_FALSE(re.EnsureCompiled());
        EXPECT_TRUE(re.ProgramBytes().empty());
        // This has to stop the test, since front() on an empty vector is undefined. Only the first
        // code is compared, so further reports while the compiler backs out are tolerated.
        ASSERT_FALSE(re.Codes.empty());
        EXPECT_EQ(re.Codes.front(), code);
    }
}

// FlipCharCase reads a table that it builds from the platform's mapping once.
TEST(ObjectTest, FlipCharCaseAgreesWithThePlatformForEveryByte) {
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const char upper = platform::UpperChar(c);
        // Upper case wins when it differs: 'a' gives 'A'. 'A' is its own upper case, so the lower
        // case 'a' is taken, and '5' stays '5' because both mappings return it.
        EXPECT_EQ(FlipCharCase(c), upper != c ? upper : platform::LowerChar(c)) << i;
        // The table is indexed with i, not c: where char is signed, bytes from 128 up are negative
        // and would point before the table.
        EXPECT_EQ(FlipCharCaseTable()[i], FlipCharCase(c)) << i;
    }
}

TEST(ObjectTest, FlipCharCaseFollowsCodePage1252) {
    // The rows rule out flipping by toggling bit 0x20: that suits 0xE9 and 0xC9, but it would turn
    // 0xD7 into 0xF7 and miss the pair 0xFF and 0x9F.
    const std::pair<unsigned char, unsigned char> rows[] = {
        {'a', 'A'}, {'A', 'a'}, {'z', 'Z'}, {'5', '5'}, {'_', '_'}, {0, 0},
        {0xE9, 0xC9}, {0xC9, 0xE9},  // e acute
        {0xFF, 0x9F}, {0x9F, 0xFF},  // y diaeresis, outside the Latin-1 block in upper case
        {0x9A, 0x8A}, {0x8A, 0x9A},  // s caron
        {0x9C, 0x8C}, {0x9E, 0x8E},  // oe, z caron
        {0xDF, 0xDF},                // sharp s has no one-character upper case
        {0xB5, 0xB5},                // micro sign: its upper case is not in the code page
        {0xD7, 0xD7}, {0xF7, 0xF7},  // multiplication and division signs
    };
    for (const auto& [from, to] : rows) {
        // The result is cast back to unsigned char so that values above 127 compare equal to the
        // table, and int(from) prints a number instead of a raw byte.
        EXPECT_EQ(static_cast<unsigned char>(FlipCharCase(static_cast<char>(from))), to) << int(from);
    }
}

}  // namespace
}  // namespace lexishift
