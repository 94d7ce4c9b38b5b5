// lexishift undo: puts back the names of the newest batch that is not
// undone yet; run again, it steps back through the batches kept. The undo
// marks the batch's own journal as it goes, so an undo cut short is
// finished by the next run as an interrupted batch is.
#include <CLI/CLI.hpp>

#include "cli/Command.h"

namespace lexishift::cli {

int UndoCommand(TCommand& c, const std::vector<std::string>& args) {
    CLI::App app("lexishift undo");
    app.set_help_flag("-h,--help");
    ParseOptions(app, args);
    std::ostream& Out = c.Out;
    std::ostream& Err = c.Err;

    const TJournalHistory history = c.History();
    TJournalLock lock(history.Journal());
    const std::vector<fs::path> files = history.Files();
    std::unique_ptr<TJournal> journal;
    std::size_t index = 0, older = 0;  // the batch's place, and how many applied ones are left below it
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Only the batch to undo is read whole; the others are told by
        // their last record where it can tell.
        const TJournal::TEnd end = TJournal::PeekEnd(files[i]);
        if (end == TJournal::TEnd::None || end == TJournal::TEnd::Undone) continue;
        if (journal && end == TJournal::TEnd::Finished) {
            ++older;
            continue;
        }
        auto j = std::make_unique<TJournal>(files[i]);
        if (!j->Load() || j->RolledBack()) continue;
        if (!journal) {
            journal = std::move(j);
            index = i;
        } else if (j->Committed()) {
            ++older;
        }
    }
    if (!journal) {
        Out << (files.empty() ? "Nothing to undo: no batch has been applied yet.\n"
                              : "Nothing to undo: every batch kept has been undone (or rolled back) already.\n");
        return ExitRefused;
    }
    if (!journal->Committed()) {
        Out << "Undo refused: batch " << index + 1 << " stopped half-way; `lexishift journal` lists it.\n";
        return ExitRefused;
    }
    const std::vector<TEntryRename> entries = EntryRenames(*journal);
    std::vector<std::string> problems = UndoProblems(*journal, entries);
    if (!problems.empty()) {
        for (const std::string& p : problems) Err << "lexishift: " << Esc(p) << "\n";
        Out << "Undo refused: the names changed since the batch; nothing was renamed.\n";
        return ExitRefused;
    }
    TProgress progress(Err, c.C.ShowProgress);
    TRenamingScope renaming(c.C);
    TBatchReport report = UndoBatch(*journal, c.Hooks(progress, "undoing"));
    progress.Clear();
    for (const std::string& m : report.Messages) Err << "lexishift: " << Esc(m) << "\n";
    if (report.Outcome == TBatchOutcome::RolledBack) {
        c.WriteBatchListing(*journal, entries, true, "name", "put back as");  // from the steps, the same after the undo
        Out << "Put back " << Plural(entries.size(), "name", "names") << ".";
        if (older > 0)
            Out << " " << Plural(older, "earlier batch is", "earlier batches are")
                << " kept: `lexishift undo` again puts back the one before.";
        Out << "\n";
        return ExitDone;
    }
    if (report.Outcome == TBatchOutcome::Applied) {
        Out << "Undo refused: a name could not be put back, so the batch stays applied.\n";
        return ExitRefused;
    }
    Err << "lexishift: the undo stopped half-way; `lexishift journal` lists the names.\n";
    return ExitUsage;
}

}  // namespace lexishift::cli
