// The lexishift commands run in process on real files in a scratch folder,
// with the store in memory: a preview touches nothing, --apply renames
// (swaps and cycles included) and undo restores, every refusal renames
// nothing, a run (or an undo) killed half-way is finished by the next run,
// the rules commands write the store as the options window's OK does, the
// exit codes and messages, the options as CLI11 reads them, rules that do
// not compile, the batches kept for undo, and the opt-in flags: selection,
// case, numbering, skipped conflicts, JSON and colour.
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "CliTestSupport.h"
#include "cli/Batch.h"
#include "text/Text.h"
#include "platform/portable/RegistryMemory.h"
#include "rules/ChangerList.h"
#include "settings/RegistryUtils.h"

namespace lexishift::cli {
namespace {

using testing::TListing;
using testing::TScratch;

class CliTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args) {
        Out.str("");
        Err.str("");
        TCliContext c = Cli.Context(S / "state" / "journal");
        c.ShouldStop = ShouldStop;
        c.KeptBatches = Kept;
        return RunCli(args, c);
    }
    std::string Dir() const { return (S / "f").string(); }
    std::string File(const std::string& name) const { return (S / "f" / name).string(); }
    void Files(const std::vector<std::string>& names) {
        for (const auto& n : names) S.Files({"f/" + n});
        fs::create_directories(S / "f");
    }
    TListing Listing() const { return S.Listing("f"); }
    std::optional<platform::TRegData> Stored(const char* name) const {
        return Registry.Peek(platform::TRegRoot::CurrentUser, PluginKeyPath, name);
    }
    std::string Output() const { return Out.str() + Err.str(); }

    TScratch S;
    testing::TTestCli Cli;
    platform::TRegistryMemory& Registry = Cli.Registry;
    std::ostringstream& Out = Cli.Out;
    std::ostringstream& Err = Cli.Err;
    std::function<bool()> ShouldStop;
    int Kept = 0;  // batches kept for undo; 0 the default
};

// Rules that swap a and b, and that turn a, b, c into b, c, a: each rule
// works on the result of the one before, so the names pass through "#".
const std::vector<std::string> SwapRules = {"-m", "^a$", "-v", "#", "-m", "^b$", "-v", "a",
                                            "-m", "^#$", "-v", "b"};
const std::vector<std::string> CycleRules = {"-m", "^a$", "-v", "#", "-m", "^c$", "-v", "a",
                                             "-m", "^b$", "-v", "c", "-m", "^#$", "-v", "b"};

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(CliTest, PreviewLeavesEverythingUntouched) {
    Files({"IMG_0001.JPG", "IMG_0002.JPG", "notes.txt"});
    const TListing before = Listing();
    EXPECT_EQ(Run({"-m", "^IMG_(\\d+)", "-v", "photo-\\1", "--dir", Dir()}), ExitDone) << Output();
    EXPECT_EQ(Listing(), before);
    EXPECT_NE(Out.str().find("IMG_0001.JPG  ->  photo-0001.JPG"), std::string::npos) << Out.str();
    EXPECT_NE(Out.str().find("2 of 3 names change. This is a preview"), std::string::npos) << Out.str();
    EXPECT_FALSE(fs::exists(S / "state"));  // no journal, no lock
    EXPECT_FALSE(Registry.KeyExists(platform::TRegRoot::CurrentUser, PluginKeyPath));  // store unread
}

TEST_F(CliTest, ApplySwapsAndCyclesAndUndoRestores) {
    struct TRow {
        const char* Label;
        std::vector<std::string> Rules;
        TListing After;
    };
    const TRow rows[] = {
        {"swap", SwapRules, {{"a", "f/b"}, {"b", "f/a"}, {"c", "f/c"}}},
        {"three-cycle", CycleRules, {{"a", "f/c"}, {"b", "f/a"}, {"c", "f/b"}}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Label);
        Files({"a", "b", "c"});
        const TListing before = Listing();
        ASSERT_EQ(Run(Plus(row.Rules, {"--apply", File("a"), File("b"), File("c")})), ExitDone) << Output();
        EXPECT_EQ(Listing(), row.After);
        EXPECT_NE(Out.str().find("Renamed"), std::string::npos) << Out.str();
        ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
        EXPECT_EQ(Listing(), before);
        EXPECT_EQ(Run({"undo"}), ExitRefused);
        EXPECT_NE(Out.str().find("Nothing to undo"), std::string::npos);
    }
}

