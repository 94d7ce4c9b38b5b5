// The rules commands on the real store file (POSIX), in process and in
// child processes: a huge stored count stays bounded, reading commands leave
// the file as it is, a killed import leaves the old rules or the new ones,
// concurrent adds lose and mix nothing, and rules files that are no files
// (a folder, an endless device) are refused before anything is stored.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "cli/Cli.h"
#include "cli/RulesFile.h"
#include "platform/portable/RegistryFile.h"
#include "rules/ChangerList.h"
#include "settings/RegistryUtils.h"
#include "support/TempDir.h"

namespace lexishift::cli {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

const std::string Header = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + std::string(PluginKeyPath) + "]\r\n";

struct TFileState {
    std::string Bytes;
    ino_t Inode = 0;
    std::int64_t Modified = 0;
    bool operator==(const TFileState&) const = default;
};

TFileState StateOf(const fs::path& file) {
    TFileState state{ReadFileBytes(file)};
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) {
        state.Inode = st.st_ino;
        state.Modified = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    }
    return state;
}

// A rules file of `count` rules "<tag>N" -> "<tag>-value-N".
std::string RulesText(const std::string& tag, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "mask = " + tag + std::to_string(i) + "\nvalue = " + tag + "-value-" + std::to_string(i) + "\n";
    return text;
}

class RulesStoreTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args) {
        Out.str("");
        Err.str("");
        TCliContext c;
        c.Out = &Out;
        c.Err = &Err;
        c.OpenStore = [this] { return std::make_unique<TRegistryUtils>(std::make_unique<platform::TRegistryFile>(Store)); };
        c.StoreName = [] { return std::string("the test store"); };
        c.JournalFile = Dir / "state" / "journal";
        return RunCli(args, c);
    }
    // The stored rules as "mask=value" in order, read without writing.
    std::vector<std::string> Stored() {
        platform::TRegistryFile file(Store);
        TRegistryUtils store(file);
        store.SetReadOnly(true);
        TChangerList rules;
        LoadRules(rules, store);
        std::vector<std::string> out;
        for (const TChangerRec* r : rules.Records()) out.push_back(r->Mask + "=" + r->Value);
        return out;
    }
    std::string Output() const { return Out.str() + Err.str(); }

    test::TTempDir Dir;
    fs::path Store = Dir / "config" / "registry.reg";
    std::ostringstream Out, Err;
};

// A damaged count: two rules stored, "TotChanger" the largest number. Every
// command used to write a default for each missing value, one rewrite each:
// it never ended and the file grew without bound.
TEST_F(RulesStoreTest, HugeStoredCountIsBoundedAndLoadsInOneWrite) {
    fs::create_directories(Store.parent_path());
    WriteFileBytes(Store, Header + "\"TotChanger\"=dword:7fffffff\r\n\"Mask0001\"=\"a\"\r\n\"Value0001\"=\"1\"\r\n"
                                   "\"Enabled0001\"=dword:00000001\r\n\"Mask0002\"=\"b\"\r\n\"Value0002\"=\"2\"\r\n"
                                   "\"Enabled0002\"=dword:00000000\r\n");
    const TFileState before = StateOf(Store);
    // A listing shows what is there (the missing indexes as empty rules) and writes nothing.
    ASSERT_EQ(Run({"rules", "list"}), ExitDone) << Err.str();
    EXPECT_EQ(StateOf(Store), before);
    EXPECT_NE(Out.str().find("  1  x   a"), std::string::npos);

    // The plug-in's load: one write of all the defaults, then none.
    platform::TRegistryFile file(Store);
    TRegistryUtils store(file);
    TChangerList rules;
    LoadRules(rules, store);
    EXPECT_EQ(file.WriteCount(), 1u);
    ASSERT_EQ(rules.Count(), MaxStoredRules);
    EXPECT_EQ(rules.Items(1)->Mask, "b");
    EXPECT_FALSE(rules.Items(1)->Enabled);
    EXPECT_EQ(rules.Items(MaxStoredRules - 1)->Mask, "");
    EXPECT_TRUE(rules.Items(MaxStoredRules - 1)->Enabled);
    const std::string filled = ReadFileBytes(Store);
    EXPECT_NE(filled.find("\"MaskFFFF\"=\"\""), std::string::npos);
    EXPECT_EQ(filled.find("Mask10000"), std::string::npos);
    TChangerList again;
    LoadRules(again, store);
    EXPECT_EQ(file.WriteCount(), 1u);
    EXPECT_EQ(ReadFileBytes(Store), filled);
}

