// The batches kept for undo: the journal file itself holds the newest,
// "<journal>.1" the one before, "<journal>.2" the one before that, and so
// on up to the number kept. Each is a whole journal (Journal.h) and an
// undo marks its own file, so an undo cut short is finished as a batch is.
//
// A new batch moves every kept one a place down (the oldest beyond the
// number kept is dropped) before its plan is written; forgetting one moves
// the older ones up. A run killed while files move leaves a gap, which the
// next move closes: the files are always read in the order of their
// numbers, gaps skipped. Everything here runs under the journal's lock.
// Covered by tests/cli/BatchTest.cpp (the JournalHistoryTest suite) and
// tests/cli/CliTest.cpp.
#pragma once

#include <cstddef>
#include <vector>

#include "cli/FileOps.h"

namespace lexishift::cli {

class TJournalHistory {
public:
    static constexpr int DefaultKept = 20;
    // `kept` at least 1.
    TJournalHistory(fs::path journal, int kept);

    // The number of batches kept: $LEXISHIFT_HISTORY when it is a number
    // from 1 to 1000, else DefaultKept.
    static int KeptFromEnvironment();

    const fs::path& Journal() const { return FJournal; }
    int Kept() const { return FKept; }

    // The files of the kept batches, newest first.
    std::vector<fs::path> Files() const;

    // Makes room for a new batch at Journal(): the kept ones move a place
    // down, the oldest beyond Kept() - 1 are removed. Throws EJournal when a
    // file cannot be moved.
    void MakeRoom();

    // Removes the batch at `index` in Files() (0 the newest); the older
    // ones move up. Throws EJournal.
    void Forget(std::size_t index);
    // Removes every kept batch. Throws EJournal.
    void ForgetAll();

    // Whether `name` is one of the history's file names ("journal.7").
    static bool IsHistoryName(const std::string& name, const std::string& journalName);

private:
    fs::path Slot(std::size_t index) const;
    // Moves the files so that they take the slots 0, 1, 2 ... in order.
    void Compact(const std::vector<fs::path>& files) const;

    fs::path FJournal;
    int FKept;
};

}  // namespace lexishift::cli