TEST_F(CliTest, EveryRefusalRenamesNothing) {
    struct TRow {
        const char* Label;
        std::vector<std::string> Names;
        std::vector<std::string> Rules;
        const char* Expected;
    };
    const std::string longValue(300, 'x');
    const std::vector<TRow> rows = {
        {"exists", {"a.txt", "b.txt", "c.txt"}, {"-m", "^c", "-v", "b"}, "\"b.txt\" exists already"},
        {"two to one", {"x1", "x2"}, {"-m", "\\d", "-v", ""}, "would also be the new name of"},
        {"too long", {"a", "b"}, {"-m", "a", "-v", longValue}, "at most"},
        {"separator", {"a_b", "c"}, {"-m", "_", "-v", "/"}, "path separator"},
        {"not a name", {"x"}, {"-m", "x", "-v", ".."}, "is not a file name"},
#ifdef _WIN32
        {"forbidden", {"a_b", "c"}, {"-m", "_", "-v", ":"}, "Windows forbids"},
        // Windows stores UTF-16: a byte that is not UTF-8 has no wide form
        // (such a value takes --bytes; in Utf8 mode it is an error of the rule).
        {"not UTF-8", {"a_b", "c"}, {"--bytes", "-m", "_", "-v", "\xFF"}, "not UTF-8, which Windows cannot store"},
        // A name the file system takes (240 characters) in a path past MAX_PATH.
        {"path too long", {"a", "b"}, {"-m", "a", "-v", std::string(240, 'x')}, "Windows allows at most 259"},
#endif
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Label);
        fs::remove_all(S / "f");
        Files(row.Names);
        Files({"y"});
        // Every row also has a rename that would work (y to y-ok); it must not happen.
        std::vector<std::string> args = Plus(row.Rules, {"-m", "^y$", "-v", "y-ok", "--apply", "--dir", Dir()});
        const TListing before = Listing();
        EXPECT_EQ(Run(args), ExitRefused) << Output();
        EXPECT_EQ(Listing(), before);
        EXPECT_NE(Out.str().find(row.Expected), std::string::npos) << Out.str();
        EXPECT_NE(Out.str().find("refused, nothing was renamed"), std::string::npos) << Out.str();
    }
}

