// lexishift [RULES] [SELECTION] [RESULT] [--apply] PATH... [--dir FOLDER]...:
// the preview of a rename batch, or with --apply the batch, journalled as
// the newest of the batches kept. The names come from
// the plug-in's own rename pass (RenameThroughRules), the rules from the
// command line, rules files and the plug-in's store, in the order given.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>

#include "cli/CaseConvert.h"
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
    std::vector<TCaseChange> Cases;  // after the rules, in the order given
    // --number: "{n}" and "{n:W}" in a new name are the counter.
    bool Number = false;
    long long Start = 1, Step = 1;
    int Width = 1;
    bool SkipConflicts = false, Json = false;
    std::string Color = "auto";
    bool Apply = false, ChangedOnly = false, Bytes = false, NoProgress = false;
};

// Every option of the command; the help text (HelpText.cpp) and
// docs/cli.md describe them.
TRenameRequest ParseRename(const std::vector<std::string>& args) {
    TRenameRequest r;
    CLI::App app("lexishift");
    app.set_help_flag("-h,--help");
    // Rules.
    std::vector<std::string> masks, values, files;
    bool store = false;
    CLI::Option* maskOption = AddRepeated(app, "-m,--mask", masks);
    CLI::Option* valueOption = AddRepeated(app, "-v,--value", values);
    CLI::Option* rulesOption = AddRepeated(app, "-r,--rules", files)->type_name("FILE");
    CLI::Option* storeOption = app.add_flag("--store", store);
    // Selection.
    app.add_option("PATH", r.Paths)->take_all();
    AddRepeated(app, "-d,--dir", r.Folders)->type_name("FOLDER");
    bool hidden = false;
    app.add_flag("-R,--recursive", r.Selection.Recursive);
    app.add_flag("--files-only", r.Selection.FilesOnly);
    app.add_flag("--dirs-only", r.Selection.DirsOnly);
    app.add_flag("--hidden", hidden);
    AddRepeated(app, "--include", r.Selection.Include);
    AddRepeated(app, "--exclude", r.Selection.Exclude);
    // What comes after the rules.
    app.add_flag("--number", r.Number);
    CLI::Option* startOption = app.add_option("--start", r.Start);
    CLI::Option* stepOption = app.add_option("--step", r.Step);
    CLI::Option* widthOption = app.add_option("--width", r.Width);
    std::vector<std::string> cases;
    AddRepeated(app, "--case", cases);
    // Applying and output.
    app.add_flag("--apply", r.Apply);
    app.add_flag("--skip-conflicts", r.SkipConflicts);
    app.add_flag("-c,--changed", r.ChangedOnly);
    app.add_flag("--json", r.Json);
    app.add_option("--color", r.Color)->check(CLI::IsMember({"auto", "always", "never"}));
    app.add_flag("--bytes", r.Bytes);
    app.add_flag("--no-progress", r.NoProgress);
    ParseOptions(app, args);
    r.Selection.SkipHidden = !hidden;
    if (!r.Number && (startOption->count() || stepOption->count() || widthOption->count()))
        throw EUsage("--start, --step and --width go with --number");
    if (r.Start < 0 || r.Start > 999999999 || r.Step < 1 || r.Step > 999999 || r.Width < 1 || r.Width > 12)
        throw EUsage("--start takes 0 to 999999999, --step 1 to 999999, --width 1 to 12");
    for (const std::string& c : cases) {
        std::optional<TCaseChange> change = ParseCaseChange(c);
        if (!change)
            throw EUsage("--case takes lower, upper or title, with :name, :stem or :ext for a part (not \"" + Esc(c) +
                         "\")");
        r.Cases.push_back(*change);
    }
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
    std::string NewName(TRuleCache& cache, const std::string& name);
    std::string Numbered(const std::string& name);
    void NameNotes(TRenameItem& item) const;
    std::string RulesLine() const;
    std::size_t Check(std::vector<TRenameItem>& items, std::vector<bool>& skipped);
    TColors Colors() const;
    TBatchOutcome Apply(std::vector<TRenameItem>& items, const std::vector<bool>& skipped, TProgress& progress,
                        std::size_t& renamed);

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
    long long Counter = 0;  // the next number of --number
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
            store->SetReadOnly(true);  // renaming by the stored rules never writes them
            TChangerList stored;
            C.LoadStore(stored, *store, C.Utf8);
            for (const TChangerRec* r : stored.Records()) Rules.Append(*r);
            if (stored.Empty() && R.Sources.size() == 1 && R.Cases.empty())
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
    if (!R.Cases.empty()) line += std::string(", then ") + (R.Cases.size() == 1 ? "a change" : "changes") + " of case";
    return line + ".";
}

