// The journal of the last rename batch: every planned rename is written and
// flushed to the disk before the first one runs, and each rename is marked
// once done, so that an interrupted batch can be completed or rolled back and
// a finished one undone.
//
// The file is text, one record a line, paths percent-encoded (bytes below
// 0x21, above 0x7E and "%" as %XX) so any name fits on one line; every
// line after the first ends in " ~" and the CRC-32 (8 hex digits) of its
// line number, a space and the record, so that a damaged record is told
// and never acted upon:
//
//   lexishift journal 2
//   step /photos/IMG_1.JPG /photos/img-1.jpg 2049:1311 ~1a2b3c4d   (from, to, identity or -)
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
// Journals of version 1 (the same records without checksums) are read too.
//
// The plan replaces the old journal atomically (platform/Files.h, as the
// store file), so the journal is always either the previous batch or the
// complete new plan; it is written in pieces as it is made, never held
// whole. Before the first rename the plan and its "ready" are on the disk,
// and the space for every mark a batch, its rollback and its undo can write
// is set aside, so a full disk cannot stop the marks half-way.
//
// Marks are written in groups: one write(2) for every MarkGroup marks, or
// for the marks of a second when renames are slow, and always before a
// state record (commit, rollback, rolledback, resume) and when the batch
// stops. A kill loses one group at most (before its write, or during it:
// the last record cut short is not read, and is cut off before the next
// write), and that costs nothing: the steps done are told from the
// directory entries (Batch.h), which with identities are searched through
// every step beyond the marks. Where a step has no identity (on Windows,
// where the renamer takes none) that search tries only the step right
// after the marks, since a cycle's names look alike before and after it;
// such a batch writes each mark at once, before the next rename.
//
// What is forced to the disk: the plan and "ready" before the first
// rename, each state record as it is written, and the marks when a group
// is written a second or more after the last flush (a flush per group
// would cost a journal commit of ext4 every few hundred renames). A crash
// of the whole system loses at most the marks of a second or two, and the
// entries tell those steps as they tell a group lost to a kill (without
// identities, the next run may not tell them, and leaves the batch to the
// user, who sees which names are where).
// Covered by tests/cli/BatchTest.cpp (the JournalTest suite: the format as
// kept, encoding, damaged and torn journals, the lock; BatchTest: batches
// killed at every step and in the middle of a group of marks, batches
// without identities), tests/cli/JournalFaultTest.cpp (records cut short
// or damaged, marks that cannot be written, a full disk) and
// tests/cli/CliTest.cpp (runs killed half-way).
#pragma once

#include <chrono>
#include <cstdint>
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
    // file cannot be read or a record is damaged. A last record cut short
    // (or failing its checksum, or a tail of NUL bytes) is ignored.
    bool Load();

    // How the batch in `file` ended, told from its last record alone (its
    // checksum checked), without reading the plan: Finished for "commit",
    // Undone for "rolledback", None when there is no journal, Unknown
    // otherwise (then Load tells). Every command asks this first, so that
    // a finished batch of 100,000 steps costs a read, not a parse.
    enum class TEnd { None, Finished, Undone, Unknown };
    static TEnd PeekEnd(const fs::path& file);

    // Starts a new batch: the plan replaces the journal, flushed to the
    // disk, and the space for three marks a step is set aside: each step
    // done, reversed by its rollback or undo, and done again when an undo
    // fails half-way.
    void Begin(std::vector<TRenameStep> steps);

    // Sets aside the disk space for `perStep` more marks of every step (an
    // undo or a recovery asks for two: what the batch set aside covers
    // them); throws EJournal when the disk has not that much room, so that
    // nothing starts.
    void ReserveMarks(int perStep);

    void MarkDone(std::size_t step);    // 0-based here, 1-based in the file
    void MarkUndone(std::size_t step);
    void MarkRollback();
    void MarkCommit();
    void MarkRolledBack();
    void MarkResume();
    // Writes the marks of the group not written yet and forces everything
    // to the disk.
    void Sync();

    // The number of marks written with one write(2) when every step has
    // an identity; otherwise each mark is written at once.
    static constexpr std::size_t MarkGroup = 256;

    const std::vector<TRenameStep>& Steps() const { return FSteps; }
    bool IsDone(std::size_t step) const { return FDone[step]; }
    std::size_t DoneCount() const { return FDoneCount; }
    bool Committed() const { return FCommitted; }
    bool RollingBack() const { return FRollingBack; }
    bool RolledBack() const { return FRolledBack; }
    // The batch stopped half-way: neither committed nor rolled back.
    bool Incomplete() const { return !FCommitted && !FRolledBack; }

private:
    void AddRecord(std::string_view word, std::size_t number = 0);
    void AddMark(std::string_view word, std::size_t step);
    void AddState(std::string_view word);
    void WritePending();
    void SetDone(std::size_t step, bool done);
    // Takes a record that follows "ready": a mark or a state record. The
    // reason it is refused, empty when it is taken.
    std::string TakeRecord(std::string_view record);
    void OpenForAppend();
    [[noreturn]] void WriteFailed(int error);

    int FVersion = 2;
    std::uint64_t FGoodSize = 0;    // the bytes up to the end of the last whole record written
    std::size_t FLineCount = 0;     // whole lines written, the header included

    fs::path FFile;
    std::FILE* FOut = nullptr;
    std::vector<TRenameStep> FSteps;
    std::vector<bool> FDone;
    std::size_t FDoneCount = 0;
    bool FCommitted = false;
    bool FRollingBack = false;
    bool FRolledBack = false;

    // The marks not written yet: whole lines, their numbers following
    // FLineCount.
    std::string FPending;
    std::size_t FPendingLines = 0;
    std::size_t FGroup = 1;  // MarkGroup, or 1 when a step has no identity
    std::chrono::steady_clock::time_point FPendingSince, FSyncedAt;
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
