// What every lexishift command shares; see Command.h.
#include "cli/Command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <tuple>

#include "cli/RuleCheck.h"
#include "platform/AnsiText.h"
#include "platform/Registry.h"
#include "rules/ChangerList.h"
#include "settings/RegistryUtils.h"
#include "text/Text.h"

namespace lexishift::cli {

namespace {
// The sink of the TDescribeOptions now alive, or null when options are to be read for real. It is
// a single slot for the whole process and owns nothing, so one TDescribeOptions at a time may
// live.
std::function<void(const CLI::App&)>* DescribeSink = nullptr;
}  // namespace

TDescribeOptions::TDescribeOptions(std::function<void(const CLI::App&)> sink)
    : FSink(std::move(sink)) {
    // The slot points into this object, so the object must stay where it is; the deleted copy
    // operations keep it there.
    DescribeSink = &FSink;
}

TDescribeOptions::~TDescribeOptions() { DescribeSink = nullptr; }

void ParseOptions(CLI::App& app, const std::vector<std::string>& args) {
    // Tested before `args` is looked at, so a describing run ignores the arguments. The throw also
    // keeps the command from going on past its option declarations and doing real work.
    if (DescribeSink) {
        (*DescribeSink)(app);
        throw EDescribed();
    }
    // CLI11's parse() for a vector takes the arguments from its back, so they go in last first:
    // {"-m", "a"} is handed over as {"a", "-m"}.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // The order of the handlers matters: help, extra arguments and argument mismatch are all
        // kinds of CLI::ParseError, so the general handler has to come last or it would swallow
        // them.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        throw EHelp();
    } catch (const CLI::ExtrasError&) {
        // The first argument left over names the fault.
        std::vector<std::string> rest = app.remaining();
        // The guard is needed because front() on an empty vector is undefined; the message then
        // shows an empty argument.
        const std::string first = rest.empty() ? std::string() : rest.front();
        // Only the option's own name is reported: "--bogus=3" gives "--bogus". Without a "=",
        // find() returns npos and substr() keeps the whole text.
        if (!first.empty() && first[0] == '-')
            throw EUsage("unknown option " + Esc(first.substr(0, first.find('='))) +
                         " (a name or mask that starts with - goes after --)");
        throw EUsage("unexpected argument \"" + Esc(first) + "\"");
    } catch (const CLI::ArgumentMismatch& e) {
        throw EUsage(std::string("an option is given the wrong number of values: ") + e.what());
    } catch (const CLI::ParseError& e) {
        throw EUsage(e.what());
    }
}

CLI::Option* AddRepeated(CLI::App& app, const std::string& names, std::vector<std::string>& values) {
    // take_all() keeps the values of every occurrence instead of refusing a repeat, and
    // allow_extra_args(false) stops one occurrence from taking more than one value: in "-m a b"
    // the "b" is left for the rest of the command line.
    return app.add_option(names, values)->take_all()->allow_extra_args(false);
}

int ParseIndex(const std::string& text, int count, const char* what) {
    int n = 0;
    // At most eight digits pass, so the largest number is 99999999 and std::stoi below cannot
    // overflow an int.
    bool ok = !text.empty() && text.size() < 9;
    // Digits only: "+3", " 3" and "3x", which std::stoi would accept, are refused here. Leading
    // zeros pass, so "03" is 3.
    for (char c : text) ok = ok && c >= '0' && c <= '9';
    if (ok) n = std::stoi(text);
    // With no rules `count` is 0, so every number is refused and the message says there are none
    // instead of giving a range.
    if (!ok || n < 1 || n > count)
        throw EUsage("\"" + Esc(text) + "\" is no " + what + " number" +
                     (count > 0 ? " (1 to " + std::to_string(count) + ")" : " (there are no rules)"));
    return n;
}

fs::path TCommand::JournalFile() const { return C.JournalFile.empty() ? TJournal::DefaultPath() : C.JournalFile; }

TJournalHistory TCommand::History() const {
    // A count of zero or less in the context means it sets none, and the environment decides.
    return TJournalHistory(JournalFile(), C.KeptBatches > 0 ? C.KeptBatches : TJournalHistory::KeptFromEnvironment());
}

std::unique_ptr<TRegistryUtils> TCommand::OpenStore() {
    return C.OpenStore ? C.OpenStore() : std::make_unique<TRegistryUtils>();
}

std::string TCommand::StoreName() const {
    if (C.StoreName) return C.StoreName();
    return platform::DefaultRegistryName(PluginKeyPath);
}

void TCommand::LoadStore(TChangerList& rules, TRegistryUtils& store, bool asUtf8) {
    // Whatever goes wrong while reading becomes EStop with the store's name in front, so the
    // caller handles one kind of error.
    try {
        LoadRules(rules, store);
    } catch (const std::exception& e) {
        throw EStop("cannot read the rules from " + StoreName() + ": " + e.what());
    }
    // With --bytes the records stay exactly as they were loaded; otherwise each mask and value is
    // converted in place.
    if (!asUtf8) return;
    for (TChangerRec* r : rules.Records())
        rules.Modify(r, platform::AnsiToUtf8(r->Mask), platform::AnsiToUtf8(r->Value));
}

