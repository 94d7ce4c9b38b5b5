// lexishift [RULES] [--apply] PATH... [--dir FOLDER]...: the preview of a
// rename batch, or with --apply the batch, journalled. The names come from
// the plug-in's own rename pass (RenameThroughRules), the rules from the
// command line, rules files and the plug-in's store, in the order given.
#include <CLI/CLI.hpp>

#include <algorithm>

#include "cli/Command.h"
#include "cli/RenamePlan.h"
#include "cli/RuleCheck.h"
#include "cli/RulesFile.h"
#include "plugin/RenamePass.h"
#include "plugin/RuleCache.h"
#include "regex/LexRegex.h"
#include "rules/ChangerList.h"
#include "settings/RegistryUtils.h"
#include "text/Text.h"

namespace lexishift::cli {

namespace {

// Where a rule comes from: 'm' a mask with its value, 'f' a rules file,
// 's' the store.
struct TRuleSource {
    char Kind;
    std::string Text;
    std::string Value;
};

// The rename command's arguments.
struct TRenameRequest {
    std::vector<TRuleSource> Sources;
    std::vector<std::string> Paths, Folders;
    TSelection Selection;
    bool Apply = false, ChangedOnly = false, Bytes = false, NoProgress = false;
};

// Every option of the command; the help text (HelpText.cpp) and
// docs/cli.md describe them.
TRenameRequest ParseRename(const std::vector<std::string>& args) {
    TRenameRequest r;
    CLI::App app("lexishift");
    app.set_help_flag("-h,--help");
    std::vector<std::string> masks, values, files;
    bool store = false;
    CLI::Option* maskOption = AddRepeated(app, "-m,--mask", masks);
    CLI::Option* valueOption = AddRepeated(app, "-v,--value", values);
    CLI::Option* rulesOption = AddRepeated(app, "-r,--rules", files);
    CLI::Option* storeOption = app.add_flag("--store", store);
    AddRepeated(app, "-d,--dir", r.Folders);
    bool hidden = false;
    app.add_flag("-R,--recursive", r.Selection.Recursive);
    app.add_flag("--files-only", r.Selection.FilesOnly);
    app.add_flag("--dirs-only", r.Selection.DirsOnly);
    app.add_flag("--hidden", hidden);
    AddRepeated(app, "--include", r.Selection.Include);
    AddRepeated(app, "--exclude", r.Selection.Exclude);
    app.add_flag("--apply", r.Apply);
    app.add_flag("-c,--changed", r.ChangedOnly);
    app.add_flag("--bytes", r.Bytes);
    app.add_flag("--no-progress", r.NoProgress);
    app.add_option("PATH", r.Paths)->take_all();
    ParseOptions(app, args);
    r.Selection.SkipHidden = !hidden;
    if (r.Selection.FilesOnly && r.Selection.DirsOnly) throw EUsage("--files-only and --dirs-only exclude each other");

    // The rule options in the order given: the n-th --mask is masks[n].
    std::size_t nextMask = 0, nextValue = 0, nextFile = 0;
    bool valueTaken = true;
    for (const CLI::Option* o : app.parse_order()) {
        if (o == maskOption) {
            r.Sources.push_back({'m', masks[nextMask++], ""});
            valueTaken = false;
        } else if (o == valueOption) {
            if (valueTaken) throw EUsage("--value must follow the --mask it belongs to");
            r.Sources.back().Value = values[nextValue++];
            valueTaken = true;
        } else if (o == rulesOption) {
            r.Sources.push_back({'f', files[nextFile++], ""});
            valueTaken = true;
        } else if (o == storeOption) {
            r.Sources.push_back({'s', "", ""});
            valueTaken = true;
        }
    }
    if (r.Paths.empty() && r.Folders.empty()) throw EUsage("name the files to rename, or a folder with --dir FOLDER");
    // The store when no rules are given.
    if (r.Sources.empty()) r.Sources.push_back({'s', "", ""});
    return r;
}

class TRename {
public:
    TRename(TCommand& c, TRenameRequest request) : C(c), R(std::move(request)) {}
    int Run();

private:
    void GatherRules();
    std::string NewName(TRuleCache& cache, const std::string& name) const;
    void NameNotes(TRenameItem& item) const;
    std::string RulesLine() const;
    int Apply(const std::vector<TRenameItem>& items, TProgress& progress);

