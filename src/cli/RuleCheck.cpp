// Diagnosing a rule for the command line; see RuleCheck.h.
#include "cli/RuleCheck.h"

#include <algorithm>

#include "regex/LexRegex.h"
#include "text/Text.h"

namespace lexishift::cli {

namespace {

// Explains why a rule, given as a mask and a value, does not compile or may not do what it seems
// to, without applying it. DiagnoseRule drives the work: it rewrites the mask with EngineMask and
// compiles the result; when that throws a compile error, it turns the error position back into a
// column of the typed mask and lets ErrorHints pick advice. When the mask compiles, CountGroups
// runs first, because ValueWarnings needs its count to judge the references in the value. The
// findings gather in one TRuleDiagnosis, whose ErrorColumn CaretLines can draw under the typed
// mask.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Capturing groups of an engine mask: "(" not escaped, not inside a class,
// not "(?". A back-reference \1 inside it is also noted when it is followed
// by another digit.
int CountGroups(std::string_view m, std::vector<std::string>* warnings) {
    int groups = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        char c = m[i];
        if (c == '\\') {
            // This needs two characters after the backslash, so \1 at the very end of the mask
            // raises nothing. For \12 the warning names back-reference \1 followed by the digit 2.
            // A null "warnings" turns the check off and leaves the count unaffected.
            if (i + 2 < m.size() && m[i + 1] >= '1' && m[i + 1] <= '9' && IsDigit(m[i + 2]) && warnings)
                warnings->push_back("\"\\" + std::string(m.substr(i + 1, 2)) +
                                    "\" in the mask is the back-reference \\" + m[i + 1] +
                                    " followed by the digit " + m[i + 2] +
                                    ": a mask refers to groups 1 to 9 only");
            // Skipping the escaped character keeps \( from counting as a group and \[ from opening
            // a class.
            ++i;
            continue;
        }
        if (c == '[') {
            // The whole class is jumped over, so the parenthesis in [(] is not counted. An escaped
            // character inside takes two steps, so \] does not end the class.
            std::size_t j = i + 1;
            if (j < m.size() && m[j] == '^') ++j;
            if (j < m.size() && m[j] == ']') ++j;  // "[]a]": the first ] is a member
            while (j < m.size() && m[j] != ']') j += (m[j] == '\\') ? 2 : 1;
            i = j;
            continue;
        }
        if (c == '(' && !(i + 1 < m.size() && m[i + 1] == '?')) ++groups;
    }
    return groups;
}

// "set" must point to at least 32 bytes; a single bit set in them makes the answer false.
bool StartSetEmpty(const std::uint8_t* set) {
    return std::all_of(set, set + 32, [](std::uint8_t b) { return b == 0; });
}

std::string GroupWord(int n) { return n == 1 ? "1 group" : std::to_string(n) + " groups"; }

// Works in two passes: the first over the value as typed, the second over the engine's form of it,
// where \1 and $1 look alike and one check serves both.
void ValueWarnings(std::string_view value, int groups, std::vector<std::string>& warnings) {
    // Backslashes as typed: each one but a final one turns into "$", so one
    // that is no reference (\1, \&, \{1}) leaves a "$" in the name.
    for (std::size_t i = 0; i + 1 < value.size(); ++i) {
        if (value[i] != '\\') continue;
        // Zeros are skipped because the engine drops them: \01 counts as \1 and passes, while \.
        // is reported.
        std::size_t j = i + 1;
        while (j < value.size() && value[j] == '0') ++j;
        char next = j < value.size() ? value[j] : '\0';
        if (!((next >= '1' && next <= '9') || next == '&' || next == '{')) {
            warnings.push_back("the engine reads the value as \"" + text::EscapeForTerminal(EngineValue(value)) +
                               "\": in a value every backslash but a final one becomes $ "
                               "(\\1 works as $1) and escapes nothing, so \\. gives \"$.\"; "
                               "write the character alone");
            // One warning is enough, since it quotes the whole rewritten value.
            break;
        }
        i = j - 1;
    }
    // References to groups that the mask does not have.
    const std::string v = EngineValue(value);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '$') continue;
        std::size_t j = i + 1;
        bool braced = j < v.size() && v[j] == '{';
        if (braced) ++j;
        std::size_t digits = j;
        // Reading stops once n reaches 100000, so n stays below a million and a long run of digits
        // cannot overflow it.
        long long n = 0;
        while (j < v.size() && IsDigit(v[j]) && n < 100000) n = n * 10 + (v[j++] - '0');
        // A "$" without digits, or a "${" whose digits are not followed by "}", is not treated as
        // a numbered reference and is passed over.
        if (j == digits || (braced && (j >= v.size() || v[j] != '}'))) continue;
        if (n > groups) {
            std::string ref = "$" + std::string(v.substr(i + 1, j - i - 1 + (braced ? 1 : 0)));
            std::string w = "\"" + ref + "\" in the value refers to group " + std::to_string(n) +
                            ", but the mask has " + (groups ? "only " : "") + GroupWord(groups) +
                            ": it inserts nothing";
            // With one group, $12 means group 12, which does not exist. Its first digit, 1, does
            // name a group, so the warning also offers ${1}2 for group 1 followed by a 2.
            if (!braced && j - digits > 1 && v[digits] - '0' <= groups)
                w += "; for group " + std::string(1, v[digits]) + " followed by \"" +
                     std::string(v.substr(digits + 1, j - digits - 1)) + "\" write ${" +
                     std::string(1, v[digits]) + "}" + std::string(v.substr(digits + 1, j - digits - 1));
            warnings.push_back(w);
        }
        i = j - 1;
    }
}

