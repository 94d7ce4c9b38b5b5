// Shell completion scripts for bash, zsh and fish, written from a table of
// the command's subcommands and options, so that the scripts know every
// subcommand and flag the parser does (`lexishift --completion SHELL`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lexishift::cli {

struct TCompletionOption {
    std::string Short;       // "-m", or empty
    std::string Long;        // "--mask", or empty
    bool TakesValue = false;
    bool ValueIsPath = false;  // the value is a file or folder name
    std::string Help;        // one line, for shells that show it
};

struct TCompletionCommand {
    std::string Name;                        // empty for the command itself
    std::vector<TCompletionOption> Options;
    std::vector<std::string> Words;          // the words it takes first ("list", "add", ...)
    bool TakesPaths = false;                 // its operands are files and folders
    std::string Help;
};

// The script for `shell` ("bash", "zsh" or "fish"); false for another shell.
bool CompletionScript(std::string_view shell, const std::vector<TCompletionCommand>& commands,
                      std::string& script);

}  // namespace lexishift::cli