#ifndef _WIN32
// An undo killed half-way is finished by the next run as a batch is, and
// so is either by `journal`, which used to leave it alone.
TEST_F(CliTest, UndoKilledHalfWayIsFinishedByTheNextRunJournalToo) {
    for (const char* next : {"journal", "rules"}) {
        for (int killAt = 0; killAt < 4; ++killAt) {
            SCOPED_TRACE(std::string(next) + ", killed before reversal " + std::to_string(killAt));
            fs::remove_all(S / "f");
            fs::remove_all(S / "state");
            Files({"a", "b", "c", "d"});
            ASSERT_EQ(Run(Plus(CycleRules, {"--apply", "--dir", Dir()})), ExitDone) << Output();
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {  // the undo as `lexishift undo` runs it, killed after a reversal, before its mark
                TJournal journal(S / "state" / "journal");
                journal.Load();
                int done = 0;
                TBatchHooks hooks;
                hooks.AfterRename = [&](std::size_t) {
                    if (done++ == killAt) raise(SIGKILL);
                };
                UndoBatch(journal, hooks);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(Run({next}), ExitDone) << Output();
            EXPECT_NE(Err.str().find("its undo is now complete"), std::string::npos) << Err.str();
            EXPECT_EQ(Listing(), (TListing{{"a", "f/a"}, {"b", "f/b"}, {"c", "f/c"}, {"d", "f/d"}}));
            EXPECT_EQ(Run({"undo"}), ExitRefused) << Output();
        }
    }
}

TEST_F(CliTest, RunKilledHalfWayIsFinishedByTheNextRun) {
    for (int killAt = 0; killAt < 4; ++killAt) {
        SCOPED_TRACE("killed before rename " + std::to_string(killAt));
        fs::remove_all(S / "f");
        fs::remove_all(S / "state");
        Files({"a", "b", "c", "d"});
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int asked = 0;
            ShouldStop = [&] {
                if (asked++ == killAt) raise(SIGKILL);
                return false;
            };
            Run(Plus(CycleRules, {"--apply", "--dir", Dir()}));  // a, b, c cycle: 4 renames
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        // Any next run finishes the batch first: a preview, or `journal`.
        EXPECT_EQ(Run(killAt % 2 ? std::vector<std::string>{"journal", "list"}
                                 : std::vector<std::string>{"-m", "zzz", "--dir", Dir()}),
                  ExitDone)
            << Output();
        EXPECT_NE(Err.str().find("the last batch was interrupted; it is now complete"), std::string::npos)
            << Err.str();
        EXPECT_EQ(Listing(), (TListing{{"a", "f/c"}, {"b", "f/a"}, {"c", "f/b"}, {"d", "f/d"}}));
        ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
        EXPECT_EQ(Listing(), (TListing{{"a", "f/a"}, {"b", "f/b"}, {"c", "f/c"}, {"d", "f/d"}}));
    }
}
#endif

TEST_F(CliTest, RulesCommandsWriteTheStoreAsTheOptionsWindowsOk) {
    ASSERT_EQ(Run({"rules", "add", "a", "1"}), ExitDone) << Output();
    ASSERT_EQ(Run({"rules", "add", "b", "2", "--disabled"}), ExitDone) << Output();
    ASSERT_EQ(Run({"rules", "add", "c", "--at", "1"}), ExitDone) << Output();    // c, a, b
    ASSERT_EQ(Run({"rules", "set", "2", "A", "one"}), ExitDone) << Output();     // c, A, b
    ASSERT_EQ(Run({"rules", "move", "1", "3"}), ExitDone) << Output();           // A, b, c
    ASSERT_EQ(Run({"rules", "enable", "2"}), ExitDone) << Output();
    ASSERT_EQ(Run({"rules", "disable", "3"}), ExitDone) << Output();

    // The same values SaveRules writes for these rules, as OK does.
    platform::TRegistryMemory expected;
    {
        TRegistryUtils store(expected);
        TChangerList list;
        list.Add("A", "one");
        list.Add("b", "2");
        list.SetEnabled(list.Add("c", ""), false);
        SaveRules(list, store);
    }
    for (const char* name : {"TotChanger", "Mask0001", "Value0001", "Enabled0001", "Mask0002", "Value0002",
                             "Enabled0002", "Mask0003", "Value0003", "Enabled0003"}) {
        SCOPED_TRACE(name);
        auto mine = Stored(name);
        auto theirs = expected.Peek(platform::TRegRoot::CurrentUser, PluginKeyPath, name);
        ASSERT_TRUE(mine && theirs);
        EXPECT_EQ(mine->Type, theirs->Type);
        EXPECT_EQ(mine->Bytes, theirs->Bytes);
    }

    // Removing leaves the higher index in place, as OK does; loading ignores it.
    ASSERT_EQ(Run({"rules", "remove", "1"}), ExitDone) << Output();
    EXPECT_EQ(Stored("TotChanger")->Bytes, std::string("\x02\0\0\0", 4));
    EXPECT_TRUE(Stored("Mask0003"));
    ASSERT_EQ(Run({"rules", "list"}), ExitDone);
    EXPECT_EQ(Out.str(), "  #  on  mask  value\n"
                         "  1  x   b     2\n"
                         "  2  -   c     \"\"\n");

    // export, then import into an emptied store, gives the same list.
    const fs::path file = S / "saved.rules";
    ASSERT_EQ(Run({"rules", "export", file.string()}), ExitDone) << Output();
    ASSERT_EQ(Run({"rules", "remove", "1", "2"}), ExitDone) << Output();
    ASSERT_EQ(Run({"rules", "import", file.string()}), ExitDone) << Output();
    ASSERT_EQ(Run({"rules"}), ExitDone);
    EXPECT_EQ(Out.str(), "  #  on  mask  value\n"
                         "  1  x   b     2\n"
                         "  2  -   c     \"\"\n");
}

TEST_F(CliTest, StoredRulesDriveThePreview) {
    Files({"a1.txt"});
    ASSERT_EQ(Run({"rules", "add", "\\d", "-"}), ExitDone);
    ASSERT_EQ(Run({"rules", "add", "txt", "md", "--disabled"}), ExitDone);
    EXPECT_EQ(Run({File("a1.txt")}), ExitDone) << Output();
    EXPECT_NE(Out.str().find("->  a-.txt"), std::string::npos) << Out.str();
    // Rules from the command line replace the store's, unless --store is named.
    EXPECT_EQ(Run({"-m", "a", "-v", "b", File("a1.txt")}), ExitDone);
    EXPECT_NE(Out.str().find("->  b1.txt"), std::string::npos) << Out.str();
    EXPECT_EQ(Run({"-m", "a", "-v", "b", "--store", File("a1.txt")}), ExitDone);
    EXPECT_NE(Out.str().find("->  b-.txt"), std::string::npos) << Out.str();
}

TEST_F(CliTest, ExitCodesAndMessages) {
    Files({"a.txt"});
    const fs::path rulesFile = S / "ok.rules";
    std::ofstream(rulesFile) << "mask = a\nvalue = b\n";
    struct TRow {
        std::vector<std::string> Args;
        int Code;
        std::string Expected;
    };
    const std::vector<TRow> rows = {
        {{"--bogus", File("a.txt")}, ExitUsage, "unknown option --bogus"},
        {{"-v", "x", File("a.txt")}, ExitUsage, "--value must follow"},
        {{"-m", "a"}, ExitUsage, "name the files"},
        {{}, ExitUsage, "nothing to do"},
        {{"-m", "a", "--dir", (S / "none").string()}, ExitUsage, "is not a folder"},
        {{"-r", (S / "missing.rules").string(), File("a.txt")}, ExitUsage, "cannot open the rules file"},
        {{File("a.txt")}, ExitUsage, "there are no rules"},
        // Nothing to rename is done: a re-run under `set -e` passes.
        {{"-m", "zzz", File("a.txt")}, ExitDone, "Nothing matched"},
        {{"-m", "a", "-v", "a", File("a.txt")}, ExitDone, "Nothing matched"},
        {{"-r", rulesFile.string(), File("a.txt")}, ExitDone, "->  b.txt"},
        {{"-m", "^", "-v", "x", File("a.txt")}, ExitDone, "can never match"},
        {{"rules", "remove", "1"}, ExitUsage, "no rule number (there are no rules)"},
        {{"rules", "frobnicate"}, ExitUsage, "unknown rules command"},
        {{"test", "(", "x", "a"}, ExitUsage, "does not compile"},
        {{"test", "q", "x", "a"}, ExitDone, "no match"},
        {{"undo"}, ExitRefused, "Nothing to undo"},
        {{"--help"}, ExitDone, "Examples:"},
    };
    for (const TRow& row : rows) {
        std::string joined;
        for (const auto& a : row.Args) joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(Run(row.Args), row.Code) << Output();
        EXPECT_NE(Output().find(row.Expected), std::string::npos) << Output();
    }
    EXPECT_EQ(Listing(), (TListing{{"a.txt", "f/a.txt"}}));

    // A listing opens only a key that exists, so the store holds one.
    Registry.Poke(platform::TRegRoot::CurrentUser, PluginKeyPath, "TotChanger",
                  {platform::RegDword, std::string("\1\0\0\0", 4)});
    Registry.FailOn(platform::TRegistryMemory::TFailOp::QueryValue, platform::RegErrorCantRead);
    EXPECT_EQ(Run({"rules", "list"}), ExitUsage);
    EXPECT_NE(Err.str().find("cannot read the rules from the test store"), std::string::npos) << Err.str();
}

// All the searches of one name draw on one step budget: a pattern that
// spends millions of steps a match stops after a few matches, not 1,000.
TEST_F(CliTest, TestGivesEachNameOneStepBudget) {
    std::string name;
    for (int i = 0; i < 1280; ++i) name += std::string(24, 'a') + "b";
    Run({"test", "(a|aa)+c|b", "x", name});
    const std::string out = Out.str();
    EXPECT_NE(out.find("spent the step limit"), std::string::npos) << out.substr(0, 400);
    EXPECT_EQ(out.find("match 20 "), std::string::npos) << "the matches went on past the budget";
}

TEST_F(CliTest, TestShowsMatchesGroupsAndTheResult) {
    EXPECT_EQ(Run({"test", "(.*)\\.txt", "\\1.doc", "report.txt", "notes.md"}), ExitDone) << Output();
    const std::string out = Out.str();
    EXPECT_NE(out.find("value  \\1.doc   (the engine reads $1.doc)"), std::string::npos) << out;
    EXPECT_NE(out.find("match 1 at 1, length 10: \"report.txt\"\n"
                       "    group 1 at 1, length 6: \"report\"\n"
                       "  result: \"report.doc\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("notes.md\n  no match\n  result: the name stays \"notes.md\""), std::string::npos) << out;
    EXPECT_EQ(Run({"test", "o", "0", "-foo-"}), ExitDone);  // a name starting with - is a name here
    EXPECT_NE(Out.str().find("match 2 at 4, length 1"), std::string::npos) << Out.str();
    EXPECT_NE(Out.str().find("result: \"-f00-\""), std::string::npos) << Out.str();
}


// The options as CLI11 reads them: a value is taken as it is, even "-h";
// -h anywhere else asks for the help; errors name the option.
TEST_F(CliTest, OptionsAreReadAsGiven) {
    Files({"a.txt", "a-x"});
    struct TRow {
        std::vector<std::string> Args;
        int Code;
        std::string Expected;
    };
    const std::vector<TRow> rows = {
        {{"test", "a", "-h", "abc"}, ExitDone, "value  -h\n"},
        {{"test", "--bytes", "a", "b", "-h", "--help"}, ExitDone, "--help\n  no match"},
        {{"test", "--", "-x", "y", "a-x"}, ExitDone, "result: \"ay\""},
        {{"-m", "a", "-v", "-h", File("a.txt")}, ExitDone, "->  -h.txt"},
        {{"-ma", "--value=b", File("a.txt")}, ExitDone, "->  b.txt"},
        {{"--mask=a", "-v", "c", "--", File("a.txt")}, ExitDone, "->  c.txt"},
        {{"-V"}, ExitDone, VersionText() + "\n"},
        {{"--version"}, ExitDone, VersionText() + "\n"},
        {{"-m", "a", File("a.txt"), "-h"}, ExitDone, "Examples:"},
        {{"test", "-h"}, ExitDone, "Examples:"},
        {{"rules", "add", "x", "--help"}, ExitDone, "Examples:"},
        {{"--mask"}, ExitUsage, "--mask"},
        {{"rules", "--bogus"}, ExitUsage, "unknown option --bogus"},
        {{"undo", "now"}, ExitUsage, "unexpected argument \"now\""},
        {{"journal", "bogus"}, ExitUsage, "usage: lexishift journal"},
        {{"rules", "list", "--force"}, ExitUsage, "--force goes with"},
        // The completion scripts know the options each command's parser
        // declares, and the words some commands take first.
        {{"--completion", "bash"}, ExitDone, "--skip-conflicts"},
        {{"--completion", "zsh"}, ExitDone, "rules) opts=(-h --help --disabled --force --at)"},
        {{"--completion", "fish"}, ExitDone, "__fish_seen_subcommand_from journal' -a 'list show forget'"},
        {{"--completion", "tcsh"}, ExitUsage, "usage: lexishift --completion bash|zsh|fish"},
    };
    for (const TRow& row : rows) {
        std::string joined;
        for (const auto& a : row.Args) joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(Run(row.Args), row.Code) << Output();
        EXPECT_NE(Output().find(row.Expected), std::string::npos) << Output();
    }
    EXPECT_EQ(VersionText().rfind("lexishift ", 0), 0u);
    EXPECT_EQ(Listing(), (TListing{{"a.txt", "f/a.txt"}, {"a-x", "f/a-x"}}));
}

// An enabled rule that does not compile refuses the whole batch (the
// plug-in would skip it): every error with its caret, exit 2, nothing
// renamed. `rules add` and `set` refuse to store such a mask without
// --force; the listing marks it.
TEST_F(CliTest, RuleThatDoesNotCompileRefusesTheBatch) {
    Files({"my file", "a  b"});
    const TListing before = Listing();
    for (bool apply : {true, false}) {
        SCOPED_TRACE(apply ? "apply" : "preview");
        std::vector<std::string> args = {"-m", "^(my", "-v", "our", "-m", " +", "-v", "_", "-m", "x[", "--dir", Dir()};
        if (apply) args.push_back("--apply");
        EXPECT_EQ(Run(args), ExitUsage) << Output();
        EXPECT_EQ(Listing(), before);
        EXPECT_NE(Err.str().find("rule 1: the mask does not compile: TLexRegex(comp): ParseReg Unmatched () (pos 4)\n"
                                 "    ^(my\n"
                                 "        ^\n"),
                  std::string::npos)
            << Err.str();
        EXPECT_NE(Err.str().find("rule 3: the mask does not compile"), std::string::npos) << Err.str();
        EXPECT_NE(Err.str().find("refused: 2 enabled rules do not compile"), std::string::npos) << Err.str();
        EXPECT_EQ(Out.str(), "");
    }
    // A disabled one is no obstacle.
    std::ofstream(S / "off.rules") << "mask = (\nenabled = no\nmask = \" +\"\nvalue = _\n";
    EXPECT_EQ(Run({"-r", (S / "off.rules").string(), "--apply", "--dir", Dir()}), ExitDone) << Output();
    EXPECT_EQ(Listing(), (TListing{{"my_file", "f/my file"}, {"a_b", "f/a  b"}}));

    EXPECT_EQ(Run({"rules", "add", "(", "x"}), ExitUsage) << Output();
    EXPECT_NE(Err.str().find("the rule is not stored"), std::string::npos) << Err.str();
    ASSERT_EQ(Run({"rules", "list"}), ExitDone);
    EXPECT_NE(Out.str().find("holds no rules"), std::string::npos) << Out.str();
    ASSERT_EQ(Run({"rules", "add", "a", "b"}), ExitDone) << Output();
    EXPECT_EQ(Run({"rules", "set", "1", "a)", "b"}), ExitUsage) << Output();
    ASSERT_EQ(Run({"rules", "add", "(", "x", "--force"}), ExitDone) << Output();
    ASSERT_EQ(Run({"rules", "list"}), ExitDone) << Output();
    EXPECT_EQ(Out.str(), "  #  on  mask  value\n"
                         "  1  x   a     b\n"
                         "  2  x!  (     x\n"
                         "(! the mask does not compile: the plug-in skips the rule, and lexishift refuses to rename "
                         "with it)\n");
}

// The preview's first line says which rules run and where they come from.
TEST_F(CliTest, PreviewSaysWhereTheRulesComeFrom) {
    Files({"a.txt"});
    std::ofstream(S / "photos.rules") << "mask = a\nvalue = b\nmask = c\nenabled = no\nmask = d\n";
    const std::string file = (S / "photos.rules").string();
    ASSERT_EQ(Run({"rules", "add", "x", "y"}), ExitDone);
    ASSERT_EQ(Run({"rules", "add", "z", "y"}), ExitDone);
    struct TRow {
        std::vector<std::string> Args;
        std::string Line;
    };
    const std::vector<TRow> rows = {
        {{File("a.txt")}, "2 rules from the store."},
        {{"-m", "a", File("a.txt")}, "1 rule from the command line."},
        {{"-r", file, File("a.txt")}, "2 rules from " + text::EscapeForTerminal(file) + " (1 disabled)."},
        {{"-m", "a", "--store", "-m", "b", File("a.txt")}, "2 rules from the command line, 2 rules from the store."},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Line);
        EXPECT_EQ(Run(row.Args), ExitDone) << Output();
        EXPECT_EQ(Out.str().substr(0, Out.str().find('\n')), row.Line) << Out.str();
    }
}