// A store that cannot be written (a read-only folder; for root, an
// immutable one) still loads, in the plug-in and for the command.
TEST_F(RulesStoreTest, ReadOnlyStoreStillLoads) {
    fs::create_directories(Store.parent_path());
    WriteFileBytes(Store, Header + "\"TotChanger\"=dword:00000003\r\n\"Mask0001\"=\"a\"\r\n");
    const TFileState before = StateOf(Store);
    const fs::path folder = Store.parent_path();
    ::chmod(folder.c_str(), 0555);
    bool immutable = false;
    if (::access(folder.c_str(), W_OK) == 0)  // root writes anyway
        immutable = std::system(("chattr +i '" + folder.string() + "' 2>/dev/null").c_str()) == 0;
    struct TUndo {
        fs::path Folder;
        bool Immutable;
        ~TUndo() {
            if (Immutable) (void)std::system(("chattr -i '" + Folder.string() + "'").c_str());
            ::chmod(Folder.c_str(), 0755);
        }
    } undo{folder, immutable};
    if (::access(folder.c_str(), W_OK) == 0 && !immutable) GTEST_SKIP() << "no way to make a folder read-only here";

    platform::TRegistryFile file(Store);
    TRegistryUtils store(file);
    TChangerList rules;
    ASSERT_NO_THROW(LoadRules(rules, store));
    ASSERT_EQ(rules.Count(), 3);
    EXPECT_EQ(rules.Items(0)->Mask, "a");
    EXPECT_EQ(Run({"rules"}), ExitDone) << Output();
    // A change is refused with the reason, and nothing changes.
    EXPECT_EQ(Run({"rules", "add", "x", "y"}), ExitUsage);
    EXPECT_NE(Err.str().find("cannot write the rules to the test store"), std::string::npos) << Err.str();
    EXPECT_EQ(StateOf(Store), before);
}

// Only commands that change rules write the store: not a listing, an export
// or a rename by the stored rules, whatever the store lacks (a count, the
// values of an index, a number kept as text; the file itself).
TEST_F(RulesStoreTest, ReadingCommandsNeverWriteTheStore) {
    fs::create_directories(Dir / "f");
    std::ofstream(Dir / "f" / "a1") << "x";
    const std::string name = (Dir / "f" / "a1").string();
    const std::string exported = (Dir / "out.rules").string();
    // No file, no folder: none is made.
    for (const auto& args : std::vector<std::vector<std::string>>{{"rules"}, {"rules", "export"}}) {
        EXPECT_EQ(Run(args), ExitDone) << Output();
    }
    EXPECT_FALSE(fs::exists(Store.parent_path()));

    fs::create_directories(Store.parent_path());
    const std::vector<std::string> stores = {
        Header,                                                                     // no count
        Header + "\"TotChanger\"=dword:00000002\r\n\"Mask0001\"=\"\\\\d\"\r\n",     // index 2 missing
        Header + "\"TotChanger\"=\"1\"\r\n\"Mask0001\"=\"\\\\d\"\r\n\"Enabled0001\"=\"True\"\r\n",  // texts
    };
    for (const std::string& text : stores) {
        SCOPED_TRACE(text);
        WriteFileBytes(Store, text);
        const TFileState before = StateOf(Store);
        EXPECT_EQ(Run({"rules", "list"}), ExitDone) << Output();
        EXPECT_EQ(Run({"rules", "export", exported}), ExitDone) << Output();
        Run({name});  // "no rules" for an empty store: the outcome does not matter here
        Run({"--store", "-m", "q", "-v", "r", name});
        EXPECT_EQ(StateOf(Store), before);
    }
}