void TCommand::SaveStore(const TChangerList& rules, TRegistryUtils& store) {
    // The whole list is converted into this copy before the store is touched. A refusal at rule 3
    // therefore leaves the stored rules as they were, with rules 1 and 2 not written either.
    TChangerList ansi;
    for (int i = 0; i < rules.Count(); ++i) {
        const TChangerRec& r = *rules.Items(i);
        TChangerRec converted{"", "", r.Enabled};
        // Each tuple holds the address of the source text, the address of the converted field and
        // the word for the message, so one body serves both the mask and the value.
        for (auto [text, out, what] :
             {std::tuple{&r.Mask, &converted.Mask, "mask"}, std::tuple{&r.Value, &converted.Value, "value"}}) {
            // Tells the two failures apart: left empty, the text itself is not UTF-8; filled, it
            // holds what the code page has no place for. It is fresh for each field, so nothing
            // carries over from the mask to the value.
            std::string missing;
            if (platform::Utf8ToAnsi(*text, *out, &missing)) continue;
            throw ERefused("rule " + std::to_string(i + 1) + ": the " + what + " " + Shown(*text) +
                           (missing.empty() ? std::string(" is not well-formed UTF-8")
                                            : " holds \"" + Esc(missing) + "\", which " + platform::AnsiCodePageName() +
                                                  ", the plug-in's code page, cannot hold") +
                           ": the plug-in could not use the rule, so it is not stored; nothing was changed");
        }
        ansi.Append(converted);
    }
    try {
        // Only the writing is inside this try, so an ERefused from the loop above reaches the
        // caller as it is and is not turned into EStop.
        SaveRules(ansi, store);
    } catch (const std::exception& e) {
        throw EStop("cannot write the rules to " + StoreName() + ": " + e.what());
    }
}

void TCommand::WriteBatchListing(const TJournal& journal, const std::vector<TEntryRename>& entries, bool back,
                                 const char* oldHead, const char* newHead) {
    const std::vector<TRenameStep>& steps = journal.Steps();
    // The first step of an entry names it as it was, the last as it became.
    auto shown = [&](const TEntryRename& e) -> const std::string& {
        // An entry may take several steps. For a -> tmp -> b the first step's FromName is "a" and
        // the last step's ToName is "b", so the name in between is not listed.
        return back ? steps[e.Last].ToName : steps[e.First].FromName;
    };
    int widest = 0;
    // A pass of its own, because the rows go out as they are made and the column's width must be
    // known before the first one.
    for (const TEntryRename& e : entries) widest = std::max(widest, NameWidth(shown(e)));
    TBatchRowsWriter listing(Out, widest, C.Columns, oldHead, newHead);
    for (const TEntryRename& e : entries) {
        const TRenameStep& first = steps[e.First];
        const TRenameStep& last = steps[e.Last];
        // The folder always belongs to the name in the left column: where the entry ended up for
        // an undo, where it began otherwise.
        if (back)
            listing.Rename(*last.ToFolder, last.ToName, first.FromName);
        else
            listing.Rename(*first.FromFolder, first.FromName, last.ToName);
    }
    listing.Finish();
}

TBatchHooks TCommand::Hooks(TProgress& progress, const char* what) {
    TBatchHooks hooks;
    hooks.ShouldStop = C.ShouldStop;
    // The hook keeps a reference to `progress` and the bare pointer `what`, so both must outlive
    // the returned hooks; callers pass a literal for `what`.
    hooks.Progress = [&progress, what](std::size_t done, std::size_t total) { progress.Show(what, done, total); };
    return hooks;
}

