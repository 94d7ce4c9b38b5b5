// The lexishift commands; see Cli.h. The names come from the plug-in's own
// rename pass (RenameThroughRules), the rules from the plug-in's store
// (LoadRules/SaveRules) or from the command line and rules files.
#include "cli/Cli.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/Batch.h"
#include "cli/RenamePlan.h"
#include "cli/RuleCheck.h"
#include "cli/RulesFile.h"
#include "platform/AnsiText.h"
#include "platform/Registry.h"
#include "plugin/RenamePass.h"
#include "plugin/RuleCache.h"
#include "regex/LexRegex.h"
#include "rules/ChangerList.h"
#include "settings/RegistryUtils.h"
#include "text/Text.h"

namespace lexishift::cli {

namespace {

constexpr const char* Version = "lexishift 0.1.0";

// A command line that makes no sense; exit code 2.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A store, rules file or journal that cannot be used; exit code 2.
class EStop : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A change the command will not make, for a reason the message gives;
// exit code 1.
class ERefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every name, mask or path that goes to the output goes through Esc: a
// control character or a stray byte shows as \x1b, \xff, and cannot drive
// the terminal.
std::string Esc(std::string_view s) { return text::EscapeForTerminal(s); }

int Width(std::string_view shown) { return text::DisplayWidth(shown); }

// Texts in listings, escaped; quoted when spaces at either end would be
// invisible, or when empty.
std::string Shown(std::string_view s) {
    if (s.empty()) return "\"\"";
    if (s.front() == ' ' || s.back() == ' ')
        return "\"" + Esc(s) + "\"";
    return Esc(s);
}

// One row of a listing of old and new names: the mark ("* ", "! ", "  "),
// the old name or path and, for a rename, the new name (both escaped
// already), and the lines to show under it.
struct TNameRow {
    const char* Mark = "  ";
    std::string Old;
    std::string New;
    bool Renamed = false;
    std::vector<std::string> Below;
    bool Heading = false;  // Old is a line of its own (a folder), outside the columns
};

// The listing of the preview, the journal and undo: the arrows in one
// column, placed by display width ("日本" takes four columns, "é" in NFD
// one). On a terminal of `columns` columns an old name too wide for its
// column goes on a line of its own, with the arrow on the next line in its
// column, and a name too wide for what is left of the line is cut with
// "…"; with `columns` 0 (a pipe or a file) nothing is cut or moved.
std::string NameTable(const std::vector<TNameRow>& rows, int columns, const char* oldHead = "old name",
                      const char* newHead = "new name") {
    if (rows.empty()) return {};
    int width = 8;
    for (const TNameRow& row : rows)
        if (!row.Heading) width = std::max(width, Width(row.Old));
    width = std::min(width, 48);
    if (columns > 0) width = std::max(8, std::min(width, (columns - 10) / 2));
    auto fit = [&](const std::string& shown, int room) {
        return columns > 0 ? text::FitToWidth(shown, std::max(room, 1)) : shown;
    };
    std::string out = "  " + text::PadToWidth(oldHead, width) + "      " + newHead + "\n";
    for (const TNameRow& row : rows) {
        out += row.Mark;
        if (row.Heading) {
            out += fit(row.Old, columns - 2) + "\n";
        } else if (!row.Renamed) {
            out += fit(row.Old, columns - 2) + "\n";
        } else {
            if (columns > 0 && Width(row.Old) > width)
                out += fit(row.Old, columns - 2) + "\n  " + std::string(std::size_t(width), ' ');
            else
                out += text::PadToWidth(row.Old, width);
            out += "  ->  " + fit(row.New, columns - 2 - width - 6) + "\n";
        }
        for (const std::string& line : row.Below) out += "      " + Esc(line) + "\n";
    }
    return out;
}

// The renames of a batch as rows, each folder's under a heading of its own
// ("in /home/me/photos:"), by name: a journal holds whole paths.
std::vector<TNameRow> BatchRows(const std::vector<std::pair<fs::path, fs::path>>& renames) {
    std::vector<TNameRow> rows;
    fs::path folder;
    for (const auto& [from, to] : renames) {
        if (rows.empty() || from.parent_path() != folder) {
            folder = from.parent_path();
            rows.push_back({"  ", "in " + Esc(PathText(folder)) + ":", "", false, {}, true});
        }
        rows.push_back({"  ", Esc(NameBytes(from.filename())), Esc(NameBytes(to.filename())), true, {}});
    }
    return rows;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "lexishift: naming 51200/100000" on standard error, at most ten times a
// second, and only when it is a terminal.
class TProgress {
public:
    TProgress(std::ostream& err, bool on) : FErr(err), FOn(on) {}
    ~TProgress() { Clear(); }
    void Show(const char* what, std::size_t done, std::size_t total) {
        if (!FOn || total < 2000) return;
        auto now = std::chrono::steady_clock::now();
        if (FShown && now - FLast < std::chrono::milliseconds(100) && done != total) return;
        FLast = now;
        std::string line = std::string("lexishift: ") + what + " " + std::to_string(done) + "/" +
                           std::to_string(total);
        FErr << "\r" << line << std::flush;
        FWidth = std::max(FWidth, line.size());
        FShown = true;
    }
    void Clear() {
        if (!FShown) return;
        FErr << "\r" << std::string(FWidth, ' ') << "\r" << std::flush;
        FShown = false;
    }

private:
    std::ostream& FErr;
    bool FOn;
    bool FShown = false;
    std::size_t FWidth = 0;
    std::chrono::steady_clock::time_point FLast{};
};

// Walks the arguments of one command: options with their values and the
// operands, in order; "--" ends the options.
class TArgs {
public:
    TArgs(const std::vector<std::string>& args, std::size_t first) : FArgs(args), FPos(first) {}
    bool AtEnd() const { return FPos >= FArgs.size(); }
    // The next argument. `option` is true for an option (and its name, without
    // any "=value", is returned; "--" itself comes back as an option to skip);
    // `inlineValue` receives the "=value" part.
    std::string Next(bool& option, std::optional<std::string>& inlineValue) {
        inlineValue.reset();
        std::string a = FArgs[FPos++];
        option = false;
        if (FOperandsOnly || a.size() < 2 || a[0] != '-') return a;
        option = true;
        if (a == "--") FOperandsOnly = true;  // callers skip it
        if (a.rfind("--", 0) == 0) {
            std::size_t eq = a.find('=');
            if (eq != std::string::npos) {
                inlineValue = a.substr(eq + 1);
                return a.substr(0, eq);
            }
        } else if (a.size() > 2) {
            inlineValue = a.substr(2);  // -mMASK
            return a.substr(0, 2);
        }
        return a;
    }
    std::string Value(const std::string& option, std::optional<std::string>& inlineValue) {
        if (inlineValue) {
            std::string v = *inlineValue;
            inlineValue.reset();
            return v;
        }
        if (AtEnd()) throw EUsage("the option " + option + " needs a value");
        return FArgs[FPos++];
    }
    bool OperandsOnly() const { return FOperandsOnly; }
    // The next argument as it stands.
    std::string Raw() { return FArgs[FPos++]; }

private:
    const std::vector<std::string>& FArgs;
    std::size_t FPos;
    bool FOperandsOnly = false;
};

void NoInlineValue(const std::string& option, const std::optional<std::string>& v) {
    if (v) throw EUsage("the option " + option + " takes no value");
}

int ParseIndex(const std::string& text, int count, const char* what = "rule") {
    int n = 0;
    bool ok = !text.empty() && text.size() < 9;
    for (char c : text) ok = ok && c >= '0' && c <= '9';
    if (ok) n = std::stoi(text);
    if (!ok || n < 1 || n > count)
        throw EUsage("\"" + text + "\" is no " + what + " number" +
                     (count > 0 ? " (1 to " + std::to_string(count) + ")" : " (there are no rules)"));
    return n;
}

// Tells the context that renames are running, for as long as it lives.
class TRenamingScope {
public:
    explicit TRenamingScope(const TCliContext& c) : F(c.Renaming) {
        if (F) F(true);
    }
    ~TRenamingScope() {
        if (F) F(false);
    }

private:
    std::function<void(bool)> F;
};

struct TRuleSource;
struct TRenameRequest;

class TCommands {
public:
    explicit TCommands(TCliContext& c) : C(c), Out(*c.Out), Err(*c.Err) {}

    int Run(const std::vector<std::string>& args);

private:
    // ----- shared parts
    fs::path JournalFile() const {
        return C.JournalFile.empty() ? TJournal::DefaultPath() : C.JournalFile;
    }
    std::unique_ptr<TRegistryUtils> OpenStore() {
        return C.OpenStore ? C.OpenStore() : std::make_unique<TRegistryUtils>();
    }
    std::string StoreName() const;
    void LoadStore(TChangerList& rules, TRegistryUtils& store, bool asUtf8 = true);
    void SaveStore(const TChangerList& rules, TRegistryUtils& store);
    TBatchHooks Hooks(TProgress& progress, const char* what);
    int Recover();
    void PrintDiagnosis(const TChangerRec& rule, int number);
    void PrintRules(const TChangerList& rules, bool diagnose);

    // ----- commands
    int Rename(TArgs& args);
    TRenameRequest ParseRename(TArgs& args);
    void GatherRules(const std::vector<TRuleSource>& sources, TChangerList& rules);
    std::string NewName(const TChangerList& rules, TRuleCache& cache, const std::string& name) const;
    void NameNotes(TRenameItem& item) const;
    int ApplyRenames(const std::vector<TRenameItem>& items, TProgress& progress);
    int Test(TArgs& args);
    int Rules(TArgs& args);
    int ShowRules(const std::string& subcommand, const std::vector<std::string>& operands, const TChangerList& rules);
    std::string EditRules(const std::string& subcommand, const std::vector<std::string>& operands,
                          TChangerList& rules, bool disabled, std::optional<int> at);
    int Undo(TArgs& args);
    int Journal(TArgs& args);

    TCliContext& C;
    std::ostream& Out;
    std::ostream& Err;
    // Names and rules as UTF-8 text (the default), or as bytes the way the
    // plug-in has them (--bytes).
    bool Utf8 = true;
};

std::string TCommands::StoreName() const {
    if (C.StoreName) return C.StoreName();
    return platform::DefaultRegistryName(PluginKeyPath);
}

// The store holds the plug-in's text, bytes of the ANSI code page; the
// command's rules are UTF-8 (`asUtf8`), or with --bytes those bytes as
// they are.
void TCommands::LoadStore(TChangerList& rules, TRegistryUtils& store, bool asUtf8) {
    try {
        LoadRules(rules, store);
    } catch (const std::exception& e) {
        throw EStop("cannot read the rules from " + StoreName() + ": " + e.what());
    }
    if (!asUtf8) return;
    for (TChangerRec* r : rules.Records())
        rules.Modify(r, platform::AnsiToUtf8(r->Mask), platform::AnsiToUtf8(r->Value));
}

// Refuses, changing nothing, a rule with a character the ANSI code page
// cannot hold: the plug-in could never match or write it ("Ж" under
// Windows-1252).
void TCommands::SaveStore(const TChangerList& rules, TRegistryUtils& store) {
    TChangerList ansi;
    for (int i = 0; i < rules.Count(); ++i) {
        const TChangerRec& r = *rules.Items(i);
        TChangerRec converted{"", "", r.Enabled};
        for (auto [text, out, what] : {std::tuple{&r.Mask, &converted.Mask, "mask"},
                                       std::tuple{&r.Value, &converted.Value, "value"}}) {
            std::string missing;
            if (platform::Utf8ToAnsi(*text, *out, &missing)) continue;
            throw ERefused("rule " + std::to_string(i + 1) + ": the " + what + " " + Shown(*text) +
                           (missing.empty() ? std::string(" is not well-formed UTF-8")
                                            : " holds \"" + Esc(missing) + "\", which " +
                                                  platform::AnsiCodePageName() +
                                                  ", the plug-in's code page, cannot hold") +
                           ": the plug-in could not use the rule, so it is not stored; nothing was changed");
        }
        ansi.Append(converted);
    }
    try {
        SaveRules(ansi, store);
    } catch (const std::exception& e) {
        throw EStop("cannot write the rules to " + StoreName() + ": " + e.what());
    }
}

TBatchHooks TCommands::Hooks(TProgress& progress, const char* what) {
    TBatchHooks hooks;
    hooks.ShouldStop = C.ShouldStop;
    hooks.Progress = [&progress, what](std::size_t done, std::size_t total) {
        progress.Show(what, done, total);
    };
    return hooks;
}

// Completes or rolls back a batch that an earlier run left half-done.
// Returns -1 when all is well, else the exit code to stop with.
int TCommands::Recover() {
    const fs::path file = JournalFile();
    std::error_code ec;
    if (!fs::exists(file, ec)) return -1;
    TJournal journal(file);
    if (!journal.Load() || !journal.Incomplete()) return -1;
    TJournalLock lock(file);
    if (!journal.Load() || !journal.Incomplete()) return -1;  // finished meanwhile
    const bool undoing = journal.RollingBack();
    TProgress progress(Err, C.ShowProgress);
    TRenamingScope renaming(C);
    TBatchReport report = RecoverBatch(journal, Hooks(progress, "finishing the last batch:"));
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
    case TBatchOutcome::Stuck:
        break;
    }
    Err << "lexishift: the last batch was interrupted and cannot be finished by itself.\n"
        << "  Put the names right by hand (`lexishift journal` lists them), then run\n"
        << "  `lexishift journal forget`. The journal is " << Esc(PathText(file)) << ".\n";
    return ExitUsage;
}

// Words of `text` (escaped already) in lines of at most 79 columns, by
// display width: the first after `first`, the others indented by four
// spaces.
std::string Wrapped(const std::string& first, const std::string& text) {
    std::string out = first, word;
    std::size_t column = first.size();
    std::istringstream words(text);
    bool lineStart = true;
    while (words >> word) {
        const std::size_t wordWidth = std::size_t(Width(word));
        if (!lineStart && column + 1 + wordWidth > 79) {
            out += "\n    ";
            column = 4;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += wordWidth;
        lineStart = false;
    }
    return out + "\n";
}

void TCommands::PrintDiagnosis(const TChangerRec& rule, int number) {
    TRuleDiagnosis d = DiagnoseRule(rule.Mask, rule.Value, Utf8);
    const std::string who = "lexishift: " + (number > 0 ? "rule " + std::to_string(number) + ": " : "");
    if (!d.Compiles) {
        Err << who << "the mask does not compile: " << d.Error << "\n";
        if (d.ErrorColumn >= 0) Err << CaretLines(rule.Mask, d.ErrorColumn, "    ");
        for (const std::string& h : d.Hints) Err << Wrapped("    ", h);
        if (number > 0) Err << "    The rule is skipped, as the plug-in skips it.\n";
        return;
    }
    for (const std::string& w : d.Warnings) Err << Wrapped(who + "warning: ", w);
}

void TCommands::PrintRules(const TChangerList& rules, bool diagnose) {
    int maskWidth = 4;
    for (int i = 0; i < rules.Count(); ++i) maskWidth = std::max(maskWidth, Width(Shown(rules.Items(i)->Mask)));
    maskWidth = std::min(maskWidth, 40);
    Out << "  #  on  " << text::PadToWidth("mask", maskWidth) << "  value\n";
    for (int i = 0; i < rules.Count(); ++i) {
        const TChangerRec& r = *rules.Items(i);
        std::string n = std::to_string(i + 1);
        Out << std::string(n.size() < 3 ? 3 - n.size() : 0, ' ') << n << "  "
            << (r.Enabled ? "x " : "- ") << "  " << text::PadToWidth(Shown(r.Mask), maskWidth) << "  "
            << Shown(r.Value) << "\n";
    }
    if (diagnose)
        for (int i = 0; i < rules.Count(); ++i) PrintDiagnosis(*rules.Items(i), i + 1);
}

// ---------------------------------------------------------------- rename

// The rename command's arguments: where the rules come from, in order
// ('m' a mask with its value, 'f' a rules file, 's' the store), the names
// and folders to rename, and the switches.
struct TRuleSource {
    char Kind;
    std::string Text;
    std::string Value;
    bool HasValue = false;
};
struct TRenameRequest {
    std::vector<TRuleSource> Sources;
    std::vector<std::string> Paths, Folders;
    bool Apply = false, ChangedOnly = false, Bytes = false;
};

TRenameRequest TCommands::ParseRename(TArgs& args) {
    TRenameRequest r;
    while (!args.AtEnd()) {
        bool option = false;
        std::optional<std::string> inl;
        std::string a = args.Next(option, inl);
        if (option && a == "--") continue;
        if (!option) {
            r.Paths.push_back(a);
            continue;
        }
        if (a == "-m" || a == "--mask") {
            r.Sources.push_back({'m', args.Value(a, inl), "", false});
        } else if (a == "-v" || a == "--value") {
            if (r.Sources.empty() || r.Sources.back().Kind != 'm' || r.Sources.back().HasValue)
                throw EUsage("--value must follow the --mask it belongs to");
            r.Sources.back().Value = args.Value(a, inl);
            r.Sources.back().HasValue = true;
        } else if (a == "-r" || a == "--rules") {
            r.Sources.push_back({'f', args.Value(a, inl), "", false});
        } else if (a == "--store") {
            NoInlineValue(a, inl);
            r.Sources.push_back({'s', "", "", false});
        } else if (a == "-d" || a == "--dir") {
            r.Folders.push_back(args.Value(a, inl));
        } else if (a == "--apply") {
            NoInlineValue(a, inl);
            r.Apply = true;
        } else if (a == "--bytes") {
            NoInlineValue(a, inl);
            r.Bytes = true;
        } else if (a == "-c" || a == "--changed") {
            NoInlineValue(a, inl);
            r.ChangedOnly = true;
        } else if (a == "--no-progress") {
            NoInlineValue(a, inl);
            C.ShowProgress = false;
        } else {
            throw EUsage("unknown option " + a);
        }
    }
    if (r.Paths.empty() && r.Folders.empty())
        throw EUsage("name the files to rename, or a folder with --dir FOLDER");
    // The store when no rules are given.
    if (r.Sources.empty()) r.Sources.push_back({'s', "", "", false});
    return r;
}

// The rules of every source, in the order given. In Utf8 mode they are
// UTF-8 (a rule that is not is an error) and taken in NFC, as the names are.
void TCommands::GatherRules(const std::vector<TRuleSource>& sources, TChangerList& rules) {
    for (const TRuleSource& s : sources) {
        if (s.Kind == 'm') {
            for (const std::string* t : {&s.Text, &s.Value})
                if (Utf8 && !text::IsWellFormedUtf8(*t))
                    throw EStop("rule " + std::to_string(rules.Count() + 1) + ": the " +
                                (t == &s.Text ? "mask " : "value ") + Shown(*t) +
                                " is not well-formed UTF-8 (add --bytes to use its bytes as they are)");
            rules.Add(s.Text, s.Value);
        } else if (s.Kind == 'f') {
            try {
                ReadRulesFile(s.Text, rules, Utf8);
            } catch (const ERulesFile& e) {
                throw EStop(e.what());
            }
        } else {
            auto store = OpenStore();
            store->SetReadOnly(true);  // renaming by the stored rules never writes them
            TChangerList stored;
            LoadStore(stored, *store, Utf8);
            for (const TChangerRec* r : stored.Records()) rules.Append(*r);
            if (stored.Empty() && sources.size() == 1)
                throw EStop("there are no rules: " + StoreName() +
                            " holds none, and none were given with --mask or --rules.\n"
                            "  Add one with `lexishift rules add MASK VALUE`, or see `lexishift --help`");
        }
    }
    if (!Utf8) return;
    for (TChangerRec* r : rules.Records()) rules.Modify(r, text::ToNfc(r->Mask), text::ToNfc(r->Value));
}

// The new name of one entry. In Utf8 mode the rules see the name in NFC, so
// "é" matches a decomposed "é"; a name they leave as it is keeps its own
// bytes, and a changed one is written in NFC.
std::string TCommands::NewName(const TChangerList& rules, TRuleCache& cache, const std::string& name) const {
    if (!Utf8) return RenameThroughRules(rules, name, &cache);
    const std::string nfc = text::ToNfc(name);
    std::string result = text::ToNfc(RenameThroughRules(rules, nfc, &cache));
    // Rules that end where they began (or at another spelling of it) change
    // nothing: the name is not renamed for its normalization alone.
    return result == nfc ? name : result;
}

// What the preview says of a name besides its change.
void TCommands::NameNotes(TRenameItem& item) const {
    if (!Utf8) return;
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
    const bool keptAsTheyWere = old.substr(0, head) == std::string_view(nfc).substr(0, head) &&
                                old.size() >= tail && old.substr(old.size() - tail) == std::string_view(nfc).substr(nfc.size() - tail);
    if (!keptAsTheyWere)
        item.Notes.push_back("note: the new name is written in NFC, so decomposed characters the rules did "
                             "not touch are composed too");
}

namespace {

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

}  // namespace

int TCommands::Rename(TArgs& args) {
    const TRenameRequest request = ParseRename(args);
    Utf8 = !request.Bytes;
    TChangerList rules;
    GatherRules(request.Sources, rules);
    int enabled = 0;
    for (int i = 0; i < rules.Count(); ++i) {
        if (!rules.Items(i)->Enabled) continue;
        ++enabled;
        PrintDiagnosis(*rules.Items(i), i + 1);
    }

    std::vector<std::string> errors;
    std::vector<TRenameItem> items = CollectItems(request.Paths, request.Folders, errors);
    if (!errors.empty()) {
        for (const std::string& e : errors) Err << "lexishift: " << Esc(e) << "\n";
        return ExitUsage;
    }
    TProgress progress(Err, C.ShowProgress);
    TRuleCache cache(Utf8 ? TTextMode::Utf8 : TTextMode::Ansi);  // each rule compiled once for the whole batch
    ComputeNewNames(items, [&](std::string_view name) { return NewName(rules, cache, std::string(name)); },
                    [&](std::size_t done, std::size_t total) { progress.Show("naming", done, total); });
    progress.Clear();
    for (TRenameItem& item : items) NameNotes(item);
    RefuseJournalFiles(items, JournalFile());
    const std::size_t refused = CheckItems(items);
    std::size_t changed = 0;
    for (const TRenameItem& item : items)
        if (item.Changed() && !item.Missing) ++changed;
    Out << RenameTable(items, request.ChangedOnly, C.Columns);

    const std::string counts = std::to_string(changed) + " of " + Plural(items.size(), "name", "names") +
                               (changed == 1 ? " changes" : " change");
    if (refused > 0) {
        Out << counts << "; " << Plural(refused, "problem", "problems")
            << " (marked !): refused, nothing " << (request.Apply ? "was" : "would be") << " renamed.\n";
        return ExitRefused;
    }
    if (changed == 0) {
        Out << (enabled == 0 ? "No rule is enabled, so no name changes."
                             : items.size() == 1 ? std::string("Nothing matched: no rule changes the name.")
                                                 : "Nothing matched: no rule changes any of the " +
                                                       Plural(items.size(), "name.", "names."))
            << "\n";
        return ExitRefused;
    }
    if (!request.Apply) {
        Out << counts << ". This is a preview: nothing was renamed; add --apply to rename.\n";
        return ExitDone;
    }
    return ApplyRenames(items, progress);
}

// The batch of a rename command, journalled, and what became of it.
int TCommands::ApplyRenames(const std::vector<TRenameItem>& items, TProgress& progress) {
    const fs::path file = JournalFile();
    TJournalLock lock(file);
    TJournal journal(file);
    TRenamingScope renaming(C);
    TBatchReport report = ApplyBatch(journal, BuildSteps(items), Hooks(progress, "renaming"));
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

// ---------------------------------------------------------------- test

int TCommands::Test(TArgs& args) {
    // Everything is an operand here: values such as "-x" are common. Only a
    // first --bytes is an option.
    std::vector<std::string> operands;
    while (!args.AtEnd()) operands.push_back(args.Raw());
    if (!operands.empty() && operands[0] == "--bytes") {
        Utf8 = false;
        operands.erase(operands.begin());
    }
    if (operands.size() < 3) throw EUsage("test needs a mask, a value and at least one name");
    for (std::size_t n = 0; n < 2; ++n)
        if (Utf8 && !text::IsWellFormedUtf8(operands[n]))
            throw EStop(std::string(n == 0 ? "the mask " : "the value ") + Shown(operands[n]) +
                        " is not well-formed UTF-8 (add --bytes to use its bytes as they are)");
    const std::string mask = Utf8 ? text::ToNfc(operands[0]) : operands[0];
    const std::string value = Utf8 ? text::ToNfc(operands[1]) : operands[1];
    const TTextMode mode = Utf8 ? TTextMode::Utf8 : TTextMode::Ansi;
    TChangerRec rule{mask, value, true};
    TRuleDiagnosis d = DiagnoseRule(mask, value, Utf8);
    PrintDiagnosis(rule, 0);
    if (!d.Compiles) return ExitUsage;
    const std::string m = EngineMask(mask), v = EngineValue(value);
    Out << "mask   " << Shown(mask) << (m != mask ? "   (the engine reads " + Shown(m) + ")" : "") << "\n"
        << "value  " << Shown(value) << (v != value ? "   (the engine reads " + Shown(v) + ")" : "") << "\n";
    bool anyMatch = false;
    for (std::size_t n = 2; n < operands.size(); ++n) {
        // Compared in NFC, as the rename does; positions count its bytes.
        const std::string name = Utf8 ? text::ToNfc(operands[n]) : operands[n];
        Out << "\n" << Shown(operands[n]) << (name != operands[n] ? "   (in NFC: " + Shown(name) + ")" : "") << "\n";
        TLexRegex regex;
        regex.SetRenameModifiers();
        regex.SetTextMode(mode);
        regex.SetExpression(m);
        // The searches of one name share one step budget, as a rename's
        // ReplaceAll does, so a dear pattern cannot take the budget 1,000
        // times over.
        const std::int64_t budget = regex.MatchStepLimit();
        std::int64_t spent = 0;
        try {
            int count = 0;
            for (bool found = regex.Exec(name); found && count < 1000; found = regex.ExecNext()) {
                ++count;
                spent += regex.MatchStepsUsed();
                regex.SetMatchStepLimit(std::max<std::int64_t>(budget - spent, 1));
                auto slotText = [&](int slot) {
                    return Esc(name.substr(std::size_t(regex.MatchStart(slot) - 1),
                                           std::size_t(regex.MatchLength(slot))));
                };
                Out << "  match " << count << " at " << regex.MatchStart(0) << ", length "
                    << regex.MatchLength(0) << ": \"" << slotText(0) << "\"\n";
                for (int g = 1; g < 15; ++g) {
                    if (regex.MatchStart(g) < 0) continue;
                    Out << "    group " << g << " at " << regex.MatchStart(g) << ", length "
                        << regex.MatchLength(g) << ": \"" << slotText(g) << "\"\n";
                }
            }
            if (count == 0) Out << "  no match\n";
            anyMatch = anyMatch || count > 0;
        } catch (const ELexRegex& e) {
            Out << "  the search failed: " << e.what() << "\n";
            if (e.ErrorCode == ErrStepLimitExceeded)
                Out << "  (the searches of this name spent the step limit of " << budget
                    << " together, so the listing stops here)\n";
        }
        int pos = 0, len = 0;
        std::string result = ApplyRenameRule(mask, value, name, pos, len, mode);
        if (result.empty())
            Out << "  result: " << (pos > 0 ? "the empty text, so the" : "the") << " name stays \"" << Esc(operands[n])
                << "\"\n";
        else
            Out << "  result: \"" << Esc(result) << "\""
                << (text::IsWellFormedUtf8(name) && !text::IsWellFormedUtf8(result)
                        ? "   (not well-formed UTF-8: a rename to it is refused)"
                        : "")
                << "\n";
    }
    return anyMatch ? ExitDone : ExitRefused;
}

// ---------------------------------------------------------------- rules

namespace {

void ExpectOperands(const std::vector<std::string>& operands, std::size_t least, std::size_t most, const char* form) {
    if (operands.size() < least || operands.size() > most)
        throw EUsage(std::string("usage: lexishift rules ") + form);
}

}  // namespace

// `rules list` and `rules export`: the stored rules shown or written out.
int TCommands::ShowRules(const std::string& subcommand, const std::vector<std::string>& operands,
                         const TChangerList& rules) {
    const int count = rules.Count();
    auto expect = [&](std::size_t least, std::size_t most, const char* form) {
        ExpectOperands(operands, least, most, form);
    };
    if (subcommand == "list") {
        expect(0, 0, "list");
        if (rules.Empty()) {
            Out << StoreName() << " holds no rules. Add one with: lexishift rules add MASK VALUE\n";
            return ExitDone;
        }
        PrintRules(rules, true);
        return ExitDone;
    }
    if (subcommand == "export") {
        expect(0, 1, "export [FILE]");
        std::string text;
        try {
            text = FormatRulesFile(rules);
        } catch (const ERulesFile& e) {
            throw EStop(e.what());
        }
        if (operands.empty()) {
            Out << text;
            return ExitDone;
        }
        std::ofstream file(PathFromText(operands[0]), std::ios::binary);
        file << text;
        file.close();
        if (!file) throw EStop("cannot write \"" + operands[0] + "\"");
        Err << "lexishift: wrote " << Plural(std::size_t(count), "rule", "rules") << " to \"" << operands[0] << "\"\n";
        return ExitDone;
    }
    return ExitDone;
}

// The commands that change the stored rules; what was done, for the message.
std::string TCommands::EditRules(const std::string& subcommand, const std::vector<std::string>& operands,
                                 TChangerList& rules, bool disabled, std::optional<int> at) {
    const int count = rules.Count();
    auto expect = [&](std::size_t least, std::size_t most, const char* form) {
        ExpectOperands(operands, least, most, form);
    };
    std::string done;
    if (subcommand == "add") {
        expect(1, 2, "add MASK [VALUE] [--at N] [--disabled]");
        if (operands[0].empty()) throw EUsage("the mask is empty; a rule needs a mask");
        TChangerRec* rec = rules.Add(operands[0], operands.size() > 1 ? operands[1] : "");
        if (disabled) rules.SetEnabled(rec, false);
        int position = count + 1;
        if (at) {
            position = std::min(*at, count + 1);
            std::vector<TChangerRec*> order = rules.Records();
            order.pop_back();
            order.insert(order.begin() + (position - 1), rec);
            rules.RebuildList(order);
        }
        done = "added rule " + std::to_string(position);
        PrintDiagnosis(*rec, position);
    } else if (subcommand == "set") {
        expect(2, 3, "set N MASK [VALUE]");
        int n = ParseIndex(operands[0], count);
        if (operands[1].empty()) throw EUsage("the mask is empty; a rule needs a mask");
        rules.Modify(rules.Items(n - 1), operands[1], operands.size() > 2 ? operands[2] : "");
        done = "changed rule " + std::to_string(n);
        PrintDiagnosis(*rules.Items(n - 1), n);
    } else if (subcommand == "remove" || subcommand == "enable" || subcommand == "disable") {
        if (operands.empty()) throw EUsage("usage: lexishift rules " + subcommand + " N...");
        std::vector<TChangerRec*> picked;
        for (const std::string& o : operands) {
            TChangerRec* rec = rules.Items(ParseIndex(o, count) - 1);
            if (std::find(picked.begin(), picked.end(), rec) == picked.end()) picked.push_back(rec);
        }
        for (TChangerRec* rec : picked) {
            if (subcommand == "remove") rules.Remove(rec);
            else rules.SetEnabled(rec, subcommand == "enable");
        }
        done = (subcommand == "remove" ? "removed " : subcommand == "enable" ? "enabled " : "disabled ") +
               Plural(picked.size(), "rule", "rules");
    } else if (subcommand == "move") {
        expect(2, 2, "move N TO");
        int from = ParseIndex(operands[0], count), to = ParseIndex(operands[1], count, "position");
        std::vector<TChangerRec*> order = rules.Records();
        TChangerRec* rec = order[std::size_t(from - 1)];
        order.erase(order.begin() + (from - 1));
        order.insert(order.begin() + (to - 1), rec);
        rules.RebuildList(order);
        done = "moved rule " + std::to_string(from) + " to " + std::to_string(to);
    } else if (subcommand == "import") {
        expect(1, 1, "import FILE");
        TChangerList imported;
        try {
            ReadRulesFile(operands[0], imported);
        } catch (const ERulesFile& e) {
            throw EStop(e.what());
        }
        rules.Clear();
        for (const TChangerRec* r : imported.Records()) rules.Append(*r);
        done = "replaced the stored rules by the " + Plural(std::size_t(rules.Count()), "rule", "rules") +
               " of \"" + operands[0] + "\"";
    } else {
        throw EUsage("unknown rules command \"" + subcommand +
                     "\" (list, add, set, remove, enable, disable, move, export, import)");
    }
    return done;
}

int TCommands::Rules(TArgs& args) {
    std::vector<std::string> operands;
    bool disabled = false;
    std::optional<int> at;
    std::string subcommand;
    while (!args.AtEnd()) {
        bool option = false;
        std::optional<std::string> inl;
        std::string a = args.Next(option, inl);
        if (option && a == "--") continue;
        if (!option) {
            if (subcommand.empty()) subcommand = a;
            else operands.push_back(a);
        } else if (a == "--disabled") {
            NoInlineValue(a, inl);
            disabled = true;
        } else if (a == "--at") {
            std::string v = args.Value(a, inl);
            at = ParseIndex(v, 1 << 20, "position");
        } else {
            throw EUsage("unknown option " + a + " (a mask that starts with - goes after --)");
        }
    }
    if (subcommand.empty()) subcommand = "list";
    if ((disabled || at) && subcommand != "add")
        throw EUsage("--disabled and --at go with `rules add`");

    auto store = OpenStore();
    TChangerList rules;
    if (subcommand == "list" || subcommand == "export") {
        store->SetReadOnly(true);  // showing the rules leaves the store as it is
        LoadStore(rules, *store);
        return ShowRules(subcommand, operands, rules);
    }
    // One read-modify-write under the store's lock, written at once: a
    // concurrent command waits, and a kill leaves the old rules or the new.
    std::optional<platform::TRegUpdate> update;
    try {
        update.emplace(store->Registry());
    } catch (const std::exception& e) {
        throw EStop("cannot read the rules from " + StoreName() + ": " + e.what());
    }
    LoadStore(rules, *store);
    const std::string done = EditRules(subcommand, operands, rules, disabled, at);
    SaveStore(rules, *store);
    try {
        update->Commit();
    } catch (const std::exception& e) {
        throw EStop("cannot write the rules to " + StoreName() + ": " + e.what());
    }
    Err << "lexishift: " << done << " in " << StoreName() << "\n";
    PrintRules(rules, false);
    return ExitDone;
}

// ---------------------------------------------------------------- undo, journal

int TCommands::Undo(TArgs& args) {
    if (!args.AtEnd()) throw EUsage("undo takes no arguments");
    const fs::path file = JournalFile();
    TJournalLock lock(file);
    TJournal journal(file);
    if (!journal.Load()) {
        Out << "Nothing to undo: no batch has been applied yet.\n";
        return ExitRefused;
    }
    if (!journal.Committed()) {
        Out << "Nothing to undo: the last batch has been undone (or rolled back) already.\n";
        return ExitRefused;
    }
    std::vector<std::string> problems = UndoProblems(journal);
    if (!problems.empty()) {
        for (const std::string& p : problems) Err << "lexishift: " << Esc(p) << "\n";
        Out << "Undo refused: the names changed since the batch; nothing was renamed.\n";
        return ExitRefused;
    }
    const auto renames = BatchRenames(journal);
    TProgress progress(Err, C.ShowProgress);
    TRenamingScope renaming(C);
    TBatchReport report = UndoBatch(journal, Hooks(progress, "undoing"));
    progress.Clear();
    for (const std::string& m : report.Messages) Err << "lexishift: " << Esc(m) << "\n";
    if (report.Outcome == TBatchOutcome::RolledBack) {
        std::vector<std::pair<fs::path, fs::path>> back;
        for (const auto& [from, to] : renames) back.emplace_back(to, from);
        Out << NameTable(BatchRows(back), C.Columns, "name", "put back as");
        Out << "Put back " << Plural(renames.size(), "name", "names") << ".\n";
        return ExitDone;
    }
    if (report.Outcome == TBatchOutcome::Applied) {
        Out << "Undo refused: a name could not be put back, so the batch stays applied.\n";
        return ExitRefused;
    }
    Err << "lexishift: the undo stopped half-way; `lexishift journal` lists the names.\n";
    return ExitUsage;
}

int TCommands::Journal(TArgs& args) {
    std::string sub = "show";
    if (!args.AtEnd()) {
        bool option = false;
        std::optional<std::string> inl;
        sub = args.Next(option, inl);
    }
    if (!args.AtEnd() || (sub != "show" && sub != "forget"))
        throw EUsage("usage: lexishift journal [show|forget]");
    const fs::path file = JournalFile();
    TJournalLock lock(file);
    if (sub == "forget") {
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) throw EStop("cannot remove \"" + PathText(file) + "\": " + ec.message());
        Out << "The journal is gone; `lexishift undo` has nothing to undo now.\n";
        return ExitDone;
    }
    TJournal journal(file);
    if (!journal.Load()) {
        Out << "No batch has been applied yet (" << Esc(PathText(file)) << ").\n";
        return ExitDone;
    }
    Out << "The last batch (" << Esc(PathText(file)) << "): "
        << (journal.Committed() ? "applied; `lexishift undo` reverses it"
            : journal.RolledBack() ? "undone or rolled back"
            : journal.RollingBack() ? "interrupted while being undone"
                                    : "interrupted while being applied")
        << "\n";
    Out << NameTable(BatchRows(BatchRenames(journal)), C.Columns);
    return ExitDone;
}

int TCommands::Run(const std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help" || args[0] == "help")) {
        Out << HelpText();
        return ExitDone;
    }
    if (!args.empty() && args[0] == "--version") {
        Out << Version << "\n";
        return ExitDone;
    }
    if (!args.empty() && args[0] == "--completion") {
        std::string script;
        if (args.size() != 2 || !CompletionScript(args[1], CompletionTable(), script))
            throw EUsage("usage: lexishift --completion bash|zsh|fish");
        Out << script;
        return ExitDone;
    }
    std::string command = args.empty() ? "" : args[0];
    const bool named = command == "test" || command == "rules" || command == "undo" || command == "journal";
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "-h" || a == "--help") {
            Out << HelpText();
            return ExitDone;
        }
    }
    if (args.empty()) throw EUsage("nothing to do");
    if (command != "journal") {
        int stop = Recover();
        if (stop >= 0) return stop;
    }
    TArgs rest(args, named ? 1 : 0);
    if (command == "test") return Test(rest);
    if (command == "rules") return Rules(rest);
    if (command == "undo") return Undo(rest);
    if (command == "journal") return Journal(rest);
    return Rename(rest);
}

}  // namespace

