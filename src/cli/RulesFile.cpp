// Reading and writing rules files; see RulesFile.h.
#include "cli/RulesFile.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/Files.h"
#include "text/Text.h"

namespace lexishift::cli {

namespace {

// Turns the text of a rules file into rules, and rules back into such text. ReadRulesFile loads a
// file up to a size limit and hands the content to ParseRulesFile, which goes line by line and
// appends to the caller's list only after the last line has passed. FormatRulesFile goes the other
// way. The two directions depend on each other: NeedsQuotes has to pick out the texts that Trim or
// Unquote would otherwise alter, so a change to one of these three affects the others.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Unquote(std::string_view s) {
    // The size test keeps a lone quote, which would otherwise count as both ends. Only one pair is
    // removed: ""a"" becomes "a".
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return std::string(s);
}

bool NeedsQuotes(std::string_view s) {
    if (s.empty()) return false;
    // A text that already has quotes at both ends gets a second pair, because reading strips one:
    // "a" is written as ""a"" and comes back as "a".
    return IsBlank(s.front()) || IsBlank(s.back()) ||
           (s.size() >= 2 && s.front() == '"' && s.back() == '"');
}

// Changes ASCII letters only, whatever the locale, which is enough for the keys and the yes/no
// words.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

void ParseRulesFile(std::string_view text, std::string_view fileName, TChangerList& rules, bool requireUtf8) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a BOM, as editors on Windows write
    std::vector<TChangerRec> parsed;
    bool haveValue = false, haveEnabled = false;
    std::size_t lineNo = 0, pos = 0;
    // This throws on every call, so the code after a check can rely on the condition it tested.
    // lineNo is captured by reference and so names the line being read.
    auto fail = [&](const std::string& why) {
        throw ERulesFile(std::string(fileName) + ", line " + std::to_string(lineNo) + ": " + why);
    };
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // After a last line without a line break, pos ends up one past the size, which stops the
        // loop.
        pos = end + 1;
        ++lineNo;
        // This has to come before Trim, which removes spaces and tabs but stops at a CR.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view body = Trim(line);
        if (body.empty() || body.front() == '#' || body.front() == ';') continue;
        // Only the first "=" divides the line, so "mask = a=b" gives the mask a=b.
        std::size_t eq = body.find('=');
        if (eq == std::string_view::npos)
            fail("expected \"mask = ...\", \"value = ...\" or \"enabled = ...\"");
        std::string key = Lower(Trim(body.substr(0, eq)));
        std::string content = Unquote(Trim(body.substr(eq + 1)));
        if (requireUtf8 && (key == "mask" || key == "value") && !text::IsWellFormedUtf8(content))
            fail("the " + key + " is not well-formed UTF-8: \"" + text::EscapeForTerminal(content) +
                 "\" (save the file as UTF-8, or add --bytes to use its bytes as they are)");
        if (key == "mask") {
            parsed.push_back({content, "", true});
            // The next mask may have its own value and enabled lines, so both marks start over.
            haveValue = haveEnabled = false;
            continue;
        }
        if (key != "value" && key != "enabled")
            fail("unknown key \"" + key + "\" (the keys are mask, value and enabled)");
        // This also protects parsed.back() below, which needs at least one record.
        if (parsed.empty()) fail("\"" + key + "\" before the first \"mask\"");
        if (key == "value") {
            if (haveValue) fail("a second \"value\" for one mask");
            parsed.back().Value = content;
            haveValue = true;
            continue;
        }
        if (haveEnabled) fail("a second \"enabled\" for one mask");
        std::string flag = Lower(content);
        if (flag == "yes" || flag == "true" || flag == "on" || flag == "1")
            parsed.back().Enabled = true;
        else if (flag == "no" || flag == "false" || flag == "off" || flag == "0")
            parsed.back().Enabled = false;
        else
            fail("\"enabled\" takes yes or no, not \"" + content + "\"");
        haveEnabled = true;
    }
    for (const TChangerRec& rec : parsed) rules.Append(rec);
}

void ReadRulesFile(const std::string& path, TChangerList& rules, bool requireUtf8) {
    const auto file = platform::PathFromText(path);
    // With an error_code the folder test does not throw for a path it cannot examine; such a path
    // goes on to the open below, which reports the failure.
    std::error_code error;
    if (std::filesystem::is_directory(file, error))
        throw ERulesFile("\"" + path + "\" is a folder, not a rules file");
    // By the path, not its bytes: a narrow open takes the ANSI code page on Windows.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ERulesFile("cannot open the rules file \"" + path + "\"");
    std::string text;
    char buffer[65536];
    // The last read usually comes up short and counts as failed, yet it delivers bytes, which
    // gcount() reveals. A file of 70000 bytes arrives as 65536 and then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, std::size_t(in.gcount()));
        // Tested after each block, so endless input is stopped at most one buffer above the limit.
        if (text.size() > MaxRulesFileBytes)
            throw ERulesFile("the rules file \"" + path + "\" holds more than " +
                             std::to_string(MaxRulesFileBytes >> 20) + " MiB; that is no list of rules");
    }
    // Reaching the end of the file sets the fail bit as well, so only bad() tells a real read
    // error apart.
    if (in.bad()) throw ERulesFile("cannot read the rules file \"" + path + "\"");
    ParseRulesFile(text, path, rules, requireUtf8);
}

std::string FormatRulesFile(const TChangerList& rules) {
    std::string out = "# lexishift rules: applied in this order, each to the result of the one before\n";
    auto field = [&](int index, const char* key, const std::string& text) {
        // The part after a line break would be read back as a line of its own.
        if (text.find_first_of("\r\n") != std::string::npos)
            throw ERulesFile("rule " + std::to_string(index) + ": a " + key +
                             " with a line break cannot be written to a rules file");
        out += key;
        // Pads the key to 8 characters, so "mask" gets 4 spaces and "value" 3, in line with
        // "enabled =". A key longer than 8 would make the subtraction wrap round.
        out += std::string(8 - std::string_view(key).size(), ' ') + "=";
        if (!text.empty()) out += " " + (NeedsQuotes(text) ? "\"" + text + "\"" : text);
        out += '\n';
    };
    for (int i = 0; i < rules.Count(); ++i) {
        const TChangerRec& rec = *rules.Items(i);
        out += '\n';
        field(i + 1, "mask", rec.Mask);
        field(i + 1, "value", rec.Value);
        // The parser starts each rule as enabled, so only a disabled one needs this line.
        if (!rec.Enabled) out += "enabled = no\n";
    }
    return out;
}

}  // namespace lexishift::cli
