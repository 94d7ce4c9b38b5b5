// The bounds that keep a rule from killing or freezing the host's thread:
// ApplyRenameRule stays within 256 KiB of stack for names of up to 32,767
// characters (measured on a painted thread stack), the backtracking records
// are capped (1016), and the step budget (1017) ends catastrophic
// backtracking, per search or shared by all searches of one ReplaceAll.
// The node iterator of the hint walks never reads outside a program's
// bytes, however damaged (the walks themselves: HintsTest.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "MatcherTestSupport.h"

namespace lexishift {
namespace {

using testing::RaisedBy;
using testing::WritableProgram;

// The host's thread has 1 MB of stack and a rule application may use a
// quarter of it. Sanitized debug builds have far larger frames.
#if defined(LEXISHIFT_SANITIZED)
constexpr std::size_t StackAllowance = 4u << 20;
#else
constexpr std::size_t StackAllowance = 256u << 10;
#endif

#if defined(_WIN32)
// Runs f on a thread that reserves only the allowance (plus room for the
// thread's own start-up); an overflow ends the test binary. Returns 0: the
// high-water mark is measured on the other platforms.
std::size_t RunOnSmallStack(const std::function<void()>& f) {
    struct TCall {
        static DWORD WINAPI Run(LPVOID arg) {
            (*static_cast<const std::function<void()>*>(arg))();
            return 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, StackAllowance + (64u << 10), &TCall::Run,
                                 const_cast<std::function<void()>*>(&f), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return SIZE_MAX;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return 0;
}
#else
// Runs f on a thread whose stack (four times the allowance) is painted with
// a pattern first, and returns how many bytes of it were written: the
// thread's high-water mark, its own start-up included.
std::size_t RunOnSmallStack(const std::function<void()>& f) {
    constexpr std::uint8_t Paint = 0xA5;
    const std::size_t size = 4 * StackAllowance;
    std::vector<std::uint8_t> stack(size + 4096);
    auto* base = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(stack.data()) + 4095) & ~std::uintptr_t(4095));
    std::memset(base, Paint, size);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, base, size);
    struct TCall {
        static void* Run(void* arg) {
            (*static_cast<const std::function<void()>*>(arg))();
            return nullptr;
        }
    };
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &TCall::Run, const_cast<std::function<void()>*>(&f));
    pthread_attr_destroy(&attr);
    if (rc != 0) return SIZE_MAX;
    pthread_join(thread, nullptr);
    std::size_t untouched = 0;  // the stack grows down: count from the low end
    while (untouched < size && base[untouched] == Paint) ++untouched;
    return size - untouched;
}
#endif

std::string Repeat(std::string_view unit, std::size_t length) {
    std::string out;
    while (out.size() < length) out += unit;
    out.resize(length);
    return out;
}

struct RuleCase {
    std::string mask, value, name, result;
    int pos, len;
};

// Patterns whose repeats cover the whole name: a recursive matcher would go
// as deep as the name is long.
std::vector<RuleCase> LongNameCases(std::size_t n) {
    std::vector<RuleCase> cases;
    const std::string ab = Repeat("ab", n);
    // (ab)* matches all pairs, then an empty match before a final odd a.
    cases.push_back({"(ab)*", "X", ab, n % 2 ? "XXa" : "X", 1, static_cast<int>(n - n % 2)});
    const std::string abc = Repeat("ab", n - 1) + "c";
    cases.push_back({"(a|b)*c", "<\\1>", abc, (n - 1) % 2 ? "<a>" : "<b>", 1, static_cast<int>(n)});
    cases.push_back({"(.)*x", "\\1", std::string(n - 1, 'y') + "x", "y", 1, static_cast<int>(n)});
    cases.push_back({"^((((((((((((((.))))))))))))))*$", "-", ab, "-", 1, static_cast<int>(n)});
    cases.push_back({"(a|b){1,99999}?c", "\\1", abc, (n - 1) % 2 ? "a" : "b", 1, static_cast<int>(n)});
    cases.push_back({"((a)|(b))+$", "[\\2\\3]", ab, "[ab]", 1, static_cast<int>(n)});
    return cases;
}

