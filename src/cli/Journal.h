// The journal of the last rename batch: every planned rename is written and
// flushed to the disk before the first one runs, and each rename is marked
// once done, so that an interrupted batch can be completed or rolled back and
// a finished one undone.
//
// The file is text, one record a line, paths percent-encoded (bytes below
// 0x21, above 0x7E and "%" as %XX) so any name fits on one line:
//
//   lexishift journal 1
//   step /photos/IMG_1.JPG /photos/img-1.jpg 2049:1311   (from, to, identity or -)
//   step ...
//   ready                  the plan is complete; renaming may begin
//   done 1                 step 1 (counting from 1) has been carried out
//   commit                 every step is done: the batch is applied
//   rollback               from here on the done steps are being reversed
//   undone 1               step 1 has been reversed
//   rolledback             every done step is reversed: nothing is left to undo
//   resume                 an undo that could not finish: the reversed steps
//                          are being done again, forward
//
// The plan replaces the old journal atomically (platform/Files.h, as the
// store file), so the journal is always either the previous batch or the
// complete new plan. Marks
// are appended with one write each, which survives the process being killed;
// they reach the disk every few hundred steps and at the end, and steps whose
// mark was lost with a crash of the whole system are told from the entries'
// identities.
// Covered by tests/cli/BatchTest.cpp (the JournalTest suite: encoding,
// damaged journals, the lock; BatchTest: batches killed at every step) and
// tests/cli/CliTest.cpp (runs killed half-way).
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/RenamePlan.h"

namespace lexishift::cli {

// An unreadable journal or one that cannot be written; what() says which
// file and why.
class EJournal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "%XX" encoding of the bytes that could break a line apart.
std::string PercentEncode(std::string_view bytes);
// The reverse; false for a malformed escape.
bool PercentDecode(std::string_view text, std::string& bytes);

class TJournal {
public:
    // Where the journal lives: $LEXISHIFT_JOURNAL if set and not empty; else
    // natively $XDG_STATE_HOME/lexishift/journal (when absolute) or
    // ~/.local/state/lexishift/journal; on Windows
    // %LOCALAPPDATA%\lexishift\journal. Throws EJournal when none is found.
    static fs::path DefaultPath();

    explicit TJournal(fs::path file);
    ~TJournal();
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    const fs::path& File() const { return FFile; }

    // Reads the journal; false when there is none. Throws EJournal when the
    // file cannot be read or parsed. A last line cut short by a kill is
    // ignored.
    bool Load();

    // Starts a new batch: the plan replaces the journal, flushed to the disk.
    void Begin(std::vector<TRenameStep> steps);

    void MarkDone(std::size_t step);    // 0-based here, 1-based in the file
    void MarkUndone(std::size_t step);
    void MarkRollback();
    void MarkCommit();
    void MarkRolledBack();
    void MarkResume();
    // Forces the marks written so far to the disk.
    void Sync();

    const std::vector<TRenameStep>& Steps() const { return FSteps; }
    bool IsDone(std::size_t step) const { return FDone[step]; }
    std::size_t DoneCount() const;
    bool Committed() const { return FCommitted; }
    bool RollingBack() const { return FRollingBack; }
    bool RolledBack() const { return FRolledBack; }
    // The batch stopped half-way: neither committed nor rolled back.
    bool Incomplete() const { return !FCommitted && !FRolledBack; }

private:
    void Append(const std::string& line);
    void OpenForAppend();

    fs::path FFile;
    std::FILE* FOut = nullptr;
    std::vector<TRenameStep> FSteps;
    std::vector<bool> FDone;
    bool FCommitted = false;
    bool FRollingBack = false;
    bool FRolledBack = false;
    std::size_t FUnsynced = 0;
};

// Keeps other lexishift processes from working on the same journal: an
// exclusive lock on "<journal>.lock", held while the object lives.
class TJournalLock {
public:
    explicit TJournalLock(const fs::path& journal);  // throws EJournal when held elsewhere
    ~TJournalLock();
    TJournalLock(const TJournalLock&) = delete;
    TJournalLock& operator=(const TJournalLock&) = delete;

private:
    std::unique_ptr<platform::TFileLock> FLock;
};

}  // namespace lexishift::cli
