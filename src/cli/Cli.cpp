// The lexishift command line: picks the command by its first word, lets
// every command but --help and --version first finish a batch that an
// earlier run left half-done, and turns the errors into exit codes; see
// Cli.h. The commands are in files of their own (Command.h).
#include "cli/Cli.h"

#include <exception>
#include <ostream>

#include "cli/Command.h"
#include "cli/Journal.h"

namespace lexishift::cli {

namespace {

int Run(TCommand& command, const std::vector<std::string>& args) {
    const std::string first = args.empty() ? "" : args[0];
    if (first == "-h" || first == "--help" || first == "help") {
        command.Out << HelpText();
        return ExitDone;
    }
    if (first == "-V" || first == "--version") {
        command.Out << VersionText() << "\n";
        return ExitDone;
    }
    if (first == "--completion") {
        std::string script;
        if (args.size() != 2 || !CompletionScript(args[1], CompletionTable(), script))
            throw EUsage("usage: lexishift --completion bash|zsh|fish");
        command.Out << script;
        return ExitDone;
    }
    if (args.empty()) throw EUsage("nothing to do");
    using TRun = int (*)(TCommand&, const std::vector<std::string>&);
    TRun run = RenameCommand;
    std::vector<std::string> rest = args;
    for (auto [name, named] : {std::pair<const char*, TRun>{"test", TestCommand},
                               {"rules", RulesCommand},
                               {"undo", UndoCommand},
                               {"journal", JournalCommand}})
        if (first == name) {
            run = named;
            rest.erase(rest.begin());
        }
    // `journal` goes on when the interrupted batch cannot be finished: it is
    // how the user sees and forgets it.
    if (run != JournalCommand) {
        const int stop = command.Recover();
        if (stop >= 0) return stop;
        return run(command, rest);
    }
    try {
        command.Recover();
    } catch (const EJournal& e) {  // a damaged journal: listed and forgotten all the same
        command.Err << "lexishift: " << e.what() << "\n";
    }
    return run(command, rest);
}

}  // namespace

std::string VersionText() { return std::string("lexishift ") + LEXISHIFT_VERSION; }

int RunCli(const std::vector<std::string>& args, TCliContext& context) {
    std::ostream& err = *context.Err;
    try {
        TCommand command(context);
        return Run(command, args);
    } catch (const EHelp&) {
        *context.Out << HelpText();
        return ExitDone;
    } catch (const EUsage& e) {
        err << "lexishift: " << e.what() << "\nTry `lexishift --help`.\n";
        return ExitUsage;
    } catch (const ERefused& e) {
        err << "lexishift: " << e.what() << "\n";
        return ExitRefused;
    } catch (const std::exception& e) {  // EStop, EJournal, anything else: the command cannot go on
        err << "lexishift: " << e.what() << "\n";
        return ExitUsage;
    } catch (...) {
        err << "lexishift: an unexpected error stopped the command\n";
        return ExitUsage;
    }
}

}  // namespace lexishift::cli