// The last batches are kept: undo steps back through them, newest first;
// `journal list` shows them, `journal forget` drops one or all; the
// oldest beyond the number kept goes.
TEST_F(CliTest, UndoStepsBackThroughTheBatchesKept) {
    Files({"a"});
    auto step = [&](const char* from, const char* to) {
        ASSERT_EQ(Run({"-m", std::string("^") + from + "$", "-v", to, "--apply", File(from)}), ExitDone) << Output();
    };
    auto only = [&](const std::string& name) { EXPECT_EQ(Listing(), (TListing{{name, "f/a"}})); };
    step("a", "b");
    step("b", "c");
    step("c", "d");
    ASSERT_EQ(Run({"journal", "list"}), ExitDone) << Output();
    EXPECT_NE(Out.str().find("3 batches are kept (at most 20)"), std::string::npos) << Out.str();
    ASSERT_EQ(Run({"journal", "show", "3"}), ExitDone) << Output();
    EXPECT_NE(Out.str().find("\n  a         ->  b\n"), std::string::npos) << Out.str();
    for (const char* name : {"c", "b", "a"}) {
        ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
        only(name);
    }
    EXPECT_EQ(Run({"undo"}), ExitRefused) << Output();
    EXPECT_NE(Out.str().find("every batch kept has been undone"), std::string::npos) << Out.str();
    // A batch after undos: undo takes it, then the applied one below the undone ones.
    step("a", "b");
    step("b", "c");
    ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
    step("b", "x");
    ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
    only("b");
    ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
    only("a");

    // Two kept: the third batch drops the first.
    fs::remove_all(S / "state");
    Kept = 2;
    step("a", "b");
    step("b", "c");
    step("c", "d");
    ASSERT_EQ(Run({"journal", "list"}), ExitDone) << Output();
    EXPECT_NE(Out.str().find("2 batches are kept (at most 2)"), std::string::npos) << Out.str();
    ASSERT_EQ(Run({"undo"}), ExitDone);
    ASSERT_EQ(Run({"undo"}), ExitDone);
    only("b");
    EXPECT_EQ(Run({"undo"}), ExitRefused);
    only("b");

    // forget N drops one batch, the older ones move up; forget drops all.
    fs::remove_all(S / "state");
    Kept = 0;
    step("b", "c");
    step("c", "d");
    step("d", "e");
    ASSERT_EQ(Run({"journal", "forget", "2"}), ExitDone) << Output();
    EXPECT_TRUE(fs::exists(S / "state" / "journal.1"));
    EXPECT_FALSE(fs::exists(S / "state" / "journal.2"));
    ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
    only("d");
    EXPECT_EQ(Run({"undo"}), ExitRefused) << Output();  // c -> d is forgotten: b -> c cannot be undone
    only("d");
    ASSERT_EQ(Run({"journal", "forget"}), ExitDone) << Output();
    EXPECT_EQ(Run({"undo"}), ExitRefused);
    EXPECT_NE(Out.str().find("no batch has been applied yet"), std::string::npos) << Out.str();
}


