// lexishift rules [list|add|set|remove|enable|disable|move|export|import]:
// the plug-in's stored rules, listed and changed; the store is written as
// the options window's OK writes it.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <fstream>
#include <optional>

#include "cli/Command.h"
#include "platform/Registry.h"
#include "cli/RuleCheck.h"
#include "cli/RulesFile.h"
#include "rules/ChangerList.h"
#include "settings/RegistryUtils.h"

namespace lexishift::cli {

namespace {

// Carries out one "rules" command against the stored rules. RulesCommand parses the words and
// options into a TRulesRequest and rejects options that do not fit the subcommand before it opens
// the store. Listing and exporting load the store read-only and go through TRules::Show; the other
// commands load, change the list with TRules::Edit, save and commit within one registry update.
// Edit touches only the list in memory and returns a phrase for the closing message, so an
// exception from it skips both the save and the commit. Rule numbers typed by the user count from
// 1, list indexes from 0.
struct TRulesRequest {
    std::string Subcommand = "list";
    std::vector<std::string> Operands;
    bool Disabled = false, Force = false;
    // Empty when --at was not given; a new rule then goes last.
    std::optional<int> At;
};

// Both bounds are inclusive. "form" is the part of the usage line that follows "lexishift rules ".
void ExpectOperands(const std::vector<std::string>& operands, std::size_t least, std::size_t most, const char* form) {
    if (operands.size() < least || operands.size() > most) throw EUsage(std::string("usage: lexishift rules ") + form);
}

class TRules {
public:
    TRules(TCommand& c, TRulesRequest request) : C(c), R(std::move(request)) {}
    int Show(const TChangerList& rules);
    std::string Edit(TChangerList& rules);

private:
    void Expect(std::size_t least, std::size_t most, const char* form) const {
        ExpectOperands(R.Operands, least, most, form);
    }
    // A mask that does not compile is stored only with --force: the plug-in
    // would skip it without a word.
    void CheckMask(const TChangerRec& rule, int number) const;

