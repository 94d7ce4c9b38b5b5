// lexishift test [--bytes] MASK VALUE NAME...: every match of one rule in
// each name, with its position, length and groups, and the rule's result.
#include <CLI/CLI.hpp>

#include <algorithm>

#include "cli/Command.h"
#include "cli/RuleCheck.h"
#include "regex/LexRegex.h"
#include "rules/ChangerList.h"
#include "text/Text.h"

namespace lexishift::cli {

int TestCommand(TCommand& c, const std::vector<std::string>& args) {
    // Everything from the mask on is an operand: values and names such as
    // "-x" or "-h" are common. Options go before the mask.
    CLI::App app("lexishift test");
    app.set_help_flag("-h,--help");
    bool bytes = false;
    app.add_flag("--bytes", bytes);
    app.prefix_command();
    ParseOptions(app, args);
    std::vector<std::string> operands = app.remaining();
    if (!operands.empty() && operands[0] == "--") operands.erase(operands.begin());
    c.Utf8 = !bytes;
    std::ostream& Out = c.Out;

    if (operands.size() < 3) throw EUsage("test needs a mask, a value and at least one name");
    for (std::size_t n = 0; n < 2; ++n)
        if (c.Utf8 && !text::IsWellFormedUtf8(operands[n]))
            throw EStop(std::string(n == 0 ? "the mask " : "the value ") + Shown(operands[n]) +
                        " is not well-formed UTF-8 (add --bytes to use its bytes as they are)");
    const std::string mask = c.Utf8 ? text::ToNfc(operands[0]) : operands[0];
    const std::string value = c.Utf8 ? text::ToNfc(operands[1]) : operands[1];
    const TTextMode mode = c.Utf8 ? TTextMode::Utf8 : TTextMode::Ansi;
    if (!c.PrintDiagnosis(TChangerRec{mask, value, true}, 0)) return ExitUsage;
    const std::string m = EngineMask(mask), v = EngineValue(value);
    Out << "mask   " << Shown(mask) << (m != mask ? "   (the engine reads " + Shown(m) + ")" : "") << "\n"
        << "value  " << Shown(value) << (v != value ? "   (the engine reads " + Shown(v) + ")" : "") << "\n";
    for (std::size_t n = 2; n < operands.size(); ++n) {
        // Compared in NFC, as the rename does; positions count its bytes.
        const std::string name = c.Utf8 ? text::ToNfc(operands[n]) : operands[n];
        Out << "\n" << Shown(operands[n]) << (name != operands[n] ? "   (in NFC: " + Shown(name) + ")" : "") << "\n";
        TLexRegex regex;
        regex.SetRenameModifiers();
        regex.SetTextMode(mode);
        regex.SetExpression(m);
        // The searches of one name share one step budget, as a rename's
        // ReplaceAll does, so a dear pattern cannot take the budget 1,000
        // times over.
        const std::int64_t budget = regex.MatchStepLimit();
        std::int64_t spent = 0;
        try {
            int count = 0;
            for (bool found = regex.Exec(name); found && count < 1000; found = regex.ExecNext()) {
                ++count;
                spent += regex.MatchStepsUsed();
                regex.SetMatchStepLimit(std::max<std::int64_t>(budget - spent, 1));
                auto slotText = [&](int slot) {
                    return Esc(
                        name.substr(std::size_t(regex.MatchStart(slot) - 1), std::size_t(regex.MatchLength(slot))));
                };
                Out << "  match " << count << " at " << regex.MatchStart(0) << ", length " << regex.MatchLength(0)
                    << ": \"" << slotText(0) << "\"\n";
                for (int g = 1; g < 15; ++g) {
                    if (regex.MatchStart(g) < 0) continue;
                    Out << "    group " << g << " at " << regex.MatchStart(g) << ", length " << regex.MatchLength(g)
                        << ": \"" << slotText(g) << "\"\n";
                }
            }
            if (count == 0) Out << "  no match\n";
        } catch (const ELexRegex& e) {
            Out << "  the search failed: " << e.what() << "\n";
            if (e.ErrorCode == ErrStepLimitExceeded)
                Out << "  (the searches of this name spent the step limit of " << budget
                    << " together, so the listing stops here)\n";
        }
        int pos = 0, len = 0;
        std::string result = ApplyRenameRule(mask, value, name, pos, len, mode);
        if (result.empty())
            Out << "  result: " << (pos > 0 ? "the empty text, so the" : "the") << " name stays \"" << Esc(operands[n])
                << "\"\n";
        else
            Out << "  result: \"" << Esc(result) << "\""
                << (text::IsWellFormedUtf8(name) && !text::IsWellFormedUtf8(result)
                        ? "   (not well-formed UTF-8: a rename to it is refused)"
                        : "")
                << "\n";
    }
    // No match is an answer, not a failure.
    return ExitDone;
}

}  // namespace lexishift::cli