TEST(BoundsTest, LongNamesGiveTheResultWithinTheStackAllowance) {
    std::vector<RuleCase> cases = LongNameCases(1024);
    for (RuleCase& c : LongNameCases(32767)) cases.push_back(std::move(c));
    std::vector<std::string> results(cases.size());
    std::vector<std::pair<int, int>> spans(cases.size());
    const std::size_t used = RunOnSmallStack([&] {
        for (std::size_t i = 0; i < cases.size(); ++i)
            results[i] = ApplyRenameRule(cases[i].mask, cases[i].value, cases[i].name, spans[i].first, spans[i].second);
    });
    ASSERT_NE(used, SIZE_MAX) << "thread not started";
    EXPECT_LE(used, StackAllowance);
    RecordProperty("StackBytesUsed", static_cast<int>(used));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].mask + " on " + std::to_string(cases[i].name.size()) + " characters");
        EXPECT_EQ(results[i], cases[i].result);
        EXPECT_EQ(spans[i], std::make_pair(cases[i].pos, cases[i].len));
    }
}

// More records than the cap allows: each a?? that could take an a leaves a
// choice behind, thirty per character.
TEST(BoundsTest, BacktrackingRecordsAreCapped) {
    std::string mask = "(";
    for (int i = 0; i < 30; ++i) mask += "a??";
    mask += "a)*";
    TLexRegex re;
    re.SetExpression(mask);
    EXPECT_TRUE(re.Exec(std::string(1024, 'a')));
    EXPECT_EQ(re.MatchLength(0), 1024);
    const ELexRegex e = RaisedBy([&] { re.Exec(std::string(32767, 'a')); });
    EXPECT_EQ(e.ErrorCode, 1016);
    EXPECT_STREQ(e.what(), "TLexRegex(exec): Recursion Too Deep");
    EXPECT_EQ(re.MatchStart(0), -1);
    int pos = -1, len = -1;
    std::size_t used = RunOnSmallStack([&] { EXPECT_EQ(ApplyRenameRule(mask, "x", std::string(32767, 'a'), pos, len), ""); });
    EXPECT_LE(used, StackAllowance);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(len, 0);
    // The object stays usable after the error.
    EXPECT_TRUE(re.Exec("aa"));
}

TEST(BoundsTest, CatastrophicBacktrackingEndsOnTheBudget) {
    // A b in front, so that the required literal b does not reject the name.
    const std::string name = "b" + std::string(40, 'a');
    for (const char* mask : {"(a|aa)+b", "(a+)+b", "(a*)*b"}) {
        SCOPED_TRACE(mask);
        TLexRegex re;
        re.SetExpression(mask);
        const ELexRegex e = RaisedBy([&] { re.Exec(name); });
        if (std::string_view(mask) == "(a*)*b") {
            EXPECT_EQ(e.ErrorCode, 106);  // refused at compile time
            continue;
        }
        EXPECT_EQ(e.ErrorCode, 1017);
        EXPECT_STREQ(e.what(), "TLexRegex(exec): Match Step Limit Exceeded");
        EXPECT_EQ(re.MatchStart(0), -1);
        EXPECT_GT(re.MatchStepsUsed(), TLexRegex::DefaultMatchStepLimit);
        int pos = -1, len = -1;
        EXPECT_EQ(ApplyRenameRule(mask, "x", name, pos, len), "");
        EXPECT_EQ(pos, 0);
        EXPECT_EQ(len, 0);
    }
}

TEST(BoundsTest, TrimRuleOnAHugeRunOfSpaces) {
    // Each start position inside the run counts the rest of it and then
    // backs off step by step: quadratic, so the budget ends it.
    const std::string name = "a" + std::string(32767, ' ') + "b";
    int pos = -1, len = -1;
    EXPECT_EQ(ApplyRenameRule("^\\s+|\\s+$", "", name, pos, len), "");
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(len, 0);
    // The same rule on a realistic name.
    EXPECT_EQ(ApplyRenameRule("^\\s+|\\s+$", "", "  holiday.jpg  ", pos, len), "holiday.jpg");
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(len, 2);
}

TEST(BoundsTest, BudgetIsPerSearchAndSettable) {
    TLexRegex re;
    EXPECT_EQ(re.MatchStepLimit(), 10000000);
    re.SetExpression("(a|b)*c");
    const std::string subject = Repeat("ab", 200) + "c";
    ASSERT_TRUE(re.Exec(subject));
    const std::int64_t steps = re.MatchStepsUsed();
    EXPECT_GT(steps, 400);
    re.SetMatchStepLimit(steps);
    EXPECT_TRUE(re.Exec(subject));
    EXPECT_EQ(re.MatchStepsUsed(), steps);
    re.SetMatchStepLimit(steps - 1);
    EXPECT_EQ(RaisedBy([&] { re.Exec(subject); }).ErrorCode, 1017);
    re.SetMatchStepLimit(0);
    EXPECT_EQ(RaisedBy([&] { re.Exec(subject); }).ErrorCode, 1017);
    // A search that tries no position spends nothing.
    re.SetMatchStepLimit(100);
    EXPECT_FALSE(re.Exec("xyz"));
    EXPECT_EQ(re.MatchStepsUsed(), 0);
}

