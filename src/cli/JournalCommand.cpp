// lexishift journal [list | show [N] | forget [N]]: the batches kept for
// undo, 1 the newest.
#include <CLI/CLI.hpp>

#include <optional>

#include "cli/Command.h"

namespace lexishift::cli {

namespace {

// The first flag that holds decides, so the two "interrupted" texts are reached only when the
// batch is neither committed nor rolled back, the same test as TJournal::Incomplete.
const char* StateText(const TJournal& journal) {
    return journal.Committed()     ? "applied"
           : journal.RolledBack()  ? "undone or rolled back"
           : journal.RollingBack() ? "interrupted while being undone"
                                   : "interrupted while being applied";
}

}  // namespace

int JournalCommand(TCommand& c, const std::vector<std::string>& args) {
    CLI::App app("lexishift journal");
    app.set_help_flag("-h,--help");
    std::vector<std::string> words;
    app.add_option("WORDS", words)->take_all();
    ParseOptions(app, args);
    const std::string sub = words.empty() ? "show" : words[0];
    const bool numbered = sub == "show" || sub == "forget";
    // "show" and "forget" may carry one number, "list" none: "show 2" passes, "list 2" is refused.
    if ((sub != "list" && !numbered) || words.size() > (numbered ? 2u : 1u))
        throw EUsage("usage: lexishift journal [list | show [N] | forget [N]]");
    std::ostream& Out = c.Out;

    TJournalHistory history = c.History();
    // Held until the command returns, and taken before the files are listed, so that no other run
    // moves them to other slots between the listing and their use.
    TJournalLock lock(history.Journal());
    const std::vector<fs::path> files = history.Files();
    std::optional<std::size_t> picked;
    // N counts places in `files`, not the suffixes on disk: with only "journal" and "journal.2"
    // there, 2 picks index 1, which is "journal.2".
    if (words.size() == 2) {
        if (files.empty()) throw EUsage("there is no batch " + Esc(words[1]) + ": no batch is kept");
        picked = std::size_t(ParseIndex(words[1], int(files.size()), "batch") - 1);
    }

    // Without a number "forget" drops every batch, whereas "show" falls back to the newest.
    if (sub == "forget") {
        if (picked) {
            history.Forget(*picked);
            Out << "Batch " << *picked + 1 << " is forgotten; the older ones moved up a place.\n";
        } else {
            history.ForgetAll();
            Out << "The journal is gone; `lexishift undo` has nothing to undo now.\n";
        }
        return ExitDone;
    }
    // From here on `files` has at least one entry, which files[index] below relies on.
    if (files.empty()) {
        Out << "No batch has been applied yet (" << Esc(PathText(history.Journal())) << ").\n";
        return ExitDone;
    }
    if (sub == "list") {
        Out << "  #  state                             names  first folder\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            TJournal journal(files[i]);
            std::string state, folder;
            std::size_t renamed = 0;
            // Caught for each journal, so a damaged one costs only its own row: `renamed` is still
            // 0 then and the count prints as "-".
            try {
                journal.Load();
                const std::vector<TEntryRename> renames = EntryRenames(journal);
                renamed = renames.size();
                if (!renames.empty())
                    folder = PathText(journal.Steps()[renames.front().First].From().parent_path());
                state = StateText(journal);
            } catch (const EJournal&) {
                state = "damaged (`journal show " + std::to_string(i + 1) + "` says how)";
            }
            std::string n = std::to_string(i + 1), count = renamed == 0 ? "-" : std::to_string(renamed);
            // Each width is compared before subtracting, as the sizes are unsigned: batch "1000"
            // would make 3 - 4 wrap to a huge padding. "12" gets one space.
            Out << std::string(n.size() < 3 ? 3 - n.size() : 0, ' ') << n << "  " << state
                << std::string(state.size() < 32 ? 32 - state.size() : 0, ' ') << "  "
                << std::string(count.size() < 5 ? 5 - count.size() : 0, ' ') << count << "  " << Esc(folder) << "\n";
        }
        Out << Plural(files.size(), "batch is", "batches are") << " kept (at most " << history.Kept()
            << "); `lexishift undo` puts back the newest that is applied.\n";
        return ExitDone;
    }
    const std::size_t index = picked.value_or(0);
    TJournal journal(files[index]);
    // Not caught here: the EJournal of a damaged file leaves the command with the reason, which
    // the "list" row sends the user here for.
    journal.Load();
    Out << (index == 0 ? std::string("The last batch") : "Batch " + std::to_string(index + 1)) << " ("
        << Esc(PathText(files[index])) << "): " << StateText(journal)
        << (journal.Committed() && index == 0 ? "; `lexishift undo` reverses it" : "") << "\n";
    c.WriteBatchListing(journal, EntryRenames(journal), false, "old name", "new name");
    return ExitDone;
}

}  // namespace lexishift::cli
