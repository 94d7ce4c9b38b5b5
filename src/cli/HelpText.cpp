// The text of lexishift --help; docs/cli.md says the same at more length.
#include "cli/Cli.h"

namespace lexishift::cli {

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

}  // namespace lexishift::cli
