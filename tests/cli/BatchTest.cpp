// Journalled batches on real files: apply and undo of swaps and cycles, a
// rename failing half-way, an undo that cannot finish, and a process killed
// at every step of a batch (and of an undo), recovered by the next run with
// no file lost or overwritten, also when the last marks never reached the
// disk.
#include "cli/Batch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "BatchTestSupport.h"
#include "cli/JournalHistory.h"

namespace lexishift::cli {
namespace {

#ifndef _WIN32
using testing::RunKilled;
using testing::TKillPoint;
#endif
using testing::Steps;
using testing::TListing;
using testing::TMapping;
using testing::TScratch;

// The listing after applying `mapping` to `before` (contents travel along).
TListing Renamed(const TListing& before, const TMapping& mapping) {
    TListing after;
    for (const auto& [name, content] : before) {
        auto it = mapping.find(name);
        after[it == mapping.end() ? name : it->second] = content;
    }
    return after;
}

// A three-cycle, a swap and a chain in one folder: 4 + 3 + 2 steps.
const TMapping Mixed = {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"p", "q"}, {"q", "p"},
                        {"x", "y"}, {"y", "z"}};
const std::vector<std::string> MixedFiles = {"a", "b", "c", "p", "q", "x", "y", "keep"};

TEST(BatchTest, ApplyThenUndoRestoresEveryName) {
    TScratch s;
    s.Files(MixedFiles);
    fs::create_directory(s / "j");
    const TListing before = s.Listing();
    TJournal journal(s / "j" / "journal");
    TBatchReport r = ApplyBatch(journal, Steps(s, Mixed));
    ASSERT_EQ(r.Outcome, TBatchOutcome::Applied);
    EXPECT_EQ(r.Renamed, 7u);
    TListing expected = Renamed(before, Mixed);
    expected["j"] = "<dir>";
    EXPECT_EQ(s.Listing(), expected);

    TJournal again(s / "j" / "journal");  // a later run reads it back
    ASSERT_TRUE(again.Load());
    ASSERT_TRUE(again.Committed());
    EXPECT_TRUE(UndoProblems(again).empty());
    EXPECT_EQ(UndoBatch(again).Outcome, TBatchOutcome::RolledBack);
    TListing restored = before;
    restored["j"] = "<dir>";
    EXPECT_EQ(s.Listing(), restored);
    ASSERT_TRUE(again.Load());
    EXPECT_TRUE(again.RolledBack());
}

TEST(BatchTest, FailingRenameRollsBackTheDoneOnes) {
    TScratch s;
    s.Files({"p", "x"});
    TJournal journal(s / "journal");
    TBatchHooks hooks;
    // Someone takes the second target while the batch runs.
    hooks.AfterRename = [&](std::size_t k) {
        if (k == 0) s.Files({"y"});
    };
    TBatchReport r = ApplyBatch(journal, Steps(s, {{"p", "q"}, {"x", "y"}}), hooks);
    EXPECT_EQ(r.Outcome, TBatchOutcome::RolledBack);
    ASSERT_EQ(r.Messages.size(), 1u);
    EXPECT_NE(r.Messages[0].find("exists"), std::string::npos) << r.Messages[0];
    TListing now = s.Listing();
    now.erase("journal");
    now.erase("journal.lock");
    EXPECT_EQ(now, (TListing{{"p", "p"}, {"x", "x"}, {"y", "y"}}));
}

TEST(BatchTest, UndoThatCannotFinishLeavesTheBatchApplied) {
    TScratch s;
    s.Files({"p", "x"});
    TJournal journal(s / "journal");
    ASSERT_EQ(ApplyBatch(journal, Steps(s, {{"p", "q"}, {"x", "y"}})).Outcome, TBatchOutcome::Applied);
    s.Files({"x"});  // an old name is taken again
    EXPECT_EQ(UndoProblems(journal).size(), 1u);
    TBatchReport r = UndoBatch(journal);  // q goes back to p, then y cannot become x
    EXPECT_EQ(r.Outcome, TBatchOutcome::Applied);
    TListing now = s.Listing();
    now.erase("journal");
    EXPECT_EQ(now, (TListing{{"q", "p"}, {"x", "x"}, {"y", "x"}}));
    EXPECT_TRUE(journal.Committed());
}

// What undo refuses: an entry the batch renamed that is gone or is another
// file now, an old name taken again; not the old names that other entries
// of the batch leave, and not the entries of a renamed folder, which are
// looked for where the folder took them.
TEST(BatchTest, UndoProblemsNameWhatChangedSince) {
    struct TRow {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Renames;
        std::function<void(const TScratch&)> Change;
        std::vector<std::string> Problems;  // the paths named, below the scratch folder
    };
    [[maybe_unused]] auto replace = [](const TScratch& s, const std::string& name) {
        s.Files({"new"});  // made before the old one goes, so it cannot take its number
        fs::remove(s / name);
        fs::rename(s / "new", s / name);
    };
    const std::vector<TRow> rows = {
        {"nothing changed", {{"p", "q"}, {"x", "y"}}, [](const TScratch&) {}, {}},
        {"removed", {{"p", "q"}, {"x", "y"}}, [](const TScratch& s) { fs::remove(s / "y"); }, {"y"}},
#ifndef _WIN32  // Windows gives the renamer no identities to tell another file of the name by
        {"another file", {{"p", "q"}, {"x", "y"}}, [&](const TScratch& s) { replace(s, "q"); }, {"q"}},
#endif
        {"old name taken", {{"p", "q"}, {"x", "y"}}, [](const TScratch& s) { s.Files({"p"}); }, {"p"}},
        {"swap", {{"p", "x"}, {"x", "p"}}, [](const TScratch&) {}, {}},
        {"in a renamed folder", {{"d/p", "q"}, {"d", "e"}}, [](const TScratch&) {}, {}},
        {"gone from a renamed folder", {{"d/p", "q"}, {"d", "e"}},
         [](const TScratch& s) { fs::remove(s / "e" / "q"); }, {"e/q"}},
        {"taken in a renamed folder", {{"d/p", "q"}, {"d", "e"}}, [](const TScratch& s) { s.Files({"e/p"}); },
         {"e/p"}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TScratch s;
        s.Files({"p", "x", "d/p"});
        TJournal journal(s / "journal");
        ASSERT_EQ(ApplyBatch(journal, testing::StepsInOrder(s, row.Renames)).Outcome, TBatchOutcome::Applied);
        row.Change(s);
        const std::vector<std::string> problems = UndoProblems(journal);
        ASSERT_EQ(problems.size(), row.Problems.size()) << (problems.empty() ? "" : problems[0]);
        for (std::size_t i = 0; i < problems.size(); ++i)
            EXPECT_EQ(problems[i].rfind(QuotedPath((s / row.Problems[i]).make_preferred()), 0), 0u) << problems[i];
    }
}

#ifndef _WIN32

// Drops the last `count` "done" records, as a crash of the whole system
// could before they reached the disk.
void LoseMarks(const fs::path& file, int count) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    for (int n = 0; n < count && !lines.empty() && lines.back().rfind("done ", 0) == 0; ++n)
        lines.pop_back();
    std::ofstream out(file, std::ios::trunc);
    for (const auto& l : lines) out << l << "\n";
}

struct TKillRow {
    std::size_t Step;
    TKillPoint Point;
    int LostMarks;
};

class KilledBatchTest : public ::testing::TestWithParam<TKillRow> {};

TEST_P(KilledBatchTest, NextRunCompletesIt) {
    const TKillRow row = GetParam();
    TScratch s;
    s.Files(MixedFiles);
    fs::create_directory(s / "j");
    const fs::path journalFile = s / "j" / "journal";
    const TListing before = s.Listing();
    const auto steps = Steps(s, Mixed);
    ASSERT_EQ(steps.size(), 9u);
    RunKilled([&](const TBatchHooks& hooks) {
        TJournal journal(journalFile);
        ApplyBatch(journal, steps, hooks);
    }, row.Step, row.Point);
    LoseMarks(journalFile, row.LostMarks);

    TJournal journal(journalFile);
    ASSERT_TRUE(journal.Load());
    ASSERT_TRUE(journal.Incomplete());
    TBatchReport r = RecoverBatch(journal);
    ASSERT_EQ(r.Outcome, TBatchOutcome::Applied) << (r.Messages.empty() ? "" : r.Messages[0]);
    EXPECT_EQ(r.Renamed, 7u);
    TListing expected = Renamed(before, Mixed);
    EXPECT_EQ(s.Listing(), expected);
    ASSERT_TRUE(journal.Load());
    EXPECT_TRUE(journal.Committed());
}

std::vector<TKillRow> KillRows() {
    std::vector<TKillRow> rows;
    for (std::size_t k = 0; k < 9; ++k) {
        rows.push_back({k, TKillPoint::BeforeRename, 0});
        rows.push_back({k, TKillPoint::BeforeMark, 0});
        rows.push_back({k, TKillPoint::BeforeMark, 3});  // marks lost: told by identity
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(BatchTest, KilledBatchTest, ::testing::ValuesIn(KillRows()),
                         [](const auto& info) {
                             return "Step" + std::to_string(info.param.Step) +
                                    (info.param.Point == TKillPoint::BeforeRename ? "BeforeRename"
                                                                                  : "BeforeMark") +
                                    (info.param.LostMarks ? "LostMarks" : "");
                         });

TEST(BatchTest, KilledUndoIsFinishedByTheNextRun) {
    for (std::size_t k = 0; k < 9; ++k) {
        SCOPED_TRACE("killed at reversal " + std::to_string(k));
        TScratch s;
        s.Files(MixedFiles);
        fs::create_directory(s / "j");
        const fs::path journalFile = s / "j" / "journal";
        const TListing before = s.Listing();
        {
            TJournal journal(journalFile);
            ASSERT_EQ(ApplyBatch(journal, Steps(s, Mixed)).Outcome, TBatchOutcome::Applied);
        }
        RunKilled([&](const TBatchHooks& hooks) {
            TJournal journal(journalFile);
            journal.Load();
            UndoBatch(journal, hooks);
        }, k, TKillPoint::BeforeMark);
        TJournal journal(journalFile);
        ASSERT_TRUE(journal.Load());
        ASSERT_TRUE(journal.Incomplete());
        ASSERT_TRUE(journal.RollingBack());
        EXPECT_EQ(RecoverBatch(journal).Outcome, TBatchOutcome::RolledBack);
        EXPECT_EQ(s.Listing(), before);
    }
}

// More than one group of marks: `cycles` three-cycles (four steps each,
// through a temporary name), whose names look alike before and after them.
struct TCycles {
    TScratch S;
    fs::path JournalFile = S / "journal";
    TListing Before, After;
    std::vector<TRenameStep> Plan;

    explicit TCycles(std::size_t cycles) {
        std::vector<std::pair<std::string, std::string>> renames;
        for (std::size_t i = 0; i < cycles; ++i) {
            const std::string n = "f/c" + std::to_string(i);
            S.Files({n + "a", n + "b", n + "c"});
            renames.insert(renames.end(), {{n + "a", n.substr(2) + "b"}, {n + "b", n.substr(2) + "c"},
                                           {n + "c", n.substr(2) + "a"}});
        }
        Before = S.Listing("f");
        Plan = testing::StepsInOrder(S, renames);
        std::map<std::string, std::string> mapping;
        for (const auto& [from, to] : renames) mapping[from.substr(2)] = to;
        After = Renamed(Before, mapping);
    }

    // The batch killed at step `k`; the marks that reached the journal.
    std::size_t Kill(std::size_t k, TKillPoint point) {
        RunKilled([&](const TBatchHooks& hooks) {
            TJournal journal(JournalFile);
            ApplyBatch(journal, Plan, hooks);
        }, k, point);
        TJournal journal(JournalFile);
        EXPECT_TRUE(journal.Load());
        return journal.DoneCount();
    }
};

// Killed in the middle of a group and at its edges: the group's marks are
// lost whole, and the next run tells its steps from the entries' identities
// alone; an undo killed the same way ends with every old name.
TEST(BatchTest, KilledMidGroupLosesTheGroupAndEndsAllNew) {
    TCycles batch(100);
    ASSERT_EQ(batch.Plan.size(), 400u);
    const std::size_t group = TJournal::MarkGroup;
    std::size_t lost = 0;
    for (std::size_t k : {std::size_t(10), group - 1, group, group + 44, std::size_t(399)}) {
        for (TKillPoint point : {TKillPoint::BeforeRename, TKillPoint::BeforeMark}) {
            SCOPED_TRACE("killed at step " + std::to_string(k) +
                         (point == TKillPoint::BeforeMark ? " before its mark" : " before its rename"));
            const std::size_t renamed = k + (point == TKillPoint::BeforeMark ? 1 : 0);
            const std::size_t marked = batch.Kill(k, point);  // of the k steps before
            EXPECT_GE(marked, k / group * group);              // whole groups are written
            EXPECT_LE(marked, k);
            lost += marked < renamed ? 1 : 0;
            TJournal journal(batch.JournalFile);
            ASSERT_TRUE(journal.Load());
            TBatchReport r = RecoverBatch(journal);
            ASSERT_EQ(r.Outcome, TBatchOutcome::Applied) << (r.Messages.empty() ? "" : r.Messages[0]);
            EXPECT_EQ(r.Renamed, 300u);
            ASSERT_EQ(batch.S.Listing("f"), batch.After);

            if (point == TKillPoint::BeforeRename) {  // an undo is never stopped before a rename
                ASSERT_EQ(UndoBatch(journal).Outcome, TBatchOutcome::RolledBack);
                ASSERT_EQ(batch.S.Listing("f"), batch.Before);
                continue;
            }
            RunKilled([&](const TBatchHooks& hooks) {
                TJournal undo(batch.JournalFile);
                undo.Load();
                UndoBatch(undo, hooks);
            }, k, point);
            TJournal undone(batch.JournalFile);
            ASSERT_TRUE(undone.Load());
            ASSERT_TRUE(undone.RollingBack());
            ASSERT_EQ(RecoverBatch(undone).Outcome, TBatchOutcome::RolledBack);
            ASSERT_EQ(batch.S.Listing("f"), batch.Before);
        }
    }
    EXPECT_GT(lost, 0u);
}

// A step without an identity: the search for the steps done tries only
// the step after the marks, so every mark is written before the next
// rename.
TEST(BatchTest, WithoutIdentitiesEveryMarkIsWrittenAtOnce) {
    TCycles batch(70);
    for (TRenameStep& s : batch.Plan) s.Identity.clear();
    const std::size_t k = TJournal::MarkGroup + 20;
    EXPECT_EQ(batch.Kill(k, TKillPoint::BeforeMark), k);
    TJournal journal(batch.JournalFile);
    ASSERT_TRUE(journal.Load());
    TBatchReport r = RecoverBatch(journal);
    ASSERT_EQ(r.Outcome, TBatchOutcome::Applied) << (r.Messages.empty() ? "" : r.Messages[0]);
    EXPECT_EQ(batch.S.Listing("f"), batch.After);
    ASSERT_EQ(UndoBatch(journal).Outcome, TBatchOutcome::RolledBack);
    EXPECT_EQ(batch.S.Listing("f"), batch.Before);
}

#endif  // _WIN32

TEST(JournalTest, PercentEncodingKeepsEveryByte) {
    std::string all;
    for (int c = 1; c < 256; ++c) all += char(c);
    std::string encoded = PercentEncode(all), decoded;
    EXPECT_EQ(encoded.find_first_of(" \n\r\t"), std::string::npos);
    ASSERT_TRUE(PercentDecode(encoded, decoded));
    EXPECT_EQ(decoded, all);
    EXPECT_FALSE(PercentDecode("a%4", decoded));
    EXPECT_FALSE(PercentDecode("a%zz", decoded));
}

// The format as files keep it: each line's checksum is the CRC-32 of its
// number, a space and the record (these from Python's zlib.crc32), paths
// percent-encoded; what is written is read back.
TEST(JournalTest, WritesAndReadsTheFormatAsKept) {
    TScratch s;
    const std::string expected = "lexishift journal 2\n"
                                 "step /a/p /a/q 1:2 ~b4c81692\n"
                                 "step /a/x%20y /a/z - ~37cb7cb1\n"
                                 "ready ~285b29bb\n"
                                 "done 1 ~be0abb5f\n"
                                 "done 2 ~a98ced06\n"
                                 "commit ~da81339f\n";
    const auto folder = std::make_shared<const std::string>("/a/");
    {
        TJournal journal(s / "journal");
        journal.Begin({{folder, "p", "q", "1:2"}, {folder, "x y", "z", ""}});
        journal.MarkDone(0);
        journal.MarkDone(1);
        journal.MarkCommit();
    }
    EXPECT_EQ(test::ReadFileBytes(s / "journal"), expected);
    TJournal journal(s / "journal");
    ASSERT_TRUE(journal.Load());
    EXPECT_TRUE(journal.Committed());
    ASSERT_EQ(journal.Steps().size(), 2u);
    EXPECT_EQ(journal.Steps()[1].FromText(), "/a/x y");
    EXPECT_EQ(journal.Steps()[1].ToName, "z");
    EXPECT_EQ(journal.Steps()[0].Identity, "1:2");
    EXPECT_EQ(journal.Steps()[1].Identity, "");
    EXPECT_EQ(journal.Steps()[0].FromFolder, journal.Steps()[1].ToFolder);  // a folder's text is held once
}

TEST(JournalTest, DamagedJournalIsReportedAndACutLineIgnored) {
    TScratch s;
    auto write = [&](const std::string& text) { std::ofstream(s / "journal", std::ios::binary) << text; };
    TJournal journal(s / "journal");
    EXPECT_FALSE(journal.Load());  // none yet

    write("lexishift journal 1\nstep /a /b -\nready\ndone 1\ndo");  // killed mid-write
    ASSERT_TRUE(journal.Load());
    EXPECT_TRUE(journal.IsDone(0));
    EXPECT_TRUE(journal.Incomplete());

    for (const char* bad : {"something else\n", "lexishift journal 1\nstep /a /b -\n",
                            "lexishift journal 1\nstep /a\nready\n",
                            "lexishift journal 1\nstep /a /b -\nready\ndone 2\n"}) {
        SCOPED_TRACE(bad);
        write(bad);
        EXPECT_THROW(journal.Load(), EJournal);
    }
}

TEST(JournalTest, OneRenamerHoldsTheLockAtATime) {
    TScratch s;
    const fs::path file = s / "state" / "journal";  // the folder is made by the lock
    std::optional<TJournalLock> first(std::in_place, file);
    try {
        TJournalLock second(file);
        ADD_FAILURE() << "a second lock on the journal was granted";
    } catch (const EJournal& e) {
        EXPECT_NE(std::string(e.what()).find("another lexishift is renaming"), std::string::npos) << e.what();
    }
    first.reset();
    EXPECT_NO_THROW(TJournalLock{file});
}


// The batches kept: a new one moves the others a place down and drops the
// oldest beyond the number kept; gaps left by a run killed while moving
// them are closed without a file replacing another.
TEST(JournalHistoryTest, MovesKeepOrderAndCloseGaps) {
    TScratch s;
    const fs::path journal = s / "journal";
    auto write = [&](const std::string& name) { std::ofstream(s / name, std::ios::binary) << name; };
    auto contents = [&](const TJournalHistory& h) {
        std::vector<std::string> out;
        for (const fs::path& f : h.Files()) out.push_back(f.filename().string() + "=" + test::ReadFileBytes(f));
        return out;
    };
    TJournalHistory history(journal, 4);
    EXPECT_TRUE(history.Files().empty());
    write("journal");
    write("journal.1");
    write("journal.3");  // .2 went missing
    write("journal.07");  // not one of the history's names
    write("journal.x");
    EXPECT_EQ(contents(history), (std::vector<std::string>{"journal=journal", "journal.1=journal.1", "journal.3=journal.3"}));
    history.MakeRoom();
    EXPECT_EQ(contents(history), (std::vector<std::string>{"journal.1=journal", "journal.2=journal.1", "journal.3=journal.3"}));
    write("journal");
    history.MakeRoom();  // four kept: the oldest of four goes
    EXPECT_EQ(contents(history), (std::vector<std::string>{"journal.1=journal", "journal.2=journal", "journal.3=journal.1"}));
    // A gap right at the front (a plan that was never written) and far down.
    fs::rename(s / "journal.3", s / "journal.9");
    history.MakeRoom();
    EXPECT_EQ(contents(history), (std::vector<std::string>{"journal.1=journal", "journal.2=journal", "journal.3=journal.1"}));
    history.Forget(1);
    EXPECT_EQ(contents(history), (std::vector<std::string>{"journal=journal", "journal.1=journal.1"}));
    TJournalHistory one(journal, 1);
    one.MakeRoom();
    EXPECT_TRUE(one.Files().empty());
    EXPECT_TRUE(fs::exists(s / "journal.07"));
    history.ForgetAll();
    EXPECT_TRUE(history.Files().empty());
    EXPECT_TRUE(fs::exists(s / "journal.x"));
}

}  // namespace
}  // namespace lexishift::cli