std::vector<TCompletionCommand> CompletionTable() {
    const TCompletionOption bytes{"", "--bytes", false, false, "the plug-in's byte semantics"};
    return {
        {"",
         {{"-m", "--mask", true, false, "a rule with this mask"},
          {"-v", "--value", true, false, "the rule's replacement"},
          {"-r", "--rules", true, true, "the rules of a rules file"},
          {"", "--store", false, false, "the rules the plug-in keeps"},
          {"-d", "--dir", true, true, "every entry of a folder"},
          {"", "--apply", false, false, "rename (else only a preview)"},
          bytes,
          {"-c", "--changed", false, false, "list only the names that change"},
          {"", "--no-progress", false, false, "no progress lines"},
          {"-h", "--help", false, false, "this help"},
          {"", "--version", false, false, "the version"},
          {"", "--completion", true, false, "a completion script for bash, zsh or fish"}},
         {},
         true,
         ""},
        {"test", {bytes}, {}, false, "see what a rule does to names"},
        {"rules",
         {{"", "--at", true, false, "the place of the new rule"}, {"", "--disabled", false, false, "added disabled"}},
         {"list", "add", "set", "remove", "enable", "disable", "move", "export", "import"},
         true,
         "show and edit the stored rules"},
        {"undo", {}, {}, false, "put back the names of the last batch"},
        {"journal", {}, {"show", "forget"}, false, "the last batch's record"},
    };
}