// The new name of one entry. In Utf8 mode the rules see the name in NFC, so
// "é" matches a decomposed "é"; a name they leave as it is keeps its own
// bytes, and a changed one is written in NFC.
// The counter in place of every "{n}" and "{n:W}" (W a width of 1 to 12,
// zero-padded) of a new name; the counter moves on once for each name that
// holds one, so the names that take a number are numbered without gaps.
std::string TRename::Numbered(const std::string& name) {
    std::string out;
    bool used = false;
    for (std::size_t i = 0; i < name.size();) {
        int width = R.Width;
        std::size_t end = std::string::npos;
        if (name.compare(i, 3, "{n}") == 0) {
            end = i + 3;
        } else if (name.compare(i, 3, "{n:") == 0) {
            std::size_t k = i + 3, digits = 0;
            while (k < name.size() && name[k] >= '0' && name[k] <= '9' && digits < 3) ++k, ++digits;
            if (digits > 0 && k < name.size() && name[k] == '}') {
                width = std::stoi(name.substr(i + 3, digits));
                if (width >= 1 && width <= 12) end = k + 1;
            }
        }
        if (end == std::string::npos) {
            out += name[i++];
            continue;
        }
        std::string number = std::to_string(R.Start + Counter * R.Step);
        if (int(number.size()) < width) number.insert(0, std::size_t(width) - number.size(), '0');
        out += number;
        used = true;
        i = end;
    }
    if (used) ++Counter;
    return out;
}

std::string TRename::NewName(TRuleCache& cache, const std::string& name) {
    auto changeCase = [&](std::string n) {
        if (R.Number) n = Numbered(n);
        for (const TCaseChange& c : R.Cases) n = ChangeCase(n, c, C.Utf8);
        return n;
    };
    if (!C.Utf8) return changeCase(RenameThroughRules(Rules, name, &cache));
    const std::string nfc = text::ToNfc(name);
    std::string result = text::ToNfc(changeCase(RenameThroughRules(Rules, nfc, &cache)));
    // Rules that end where they began (or at another spelling of it) change
    // nothing: the name is not renamed for its normalization alone.
    return result == nfc ? name : result;
}

// What the preview says of a name besides its change.
void TRename::NameNotes(TRenameItem& item) const {
    if (!C.Utf8) return;
    if (!text::IsWellFormedUtf8(item.OldName))
        item.AddNote("note: the name is not well-formed UTF-8; the bytes shown escaped are kept as they are");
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
        item.AddNote("note: the new name is written in NFC, so decomposed characters the rules did not touch "
                     "are composed too");
}

// The bytes of `shown` new name that differ from the old name (both
// escaped), for the colour: what lies between the longest common head and
// tail, on character boundaries.
std::pair<std::size_t, std::size_t> ChangedPart(const std::string& oldShown, const std::string& newShown) {
    auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    std::size_t head = 0;
    while (head < oldShown.size() && head < newShown.size() && oldShown[head] == newShown[head]) ++head;
    while (head > 0 && head < newShown.size() && continuation(newShown[head])) --head;
    std::size_t tail = 0;
    while (tail < oldShown.size() - std::min(head, oldShown.size()) && tail < newShown.size() - head &&
           oldShown[oldShown.size() - 1 - tail] == newShown[newShown.size() - 1 - tail])
        ++tail;
    std::size_t end = newShown.size() - tail;
    while (end < newShown.size() && continuation(newShown[end])) ++end;
    return {head, std::max(head, end)};
}

