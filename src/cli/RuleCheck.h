// What the command line says about a rule before it is used: the engine's
// message for a mask that does not compile, with a caret under the place in
// the mask as the user typed it, and warnings for rules that can never
// match or that will not do what their text suggests. The plug-in stays
// silent about all of this; the rule itself is applied by the shared rename
// pass either way (a mask that does not compile changes nothing).
// Covered by tests/cli/RuleCheckTest.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lexishift::cli {

// A mask or value as the engine reads it: every backslash that is not the
// last character drops the zeros right after it, and in a value becomes "$".
// `origin`, when given, receives for each character of the result its index
// in `text` (plus one entry for the end).
std::string EngineMask(std::string_view mask, std::vector<std::size_t>* origin = nullptr);
std::string EngineValue(std::string_view value);

struct TRuleDiagnosis {
    bool Compiles = true;
    int ErrorCode = 0;
    std::string Error;       // the engine's message, e.g. "... Unmatched () (pos 4)"
    long ErrorColumn = -1;   // index into the mask as typed; -1 when the error has no position
    std::vector<std::string> Hints;     // plain-word advice for the error
    std::vector<std::string> Warnings;  // for a mask that compiles
};

// Compiles the mask as the rename pass does (modifiers i and m on; in Utf8
// mode when `utf8`, else byte mode) and looks at the mask and the value.
TRuleDiagnosis DiagnoseRule(std::string_view mask, std::string_view value, bool utf8 = false);

// Two lines: the mask, and a caret under `column`, each after `indent`.
// These lines and the texts of a mask or value quoted in the messages are
// escaped (text::EscapeForTerminal): they can go to a terminal as they are.
std::string CaretLines(std::string_view mask, long column, std::string_view indent);

}  // namespace lexishift::cli