    TCommand& C;
    const TRenameRequest R;
    TChangerList Rules;
    // For the preview's first line: how many rules came from where, in the
    // order of first appearance ("the command line", "photos.rules", "the
    // store"), with how many of them are enabled.
    struct TOrigin {
        std::string Name;
        int Count = 0, Enabled = 0;
    };
    std::vector<TOrigin> Origins;
};

// The rules of every source, in the order given. In Utf8 mode they are
// UTF-8 (a rule that is not is an error) and taken in NFC, as the names are.
void TRename::GatherRules() {
    auto counted = [&](const std::string& origin, int before) {
        auto it = std::find_if(Origins.begin(), Origins.end(), [&](const TOrigin& o) { return o.Name == origin; });
        if (it == Origins.end()) it = Origins.insert(Origins.end(), TOrigin{origin});
        for (int i = before; i < Rules.Count(); ++i) {
            ++it->Count;
            if (Rules.Items(i)->Enabled) ++it->Enabled;
        }
    };
    for (const TRuleSource& s : R.Sources) {
        const int before = Rules.Count();
        if (s.Kind == 'm') {
            for (const std::string* t : {&s.Text, &s.Value})
                if (C.Utf8 && !text::IsWellFormedUtf8(*t))
                    throw EStop("rule " + std::to_string(Rules.Count() + 1) + ": the " +
                                (t == &s.Text ? "mask " : "value ") + Shown(*t) +
                                " is not well-formed UTF-8 (add --bytes to use its bytes as they are)");
            Rules.Add(s.Text, s.Value);
            counted("the command line", before);
        } else if (s.Kind == 'f') {
            try {
                ReadRulesFile(s.Text, Rules, C.Utf8);
            } catch (const ERulesFile& e) {
                throw EStop(e.what());
            }
            counted(Esc(s.Text), before);
        } else {
            auto store = C.OpenStore();
            TChangerList stored;
            C.LoadStore(stored, *store, C.Utf8);
            for (const TChangerRec* r : stored.Records()) Rules.Append(*r);
            if (stored.Empty() && R.Sources.size() == 1)
                throw EStop("there are no rules: " + C.StoreName() +
                            " holds none, and none were given with --mask or --rules.\n"
                            "  Add one with `lexishift rules add MASK VALUE`, or see `lexishift --help`");
            counted("the store", before);
        }
    }
    if (!C.Utf8) return;
    for (TChangerRec* r : Rules.Records()) Rules.Modify(r, text::ToNfc(r->Mask), text::ToNfc(r->Value));
}

// "2 rules from the store, 1 rule from photos.rules (1 disabled)."
std::string TRename::RulesLine() const {
    std::string line;
    for (const TOrigin& o : Origins) {
        if (!line.empty()) line += ", ";
        line += Plural(std::size_t(o.Enabled), "rule", "rules") + " from " + o.Name;
        if (o.Count > o.Enabled) line += " (" + std::to_string(o.Count - o.Enabled) + " disabled)";
    }
    return line + ".";
}

// The new name of one entry. In Utf8 mode the rules see the name in NFC, so
// "é" matches a decomposed "é"; a name they leave as it is keeps its own
// bytes, and a changed one is written in NFC.
std::string TRename::NewName(TRuleCache& cache, const std::string& name) const {
    if (!C.Utf8) return RenameThroughRules(Rules, name, &cache);
    const std::string nfc = text::ToNfc(name);
    std::string result = text::ToNfc(RenameThroughRules(Rules, nfc, &cache));
    // Rules that end where they began (or at another spelling of it) change
    // nothing: the name is not renamed for its normalization alone.
    return result == nfc ? name : result;
}

// What the preview says of a name besides its change.
void TRename::NameNotes(TRenameItem& item) const {
    if (!C.Utf8) return;
    if (!text::IsWellFormedUtf8(item.OldName))
        item.Notes.push_back("note: the name is not well-formed UTF-8; the bytes shown escaped are kept as "
                             "they are");
    if (!item.Changed() || text::IsNfc(item.OldName)) return;
    // Written in NFC: say so when that changed bytes outside what the rules
    // changed ("Cafe" U+0301 " (copy)" loses " (copy)", and its "é" is
    // composed too), not when the decomposed part was all in the match.
    const std::string nfc = text::ToNfc(item.OldName);
    const std::string& now = item.NewName;
    std::size_t head = 0, tail = 0;
    while (head < nfc.size() && head < now.size() && nfc[head] == now[head]) ++head;
    while (tail < nfc.size() - head && tail < now.size() - head &&
           nfc[nfc.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const std::string_view old = item.OldName;
    const bool keptAsTheyWere = old.substr(0, head) == std::string_view(nfc).substr(0, head) && old.size() >= tail &&
                                old.substr(old.size() - tail) == std::string_view(nfc).substr(nfc.size() - tail);
    if (!keptAsTheyWere)
        item.Notes.push_back("note: the new name is written in NFC, so decomposed characters the rules did "
                             "not touch are composed too");
}

// The preview table: "*" a name that changes, "!" one that cannot, with
// its problems below it, and notes; empty when nothing is to be shown.
std::string RenameTable(const std::vector<TRenameItem>& items, bool changedOnly, int columns) {
    std::vector<TNameRow> rows;
    for (const TRenameItem& item : items) {
        const bool bad = !item.Problems.empty();
        if (changedOnly && !item.Changed() && !bad) continue;
        TNameRow row;
        row.Mark = bad ? "! " : item.Changed() ? "* " : "  ";
        row.Old = Esc(item.Given);
        row.Renamed = item.Changed();
        if (row.Renamed) row.New = Esc(item.NewName);
        row.Below = item.Problems;
        row.Below.insert(row.Below.end(), item.Notes.begin(), item.Notes.end());
        rows.push_back(std::move(row));
    }
    return NameTable(rows, columns);
}

int TRename::Run() {
    C.Utf8 = !R.Bytes;
    if (R.NoProgress) C.C.ShowProgress = false;
    GatherRules();
    std::ostream& Out = C.Out;
    std::ostream& Err = C.Err;
    // Every enabled rule must compile: the plug-in would skip a broken one,
    // which is never what the user meant, so nothing is renamed with it.
    int enabled = 0, broken = 0;
    for (int i = 0; i < Rules.Count(); ++i) {
        if (!Rules.Items(i)->Enabled) continue;
        ++enabled;
        if (!C.PrintDiagnosis(*Rules.Items(i), i + 1)) ++broken;
    }
    if (broken > 0)
        throw EStop("refused: " + Plural(std::size_t(broken), "enabled rule does", "enabled rules do") +
                    " not compile, so nothing " + (R.Apply ? "was" : "would be") +
                    " renamed. Fix the mask, or disable the rule (`lexishift rules disable N` for a stored one)");

    std::vector<std::string> errors;
    std::vector<TRenameItem> items = CollectItems(R.Paths, R.Folders, errors, R.Selection);
    if (!errors.empty()) {
        for (const std::string& e : errors) Err << "lexishift: " << Esc(e) << "\n";
        return ExitUsage;
    }
    TProgress progress(Err, C.C.ShowProgress);
    TRuleCache cache(C.Utf8 ? TTextMode::Utf8 : TTextMode::Ansi);  // each rule compiled once for the whole batch
    ComputeNewNames(items, [&](std::string_view name) { return NewName(cache, std::string(name)); },
                    [&](std::size_t done, std::size_t total) { progress.Show("naming", done, total); });
    progress.Clear();
    for (TRenameItem& item : items) NameNotes(item);
    RefuseJournalFiles(items, C.JournalFile());
    const std::size_t refused = CheckItems(items);
    std::size_t changed = 0;
    for (const TRenameItem& item : items)
        if (item.Changed() && !item.Missing) ++changed;
    Out << RulesLine() << "\n";
    Out << RenameTable(items, R.ChangedOnly, C.C.Columns);

    const std::string counts = std::to_string(changed) + " of " + Plural(items.size(), "name", "names") +
                               (changed == 1 ? " changes" : " change");
    if (refused > 0) {
        Out << counts << "; " << Plural(refused, "problem", "problems") << " (marked !): refused, nothing "
            << (R.Apply ? "was" : "would be") << " renamed.\n";
        return ExitRefused;
    }
    if (changed == 0) {
        // Nothing to do is no failure: a second run of the same batch (the
        // names are new already) must pass under `set -e`.
        Out << (enabled == 0 ? "No rule is enabled, so no name changes."
                : items.size() == 1 ? std::string("Nothing matched: no rule changes the name.")
                                    : "Nothing matched: no rule changes any of the " +
                                          Plural(items.size(), "name.", "names."))
            << "\n";
        return ExitDone;
    }
    if (!R.Apply) {
        Out << counts << ". This is a preview: nothing was renamed; add --apply to rename.\n";
        return ExitDone;
    }
    return Apply(items, progress);
}

// The batch, journalled as the newest of the batches kept, and what became
// of it.
int TRename::Apply(const std::vector<TRenameItem>& items, TProgress& progress) {
    std::ostream& Out = C.Out;
    std::ostream& Err = C.Err;
    TJournalHistory history = C.History();
    TJournalLock lock(history.Journal());
    history.MakeRoom();
    TJournal journal(history.Journal());
    TRenamingScope renaming(C.C);
    TBatchReport report = ApplyBatch(journal, BuildSteps(items), C.Hooks(progress, "renaming"));
    progress.Clear();
    for (const std::string& m : report.Messages) Err << "lexishift: " << Esc(m) << "\n";
    switch (report.Outcome) {
    case TBatchOutcome::Applied:
        Out << "Renamed " << report.Renamed << " of " << Plural(items.size(), "name", "names")
            << ". `lexishift undo` puts them back.\n";
        return ExitDone;
    case TBatchOutcome::RolledBack:
        Out << "Nothing was renamed: the renames done were undone again, every name is as before.\n";
        return ExitRefused;
    case TBatchOutcome::Stuck:
        break;
    }
    Err << "lexishift: the batch stopped half-way and could not be rolled back.\n"
        << "  `lexishift journal` lists what was renamed; the next run tries again.\n";
    return ExitUsage;
}

}  // namespace

int RenameCommand(TCommand& command, const std::vector<std::string>& args) {
    TRename rename(command, ParseRename(args));
    return rename.Run();
}

}  // namespace lexishift::cli