// The preview table: "*" a name that changes, "!" one that cannot (or is
// skipped), with its problems below it, and notes; nothing when nothing is
// to be shown. Written row by row as it is made.
void WriteRenameTable(std::ostream& out, const std::vector<TRenameItem>& items, bool changedOnly, int columns,
                      const TColors& colors) {
    auto listed = [&](const TRenameItem& item) { return !changedOnly || item.Changed() || item.HasProblems(); };
    int widest = 0;
    for (const TRenameItem& item : items)
        if (listed(item)) widest = std::max(widest, NameWidth(item.Given()));
    TNameTableWriter table(out, widest, columns, "old name", "new name", colors);
    TNameRow row;
    for (const TRenameItem& item : items) {
        if (!listed(item)) continue;
        const bool bad = item.HasProblems();
        row.Mark = bad ? "! " : item.Changed() ? "* " : "  ";
        row.Old = Esc(item.Given());
        row.Renamed = item.Changed();
        row.Refused = bad;
        row.New.clear();
        row.ChangeBegin = row.ChangeEnd = 0;
        if (row.Renamed) {
            row.New = Esc(item.NewName);
            std::tie(row.ChangeBegin, row.ChangeEnd) = ChangedPart(Esc(item.OldName), row.New);
        }
        row.Below.clear();
        if (bad) row.Below = item.Problems();
        row.Below.insert(row.Below.end(), item.Notes().begin(), item.Notes().end());
        table.Row(row);
    }
    table.Finish();
}

std::string JsonList(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += JsonString(texts[i]);
    }
    out += ']';
    return out;
}

// The plan as JSON, one object: the rules line, each entry with its old
// path, old and new name, status ("rename", "unchanged", "refused",
// "skipped") and reasons, the counts and the outcome; written as it is
// made, a few pages at a time.
void WritePlanJson(std::ostream& stream, const std::string& rulesLine, const std::vector<TRenameItem>& items,
                   const std::vector<bool>& skipped, bool apply, const char* outcome, std::size_t renamed) {
    std::size_t changing = 0, refused = 0, skips = 0;
    std::string out = "{\n  \"rules\": " + JsonString(rulesLine) + ",\n  \"apply\": " + (apply ? "true" : "false") +
                      ",\n  \"entries\": [";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TRenameItem& item = items[i];
        const char* status = skipped[i]                 ? "skipped"
                             : item.HasProblems()       ? "refused"
                             : item.Changed()           ? "rename"
                                                        : "unchanged";
        if (skipped[i])
            ++skips;
        else if (item.HasProblems())
            ++refused;
        else if (item.Changed())
            ++changing;
        out += i ? ",\n    {\"old\": " : "\n    {\"old\": ";
        out += JsonString(item.Given());
        out += ", \"old_name\": ";
        out += JsonString(item.OldName);
        out += ", \"new_name\": ";
        out += JsonString(item.NewName);
        out += ", \"status\": \"";
        out += status;
        out += "\", \"reasons\": ";
        out += JsonList(item.Problems());
        out += ", \"notes\": ";
        out += JsonList(item.Notes());
        out += "}";
        if (out.size() >= 64 * 1024) {
            stream << out;
            out.clear();
        }
    }
    out += std::string(items.empty() ? "" : "\n  ") + "],\n  \"counts\": {\"names\": " + std::to_string(items.size()) +
           ", \"rename\": " + std::to_string(changing) + ", \"refused\": " + std::to_string(refused) +
           ", \"skipped\": " + std::to_string(skips) + ", \"renamed\": " + std::to_string(renamed) +
           "},\n  \"outcome\": \"" + outcome + "\"\n}\n";
    stream << out;
}

}  // namespace

