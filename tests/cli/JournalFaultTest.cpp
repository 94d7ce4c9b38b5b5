// The journal and the batch under faults: a folder renamed with entries of
// its own, hard links, a journal whose last record is cut short or whose
// bytes are damaged, marks that cannot be written, a full disk, and
// journals that are no journal at all. In every case each name ends all old
// or all new, and a damaged record is never acted upon.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>
#endif

#include "BatchTestSupport.h"
#include "cli/Batch.h"
#include "support/TempDir.h"

namespace lexishift::cli {
namespace {

using testing::TListing;
using testing::TScratch;

// Every file below `root`, by its path relative to it, with its content
// (a folder as "<dir>").
TListing Tree(const fs::path& root, const fs::path& skip = {}) {
    TListing out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!skip.empty() && it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        out[it->path().lexically_relative(root).generic_string()] =
            it->is_directory() ? "<dir>" : lexishift::test::ReadFileBytes(it->path());
    }
    return out;
}

[[maybe_unused]] std::string Bytes(const fs::path& file) { return lexishift::test::ReadFileBytes(file); }
void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

using testing::StepsInOrder;

#ifndef _WIN32
// The batch of `steps` killed at every step, before its rename and before
// its mark: each time the next run's recovery must complete it, leaving
// the names `applied()` gives (compared with `expected`), and undo must put
// them back to `before`.
void KillAtEveryStep(const fs::path& journalFile, const std::vector<TRenameStep>& steps,
                     const std::function<TListing()>& names, const TListing& expected, const TListing& before) {
    for (std::size_t k = 0; k < steps.size(); ++k) {
        for (auto point : {testing::TKillPoint::BeforeRename, testing::TKillPoint::BeforeMark}) {
            SCOPED_TRACE("killed at step " + std::to_string(k) +
                         (point == testing::TKillPoint::BeforeMark ? " before its mark" : " before its rename"));
            testing::RunKilled([&](const TBatchHooks& hooks) {
                TJournal journal(journalFile);
                ApplyBatch(journal, steps, hooks);
            }, k, point);
            TJournal journal(journalFile);
            ASSERT_TRUE(journal.Load());
            TBatchReport r = RecoverBatch(journal);
            ASSERT_EQ(r.Outcome, TBatchOutcome::Applied) << (r.Messages.empty() ? "" : r.Messages[0]);
            ASSERT_EQ(names(), expected);
            ASSERT_EQ(UndoBatch(journal).Outcome, TBatchOutcome::RolledBack);
            ASSERT_EQ(names(), before);
        }
    }
}
#endif

// ---------------------------------------------------------------- a folder and its entries

struct TNestedRow {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Renames;
    std::vector<std::string> Files;
};

class FolderWithEntriesTest : public ::testing::TestWithParam<TNestedRow> {};

// The renamed folder carries its renamed entries along: undo and recovery
// must look for them where they are at each step, in whatever order the
// paths were given.
TEST_P(FolderWithEntriesTest, UndoAndRecoveryFollowTheFolder) {
    const TNestedRow& row = GetParam();
    TScratch s;
    s.Files(row.Files);
    const fs::path journalFile = s / "j" / "journal";
    fs::create_directories(journalFile.parent_path());
    const TListing before = Tree(s.Root(), s / "j");
    const auto steps = StepsInOrder(s, row.Renames);
    TListing after;
    {
        TJournal journal(journalFile);
        ASSERT_EQ(ApplyBatch(journal, steps).Outcome, TBatchOutcome::Applied);
        after = Tree(s.Root(), s / "j");
        ASSERT_TRUE(UndoProblems(journal).empty()) << UndoProblems(journal)[0];
        ASSERT_EQ(UndoBatch(journal).Outcome, TBatchOutcome::RolledBack);
        EXPECT_EQ(Tree(s.Root(), s / "j"), before);
    }
#ifndef _WIN32
    KillAtEveryStep(journalFile, steps, [&] { return Tree(s.Root(), s / "j"); }, after, before);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    JournalFaultTest, FolderWithEntriesTest,
    ::testing::Values(
        TNestedRow{"EntryGivenFirst",
                   {{"photos/2019-05/05-01.jpg", "01-05.jpg"}, {"photos/2019-05", "05-2019"}},
                   {"photos/2019-05/05-01.jpg"}},
        TNestedRow{"FolderGivenFirst",
                   {{"photos/2019-05", "05-2019"}, {"photos/2019-05/05-01.jpg", "01-05.jpg"}},
                   {"photos/2019-05/05-01.jpg"}},
        TNestedRow{"ThreeLevels",
                   {{"misc/aDir/a3", "Z3"}, {"misc/aDir", "ZDir"}, {"misc", "Zmisc"}, {"misc/aDir/b", "Zb"}},
                   {"misc/aDir/a3", "misc/aDir/b", "misc/keep"}},
        TNestedRow{"FolderSwapWithEntries",
                   {{"p/x", "y"}, {"p", "q"}, {"q", "p"}, {"q/y", "x"}},
                   {"p/x", "q/y"}}),
    [](const auto& info) { return std::string(info.param.Name); });

#ifndef _WIN32

// ---------------------------------------------------------------- hard links

struct TLinkRow {
    const char* Name;
    std::vector<std::string> Links;  // names of one file ("a" first, the rest linked to it)
    std::vector<std::pair<std::string, std::string>> Renames;
};

class HardLinkTest : public ::testing::TestWithParam<TLinkRow> {};

// Two names of one file share its identity, so only the names on the disk
// tell which of them a step has moved.
TEST_P(HardLinkTest, KilledAtEveryStepEndsAllNew) {
    const TLinkRow& row = GetParam();
    TScratch s;
    fs::create_directory(s / "f");
    s.Files({"f/" + row.Links[0]});
    for (std::size_t i = 1; i < row.Links.size(); ++i) fs::create_hard_link(s / "f" / row.Links[0], s / "f" / row.Links[i]);
    std::vector<std::pair<std::string, std::string>> renames;
    for (const auto& [from, to] : row.Renames) renames.push_back({"f/" + from, to});
    const auto steps = StepsInOrder(s, renames);
    const TListing before = s.Listing("f");
    TListing expected = before;
    {
        TListing now;
        for (const auto& [name, content] : expected) {
            std::string to = name;
            for (const auto& [from, target] : row.Renames)
                if (from == name) to = target;
            now[to] = content;
        }
        expected = now;
    }
    KillAtEveryStep(s / "journal", steps, [&] { return s.Listing("f"); }, expected, before);
}

INSTANTIATE_TEST_SUITE_P(
    JournalFaultTest, HardLinkTest,
    ::testing::Values(TLinkRow{"TwoLinksRenamed", {"h1", "h2"}, {{"h1", "g1"}, {"h2", "g2"}}},
                      TLinkRow{"OntoAnotherLinksName", {"h1", "h2"}, {{"h2", "h3"}, {"h1", "h2"}}},
                      TLinkRow{"LinksSwapped", {"h1", "h2", "keep"}, {{"h1", "h2"}, {"h2", "h1"}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------- records cut short or damaged

// A batch killed before the mark of its 4th step, with the directory as the
// kill left it.
struct TKilledBatch {
    TScratch S;
    fs::path JournalFile = S / "journal";
    TListing Before, After;
    std::vector<TRenameStep> Plan;

    TKilledBatch() {
        fs::create_directory(S / "f");
        for (const char* n : {"a", "b", "c", "p", "q", "x"}) S.Files({std::string("f/") + n});
        Before = S.Listing("f");
        Plan = testing::Steps(S, {{"f/a", "b"}, {"f/b", "c"}, {"f/c", "a"}, {"f/p", "q"}, {"f/q", "p"}, {"f/x", "y"}});
        After = {{"a", "f/c"}, {"b", "f/a"}, {"c", "f/b"}, {"p", "f/q"}, {"q", "f/p"}, {"y", "f/x"}};
        testing::RunKilled([&](const TBatchHooks& hooks) {
            TJournal journal(JournalFile);
            ApplyBatch(journal, Plan, hooks);
        }, 3, testing::TKillPoint::BeforeMark);
    }

    // Puts the files back to the names `layout` gives them (by content), so
    // that their identities stay those the journal knows.
    void Restore(const TListing& layout) {
        const fs::path aside = S / "aside";
        fs::create_directory(aside);
        auto flat = [](std::string content) {
            for (char& c : content)
                if (c == '/') c = '_';
            return content;
        };
        for (const auto& [name, content] : S.Listing("f")) fs::rename(S / "f" / name, aside / flat(content));
        for (const auto& [name, content] : layout) fs::rename(aside / flat(content), S / "f" / name);
        fs::remove(aside);
    }
};

TEST(JournalFaultTest, LastRecordCutAtEveryByteIsIgnoredAndCutOff) {
    TKilledBatch batch;
    const TListing killed = batch.S.Listing("f");
    // Marks appended after the kill: the last one is the line to cut.
    {
        TJournal journal(batch.JournalFile);
        ASSERT_TRUE(journal.Load());
        journal.MarkDone(journal.DoneCount());
    }
    const std::string whole = Bytes(batch.JournalFile);
    const std::size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
    for (std::size_t cut = lastLine; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        Write(batch.JournalFile, whole.substr(0, cut));
        batch.Restore(killed);
        TJournal journal(batch.JournalFile);
        ASSERT_TRUE(journal.Load());
        TBatchReport r = RecoverBatch(journal);
        ASSERT_EQ(r.Outcome, TBatchOutcome::Applied) << (r.Messages.empty() ? "" : r.Messages[0]);
        EXPECT_EQ(batch.S.Listing("f"), batch.After);
        TJournal again(batch.JournalFile);  // the cut part is gone: the journal reads whole
        ASSERT_TRUE(again.Load());
        EXPECT_TRUE(again.Committed());
        ASSERT_EQ(UndoBatch(again).Outcome, TBatchOutcome::RolledBack);
        EXPECT_EQ(batch.S.Listing("f"), batch.Before);
    }
    // A crash can also leave the space of the last write allocated but
    // filled with NUL bytes.
    Write(batch.JournalFile, whole.substr(0, lastLine) + std::string(300, '\0'));
    batch.Restore(killed);
    TJournal journal(batch.JournalFile);
    ASSERT_TRUE(journal.Load());
    EXPECT_EQ(RecoverBatch(journal).Outcome, TBatchOutcome::Applied);
    EXPECT_EQ(batch.S.Listing("f"), batch.After);
}

TEST(JournalFaultTest, DamagedByteIsNeverActedUpon) {
    TKilledBatch batch;
    const TListing killed = batch.S.Listing("f");
    const std::string whole = Bytes(batch.JournalFile);
    std::size_t damaged = 0;
    for (std::size_t at = 0; at < whole.size(); ++at) {
        for (int flip : {0x01, 0x20}) {
            std::string bytes = whole;
            bytes[at] = char(bytes[at] ^ flip);
            SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(flip));
            Write(batch.JournalFile, bytes);
            batch.Restore(killed);
            TJournal journal(batch.JournalFile);
            try {
                if (!journal.Load() || !journal.Incomplete()) continue;
            } catch (const EJournal& e) {
                ++damaged;
                EXPECT_NE(std::string(e.what()).find("journal forget"), std::string::npos) << e.what();
                continue;
            }
            TBatchReport r = RecoverBatch(journal);
            const TListing now = batch.S.Listing("f");
            if (r.Outcome == TBatchOutcome::Stuck) {
                EXPECT_EQ(now, killed);  // nothing moved
            } else {
                EXPECT_TRUE(now == batch.After || now == batch.Before);
                // What the recovery appended after a damaged last record
                // (cut off first) reads back whole.
                TJournal again(batch.JournalFile);
                EXPECT_NO_THROW(again.Load());
            }
        }
    }
    EXPECT_GT(damaged, whole.size());  // most damage is told, not just survived
}

// ---------------------------------------------------------------- marks that cannot be written

// The child process may write no file beyond a few bytes more than the
// journal holds (EFBIG: a disk that fails the journal's writes), from a
// rename of the batch's second group of marks on: the first group is kept,
// the second is cut off again.
TEST(JournalFaultTest, MarkThatCannotBeWrittenStopsTheBatchRecoverably) {
    TScratch s;
    fs::create_directory(s / "f");
    std::vector<std::pair<std::string, std::string>> renames;
    const std::size_t failAt = TJournal::MarkGroup + 10, count = TJournal::MarkGroup + 40;
    for (std::size_t i = 0; i < count; ++i) {
        s.Files({"f/n" + std::to_string(i)});
        renames.push_back({"f/n" + std::to_string(i), "m" + std::to_string(i)});
    }
    const TListing before = s.Listing("f");
    const auto steps = StepsInOrder(s, renames);
    const fs::path journalFile = s / "journal";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        TJournal journal(journalFile);
        TBatchHooks hooks;
        hooks.AfterRename = [&](std::size_t k) {
            if (k != failAt) return;
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t(fs::file_size(journalFile) + 3);
            setrlimit(RLIMIT_FSIZE, &limit);
        };
        TBatchReport r = ApplyBatch(journal, steps, hooks);
        const bool toldWhy = !r.Messages.empty() && r.Messages[0].find("too large") != std::string::npos;
        _exit(r.Outcome == TBatchOutcome::Stuck && toldWhy ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the batch did not stop with the reason";
    // The part of the mark that reached the file was cut off again.
    const std::string bytes = Bytes(journalFile);
    ASSERT_EQ(bytes.back(), '\n');
    TJournal journal(journalFile);
    ASSERT_TRUE(journal.Load());
    // The marks written before the limit: the first group (and, on a slow
    // machine, marks written after a second).
    EXPECT_GE(journal.DoneCount(), TJournal::MarkGroup);
    EXPECT_LE(journal.DoneCount(), failAt);
    TBatchReport r = RecoverBatch(journal);
    ASSERT_EQ(r.Outcome, TBatchOutcome::Applied) << (r.Messages.empty() ? "" : r.Messages[0]);
    EXPECT_EQ(r.Renamed, count);
    ASSERT_EQ(UndoBatch(journal).Outcome, TBatchOutcome::RolledBack);
    EXPECT_EQ(s.Listing("f"), before);
}

// A small file system holds the journal: the space for the marks is set
// aside with the plan, so filling the disk during the batch stops nothing,
// and a disk without that space refuses the batch before the first rename.
TEST(JournalFaultTest, FullDiskNeitherStopsTheMarksNorStartsABatchWithoutRoom) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TScratch s;
    const fs::path disk = s / "disk";
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=768k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct TUnmount {
        fs::path Disk;
        ~TUnmount() { umount(Disk.c_str()); }
    } unmount{disk};
    fs::create_directory(s / "f");
    std::vector<std::pair<std::string, std::string>> renames;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "file-" + std::to_string(i);
        std::ofstream(s / "f" / name) << name;
        renames.push_back({"f/" + name, "renamed-" + std::to_string(i)});
    }
    const TListing before = s.Listing("f");
    const auto steps = StepsInOrder(s, renames);
    const fs::path filler = disk / "filler";
    auto fill = [&] {
        std::ofstream out(filler, std::ios::binary | std::ios::app);
        const std::string block(4096, 'x');
        while (out.write(block.data(), block.size()) && out.flush()) {}
    };
    std::uintmax_t planSize = 0;
    {
        TJournal journal(disk / "journal");
        TBatchHooks hooks;
        hooks.AfterRename = [&](std::size_t k) {
            if (k != 0) return;
            planSize = fs::file_size(disk / "journal");
            fill();
        };
        TBatchReport r;
        try {
            r = ApplyBatch(journal, steps, hooks);
        } catch (const EJournal& e) {
            FAIL() << e.what() << " (" << steps.size() << " steps, " << fs::space(disk).capacity << " bytes)";
        }
        ASSERT_EQ(r.Outcome, TBatchOutcome::Applied) << (r.Messages.empty() ? "" : r.Messages[0]);
        EXPECT_EQ(r.Renamed, 2000u);
    }
    TJournal journal(disk / "journal");
    ASSERT_TRUE(journal.Load());
    EXPECT_TRUE(journal.Committed());
    ASSERT_EQ(UndoBatch(journal).Outcome, TBatchOutcome::RolledBack);
    EXPECT_EQ(s.Listing("f"), before);

    // Now the disk is full before the batch: nothing may start.
    fs::remove(disk / "journal");
    fs::remove(filler);
    fill();
    fs::resize_file(filler, fs::file_size(filler) - planSize - 16 * 1024);  // room for the plan, not its marks
    TJournal full(disk / "journal");
    try {
        ApplyBatch(full, steps);
        ADD_FAILURE() << "a batch began without room for its marks";
    } catch (const EJournal& e) {
        EXPECT_NE(std::string(e.what()).find("nothing was renamed"), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.Listing("f"), before);
    TJournal after(disk / "journal");
    if (after.Load()) {
        EXPECT_FALSE(after.Incomplete());  // a plan that never began is not resumed
    }
}

#endif  // _WIN32

// ---------------------------------------------------------------- journals that are none

TEST(JournalFaultTest, WhatIsNoJournalSaysWhatItIs) {
    TScratch s;
    struct TRow {
        const char* Name;
        std::function<void(const fs::path&)> Make;
        const char* Says;
    };
    const std::vector<TRow> rows = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder"},
        {"NUL bytes", [](const fs::path& p) { Write(p, std::string(100 * 1024, '\0')); }, "only NUL bytes"},
        {"empty", [](const fs::path& p) { Write(p, ""); }, "the file is empty"},
        {"other text", [](const fs::path& p) { Write(p, "hello\n"); }, "no lexishift journal"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const fs::path file = s / row.Name;
        row.Make(file);
        TJournal journal(file);
        try {
            journal.Load();
            ADD_FAILURE() << "read as a journal";
        } catch (const EJournal& e) {
            EXPECT_NE(std::string(e.what()).find(row.Says), std::string::npos) << e.what();
        }
    }
}

// Every command first asks how the last batch ended from its last record
// alone; anything but a whole, checked "commit" or "rolledback" sends it to
// the full reading.
TEST(JournalFaultTest, TheLastRecordTellsAFinishedBatch) {
    TScratch s;
    s.Files({"a"});
    const fs::path file = s / "journal";
    EXPECT_EQ(TJournal::PeekEnd(file), TJournal::TEnd::None);
    {
        TJournal journal(file);
        ASSERT_EQ(ApplyBatch(journal, testing::Steps(s, {{"a", "b"}})).Outcome, TBatchOutcome::Applied);
    }
    EXPECT_EQ(TJournal::PeekEnd(file), TJournal::TEnd::Finished);
    const std::string whole = lexishift::test::ReadFileBytes(file);
    Write(file, whole + std::string(64, '\0'));
    EXPECT_EQ(TJournal::PeekEnd(file), TJournal::TEnd::Finished);
    Write(file, whole.substr(0, whole.size() - 1));  // cut short
    EXPECT_EQ(TJournal::PeekEnd(file), TJournal::TEnd::Unknown);
    std::string damaged = whole;
    damaged[damaged.size() - 3] ^= 1;  // its checksum
    Write(file, damaged);
    EXPECT_EQ(TJournal::PeekEnd(file), TJournal::TEnd::Unknown);
    Write(file, whole);
    {
        TJournal journal(file);
        ASSERT_TRUE(journal.Load());
        ASSERT_EQ(UndoBatch(journal).Outcome, TBatchOutcome::RolledBack);
    }
    EXPECT_EQ(TJournal::PeekEnd(file), TJournal::TEnd::Undone);
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(TJournal::PeekEnd(file), TJournal::TEnd::Unknown);  // Load says what it is
}

TEST(JournalFaultTest, FirstVersionJournalsAreStillRead) {
    TScratch s;
    s.Files({"b"});
    Write(s / "journal", "lexishift journal 1\nstep " + (s / "a").string() + " " + (s / "b").string() +
                             " -\nready\ndone 1\ncommit\n");
    TJournal journal(s / "journal");
    ASSERT_TRUE(journal.Load());
    ASSERT_TRUE(journal.Committed());
    ASSERT_EQ(UndoBatch(journal).Outcome, TBatchOutcome::RolledBack);
    EXPECT_EQ(s.Listing().count("a"), 1u);
    TJournal again(s / "journal");  // its marks stay in its own format
    ASSERT_TRUE(again.Load());
    EXPECT_TRUE(again.RolledBack());
}

}  // namespace
}  // namespace lexishift::cli
