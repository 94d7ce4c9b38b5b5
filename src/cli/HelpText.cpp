// The text of lexishift --help; docs/cli.md says the same at more length.
#include "cli/Cli.h"

namespace lexishift::cli {

// Returns the complete usage text as one fixed string, with no input and no shared state, so each
// call gives its caller a fresh copy of the same bytes. Nothing in it is computed: defaults such
// as the 20 batches kept, the exit codes and the option names are written out by hand, apart from
// the code that applies them. The completion table asks the parsers for their options, so a new
// flag reaches the completion scripts by itself but appears here only when its line is added. A
// changed default needs the same care.
std::string HelpText() {
    // A raw literal keeps the backslashes of the examples as the user must type them: in an
    // ordinary literal the \1 of 'photo-\1' would become the single character with code 1. Its
    // delimiter is empty, so the first closing parenthesis directly followed by a double quote
    // ends the text; wording that needs that pair calls for a named delimiter. Line breaks and
    // leading spaces are output too, so the columns are aligned with spaces, and a source comment
    // placed inside would be printed. The text starts right after the opening parenthesis, without
    // a blank line, and ends with its own newline. {n} and {n:W} are plain characters here, not
    // fields to fill in.
    return R"(lexishift: rename files through regular-expression rules, the rules and the
engine of the Lexishift plug-in.

Usage:
  lexishift [RULES] [SELECTION] [RESULT] [--apply] PATH... [--dir FOLDER]...
  lexishift test [--bytes] MASK VALUE NAME...
  lexishift rules [list | add MASK [VALUE] [--at N] [--disabled] [--force]
                  | set N MASK [VALUE] [--force] | remove N... | enable N...
                  | disable N... | move N TO | export [FILE] | import FILE]
  lexishift undo
  lexishift journal [list | show [N] | forget [N]]
  lexishift --help | --version

Renaming shows a preview first: which rules run and from where, a table of
the old and the new names, "*" for a name that changes, "!" for one that
cannot, and the counts. Nothing is renamed without --apply. Only the name of
each entry is rewritten, never its folder. Every enabled rule runs in order,
each on the result of the one before, case-insensitively and multi-line,
replacing every match; a rule whose result is empty leaves the name as it is.

Rules (in the order given; without any, the plug-in's stored rules):
  -m, --mask MASK     a rule with this mask ...
  -v, --value VALUE   ... and this replacement (default: empty, deleting the match)
  -r, --rules FILE    the rules of a rules file (mask = ..., value = ..., enabled = no)
      --store         the rules the plug-in keeps (the options window's list)
An enabled rule whose mask does not compile refuses the batch (exit code 2).

Selection:
  PATH...             the files and folders to rename, each by its own name
  -d, --dir FOLDER    every entry of FOLDER
                      (every listing is in natural order: page2 before page10)
  -R, --recursive     the entries of subfolders too (links are not followed); a
                      folder is renamed after its entries
      --files-only    only entries that are not folders
      --dirs-only     only folders
      --hidden        also entries whose names start with "." (left out by default)
      --include GLOB  only names that match GLOB (* ? [a-z] [!a-z]); repeatable
      --exclude GLOB  no names that match GLOB; repeatable

Result (each only when asked for; applied to the rules' result):
      --number        a counter in place of {n} (and {n:W}, W digits zero-padded)
                      in the new names: one number for each name that holds one,
                      in the listing's order
      --start N       the first number (default 1)
      --step N        added for each next number (default 1)
      --width W       zero-padding of {n} to W digits (default 1: none)
      --case CASE     lower, upper or title, for the whole name or, with :stem or
                      :ext, a part (--case lower:ext); after --number; repeatable

Applying:
      --apply         rename. Refused as a whole, nothing renamed, when a new name
                      exists, is the new name of two entries, is empty or too long,
                      or holds a path separator (on Windows also a character
                      Windows forbids). Swaps and cycles work; the batch is
                      journalled, so `lexishift undo` restores it and an
                      interrupted batch is finished by the next run.
      --skip-conflicts  rename the entries that pass and leave out (and list) the
                      refused ones, in one journalled batch
  -c, --changed       list only the names that change
      --json          the plan (and with --apply the outcome) as JSON: old, new,
                      status and reasons of each entry, and the counts
      --color WHEN    auto (a terminal, unless NO_COLOR is set), always or never:
                      the changed part of each new name, refusals in red
      --bytes         byte mode, exactly as the plug-in: one byte is one character
                      (code page 1252), no NFC; by default rules and names are
                      UTF-8, matched by character and compared in NFC
      --no-progress   no progress lines on standard error

Commands:
  test MASK VALUE NAME...  for each NAME: every match with its position, length
                           and groups, and the result of the rule; everything
                           from MASK on is taken as it is (-h too)
  rules ...                list and edit the stored rules; written as the options
                           window's OK writes them. N counts from 1. A mask that
                           does not compile is stored only with --force.
  undo                     put back the names of the newest batch not undone;
                           again, the batch before it, and so on
  journal [list|show [N]|forget [N]]  the batches kept for undo (1 the newest,
                           20 of them); forget drops one, or all

Exit codes: 0 done, or nothing to rename; 1 refused; 2 a usage error, a rule
that does not compile, a rules file, store or journal that cannot be used.

Environment: LEXISHIFT_REGISTRY the store file (default
$XDG_CONFIG_HOME/lexishift/registry.reg); LEXISHIFT_JOURNAL the journal (default
$XDG_STATE_HOME/lexishift/journal); LEXISHIFT_HISTORY the number of batches kept
(default 20); NO_COLOR no colours with --color auto.

Examples:
  lexishift -m '^IMG_(\d+)' -v 'photo-\1' *.JPG        preview one rule
  lexishift -m '\.jpeg$' -v '.jpg' --dir ~/Pictures --apply
  lexishift -r photos.rules --changed --dir .            rules from a file
  lexishift --case lower:ext -R --files-only --dir .     lower-case extensions
  lexishift -m '^.*(\.jpg)$' -v 'holiday-{n}\1' --number --width 3 --dir .
  lexishift test '(\d+)-(\d+)' '\2-\1' 10-20.txt         see what a rule does
  lexishift rules add ' +' '_'                           store a rule for the plug-in
  lexishift undo

`man lexishift` describes the command, `man 7 lexishift-rules` the rule language
(docs/cli.md and docs/rules.md in the sources). `lexishift --completion bash`
(zsh, fish) writes a completion script.
)";
}

}  // namespace lexishift::cli