// Selection: -R takes the entries of subfolders (each renamed by its own
// name, a folder after its entries), --files-only, --dirs-only, hidden
// entries only with --hidden, --include and --exclude globs; every folder
// listed in natural order.
TEST_F(CliTest, SelectionPicksTheEntriesInNaturalOrder) {
    Files({"page10.txt", "page2.txt", "Page3.txt", ".hidden", "sub/page1.txt", "sub/.h2", ".hdir/x"});
    auto listed = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = Plus({"-m", "(.+)", "-v", "\\1_", "--dir", Dir()}, extra);
        EXPECT_EQ(Run(args), ExitDone) << Output();
        // Paths as "/" paths: on Windows they show with "\\" (escaped).
        auto slashes = [](std::string t) {
            for (std::size_t at; (at = t.find("\\\\")) != std::string::npos;) t.replace(at, 2, "/");
            for (char& c : t) c = c == '\\' ? '/' : c;
            return t;
        };
        std::vector<std::string> names;
        std::istringstream lines(slashes(Out.str()));
        const std::string prefix = "* " + slashes(Dir()) + "/";
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) == 0) names.push_back(line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size()));
        return names;
    };
    using TNames = std::vector<std::string>;
    struct TRow {
        std::vector<std::string> Extra;
        TNames Names;
    };
    const std::vector<TRow> rows = {
        {{}, {"page2.txt", "Page3.txt", "page10.txt", "sub"}},
        {{"--hidden"}, {".hdir", ".hidden", "page2.txt", "Page3.txt", "page10.txt", "sub"}},
        {{"-R"}, {"page2.txt", "Page3.txt", "page10.txt", "sub", "sub/page1.txt"}},
        {{"-R", "--hidden"}, {".hdir", ".hdir/x", ".hidden", "page2.txt", "Page3.txt", "page10.txt", "sub", "sub/.h2", "sub/page1.txt"}},
        {{"-R", "--files-only"}, {"page2.txt", "Page3.txt", "page10.txt", "sub/page1.txt"}},
        {{"--recursive", "--dirs-only"}, {"sub"}},
        {{"-R", "--include", "*.txt", "--exclude", "page1*"}, {"page2.txt", "Page3.txt"}},
        {{"--include", "[ps]*", "--include", "?age3*"}, {"page2.txt", "Page3.txt", "page10.txt", "sub"}},
    };
    for (const TRow& row : rows) {
        std::string joined;
        for (const auto& a : row.Extra) joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(listed(row.Extra), row.Names);
    }
    EXPECT_EQ(Run({"-m", "a", "--files-only", "--dirs-only", "--dir", Dir()}), ExitUsage);
    // Paths as a shell's "*" gives them come in natural order too.
    ASSERT_EQ(Run({"-m", "(.+)", "-v", "\\1_", File("page10.txt"), File("page2.txt")}), ExitDone) << Output();
    ASSERT_NE(Out.str().find("->  page10.txt_"), std::string::npos) << Out.str();
    EXPECT_LT(Out.str().find("->  page2.txt_"), Out.str().find("->  page10.txt_")) << Out.str();

    // A folder and its entries in one batch, and back.
    const TListing before = Listing();
    ASSERT_EQ(Run({"-R", "-m", "(.+)", "-v", "\\1_", "--apply", "--dir", Dir()}), ExitDone) << Output();
    EXPECT_EQ(S.Listing("f/sub_"), (TListing{{"page1.txt_", "f/sub/page1.txt"}, {".h2", "f/sub/.h2"}}));
    EXPECT_TRUE(fs::exists(S / "f" / ".hidden"));
    ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(S.Listing("f/sub"), (TListing{{"page1.txt", "f/sub/page1.txt"}, {".h2", "f/sub/.h2"}}));
}