// With --skip-conflicts the refused entries leave the batch, which is
// checked again without them (a name one of them would have freed is taken
// now), until what is left passes; `skipped` marks them. Returns the
// number refused.
std::size_t TRename::Check(std::vector<TRenameItem>& items, std::vector<bool>& skipped) {
    skipped.assign(items.size(), false);
    std::size_t refused = CheckItems(items);
    if (!R.SkipConflicts) return refused;
    while (refused > 0) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].HasProblems()) skipped[i] = true;
        // The rest again, from scratch: a skipped entry keeps its name.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!skipped[i]) {
                items[i].ClearProblems();
                items[i].CaseAlias = false;
            }
        refused = CheckItems(items, &skipped);
    }
    return 0;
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
    ComputeNewNames(
        items, [&](std::string_view name) { return NewName(cache, std::string(name)); },
        [&](std::size_t done, std::size_t total) { progress.Show("naming", done, total); });
    progress.Clear();
    for (TRenameItem& item : items) NameNotes(item);
    RefuseJournalFiles(items, C.JournalFile());
    std::vector<bool> skipped;
    const std::size_t refused = Check(items, skipped);
    std::size_t changed = 0, skips = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (skipped[i])
            ++skips;
        else if (items[i].Changed() && !items[i].Missing)
            ++changed;
    }
    if (!R.Number && std::any_of(items.begin(), items.end(), [](const TRenameItem& i) {
            return i.Changed() &&
                   (i.NewName.find("{n}") != std::string::npos || i.NewName.find("{n:") != std::string::npos);
        }))
        Err << "lexishift: note: {n} in a new name is a counter only with --number\n";
    const std::string rulesLine = RulesLine();
    // Text, or the same as JSON.
    auto finish = [&](int code, const char* outcome, const std::string& text, std::size_t renamed = 0) {
        if (R.Json)
            WritePlanJson(Out, rulesLine, items, skipped, R.Apply, outcome, renamed);
        else
            Out << text;
        return code;
    };
    if (!R.Json) {
        Out << rulesLine << "\n";
        WriteRenameTable(Out, items, R.ChangedOnly, C.C.Columns, Colors());
    }

    const std::string counts = std::to_string(changed) + " of " + Plural(items.size(), "name", "names") +
                               (changed == 1 ? " changes" : " change");
    const std::string skipText = skips == 0 ? std::string()
                                            : "; " + Plural(skips, "entry is", "entries are") +
                                                  " refused and skipped (marked !)";
    if (refused > 0)
        return finish(ExitRefused, "refused",
                      counts + "; " + Plural(refused, "problem", "problems") + " (marked !): refused, nothing " +
                          (R.Apply ? "was" : "would be") + " renamed.\n");
    if (changed == 0) {
        // Nothing to do is no failure: a second run of the same batch (the
        // names are new already) must pass under `set -e`. Unless
        // everything that would change was refused.
        if (skips > 0) return finish(ExitRefused, "refused", "Nothing is left to rename" + skipText + ".\n");
        return finish(ExitDone, "nothing to rename",
                      (enabled == 0 && R.Cases.empty() ? std::string("No rule is enabled, so no name changes.")
                       : items.size() == 1
                           ? std::string("Nothing matched: no rule changes the name.")
                           : "Nothing matched: no rule changes any of the " + Plural(items.size(), "name.", "names.")) +
                          "\n");
    }
    if (!R.Apply)
        return finish(ExitDone, "preview",
                      counts + skipText + ". This is a preview: nothing was renamed; add --apply to rename.\n");

    std::size_t renamed = 0;
    const std::size_t names = items.size();
    const TBatchOutcome outcome = Apply(items, skipped, progress, renamed);
    switch (outcome) {
    case TBatchOutcome::Applied:
        return finish(ExitDone, "applied",
                      "Renamed " + std::to_string(renamed) + " of " + Plural(names, "name", "names") + skipText +
                          ". `lexishift undo` puts them back.\n",
                      renamed);
    case TBatchOutcome::RolledBack:
        return finish(ExitRefused, "rolled back",
                      "Nothing was renamed: the renames done were undone again, every name is as before.\n");
    case TBatchOutcome::Stuck: break;
    }
    Err << "lexishift: the batch stopped half-way and could not be rolled back.\n"
        << "  `lexishift journal` lists what was renamed; the next run tries again.\n";
    return finish(ExitUsage, "stuck", "", renamed);
}

TColors TRename::Colors() const {
    if (R.Json || R.Color == "never") return {};
    if (R.Color == "always") return TColors::On();
    const char* noColor = std::getenv("NO_COLOR");
    return C.C.ColorTerminal && !(noColor && *noColor) ? TColors::On() : TColors{};
}

// The batch, journalled as the newest of the batches kept. Only the JSON
// report needs the items afterwards; else they are let go once the steps
// are made.
TBatchOutcome TRename::Apply(std::vector<TRenameItem>& items, const std::vector<bool>& skipped,
                             TProgress& progress, std::size_t& renamed) {
    TJournalHistory history = C.History();
    TJournalLock lock(history.Journal());
    history.MakeRoom();
    TJournal journal(history.Journal());
    TRenamingScope renaming(C.C);
    std::vector<TRenameStep> steps = BuildSteps(items, &skipped);
    if (!R.Json) std::vector<TRenameItem>().swap(items);
    TBatchReport report = ApplyBatch(journal, std::move(steps), C.Hooks(progress, "renaming"));
    progress.Clear();
    for (const std::string& m : report.Messages) C.Err << "lexishift: " << Esc(m) << "\n";
    renamed = report.Renamed;
    return report.Outcome;
}

int RenameCommand(TCommand& command, const std::vector<std::string>& args) {
    TRename rename(command, ParseRename(args));
    return rename.Run();
}

}  // namespace lexishift::cli
