// What the commands print; see CliOutput.h.
#include "cli/CliOutput.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "text/Text.h"

namespace lexishift::cli {

std::string Esc(std::string_view s) { return text::EscapeForTerminal(s); }

int Width(std::string_view shown) { return text::DisplayWidth(shown); }

std::string Shown(std::string_view s) {
    if (s.empty()) return "\"\"";
    if (s.front() == ' ' || s.back() == ' ') return "\"" + Esc(s) + "\"";
    return Esc(s);
}

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

TColors TColors::On() { return {"\x1b[1;32m", "\x1b[31m", "\x1b[0m"}; }

std::string NameTable(const std::vector<TNameRow>& rows, int columns, const char* oldHead, const char* newHead,
                      const TColors& colors) {
    if (rows.empty()) return {};
    int width = 8;
    for (const TNameRow& row : rows)
        if (!row.Heading) width = std::max(width, Width(row.Old));
    width = std::min(width, 48);
    if (columns > 0) width = std::max(8, std::min(width, (columns - 10) / 2));
    auto fit = [&](const std::string& shown, int room) {
        return columns > 0 ? text::FitToWidth(shown, std::max(room, 1)) : shown;
    };
    // The new name with its changed part highlighted; a name cut to fit
    // keeps no colour, as the cut may fall inside the part.
    auto newName = [&](const TNameRow& row, int room) {
        std::string shown = fit(row.New, room);
        if (colors.Changed.empty() || shown != row.New || row.ChangeBegin >= row.ChangeEnd ||
            row.ChangeEnd > shown.size())
            return shown;
        return shown.substr(0, row.ChangeBegin) + colors.Changed +
               shown.substr(row.ChangeBegin, row.ChangeEnd - row.ChangeBegin) + colors.Reset +
               shown.substr(row.ChangeEnd);
    };
    std::string out = "  " + text::PadToWidth(oldHead, width) + "      " + newHead + "\n";
    for (const TNameRow& row : rows) {
        const bool red = row.Refused && !colors.Refused.empty();
        if (red) out += colors.Refused;
        out += row.Mark;
        if (row.Heading || !row.Renamed) {
            out += fit(row.Old, columns - 2);
            if (red) out += colors.Reset;
            out += "\n";
        } else {
            if (columns > 0 && Width(row.Old) > width)
                out += fit(row.Old, columns - 2) + "\n  " + std::string(std::size_t(width), ' ');
            else
                out += text::PadToWidth(row.Old, width);
            out += "  ->  ";
            if (red)
                out += fit(row.New, columns - 2 - width - 6) + colors.Reset;
            else
                out += newName(row, columns - 2 - width - 6);
            out += "\n";
        }
        for (const std::string& line : row.Below)
            out += (red ? colors.Refused : "") + "      " + Esc(line) + (red ? colors.Reset : "") + "\n";
    }
    return out;
}

std::vector<TNameRow> BatchRows(const std::vector<std::pair<fs::path, fs::path>>& renames) {
    std::vector<TNameRow> rows;
    fs::path folder;
    for (const auto& [from, to] : renames) {
        if (rows.empty() || from.parent_path() != folder) {
            folder = from.parent_path();
            TNameRow heading;
            heading.Old = "in " + Esc(PathText(folder)) + ":";
            heading.Heading = true;
            rows.push_back(std::move(heading));
        }
        TNameRow row;
        row.Old = Esc(NameBytes(from.filename()));
        row.New = Esc(NameBytes(to.filename()));
        row.Renamed = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string Wrapped(const std::string& first, const std::string& text) {
    std::string out = first, word;
    std::size_t column = first.size();
    std::istringstream words(text);
    bool lineStart = true;
    while (words >> word) {
        const std::size_t wordWidth = std::size_t(Width(word));
        if (!lineStart && column + 1 + wordWidth > 79) {
            out += "\n    ";
            column = 4;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += wordWidth;
        lineStart = false;
    }
    return out + "\n";
}

namespace {

// The length of the well-formed UTF-8 sequence at `s[i]`, 0 when there is none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return 0;
    return text::IsWellFormedUtf8(s.substr(i, n)) ? n : 0;
}

}  // namespace

std::string JsonString(std::string_view text) {
    static const char* Hex = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += Hex[c >> 4];
            out += Hex[c & 15];
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else if (std::size_t n = Utf8Length(text, i)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

void TProgress::Show(const char* what, std::size_t done, std::size_t total) {
    if (!FOn || total < 2000) return;
    auto now = std::chrono::steady_clock::now();
    if (FShown && now - FLast < std::chrono::milliseconds(100) && done != total) return;
    FLast = now;
    std::string line = std::string("lexishift: ") + what + " " + std::to_string(done) + "/" + std::to_string(total);
    FErr << "\r" << line << std::flush;
    FWidth = std::max(FWidth, line.size());
    FShown = true;
}

void TProgress::Clear() {
    if (!FShown) return;
    FErr << "\r" << std::string(FWidth, ' ') << "\r" << std::flush;
    FShown = false;
}

}  // namespace lexishift::cli