// --case after the rules, on the whole name, the stem or the extension;
// by Unicode character in the Utf8 mode, by the code page in byte mode.
TEST_F(CliTest, CaseConversion) {
    struct TRow {
        std::vector<std::string> Options;
        std::string Name, Expected;
    };
    const std::vector<TRow> rows = {
        {{"--case", "lower"}, "IMG_0001.JPG", "img_0001.jpg"},
        {{"--case", "upper:stem"}, "notes.txt", "NOTES.txt"},
        {{"--case", "lower:ext"}, "Photo.JPEG", "Photo.jpeg"},
        {{"--case", "lower:ext"}, ".BASHRC", ".BASHRC"},            // a leading dot starts no extension
        {{"--case", "upper:stem"}, ".bashrc", ".BASHRC"},
        {{"--case", "title:stem"}, "o'neil's 2nd-file.MD", "O'neil's 2nd-File.MD"},
        {{"--case", "title"}, "my_file name", "My_File Name"},
        {{"--case", "upper:stem", "--case", "lower:ext"}, "a.b.TXT", "A.B.txt"},
#ifndef _WIN32  // the fixture's narrow paths are ANSI there; WideNamesWin32Test has Windows' names
        {{"--case", "upper"}, "\xC3\xA9t\xC3\xA9 stra\xC3\x9F" "e \xC3\xB1", "\xC3\x89T\xC3\x89 STRA\xC3\x9F" "E \xC3\x91"},
        {{"--case", "lower"}, "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},  // ΣΟΦΙΑ
        {{"--case", "upper"}, "\xC7\x86", "\xC7\x84"},  // ǆ -> Ǆ
        {{"--bytes", "--case", "upper"}, "caf\xC3\xA9", "CAF\xC3\xA9"},  // é's bytes are no letters of their own there
#endif
        // The rules first: the case applies to their result.
        {{"-m", "x", "-v", "Yz", "--case", "lower"}, "AxB", "ayzb"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        fs::remove_all(S / "f");
        Files({row.Name});
        std::vector<std::string> args = row.Options;
        if (std::find(args.begin(), args.end(), "-m") == args.end()) args = Plus({"-m", "zzz"}, args);
        ASSERT_EQ(Run(Plus(args, {"--apply", "--hidden", "--dir", Dir()})), ExitDone) << Output();
        EXPECT_EQ(Listing(), (TListing{{row.Expected, "f/" + row.Name}}));
    }
    EXPECT_EQ(Run({"--case", "shout", File("x")}), ExitUsage);
    EXPECT_EQ(Run({"--case", "lower:base", File("x")}), ExitUsage);
}

// --number: {n} and {n:W} in a new name are a counter, in the listing's
// order, moving on for each name that takes one; without --number they
// are text like any other.
TEST_F(CliTest, NumberingCountsInTheListingsOrder) {
    Files({"b.jpg", "a10.jpg", "a9.jpg", "notes.txt"});
    struct TRow {
        std::vector<std::string> Options;
        TListing After;
    };
    const std::vector<TRow> rows = {
        {{"--number"}, {{"photo-1.jpg", "f/a9.jpg"}, {"photo-2.jpg", "f/a10.jpg"}, {"photo-3.jpg", "f/b.jpg"}}},
        {{"--number", "--start", "0", "--step", "5", "--width", "3"},
         {{"photo-000.jpg", "f/a9.jpg"}, {"photo-005.jpg", "f/a10.jpg"}, {"photo-010.jpg", "f/b.jpg"}}},
        {{"--number", "--start", "98"}, {{"photo-98.jpg", "f/a9.jpg"}, {"photo-99.jpg", "f/a10.jpg"}, {"photo-100.jpg", "f/b.jpg"}}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Options.size());
        TListing after = row.After;
        after["notes.txt"] = "f/notes.txt";
        ASSERT_EQ(Run(Plus({"-m", "^.*\\.jpg$", "-v", "photo-{n}.jpg", "--apply", "--dir", Dir()}, row.Options)), ExitDone)
            << Output();
        EXPECT_EQ(Listing(), after);
        ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
    }
    // {n:W} sets its own width; a name holding no counter takes no number.
    ASSERT_EQ(Run({"-m", "^(a.*)\\.jpg$", "-v", "{n:2}-\\1.jpg", "--number", "--apply", "--dir", Dir()}), ExitDone)
        << Output();
    EXPECT_EQ(Listing(), (TListing{{"01-a9.jpg", "f/a9.jpg"}, {"02-a10.jpg", "f/a10.jpg"}, {"b.jpg", "f/b.jpg"},
                                   {"notes.txt", "f/notes.txt"}}));
    ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
    // Without --number: the rules' result as it is, here one name for three.
    EXPECT_EQ(Run({"-m", "^.*\\.jpg$", "-v", "photo-{n}.jpg", "--dir", Dir()}), ExitRefused) << Output();
    EXPECT_NE(Out.str().find("\"photo-{n}.jpg\" would also be the new name of"), std::string::npos) << Out.str();
    EXPECT_NE(Err.str().find("{n} in a new name is a counter only with --number"), std::string::npos) << Err.str();
    EXPECT_EQ(Run({"-m", "a", "--start", "2", "--dir", Dir()}), ExitUsage);
    EXPECT_EQ(Run({"-m", "a", "--number", "--step", "0", "--dir", Dir()}), ExitUsage);
}

// --skip-conflicts renames what is safe, in one journalled batch, and
// lists the entries refused; one that a refused entry would have made
// room for is refused too.
TEST_F(CliTest, SkipConflictsRenamesWhatIsSafe) {
    Files({"a1", "a2", "b", "c", "d"});
    // a1, a2 -> b (taken, and twice); c -> x, and d -> c into the name c frees.
    const std::vector<std::string> rules = {"-m", "^a\\d$", "-v", "b", "-m", "^c$", "-v", "x", "-m", "^d$", "-v", "c"};
    const TListing before = Listing();
    EXPECT_EQ(Run(Plus(rules, {"--apply", "--dir", Dir()})), ExitRefused) << Output();
    EXPECT_EQ(Listing(), before);
    ASSERT_EQ(Run(Plus(rules, {"--skip-conflicts", "--apply", "--dir", Dir()})), ExitDone) << Output();
    EXPECT_EQ(Listing(), (TListing{{"a1", "f/a1"}, {"a2", "f/a2"}, {"b", "f/b"}, {"x", "f/c"}, {"c", "f/d"}}));
    EXPECT_NE(Out.str().find("2 entries are refused and skipped"), std::string::npos) << Out.str();
    EXPECT_NE(Out.str().find("\"b\" exists already"), std::string::npos) << Out.str();
    ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
    EXPECT_EQ(Listing(), before);

    // x -> y is refused (y exists), so w -> x, which needed x to move, is refused as well.
    fs::remove_all(S / "f");
    Files({"w", "x", "y"});
    ASSERT_EQ(Run({"-m", "^x$", "-v", "y", "-m", "^w$", "-v", "x", "--skip-conflicts", "--apply", "--dir", Dir()}),
              ExitRefused)
        << Output();
    EXPECT_NE(Out.str().find("Nothing is left to rename; 2 entries are refused and skipped"), std::string::npos)
        << Out.str();
    EXPECT_EQ(Listing(), (TListing{{"w", "f/w"}, {"x", "f/x"}, {"y", "f/y"}}));
}

// --json: the plan for scripts, and nothing else on standard output.
TEST_F(CliTest, JsonGivesThePlan) {
#ifdef _WIN32  // no control character or quote in a name there
    const std::string c = "c", d = "d'", cJson = "c", dJson = "d'";
#else
    const std::string c = "c\x01", d = "d\"", cJson = "c\\u0001", dJson = "d\\\"\\u0001";
#endif
    Files({"a1", "b", c});
    ASSERT_EQ(Run({"-m", "^a1$", "-v", "b", "-m", "^c", "-v", d, "--skip-conflicts", "--json", "--dir", Dir()}),
              ExitDone)
        << Output();
    const std::string out = Out.str();
    EXPECT_EQ(out.front(), '{');
    EXPECT_EQ(out.substr(out.size() - 2), "}\n");
    EXPECT_NE(out.find("\"rules\": \"2 rules from the command line.\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"old_name\": \"a1\", \"new_name\": \"b\", \"status\": \"skipped\", \"reasons\": "
                       "[\"\\\"b\\\" exists already\"]"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"old_name\": \"" + cJson + "\", \"new_name\": \"" + dJson + "\", \"status\": \"rename\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"counts\": {\"names\": 3, \"rename\": 1, \"refused\": 0, \"skipped\": 1, \"renamed\": 0}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"outcome\": \"preview\""), std::string::npos) << out;
    ASSERT_EQ(Run({"-m", "^c", "-v", "e", "--json", "--apply", "--dir", Dir()}), ExitDone) << Output();
    EXPECT_NE(Out.str().find("\"renamed\": 1}"), std::string::npos) << Out.str();
    EXPECT_NE(Out.str().find("\"outcome\": \"applied\""), std::string::npos) << Out.str();
    EXPECT_EQ(Out.str().find("Renamed"), std::string::npos) << Out.str();
}

// --color: the changed part of a new name and the refused entries in
// colour; never by default in a test (no terminal), nor with NO_COLOR.
TEST_F(CliTest, ColorMarksTheChangedPartAndRefusals) {
    Files({"photo-1.jpg", "x", "y"});
    const std::vector<std::string> rules = {"-m", "-1", "-v", "-0001", "-m", "^x$", "-v", "y", "--dir", Dir()};
    EXPECT_EQ(Run(rules), ExitRefused);
    EXPECT_EQ(Out.str().find('\x1b'), std::string::npos);
    EXPECT_EQ(Run(Plus(rules, {"--color", "always"})), ExitRefused);
    EXPECT_NE(Out.str().find("->  photo-\x1b[1;32m000\x1b[0m1.jpg\n"), std::string::npos) << Out.str();
    EXPECT_NE(Out.str().find("\x1b[31m! "), std::string::npos) << Out.str();
    EXPECT_EQ(Run(Plus(rules, {"--color", "never"})), ExitRefused);
    EXPECT_EQ(Out.str().find('\x1b'), std::string::npos);
    EXPECT_EQ(Run(Plus(rules, {"--color", "sometimes"})), ExitUsage);
}


// A batch the next run cannot finish (its names are as no step of it left
// them) stops every command but `journal`, which lists and forgets it.
TEST_F(CliTest, JournalGoesOnWhenTheBatchCannotBeFinished) {
    Files({"b"});
    {
        TJournal journal(S / "state" / "journal");
        fs::create_directories(S / "state");
        journal.Begin({{S / "f" / "a", S / "f" / "b", ""}, {S / "f" / "c", S / "f" / "d", ""}});
    }
    fs::remove(S / "f" / "b");  // neither a nor b: no step of the batch leaves this
    EXPECT_EQ(Run({"rules"}), ExitUsage) << Output();
    EXPECT_NE(Err.str().find("cannot be finished by itself"), std::string::npos) << Err.str();
    EXPECT_NE(Err.str().find("`lexishift journal forget 1`"), std::string::npos) << Err.str();
    ASSERT_EQ(Run({"journal", "list"}), ExitDone) << Output();
    EXPECT_NE(Out.str().find("interrupted while being applied"), std::string::npos) << Out.str();
    ASSERT_EQ(Run({"journal", "forget", "1"}), ExitDone) << Output();
    EXPECT_EQ(Run({"rules"}), ExitDone) << Output();
}

}  // namespace
}  // namespace lexishift::cli
