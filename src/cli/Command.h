// What every lexishift command shares: the context (streams, store,
// journal), the errors that end a command with their exit codes, the
// store's rules as UTF-8, finishing an interrupted batch, the rule
// diagnostics, and reading a command's options with CLI11.
//
// Each command lives in a file of its own (RenameCommand.cpp,
// TestCommand.cpp, RulesCommand.cpp, UndoCommand.cpp, JournalCommand.cpp)
// and declares its options there; RunCli (Cli.cpp) picks the command and
// turns the errors below into exit codes.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "cli/Cli.h"
#include "cli/CliOutput.h"
#include "cli/JournalHistory.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace lexishift {
class TChangerList;
struct TChangerRec;
class TRegistryUtils;
}  // namespace lexishift

namespace lexishift::cli {

// A command line that makes no sense; exit code 2.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A store, rules file, rule or journal that cannot be used; exit code 2.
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

// --help or -h where the command reads its options: the help is printed,
// exit code 0.
class EHelp : public std::exception {};

// Reads `args` into `app`, which declares the command's options, in this
// command's words: "unknown option --bogus", "the option --mask needs a
// value". Throws EUsage, or EHelp for -h/--help.
void ParseOptions(CLI::App& app, const std::vector<std::string>& args);

// While one lives, ParseOptions hands every App it is given to `sink` and
// throws EDescribed instead of reading anything: how the completion
// scripts learn each command's options from the command itself
// (CompletionTable.cpp).
class EDescribed : public std::exception {};
class TDescribeOptions {
public:
    explicit TDescribeOptions(std::function<void(const CLI::App&)> sink);
    ~TDescribeOptions();
    TDescribeOptions(const TDescribeOptions&) = delete;
    TDescribeOptions& operator=(const TDescribeOptions&) = delete;

private:
    std::function<void(const CLI::App&)> FSink;
};

// An option that takes one value each time it is given, and may be given
// again ("-m a -m b"); the values in `values`, in order.
CLI::Option* AddRepeated(CLI::App& app, const std::string& names, std::vector<std::string>& values);

// "3" as a rule number from 1 to `count`; EUsage otherwise.
int ParseIndex(const std::string& text, int count, const char* what = "rule");

// Tells the context that renames are running, for as long as it lives.
class TRenamingScope {
public:
    explicit TRenamingScope(const TCliContext& c) : F(c.Renaming) {
        if (F) F(true);
    }
    ~TRenamingScope() {
        if (F) F(false);
    }
    TRenamingScope(const TRenamingScope&) = delete;
    TRenamingScope& operator=(const TRenamingScope&) = delete;

private:
    std::function<void(bool)> F;
};

class TCommand {
public:
    explicit TCommand(TCliContext& c) : C(c), Out(*c.Out), Err(*c.Err) {}

    TCliContext& C;
    std::ostream& Out;
    std::ostream& Err;
    // Names and rules as UTF-8 text (the default), or as bytes the way the
    // plug-in has them (--bytes).
    bool Utf8 = true;

    fs::path JournalFile() const;
    // The batches kept, newest first.
    TJournalHistory History() const;
    std::unique_ptr<TRegistryUtils> OpenStore();
    std::string StoreName() const;

    // The store holds the plug-in's text, bytes of the ANSI code page; the
    // command's rules are UTF-8 (`asUtf8`), or with --bytes those bytes as
    // they are.
    void LoadStore(TChangerList& rules, TRegistryUtils& store, bool asUtf8 = true);
    // Refuses, changing nothing, a rule with a character the ANSI code page
    // cannot hold: the plug-in could never match or write it ("Ж" under
    // Windows-1252).
    void SaveStore(const TChangerList& rules, TRegistryUtils& store);

    TBatchHooks Hooks(TProgress& progress, const char* what);

    // The entries a batch renames, as a listing by folder written as it is
    // made: old name -> new name, or with `back` the new name -> the old
    // one (what an undo put back).
    void WriteBatchListing(const TJournal& journal, const std::vector<TEntryRename>& entries, bool back,
                           const char* oldHead, const char* newHead);

    // Completes or rolls back a batch (or an undo) that an earlier run left
    // half-done. Returns -1 when all is well, else the exit code to stop with.
    int Recover();

    // The engine's error with a caret under its place, or the warnings, for
    // rule `number` (0: the rule of `test`). Returns whether the mask
    // compiles.
    bool PrintDiagnosis(const TChangerRec& rule, int number);
    // The numbered list of `rules`, "!" marking a mask that does not
    // compile; with `diagnose` every rule's diagnosis below it.
    void PrintRules(const TChangerList& rules, bool diagnose);
};

int RenameCommand(TCommand& command, const std::vector<std::string>& args);
int TestCommand(TCommand& command, const std::vector<std::string>& args);
int RulesCommand(TCommand& command, const std::vector<std::string>& args);
int UndoCommand(TCommand& command, const std::vector<std::string>& args);
int JournalCommand(TCommand& command, const std::vector<std::string>& args);

}  // namespace lexishift::cli