    // Held by reference, so the TCommand must outlive this object.
    TCommand& C;
    const TRulesRequest R;
};

void TRules::CheckMask(const TChangerRec& rule, int number) const {
    // The diagnosis comes first in the condition, so --force still shows what is wrong with the
    // mask and only prevents the refusal.
    if (C.PrintDiagnosis(rule, number) || R.Force) return;
    throw EStop("refused: the mask does not compile, so the rule is not stored; nothing was changed "
                "(--force stores it all the same: the plug-in skips such a rule)");
}

// `rules list` and `rules export`: the stored rules shown or written out.
int TRules::Show(const TChangerList& rules) {
    if (R.Subcommand == "list") {
        Expect(0, 0, "list");
        if (rules.Empty()) {
            C.Out << C.StoreName() << " holds no rules. Add one with: lexishift rules add MASK VALUE\n";
            return ExitDone;
        }
        C.PrintRules(rules, true);
        return ExitDone;
    }
    Expect(0, 1, "export [FILE]");
    std::string text;
    try {
        // The text is complete before the file is opened. Opening empties an existing file, so a
        // rule that cannot be written has to fail earlier than that.
        text = FormatRulesFile(rules);
    } catch (const ERulesFile& e) {
        throw EStop(e.what());
    }
    if (R.Operands.empty()) {
        C.Out << text;
        return ExitDone;
    }
    const std::string& name = R.Operands[0];
    // Binary mode keeps each line end a single \n on Windows too.
    std::ofstream file(PathFromText(name), std::ios::binary);
    file << text;
    // Closing flushes the buffer, so the test below also catches a write that fails only then, for
    // instance on a full disk.
    file.close();
    if (!file) throw EStop("cannot write \"" + Esc(name) + "\"");
    C.Err << "lexishift: wrote " << Plural(std::size_t(rules.Count()), "rule", "rules") << " to \"" << Esc(name)
          << "\"\n";
    return ExitDone;
}

// The commands that change the stored rules; what was done, for the message.
std::string TRules::Edit(TChangerList& rules) {
    const int count = rules.Count();
    const std::string& sub = R.Subcommand;
    const std::vector<std::string>& operands = R.Operands;
    if (sub == "add") {
        Expect(1, 2, "add MASK [VALUE] [--at N] [--disabled] [--force]");
        if (operands[0].empty()) throw EUsage("the mask is empty; a rule needs a mask");
        // A position past the end means the end: with 3 rules, --at 9 becomes 4.
        const int position = R.At ? std::min(*R.At, count + 1) : count + 1;
        // Checked before Add, so a refused mask leaves the list as it was.
        CheckMask(TChangerRec{operands[0], operands.size() > 1 ? operands[1] : "", true}, position);
        TChangerRec* rec = rules.Add(operands[0], operands.size() > 1 ? operands[1] : "");
        if (R.Disabled) rules.SetEnabled(rec, false);
        if (R.At) {
            std::vector<TChangerRec*> order = rules.Records();
            // The new record is expected at the end of the list; it is taken off there and
            // inserted where asked. With 3 rules and --at 2 the order becomes 1, new, 2, 3.
            order.pop_back();
            order.insert(order.begin() + (position - 1), rec);
            rules.RebuildList(order);
        }
        return "added rule " + std::to_string(position);
    }
    if (sub == "set") {
        Expect(2, 3, "set N MASK [VALUE] [--force]");
        const int n = ParseIndex(operands[0], count);
        if (operands[1].empty()) throw EUsage("the mask is empty; a rule needs a mask");
        CheckMask(TChangerRec{operands[1], operands.size() > 2 ? operands[2] : "", true}, n);
        // A VALUE left out is passed as an empty text, not kept from the old rule: "set 2 abc"
        // makes rule 2 delete what abc matches.
        rules.Modify(rules.Items(n - 1), operands[1], operands.size() > 2 ? operands[2] : "");
        return "changed rule " + std::to_string(n);
    }
    if (sub == "remove" || sub == "enable" || sub == "disable") {
        if (operands.empty()) throw EUsage("usage: lexishift rules " + sub + " N...");
        std::vector<TChangerRec*> picked;
        // All numbers are turned into records before anything changes. Removing rule 1 at once
        // would shift the rest, so "remove 1 2" would take the old rule 3, and a bad number at the
        // end would come after earlier rules had already been changed.
        for (const std::string& o : operands) {
            TChangerRec* rec = rules.Items(ParseIndex(o, count) - 1);
            // A number given twice counts once; otherwise "remove 2 2" would hand Remove a record
            // that is already gone.
            if (std::find(picked.begin(), picked.end(), rec) == picked.end()) picked.push_back(rec);
        }
        for (TChangerRec* rec : picked) {
            if (sub == "remove")
                rules.Remove(rec);
            else
                rules.SetEnabled(rec, sub == "enable");
        }
        return (sub == "remove"   ? "removed "
                : sub == "enable" ? "enabled "
                                  : "disabled ") +
               Plural(picked.size(), "rule", "rules");
    }
    if (sub == "move") {
        Expect(2, 2, "move N TO");
        const int from = ParseIndex(operands[0], count), to = ParseIndex(operands[1], count, "position");
        std::vector<TChangerRec*> order = rules.Records();
        TChangerRec* rec = order[std::size_t(from - 1)];
        order.erase(order.begin() + (from - 1));
        // TO is the place the rule has afterwards, so it is applied to the list without the rule.
        // In A B C D, "move 1 3" leaves B C D and inserts A at index 2, giving B C A D. A TO equal
        // to the count inserts at the end.
        order.insert(order.begin() + (to - 1), rec);
        rules.RebuildList(order);
        return "moved rule " + std::to_string(from) + " to " + std::to_string(to);
    }
    if (sub == "import") {
        Expect(1, 1, "import FILE");
        // The file is read into a list of its own, so one that cannot be read or parsed throws
        // before the present rules are cleared.
        TChangerList imported;
        try {
            ReadRulesFile(operands[0], imported);
        } catch (const ERulesFile& e) {
            throw EStop(e.what());
        }
        rules.Clear();
        for (const TChangerRec* r : imported.Records()) rules.Append(*r);
        return "replaced the stored rules by the " + Plural(std::size_t(rules.Count()), "rule", "rules") + " of \"" +
               Esc(operands[0]) + "\"";
    }
    throw EUsage("unknown rules command \"" + Esc(sub) +
                 "\" (list, add, set, remove, enable, disable, move, export, import)");
}

}  // namespace

int RulesCommand(TCommand& c, const std::vector<std::string>& args) {
    TRulesRequest r;
    CLI::App app("lexishift rules");
    app.set_help_flag("-h,--help");
    std::vector<std::string> words;
    std::string at;
    app.add_flag("--disabled", r.Disabled);
    app.add_flag("--force", r.Force);
    CLI::Option* atOption = app.add_option("--at", at);
    app.add_option("WORDS", words)->take_all();
    ParseOptions(app, args);
    if (!words.empty()) {
        r.Subcommand = words[0];
        r.Operands.assign(words.begin() + 1, words.end());
    }
    // The store is not loaded yet, so the number of rules is unknown and the limit is just a large
    // one. Edit later lowers the position to one past the last rule.
    if (atOption->count() > 0) r.At = ParseIndex(at, 1 << 20, "position");
    if ((r.Disabled || r.At) && r.Subcommand != "add") throw EUsage("--disabled and --at go with `rules add`");
    if (r.Force && r.Subcommand != "add" && r.Subcommand != "set")
        throw EUsage("--force goes with `rules add` and `rules set`");

    auto store = c.OpenStore();
    TChangerList rules;
    const bool showing = words.empty() || words[0] == "list" || words[0] == "export";
    // The request is moved into the command here, so r must not be read below this line.
    TRules command(c, std::move(r));
    if (showing) {
        store->SetReadOnly(true);  // showing the rules leaves the store as it is
        c.LoadStore(rules, *store);
        return command.Show(rules);
    }
    // One read-modify-write under the store's lock, written at once: a
    // concurrent command waits, and a kill leaves the old rules or the new.
    std::optional<platform::TRegUpdate> update;
    try {
        // The optional lets the update be created inside the try and still live until Commit
        // below.
        update.emplace(store->Registry());
    } catch (const std::exception& e) {
        throw EStop("cannot read the rules from " + c.StoreName() + ": " + e.what());
    }
    // Loading has to wait until the update holds the lock; rules read earlier could be out of
    // date, and saving them would undo another command's change.
    c.LoadStore(rules, *store);
    const std::string done = command.Edit(rules);
    c.SaveStore(rules, *store);
    try {
        update->Commit();
    } catch (const std::exception& e) {
        throw EStop("cannot write the rules to " + c.StoreName() + ": " + e.what());
    }
    // Reached only when Commit did not throw, so a failed write is not reported as done.
    c.Err << "lexishift: " << done << " in " << c.StoreName() << "\n";
    c.PrintRules(rules, false);
    return ExitDone;
}

}  // namespace lexishift::cli