// A literal's characters count against the budget: a 120,000-character
// literal tried at every position of a 32,767-character name ends with
// 1017 within the budget's time instead of scanning for seconds, in both
// text modes; a short one costs a step a character.
TEST(BoundsTest, LongLiteralsSpendTheBudget) {
    for (TTextMode mode : {TTextMode::Ansi, TTextMode::Utf8}) {
        SCOPED_TRACE(mode == TTextMode::Ansi ? "Ansi" : "Utf8");
        TLexRegex re;
        re.SetRenameModifiers();
        re.SetTextMode(mode);
        re.SetExpression(std::string(120000, 'a') + "b");
        EXPECT_EQ(RaisedBy([&] { re.Exec(std::string(32767, 'a')); }).ErrorCode, 1017);
        re.SetExpression("x");
        ASSERT_TRUE(re.Exec("--xabcdefgh"));
        const std::int64_t one = re.MatchStepsUsed();
        re.SetExpression("xabcdefgh");
        ASSERT_TRUE(re.Exec("--xabcdefgh"));
        EXPECT_EQ(re.MatchStepsUsed(), one + 8);  // 8 characters more, 8 steps more
    }
}

TEST(BoundsTest, ReplaceAllSharesOneBudget) {
    TLexRegex re;
    re.SetExpression("a");
    const std::string subject(100, 'a');
    ASSERT_EQ(re.ReplaceAll(subject, "b", false), std::string(100, 'b'));
    const std::int64_t total = re.MatchStepsUsed();
    std::int64_t single = 0;  // the dearest single search
    for (bool found = re.Exec(subject); found; found = re.ExecNext()) single = std::max(single, re.MatchStepsUsed());
    ASSERT_LT(single * 10, total);

    re.SetMatchStepLimit(total);
    EXPECT_EQ(re.ReplaceAll(subject, "b", false), std::string(100, 'b'));
    re.SetMatchStepLimit(total - 1);
    EXPECT_EQ(RaisedBy([&] { re.ReplaceAll(subject, "b", false); }).ErrorCode, 1017);
    // Outside ReplaceAll every search has a budget of its own again.
    int found = 0;
    for (bool ok = re.Exec(subject); ok; ok = re.ExecNext()) ++found;
    EXPECT_EQ(found, 100);
}

// A node's next field (4 bytes little-endian after its opcode), damaged.
void SetLink(std::uint8_t* node, std::int32_t link) {
    for (int i = 0; i < 4; ++i) node[1 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(link) >> (8 * i));
}

