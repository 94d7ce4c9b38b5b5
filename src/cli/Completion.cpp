// The completion scripts; see Completion.h.
#include "cli/Completion.h"

namespace lexishift::cli {

namespace {

std::string Join(const std::vector<std::string>& words) {
    std::string out;
    // The words are joined without quoting, so a word holding a space would count as two in the
    // finished script.
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

std::vector<std::string> OptionWords(const TCompletionCommand& c, bool onlyPaths = false) {
    std::vector<std::string> out;
    for (const TCompletionOption& o : c.Options) {
        // With `onlyPaths`, options without a path value are left out in both spellings; an option
        // with both forms gives its short one first, as in "-r", "--rules".
        if (onlyPaths && !o.ValueIsPath) continue;
        if (!o.Short.empty()) out.push_back(o.Short);
        if (!o.Long.empty()) out.push_back(o.Long);
    }
    return out;
}

// Single quotes for a shell word.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string opened again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What every script needs of the table: the subcommands' names, the
// options whose value is a path as shell alternatives ("-r|--rules"), and
// the command itself (the entry without a name).
struct TShape {
    std::vector<std::string> Names;
    std::string PathOptions;
    // Points into the vector given to ShapeOf, so a TShape must not outlive that vector. Null when
    // no entry is nameless, and the scripts then leave out their fallback branch.
    const TCompletionCommand* Top = nullptr;
};

TShape ShapeOf(const std::vector<TCompletionCommand>& commands) {
    TShape shape;
    for (const TCompletionCommand& c : commands) {
        // The path options of all commands are pooled, so a spelling that takes a path in one
        // command completes files after it in every command.
        for (const std::string& o : OptionWords(c, true))
            shape.PathOptions += (shape.PathOptions.empty() ? "" : "|") + o;
        if (c.Name.empty()) shape.Top = &c;
        else shape.Names.push_back(c.Name);
    }
    return shape;
}

std::string Bash(const std::vector<TCompletionCommand>& commands) {
    const TShape shape = ShapeOf(commands);
    std::string s = "# bash completion for lexishift (written by `lexishift --completion bash`)\n"
        "_lexishift() {\n"
        "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "  local cmd=\"\" opts=\"\" words=\"\" paths=0\n"
        "  [ \"$COMP_CWORD\" -gt 1 ] && cmd=\"${COMP_WORDS[1]}\"\n"
        "  case \"$prev\" in\n";
    // Skipped when empty, because a case branch without a pattern is a syntax error. The branch
    // returns at once, so after such an option only files are offered.
    if (!shape.PathOptions.empty())
        s += "    " + shape.PathOptions + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    s += "  esac\n  case \"$cmd\" in\n";
    for (const TCompletionCommand& c : commands) {
        // The nameless entry has no pattern of its own; it becomes the "*" branch, written last
        // because the shell takes the first branch that matches.
        if (c.Name.empty()) continue;
        s += "    " + c.Name + ") opts=" + Quoted(Join(OptionWords(c))) + "; words=" +
             Quoted(Join(c.Words)) + "; paths=" + (c.TakesPaths ? "1" : "0") + " ;;\n";
    }
    if (const TCompletionCommand* top = shape.Top) {
        // The subcommands' names are offered only for the first word. There `cmd` is still empty,
        // so this branch is the one reached.
        s += "    *) opts=" + Quoted(Join(OptionWords(*top))) + "; paths=" + (top->TakesPaths ? "1" : "0") +
             "\n       [ \"$COMP_CWORD\" -eq 1 ] && words=" + Quoted(Join(shape.Names)) + " ;;\n";
    }
    // A word starting with "-" gets options only; any other gets the command's words and, where
    // paths are taken, file names added to them.
    s += "  esac\n"
         "  if [[ \"$cur\" == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "    [ \"$paths\" = 1 ] && COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _lexishift lexishift\n";
    return s;
}

std::string Zsh(const std::vector<TCompletionCommand>& commands) {
    const TShape shape = ShapeOf(commands);
    // zsh counts words from 1, with the program itself first, so "CURRENT > 2" here is the same
    // test as "COMP_CWORD -gt 1" in the bash script, and $words[2] is the subcommand.
    std::string s = "#compdef lexishift\n"
                    "# zsh completion for lexishift (written by `lexishift --completion zsh`)\n"
                    "local -a opts subs\n"
                    "local cmd=\"\" paths=0\n"
                    "(( CURRENT > 2 )) && cmd=$words[2]\n";
    if (!shape.PathOptions.empty())
        s += "if [[ $words[CURRENT-1] == (" + shape.PathOptions + ") ]]; then _files; return; fi\n";
    s += "case $cmd in\n";
    for (const TCompletionCommand& c : commands) {
        if (c.Name.empty()) continue;
        // The lists become zsh arrays, one element for each bare word, so options and words must
        // need no quoting.
        s += "  " + c.Name + ") opts=(" + Join(OptionWords(c)) + "); subs=(" + Join(c.Words) + "); paths=" +
             (c.TakesPaths ? "1" : "0") + " ;;\n";
    }
    if (const TCompletionCommand* top = shape.Top) {
        s += "  *) opts=(" + Join(OptionWords(*top)) + "); paths=" + (top->TakesPaths ? "1" : "0") +
             "; (( CURRENT == 2 )) && subs=(" + Join(shape.Names) + ") ;;\n";
    }
    s += "esac\n"
         "if [[ $PREFIX == -* ]]; then\n"
         "  compadd -a opts\n"
         "else\n"
         "  (( ${#subs} )) && compadd -a subs\n"
         "  (( paths )) && _files\n"
         "fi\n";
    return s;
}

std::string Fish(const std::vector<TCompletionCommand>& commands) {
    const std::vector<std::string> names = ShapeOf(commands).Names;
    // fish has no branching script: each line is a rule of its own with a condition after -n. The
    // first line turns file names off everywhere, and -F below turns them on again where they
    // belong.
    std::string s = "# fish completion for lexishift (written by `lexishift --completion fish`)\n"
                    "complete -c lexishift -f\n";
    for (const TCompletionCommand& c : commands) {
        // The nameless entry's options apply only until one of the subcommands has been typed.
        std::string when = c.Name.empty() ? "not __fish_seen_subcommand_from " + Join(names)
                                          : "__fish_seen_subcommand_from " + c.Name;
        if (c.Name.empty()) {
            // The subcommands are offered through the nameless entry, each with its help text;
            // without that entry none would be listed.
            for (const TCompletionCommand& sub : commands)
                if (!sub.Name.empty())
                    s += "complete -c lexishift -n '__fish_use_subcommand' -a " + sub.Name + " -d " +
                         Quoted(sub.Help) + "\n";
        } else if (!c.Words.empty()) {
            s += "complete -c lexishift -n " + Quoted(when) + " -a " + Quoted(Join(c.Words)) + "\n";
        }
        if (c.TakesPaths) s += "complete -c lexishift -n " + Quoted(when) + " -F\n";
        for (const TCompletionOption& o : c.Options) {
            s += "complete -c lexishift -n " + Quoted(when);
            // fish wants the bare letter, so "-m" becomes "m"; a short form of any other length is
            // left out.
            if (o.Short.size() == 2) s += " -s " + o.Short.substr(1);
            // "--mask" becomes "mask". The length test also skips an empty long form, for which
            // substr(2) would throw.
            if (o.Long.size() > 2) s += " -l " + o.Long.substr(2);
            // -r says a value must follow; -F lets that value be a file name despite the general
            // -f.
            if (o.TakesValue) s += o.ValueIsPath ? " -r -F" : " -r";
            if (!o.Help.empty()) s += " -d " + Quoted(o.Help);
            s += "\n";
        }
    }
    return s;
}

}  // namespace

bool CompletionScript(std::string_view shell, const std::vector<TCompletionCommand>& commands,
                      std::string& script) {
    // The shell's name must match exactly. For an unknown one the result is false and `script`
    // keeps what it held.
    if (shell == "bash") script = Bash(commands);
    else if (shell == "zsh") script = Zsh(commands);
    else if (shell == "fish") script = Fish(commands);
    else return false;
    return true;
}

}  // namespace lexishift::cli
