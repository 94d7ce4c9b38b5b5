// Carrying out a journalled rename batch: apply it, complete or roll back a
// batch that an earlier run left half-done, and undo the last one.
//
// Every rename refuses to replace an entry. When a rename fails (an entry
// appeared under a target name, a permission is missing) or the user stops
// the run, the renames done so far are reversed, newest first, so a batch
// ends either applied as a whole or not at all; only when a reversal fails
// too is the batch left half-done ("stuck"), with the journal kept so the
// next run tries again.
// Covered by tests/cli/BatchTest.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/Journal.h"

namespace lexishift::cli {

struct TBatchHooks {
    std::function<bool()> ShouldStop;                         // asked before each rename
    std::function<void(std::size_t, std::size_t)> Progress;   // (done, total)
    std::function<void(std::size_t)> AfterRename;             // after a rename, before its mark
};

enum class TBatchOutcome {
    Applied,     // every step is done; undo can reverse it
    RolledBack,  // every done step was reversed: the names are as before
    Stuck,       // a reversal failed; the journal keeps the state
};

struct TBatchReport {
    TBatchOutcome Outcome = TBatchOutcome::Applied;
    std::size_t Renamed = 0;            // entries that now carry their new name
    std::vector<std::string> Messages;  // what went wrong, in plain words
};

// Writes the plan to the journal, then renames step by step.
TBatchReport ApplyBatch(TJournal& journal, std::vector<TRenameStep> steps,
                        const TBatchHooks& hooks = {});

// For a loaded journal that is Incomplete(): works out which steps happened
// after the last mark, then completes the batch in the direction it was
// going (forward, or back for a rollback or an undo); a forward completion
// that fails is rolled back.
TBatchReport RecoverBatch(TJournal& journal, const TBatchHooks& hooks = {});

// An entry that the batch renames: from the source of step First to the
// target of step Last, through the temporary names of the steps between.
struct TEntryRename {
    std::uint32_t First, Last;
};

// The batch's entries, in step order of first appearance: eight bytes each,
// the paths left in the steps.
std::vector<TEntryRename> EntryRenames(const TJournal& journal);

// What the batch does to each entry, as (old path, new path), in step order
// of first appearance; temporary names are left out.
std::vector<std::pair<fs::path, fs::path>> BatchRenames(const TJournal& journal);
// The same from the journal's EntryRenames, when they are at hand.
std::vector<std::pair<fs::path, fs::path>> BatchRenames(const TJournal& journal,
                                                        const std::vector<TEntryRename>& entries);

// Reasons why the committed batch in `journal` cannot be undone now (a
// renamed entry is gone, an old name is taken); empty when it can.
std::vector<std::string> UndoProblems(const TJournal& journal);
std::vector<std::string> UndoProblems(const TJournal& journal, const std::vector<TEntryRename>& entries);

// Reverses a Committed() batch. If a reversal fails half-way, the reversed
// steps are done again, so the batch stays applied (Outcome Applied, with the
// reason in Messages).
TBatchReport UndoBatch(TJournal& journal, const TBatchHooks& hooks = {});

}  // namespace lexishift::cli
