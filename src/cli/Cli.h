// The lexishift command: renames files through the plug-in's rules with the
// plug-in's engine and rename pass, from a shell.
//
//   lexishift [RULES] [SELECTION] [RESULT] [--apply] PATH... [--dir FOLDER]...
//                                                            preview (or apply)
//   lexishift test MASK VALUE NAME...                        try one rule
//   lexishift rules [list|add|set|remove|enable|disable|move|export|import]
//   lexishift undo                                           restore the newest batch
//   lexishift journal [list|show [N]|forget [N]]             the batches kept
//
// Exit codes: 0 done, or nothing to rename; 1 refused; 2 usage, rule, rules
// file, store or journal errors. `lexishift --help` has the whole list with
// examples.
//
// Names and rules are UTF-8, run in the engine's Utf8 mode and compared in
// NFC; --bytes gives the plug-in's byte mode. Everything shown is escaped
// and aligned by display width (text/Text.h).
//
// Every run but --help and --version first completes (or rolls back) a
// batch, or an undo, that an earlier run left half-done.
// Covered by tests/cli/CliTest.cpp (in process; a run killed half-way in a
// forked child), tests/cli/UnicodeNamesTest.cpp and WideNamesWin32Test.cpp
// (Unicode names) and tests/cli/PluginAgreementTest.cpp (the same names
// through the plug-in module); scripts/main.sh runs the executable.
#pragma once

#include "cli/Completion.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cli/FileOps.h"

namespace lexishift {
class TRegistryUtils;
}

namespace lexishift::cli {

inline constexpr int ExitDone = 0;
inline constexpr int ExitRefused = 1;  // refused
inline constexpr int ExitUsage = 2;    // usage, rule, rules file, store or journal errors

struct TCliContext {
    std::ostream* Out = nullptr;  // the table, listings, results
    std::ostream* Err = nullptr;  // messages, warnings, progress
    bool ShowProgress = false;    // progress lines on Err (a terminal)
    int Columns = 0;              // the width of the terminal Out is; 0: none, nothing is cut
    // The store of the plug-in's rules; by default the platform's own.
    std::function<std::unique_ptr<TRegistryUtils>()> OpenStore;
    // Where the store is, in words, for messages.
    std::function<std::string()> StoreName;
    fs::path JournalFile;              // empty: TJournal::DefaultPath()
    int KeptBatches = 0;               // batches kept for undo; 0: $LEXISHIFT_HISTORY, else 20
    bool ColorTerminal = false;        // Out is a terminal that takes colours (--color auto)
    std::function<bool()> ShouldStop;  // true once the user asked to stop (Ctrl-C)
    // Called with true before renaming starts and with false when it ends, so
    // that Ctrl-C stops a batch cleanly there and ends the program elsewhere.
    std::function<void(bool)> Renaming;
};

// Runs one command line (without the program name) and returns the exit code.
// Never throws.
int RunCli(const std::vector<std::string>& args, TCliContext& context);

// The text of --help.
std::string HelpText();
// "lexishift 0.1.0", the version of the project (CMakeLists.txt).
std::string VersionText();

// The subcommands and options, for `--completion SHELL`.
std::vector<TCompletionCommand> CompletionTable();

}  // namespace lexishift::cli