// A compiled program damaged so that the start-set walk, which runs at the
// first search that needs it, meets a run of alternatives linked in a
// circle: the walk gives up (every position is then tried), and the
// search ends on the matcher's own checks.
TEST(BoundsTest, DamagedAlternationEndsTheLateStartSetWalk) {
    TLexRegex re;
    re.SetExpression("a|b");
    ASSERT_TRUE(re.EnsureCompiled());
    std::uint8_t* program = WritableProgram(re);
    const std::uint8_t* second = re.NextNode(program + 1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(OpAt(second), Op::BRANCH);
    SetLink(program + (second - program), static_cast<std::int32_t>(1 - (second - program)));
    re.SetMatchStepLimit(1000);
    try {
        EXPECT_FALSE(re.Exec("xyz"));
    } catch (const ELexRegex& e) {
        EXPECT_GE(e.ErrorCode, 1000);
    }
    EXPECT_EQ(re.StartCharSetHint()[0], 0xFF);
}

// A program in a buffer of exactly its size, so that a sanitized build
// reports any read past its end.
class TExactProgram {
public:
    explicit TExactProgram(std::initializer_list<int> bytes) : FSize(static_cast<std::int32_t>(bytes.size())) {
        FBytes = std::make_unique<std::uint8_t[]>(bytes.size());
        std::size_t i = 0;
        for (const int b : bytes) FBytes[i++] = static_cast<std::uint8_t>(b);
    }
    std::uint8_t* Bytes() { return FBytes.get(); }
    TProgramView View() const { return {FBytes.get(), FSize}; }

private:
    std::unique_ptr<std::uint8_t[]> FBytes;
    std::int32_t FSize;
};

// The node iterator that the hint walks share: a step that would leave the
// program gives no node, and no accessor reads past the program's end.
TEST(BoundsTest, NodeStepsStayInsideTheProgram) {
    // BRANCH at 1 -> END at 14; its alternative EXACTLY "ab" at 6 -> END.
    TExactProgram program({216, 6, 13, 0, 0, 0, 8, 8, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0});
    const TProgramView view = program.View();
    const TNode branch = view.First();
    ASSERT_TRUE(branch);
    EXPECT_EQ(branch.Opcode(), Op::BRANCH);
    const TNode literal = branch.Inner();
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal.Offset(), 6);
    EXPECT_EQ(literal.LiteralLength(), 2);
    const TNode end = literal.Next();
    ASSERT_TRUE(end);
    EXPECT_EQ(end.Offset(), 14);
    EXPECT_EQ(branch.Next().Offset(), 14);
    // The last node: its header ends the program.
    EXPECT_TRUE(end.EndsChain());
    EXPECT_FALSE(end.Next());
    EXPECT_FALSE(end.Inner());
    EXPECT_TRUE(end.Has(NodeHeaderSize));
    EXPECT_FALSE(end.HasOperand(1));
    EXPECT_EQ(end.LiteralByte(0), -1);
    EXPECT_EQ(end.Int32At(RepeatMinOffset), 0);

    // The literal's link, damaged: where it leads, or no node.
    const std::pair<std::int32_t, int> links[] = {
        {8, 14},          // the END
        {-5, 1},          // back to the first node
        {-6, 0},          // the magic byte
        {9, 0},           // a header that would pass the end by one byte
        {INT32_MAX, 0},   // far beyond: must not wrap around
        {INT32_MIN, 0},   // far before
    };
    for (const auto& [link, target] : links) {
        SCOPED_TRACE(link);
        SetLink(program.Bytes() + 6, link);
        const TNode next = literal.Next();
        EXPECT_FALSE(literal.EndsChain());
        EXPECT_EQ(next ? next.Offset() : 0, target);
        EXPECT_EQ(view.Next(program.Bytes() + 6), target ? program.Bytes() + target : nullptr);
    }
    EXPECT_FALSE(literal.Jump(-6));
    EXPECT_EQ(literal.Jump(-5).Offset(), 1);

    // Pointers that are no node of the program.
    EXPECT_FALSE(view.NodeAt(nullptr));
    EXPECT_FALSE(view.NodeAt(program.Bytes()));
    EXPECT_EQ(view.NodeAt(program.Bytes() + 14).Offset(), 14);
    EXPECT_FALSE(view.NodeAt(program.Bytes() + 15));
}

TEST(BoundsTest, CutOffNodesAreNotReadPastTheEnd) {
    // A literal without its terminator, a set with two of its members.
    TExactProgram literal({216, 8, 0, 0, 0, 0, 'a', 'b'});
    const TNode node = literal.View().First();
    ASSERT_TRUE(node);
    EXPECT_EQ(node.LiteralByte(1), 'b');
    EXPECT_EQ(node.LiteralByte(2), -1);
    EXPECT_EQ(node.LiteralLength(), -1);
    TExactProgram set({216, static_cast<int>(Op::ANYOF3), 0, 0, 0, 0, 'a', 'b'});
    EXPECT_TRUE(set.View().First().HasOperand(2));
    EXPECT_FALSE(set.View().First().HasOperand(SmallSetMembers));
    EXPECT_FALSE(set.View().First().Has(SmallSetNodeSize));
    // A code point set whose count of ranges reaches past the end: the bytes
    // left bound what a reader of the operand may validate.
    TExactProgram uset({216, static_cast<int>(Op::ANYOFU), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 1, 0, 0x80, 0, 0, 0});
    const TNode setNode = uset.View().First();
    ASSERT_TRUE(setNode);
    EXPECT_EQ(setNode.BytesLeft(), 28);
    EXPECT_EQ(NodeSize(setNode.Bytes(), setNode.BytesLeft()), 0);
    EXPECT_EQ(NodeSize(setNode.Bytes(), setNode.BytesLeft() + 4), USetNodeMinSize + USetRangeBytes);
    // Too short for a node at all.
    TExactProgram stub({216, 0, 0, 0, 0});
    EXPECT_FALSE(stub.View().First());
    EXPECT_FALSE((TProgramView{nullptr, 0}.First()));
}

}  // namespace
}  // namespace lexishift
