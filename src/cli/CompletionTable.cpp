// The completion table: each command's options as its own parser declares
// them (ParseOptions, told to describe instead of parse), and the words
// that some commands take first.
#include <CLI/CLI.hpp>

#include <sstream>

#include "cli/Command.h"
#include "cli/Completion.h"

namespace lexishift::cli {

namespace {

using TRun = int (*)(TCommand&, const std::vector<std::string>&);

// The options of one command, by running it until it reads its options.
std::vector<TCompletionOption> OptionsOf(TRun run) {
    std::vector<TCompletionOption> out;
    std::ostringstream ignored;
    TCliContext context;
    context.Out = &ignored;
    context.Err = &ignored;
    TCommand command(context);
    TDescribeOptions describe([&](const CLI::App& app) {
        for (const CLI::Option* o : app.get_options()) {
            if (o->get_positional() || (o->get_lnames().empty() && o->get_snames().empty())) continue;
            TCompletionOption option;
            if (!o->get_snames().empty()) option.Short = "-" + o->get_snames().front();
            if (!o->get_lnames().empty()) option.Long = "--" + o->get_lnames().front();
            option.TakesValue = o->get_type_size() != 0;
            const std::string type = o->get_type_name();
            option.ValueIsPath = type == "FILE" || type == "FOLDER";
            out.push_back(option);
        }
    });
    try {
        run(command, {});
    } catch (const EDescribed&) {
    }
    return out;
}

}  // namespace

std::vector<TCompletionCommand> CompletionTable() {
    TCompletionCommand top{"", OptionsOf(RenameCommand), {}, true, ""};
    top.Options.push_back({"-V", "--version", false, false, "the version"});
    top.Options.push_back({"", "--completion", true, false, "a completion script for bash, zsh or fish"});
    return {
        top,
        {"test", OptionsOf(TestCommand), {}, false, "see what a rule does to names"},
        {"rules", OptionsOf(RulesCommand),
         {"list", "add", "set", "remove", "enable", "disable", "move", "export", "import"}, true,
         "show and edit the stored rules"},
        {"undo", OptionsOf(UndoCommand), {}, false, "put back the names of the last batch"},
        {"journal", OptionsOf(JournalCommand), {"list", "show", "forget"}, false, "the batches kept"},
    };
}

}  // namespace lexishift::cli