// "pos" is an index into the engine's mask, not into the mask as typed. A code without a case here
// adds no hint.
void ErrorHints(int code, std::string_view m, std::size_t pos, std::vector<std::string>& hints) {
    switch (code) {
    case ErrUnrecognizedModifier: {
        // The error may lie past the opening, so this looks for the last "(?" that starts at or
        // before pos. In (a)(?:b) with pos 5, the colon, it finds index 3 and kind becomes ':'. A
        // mask that ends right after "(?" leaves kind at '\0' and gets the general hint.
        std::size_t open = m.rfind("(?", pos);
        char kind = open != std::string_view::npos && open + 2 < m.size() ? m[open + 2] : '\0';
        if (kind == ':')
            hints.push_back("there are no non-capturing groups: write (...) and count it "
                            "when you number the groups");
        else if (kind == '=' || kind == '!' || kind == '<')
            hints.push_back("there is no lookahead or lookbehind; capture the context in a "
                            "group and put it back in the value with \\1");
        else
            hints.push_back("after \"(?\" only the modifier letters i r s g m x, a \"-\" and "
                            "\")\" may follow, or \"#\" for a comment");
        break;
    }
    case ErrOperandCouldBeEmpty:
        hints.push_back("a repeated part must not be able to match nothing: "
                        "(a*)* or (a?)+ repeat something that can be empty");
        break;
    case ErrNestedRepeat:
        hints.push_back("a quantifier cannot follow another one: write a{2,6} rather than "
                        "a{2}{3}, and group first for (a+)*");
        break;
    case ErrRepeatFollowsNothing:
        hints.push_back("*, + and ? need something before them to repeat; a literal * is \\*");
        break;
    case ErrUnmatchedBracket:
        hints.push_back("a class opened with [ needs its ]; a literal [ is \\[");
        break;
    case ErrUnmatchedOpenParen:
    case ErrUnmatchedCloseParen:
        hints.push_back("every ( needs its ); a literal parenthesis is \\( or \\)");
        break;
    default:
        break;
    }
}

}  // namespace