// An import of 300 rules over 300 others, killed at random instants: the
// store holds exactly the old rules or exactly the new ones.
TEST_F(RulesStoreTest, KilledImportLeavesOldOrNewRules) {
    const fs::path oldFile = Dir / "old.rules", newFile = Dir / "new.rules";
    WriteFileBytes(oldFile, RulesText("old", 300));
    WriteFileBytes(newFile, RulesText("new", 300));
    ASSERT_EQ(Run({"rules", "import", oldFile.string()}), ExitDone) << Output();
    const std::string oldStore = ReadFileBytes(Store);
    const std::vector<std::string> oldRules = Stored();
    ASSERT_EQ(Run({"rules", "import", newFile.string()}), ExitDone) << Output();
    const std::vector<std::string> newRules = Stored();
    ASSERT_EQ(newRules.size(), 300u);

    // How long one import takes here, so that the kills spread over it.
    WriteFileBytes(Store, oldStore);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run({"rules", "import", newFile.string()}), ExitDone);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(2024);
    std::uniform_int_distribution<long> delay(0, took.count() * 3 / 2 + 200);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 40; ++round) {
        WriteFileBytes(Store, oldStore);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Run({"rules", "import", newFile.string()});
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> now;
        ASSERT_NO_THROW(now = Stored());
        EXPECT_TRUE(now == oldRules || now == newRules) << now.size() << " rules, the first " << now.front();
        sawOld += now == oldRules;
        sawNew += now == newRules;
    }
    // Where the kills landed varies with the machine's load; both kinds are usual.
    RecordProperty("KilledBefore", sawOld);
    RecordProperty("KilledAfter", sawNew);
}

// 8 processes add 200 rules each to one store: each add holds the lock from
// its read to its write, so every rule is there once, with its own value.
TEST_F(RulesStoreTest, ConcurrentAddsKeepEveryRuleWithItsValue) {
    // Each add reads and writes the whole list, so the cost grows with the
    // square of the adds; the sanitizers' tenfold slowness gets fewer.
#if defined(LEXISHIFT_SANITIZED)
    constexpr int Writers = 8, PerWriter = 50;
#else
    constexpr int Writers = 8, PerWriter = 200;
#endif
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(gate[1]);
            char go;
            if (::read(gate[0], &go, 1) != 0) ::_exit(3);  // all start when the gate closes
            for (int i = 0; i < PerWriter; ++i) {
                const std::string tag = "w" + std::to_string(w) + "_" + std::to_string(i);
                if (Run({"rules", "add", tag, "value-of-" + tag}) != ExitDone) ::_exit(4);
                if (Err.str().find("added rule ") == std::string::npos) ::_exit(5);
                // A command is a process of its own: a moment passes before
                // it asks for the lock again, and the others get their turn
                // (the lock is polled, not queued).
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::vector<std::string> rules = Stored();
    EXPECT_EQ(rules.size(), std::size_t(Writers * PerWriter));
    std::set<std::string> seen;
    for (const std::string& rule : rules) {
        const std::string mask = rule.substr(0, rule.find('='));
        EXPECT_EQ(rule, mask + "=value-of-" + mask);
        EXPECT_TRUE(seen.insert(mask).second) << mask << " twice";
    }
    for (int w = 0; w < Writers; ++w)
        for (int i = 0; i < PerWriter; ++i)
            EXPECT_EQ(seen.count("w" + std::to_string(w) + "_" + std::to_string(i)), 1u);
}

// What cannot be read as a rules file is an error, exit 2, and the store
// keeps its rules: a folder, a file beyond the cap, an endless device.
TEST_F(RulesStoreTest, RulesFilesThatAreNoFilesAreRefused) {
    ASSERT_EQ(Run({"rules", "add", "keep", "me"}), ExitDone) << Output();
    const TFileState before = StateOf(Store);
    fs::create_directories(Dir / "folder");
    const fs::path big = Dir / "big.rules";
    WriteFileBytes(big, std::string(MaxRulesFileBytes + 1, '#'));
    struct TRow {
        std::string Path;
        std::string Says;
    };
    for (const TRow& row : std::vector<TRow>{{(Dir / "folder").string(), "is a folder, not a rules file"},
                                             {big.string(), "holds more than 4 MiB"},
                                             {"/dev/zero", "holds more than 4 MiB"},
                                             {(Dir / "missing").string(), "cannot open the rules file"}}) {
        SCOPED_TRACE(row.Path);
        EXPECT_EQ(Run({"rules", "import", row.Path}), ExitUsage) << Output();
        EXPECT_NE(Err.str().find(row.Says), std::string::npos) << Err.str();
        EXPECT_EQ(Run({"-r", row.Path, (Dir / "x").string()}), ExitUsage) << Output();
        EXPECT_NE(Err.str().find(row.Says), std::string::npos) << Err.str();
        EXPECT_EQ(StateOf(Store), before);
    }
    // A file just within the cap is read.
    WriteFileBytes(big, std::string(MaxRulesFileBytes - 20, '#') + "\nmask = a\nvalue = b\n");
    EXPECT_EQ(Run({"rules", "import", big.string()}), ExitDone) << Output();
    EXPECT_EQ(Stored(), (std::vector<std::string>{"a=b"}));
}

}  // namespace
}  // namespace lexishift::cli