std::string HelpText() {
    return R"(lexishift: rename files through regular-expression rules, the rules and the
engine of the Lexishift plug-in.

Usage:
  lexishift [RULES] [--apply] [--changed] [--bytes] PATH... [--dir FOLDER]...
  lexishift test [--bytes] MASK VALUE NAME...
  lexishift rules [list | add MASK [VALUE] [--at N] [--disabled] | set N MASK [VALUE]
                  | remove N... | enable N... | disable N... | move N TO
                  | export [FILE] | import FILE]
  lexishift undo
  lexishift journal [show | forget]

Renaming shows a preview first: a table of the old and the new names, "*" for
a name that changes, "!" for one that cannot, and the counts. Nothing is
renamed without --apply. Only the name of each PATH is rewritten, never its
folder. Every enabled rule runs in order, each on the result of the one
before, case-insensitively and multi-line, replacing every match; a rule
whose result is empty leaves the name as it is.

Rules (in the order given; without any, the plug-in's stored rules):
  -m, --mask MASK     a rule with this mask ...
  -v, --value VALUE   ... and this replacement (default: empty, deleting the match)
  -r, --rules FILE    the rules of a rules file (mask = ..., value = ..., enabled = no)
      --store         the rules the plug-in keeps (the options window's list)

Files:
  PATH...             the files and folders to rename, each by its own name
  -d, --dir FOLDER    every entry of FOLDER (not those of its subfolders)
      --apply         rename. Refused as a whole, nothing renamed, when a new name
                      exists, is the new name of two entries, is empty or too long,
                      or holds a path separator (on Windows also a character
                      Windows forbids). Swaps and cycles work; the batch is
                      journalled, so `lexishift undo` restores it and an
                      interrupted batch is finished by the next run.
  -c, --changed       list only the names that change
      --bytes         byte mode, exactly as the plug-in: one byte is one character
                      (code page 1252), no NFC; by default rules and names are
                      UTF-8, matched by character and compared in NFC
      --no-progress   no progress lines on standard error

Commands:
  test MASK VALUE NAME...  for each NAME: every match with its position, length
                           and groups, and the result of the rule
  rules ...                list and edit the stored rules; written as the options
                           window's OK writes them. N counts from 1.
  undo                     put back the names of the last batch
  journal [show|forget]    the last batch's record; forget drops it

Exit codes: 0 done; 1 refused, or nothing matched (the message says which);
2 a usage, rules file, store or journal error.

Environment: LEXISHIFT_REGISTRY the store file (default
$XDG_CONFIG_HOME/lexishift/registry.reg); LEXISHIFT_JOURNAL the journal (default
$XDG_STATE_HOME/lexishift/journal).

Examples:
  lexishift -m '^IMG_(\d+)' -v 'photo-\1' *.JPG        preview one rule
  lexishift -m '\.jpeg$' -v '.jpg' --dir ~/Pictures --apply
  lexishift -r photos.rules --changed --dir .            rules from a file
  lexishift test '(\d+)-(\d+)' '\2-\1' 10-20.txt         see what a rule does
  lexishift rules add ' +' '_'                           store a rule for the plug-in
  lexishift rules move 3 1
  lexishift undo

The rule language is described in docs/rules.md.
)";
}

int RunCli(const std::vector<std::string>& args, TCliContext& context) {
    std::ostream& err = *context.Err;
    try {
        TCommands commands(context);
        return commands.Run(args);
    } catch (const EUsage& e) {
        err << "lexishift: " << e.what() << "\nTry `lexishift --help`.\n";
        return ExitUsage;
    } catch (const EStop& e) {
        err << "lexishift: " << e.what() << "\n";
        return ExitUsage;
    } catch (const ERefused& e) {
        err << "lexishift: " << e.what() << "\n";
        return ExitRefused;
    } catch (const EJournal& e) {
        err << "lexishift: " << e.what() << "\n";
        return ExitUsage;
    } catch (const std::exception& e) {
        err << "lexishift: " << e.what() << "\n";
        return ExitUsage;
    } catch (...) {
        err << "lexishift: an unexpected error stopped the command\n";
        return ExitUsage;
    }
}

}  // namespace lexishift::cli