std::string EngineMask(std::string_view mask, std::vector<std::size_t>* origin) {
    if (origin) {
        // Where each character of the engine's mask stands in the mask as
        // typed: the zeros dropped after a backslash have no place of their own.
        origin->clear();
        // This walk must drop the same zeros as RewriteBackslashes, or the columns shift. For
        // a\01b the entries are 0, 1, 3, 4 and 5: one for each character of a\1b, then the end.
        std::size_t i = 0;
        while (i < mask.size()) {
            origin->push_back(i);
            if (mask[i] == '\\' && i + 1 < mask.size()) {
                ++i;
                while (i < mask.size() && mask[i] == '0') ++i;
                continue;
            }
            ++i;
        }
        // The extra entry lets an error reported just past the last character be mapped too.
        origin->push_back(mask.size());
    }
    return RewriteBackslashes(mask, false);
}

std::string EngineValue(std::string_view value) { return RewriteBackslashes(value, true); }

TRuleDiagnosis DiagnoseRule(std::string_view mask, std::string_view value, bool utf8) {
    TRuleDiagnosis d;
    std::vector<std::size_t> origin;
    const std::string m = EngineMask(mask, &origin);
    // An empty mask is answered before the engine is asked, so ErrorCode stays 0 and ErrorColumn
    // stays -1.
    if (m.empty()) {
        d.Compiles = false;
        d.Error = "the mask is empty";
        d.Hints.push_back("an empty mask matches nothing, so the rule does nothing");
        return d;
    }
    TLexRegex regex;
    regex.SetRenameModifiers();
    if (utf8) regex.SetTextMode(TTextMode::Utf8);
    regex.SetExpression(m);
    try {
        regex.EnsureCompiled();
    } catch (const ELexRegex& e) {
        d.Compiles = false;
        d.ErrorCode = e.ErrorCode;
        d.Error = e.what();
        // Codes from FirstRunTimeError up are not given a place in the mask, so for them
        // ErrorColumn stays -1 and no hints are added.
        if (e.ErrorCode < FirstRunTimeError) {
            // The position is clamped to 0 through m.size(), all of which origin can index, as it
            // has one entry more than m has characters. With the mask a\01b, position 2 in a\1b
            // becomes column 3.
            std::size_t pos = std::min<std::size_t>(std::size_t(std::max(e.ErrorPos, 0)), m.size());
            d.ErrorColumn = long(origin[pos]);
            ErrorHints(e.ErrorCode, m, pos, d.Hints);
        }
        return d;
    } catch (const std::exception& e) {
        d.Compiles = false;
        d.Error = e.what();
        return d;
    }

    // The warning needs all three: no anchored start, no single first character and an empty start
    // set. An empty set alone is not taken as proof that the mask can never match.
    if (!regex.AnchoredStartHint() && regex.FirstCharHint() == 0 && StartSetEmpty(regex.StartCharSetHint()))
        d.Warnings.push_back(
            "this mask can never match: it holds only positions (such as ^, $, \\b or \\Z) and "
            "nothing that takes up a character, and the engine tries a match only where the name "
            "holds a character the mask can begin with; since rules run multi-line, even ^ and $ "
            "alone are never tried. To add a prefix use the mask \\A (the start of the name) "
            "with the value prefix-; for a suffix take the last character: (.)$ with \\1-suffix");
    if (m != mask)
        d.Warnings.push_back("the engine reads this mask as \"" + text::EscapeForTerminal(m) +
                             "\": zeros right after a backslash are dropped");
    int groups = CountGroups(m, &d.Warnings);
    ValueWarnings(value, groups, d.Warnings);
    return d;
}

std::string CaretLines(std::string_view mask, long column, std::string_view indent) {
    // The mask shown escaped (a control character or a stray byte cannot
    // drive the terminal), the caret under the column its text reaches: "日"
    // takes two, a combining mark none.
    const std::size_t cut = std::min<std::size_t>(std::size_t(std::max(column, 0L)), mask.size());
    // The width is measured on the escaped prefix, since escaping can make it longer than the
    // typed text and the caret has to line up with what is shown.
    const int before = text::DisplayWidth(text::EscapeForTerminal(mask.substr(0, cut)));
    return std::string(indent) + text::EscapeForTerminal(mask) + "\n" + std::string(indent) +
           std::string(std::size_t(before), ' ') + "^\n";
}

}  // namespace lexishift::cli