// Only the newest batch that is not undone can be half-done: a batch is
// applied after every earlier one is finished, and an undo works on the
// newest batch not undone yet. So the kept batches are read newest first
// while they are undone, up to the first that is not.
int TCommand::Recover() {
    const TJournalHistory history = History();
    std::error_code ec;
    // Without the journal's folder there is nothing to recover, and no lock is attempted there.
    // The error code overload makes a failed check count as "not there" instead of throwing.
    if (!fs::exists(history.Journal().parent_path(), ec)) return -1;
    std::size_t index = 0;  // its place among the batches kept, 0 the newest
    auto findIncomplete = [&](std::unique_ptr<TJournal>& found) {
        // The files are listed anew on each call, since another run may have added or finished a
        // batch before the lock was taken.
        const std::vector<fs::path> files = history.Files();
        for (index = 0; index < files.size(); ++index) {
            // A finished batch is told from its last record; only one that
            // may be half-done is read whole.
            const TJournal::TEnd end = TJournal::PeekEnd(files[index]);
            if (end == TJournal::TEnd::Finished) return;
            // These two do not settle the question, so the search goes on to the next older batch.
            if (end == TJournal::TEnd::None || end == TJournal::TEnd::Undone) continue;
            auto journal = std::make_unique<TJournal>(files[index]);
            if (!journal->Load()) continue;
            if (journal->RolledBack()) continue;
            if (journal->Incomplete()) found = std::move(journal);
            // The first batch that is not undone ends the search, half-done or not; `found` stays
            // null when it is complete.
            return;
        }
    };
    // Without the lock only the last records are read: a batch that may be
    // half-done is read whole once, under the lock.
    bool maybe = false;
    // The same walk as findIncomplete, but by last records alone: Finished ends it, Unknown calls
    // for the full look, anything else passes on to an older batch.
    for (const fs::path& file : history.Files()) {
        const TJournal::TEnd end = TJournal::PeekEnd(file);
        if (end == TJournal::TEnd::Finished) break;
        if (end == TJournal::TEnd::Unknown) {
            maybe = true;
            break;
        }
    }
    if (!maybe) return -1;
    // Held until the function returns, so the second look, the recovery and its messages all
    // happen under one lock.
    TJournalLock lock(history.Journal());
    std::unique_ptr<TJournal> journal;
    findIncomplete(journal);  // finished meanwhile?
    if (!journal) return -1;
    // Noted before RecoverBatch works on the journal: the RolledBack message below depends on
    // which way the batch was going when it was interrupted.
    const bool undoing = journal->RollingBack();
    TProgress progress(Err, C.ShowProgress);
    TRenamingScope renaming(C);
    TBatchReport report = RecoverBatch(*journal, Hooks(progress, "finishing the last batch:"));
    // The progress line and the messages share Err, so the line is erased first or the text would
    // run into it.
    progress.Clear();
    for (const std::string& m : report.Messages) Err << "lexishift: " << Esc(m) << "\n";
    switch (report.Outcome) {
    case TBatchOutcome::Applied:
        Err << "lexishift: the last batch was interrupted; it is now complete ("
            << Plural(report.Renamed, "entry", "entries") << " renamed).\n";
        return -1;
    case TBatchOutcome::RolledBack:
        Err << "lexishift: the last batch was interrupted; "
            << (undoing ? "its undo is now complete" : "it could not be completed and was rolled back")
            << ": every name is as it was before it.\n";
        return -1;
    case TBatchOutcome::Stuck: break;
    }
    Err << "lexishift: the last batch was interrupted and cannot be finished by itself.\n"
        << "  Put the names right by hand (`lexishift journal` lists them), then run\n"
        << "  `lexishift journal forget " << index + 1 << "`. The journal is " << Esc(PathText(journal->File())) << ".\n";
    // Unlike the two outcomes above, which return -1 and let the command carry on, this stops it.
    // `index` was left at this batch by findIncomplete, so the third newest is shown as "forget
    // 3".
    return ExitUsage;
}

bool TCommand::PrintDiagnosis(const TChangerRec& rule, int number) {
    TRuleDiagnosis d = DiagnoseRule(rule.Mask, rule.Value, Utf8);
    // Rule 2 gives "lexishift: rule 2: "; 0 gives just "lexishift: ".
    const std::string who = "lexishift: " + (number > 0 ? "rule " + std::to_string(number) + ": " : "");
    if (!d.Compiles) {
        Err << who << "the mask does not compile: " << d.Error << "\n";
        // A negative column means the error has no known place, so no caret is drawn.
        if (d.ErrorColumn >= 0) Err << CaretLines(rule.Mask, d.ErrorColumn, "    ");
        for (const std::string& h : d.Hints) Err << Wrapped("    ", h);
        return false;
    }
    for (const std::string& w : d.Warnings) Err << Wrapped(who + "warning: ", w);
    return true;
}

void TCommand::PrintRules(const TChangerList& rules, bool diagnose) {
    int maskWidth = 4;
    for (int i = 0; i < rules.Count(); ++i) maskWidth = std::max(maskWidth, Width(Shown(rules.Items(i)->Mask)));
    // The column starts at 4, the width of its heading, and stops at 40: masks 6 and 55 columns
    // wide give 40, so one long mask does not widen every row.
    maskWidth = std::min(maskWidth, 40);
    Out << "  #  on  " << text::PadToWidth("mask", maskWidth) << "  value\n";
    bool anyBroken = false;
    for (int i = 0; i < rules.Count(); ++i) {
        const TChangerRec& r = *rules.Items(i);
        const bool broken = !DiagnoseRule(r.Mask, r.Value, Utf8).Compiles;
        anyBroken = anyBroken || broken;
        std::string n = std::to_string(i + 1);
        // Right-aligns the number in three columns: "7" gets two spaces. The test is needed
        // because 3 - n.size() is unsigned and would wrap to a huge count for "1000".
        Out << std::string(n.size() < 3 ? 3 - n.size() : 0, ' ') << n << "  " << (r.Enabled ? "x" : "-")
            << (broken ? "!" : " ") << "  " << text::PadToWidth(Shown(r.Mask), maskWidth) << "  " << Shown(r.Value)
            << "\n";
    }
    if (anyBroken)
        Out << "(! the mask does not compile: the plug-in skips the rule, and lexishift refuses to rename with it)\n";
    // The diagnoses come after the whole table and go to Err, while the table goes to Out.
    if (diagnose)
        for (int i = 0; i < rules.Count(); ++i) PrintDiagnosis(*rules.Items(i), i + 1);
}

}  // namespace lexishift::cli
