// What the commands print; see CliOutput.h.
#include "cli/CliOutput.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "text/Text.h"

namespace lexishift::cli {

// Lays out what the commands print: tables of old and new names, wrapped messages, JSON strings
// and a progress line. A table row is built in a buffer that goes to the stream in chunks, and the
// first chunk pauses the progress line so that the two don't mix on a terminal. The table writer
// measures and prints old and new names as they are given, so whoever fills a row escapes them
// first. Rename batches become such rows with a heading for each change of folder, either
// collected in a vector or written one at a time.
std::string Esc(std::string_view s) { return text::EscapeForTerminal(s); }

int Width(std::string_view shown) { return text::DisplayWidth(shown); }

// The quotes make an empty name, or a space at either end, visible. The empty case comes first
// because front() and back() need a character.
std::string Shown(std::string_view s) {
    if (s.empty()) return "\"\"";
    if (s.front() == ' ' || s.back() == ' ') return "\"" + Esc(s) + "\"";
    return Esc(s);
}

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

TColors TColors::On() { return {"\x1b[1;32m", "\x1b[31m", "\x1b[0m"}; }

// Between 8 and 48 columns; on a terminal also at most half of what 10 columns of mark, arrow and
// margin leave, but still no less than 8. A widest name of 60 on 80 columns gives min(48, 35) =
// 35.
int ListingWidth(int widestOld, int columns) {
    const int width = std::min(std::max(8, widestOld), 48);
    return columns > 0 ? std::max(8, std::min(width, (columns - 10) / 2)) : width;
}

int NameWidth(std::string_view name) { return Width(Esc(name)); }

TNameTableWriter::TNameTableWriter(std::ostream& out, int widestOld, int columns, const char* oldHead,
                                   const char* newHead, const TColors& colors, TProgress* progress)
    : FOut(out),
      FWidth(ListingWidth(widestOld, columns)),
      FColumns(columns),
      FOldHead(oldHead),
      FNewHead(newHead),
      FColors(colors),
      FProgress(progress) {}

TNameTableWriter::~TNameTableWriter() {
    try {
        Finish();
    } catch (...) {
        // A stream that throws on a failed write: the listing is lost, the
        // command's own error path reports why it stopped.
    }
}

// A name cut to `room` columns on a terminal, as it is elsewhere.
void TNameTableWriter::AppendFit(std::string_view shown, int room) {
    // On a very narrow terminal the room comes out negative: 10 columns give a list width of 8 and
    // 10 - 2 - 8 - 6 = -6, hence the floor of 1.
    if (FColumns > 0)
        FBuffer += text::FitToWidth(shown, std::max(room, 1));
    else
        FBuffer += shown;
}

// The new name with its changed part highlighted; a name cut to fit keeps
// no colour, as the cut may fall inside the part.
void TNameTableWriter::AppendNew(const TNameRow& row, int room) {
    const std::string_view name = row.New;
    // The change is a byte range in the text as shown, escapes included. An empty range, or one
    // past the end, gives no highlight, which also keeps the substr calls below in bounds.
    const bool plain = FColors.Changed.empty() || row.ChangeBegin >= row.ChangeEnd || row.ChangeEnd > name.size();
    if (FColumns > 0) {
        const std::string shown = text::FitToWidth(name, std::max(room, 1));
        if (plain || shown != name) {
            FBuffer += shown;
            return;
        }
    } else if (plain) {
        FBuffer += name;
        return;
    }
    FBuffer += name.substr(0, row.ChangeBegin);
    FBuffer += FColors.Changed;
    FBuffer += name.substr(row.ChangeBegin, row.ChangeEnd - row.ChangeBegin);
    FBuffer += FColors.Reset;
    FBuffer += name.substr(row.ChangeEnd);
}

// The header goes out with the first row, so a table without rows prints nothing. Its six spaces
// match the width of "  ->  ", and its two leading spaces the two columns that the mark is taken
// to fill.
void TNameTableWriter::Row(const TNameRow& row) {
    if (FRows++ == 0) {
        FBuffer.reserve(ChunkBytes + 1024);
        FBuffer += "  ";
        FBuffer += text::PadToWidth(FOldHead, FWidth);
        FBuffer += "      ";
        FBuffer += FNewHead;
        FBuffer += '\n';
    }
    const bool red = row.Refused && !FColors.Refused.empty();
    if (red) FBuffer += FColors.Refused;
    FBuffer += row.Mark;
    if (row.Heading || !row.Renamed) {
        AppendFit(row.Old, FColumns - 2);
        if (red) FBuffer += FColors.Reset;
    } else {
        // An old name too wide for its column gets a line of its own; the next line is indented by
        // the mark and the column, so the arrows stay aligned.
        if (FColumns > 0 && Width(row.Old) > FWidth) {
            AppendFit(row.Old, FColumns - 2);
            FBuffer += "\n  ";
            FBuffer.append(std::size_t(FWidth), ' ');
        } else {
            FBuffer += text::PadToWidth(row.Old, FWidth);
        }
        FBuffer += "  ->  ";
        const int room = FColumns - 2 - FWidth - 6;
        // A refused row is one colour to its end; the highlight's reset would end the red too
        // early.
        if (red) {
            AppendFit(row.New, room);
            FBuffer += FColors.Reset;
        } else {
            AppendNew(row, room);
        }
    }
    FBuffer += '\n';
    // Unlike the names, these lines are escaped here, so they must arrive raw.
    for (const std::string& line : row.Below) {
        if (red) FBuffer += FColors.Refused;
        FBuffer += "      ";
        FBuffer += Esc(line);
        if (red) FBuffer += FColors.Reset;
        FBuffer += '\n';
    }
    // Checked after a complete row, so a chunk never ends inside one.
    if (FBuffer.size() >= ChunkBytes) Write();
}

void TNameTableWriter::Write() {
    if (!FWritten && FProgress) FProgress->Pause();
    FWritten = FUnflushed = true;
    FOut.write(FBuffer.data(), std::streamsize(FBuffer.size()));
    FBuffer.clear();
}

// May run twice, as the destructor calls it again: with nothing buffered or unflushed it does
// nothing.
void TNameTableWriter::Finish() {
    if (!FBuffer.empty()) Write();
    if (FUnflushed) FOut.flush();
    FUnflushed = false;
}

std::string NameTable(const std::vector<TNameRow>& rows, int columns, const char* oldHead, const char* newHead,
                      const TColors& colors) {
    int widestOld = 0;
    for (const TNameRow& row : rows)
        if (!row.Heading) widestOld = std::max(widestOld, Width(row.Old));
    std::ostringstream out;
    {
        // The inner block ends the writer's life before the text is taken, as its destructor
        // writes the last rows to the stream.
        TNameTableWriter writer(out, widestOld, columns, oldHead, newHead, colors);
        for (const TNameRow& row : rows) writer.Row(row);
    }
    return std::move(out).str();
}

// Only neighbours are compared, so a folder that comes back later gets a second heading. The test
// for no rows gives a heading even when the first path has no parent, which equals the initial
// empty folder.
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


void TBatchRowsWriter::Rename(std::string_view folder, std::string_view oldName, std::string_view newName) {
    if (FTable.Rows() == 0 || folder != FFolder) {
        FFolder.assign(folder);
        // Shown as BatchRows shows it: the parent of the whole path, so that
        // "/home/me/" shows as "/home/me" and the root "/" as itself. Once
        // a folder, the path's cost does not count.
        std::string path = FFolder;
        path += oldName;
        TNameRow heading;
        heading.Old = "in " + Esc(PathText(PathFromText(path).parent_path())) + ":";
        heading.Heading = true;
        FTable.Row(heading);
    }
    FRow.Old = Esc(oldName);
    FRow.New = Esc(newName);
    FRow.Renamed = true;
    FTable.Row(FRow);
}

void TBatchRowsWriter::Rename(std::string_view fromPath, std::string_view toPath) {
    const std::size_t from = NameStart(fromPath);
    Rename(fromPath.substr(0, from), fromPath.substr(from), toPath.substr(NameStart(toPath)));
}

// Breaks at whitespace to keep lines within 79 columns, with later lines indented by 4. At column
// 70 a word of 8 still fits (70 + 1 + 8 = 79), one of 9 moves down. A word is never split, and the
// first one follows `first` directly, without a space.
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
    // substr would quietly shorten a sequence cut off by the end of the text, so the length is
    // compared first.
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
    if (!FOn || FPaused || total < 2000) return;
    auto now = std::chrono::steady_clock::now();
    // At most ten updates a second, but the final count always passes.
    if (FShown && now - FLast < std::chrono::milliseconds(100) && done != total) return;
    FLast = now;
    std::string line = std::string("\rlexishift: ") + what + " " + std::to_string(done) + "/" + std::to_string(total);
    const std::size_t width = line.size() - 1;
    // "checking" after "finishing the last batch:": spaces over the rest.
    if (width < FWidth) line.append(FWidth - width, ' ');
    FErr << line << std::flush;
    FWidth = std::max(FWidth, width);
    FShown = true;
}

// Overwrites the widest line shown since the last clearing, then returns to the line's start for
// whatever is printed next.
void TProgress::Clear() {
    if (!FShown) return;
    FErr << "\r" << std::string(FWidth, ' ') << "\r" << std::flush;
    FShown = false;
    FWidth = 0;
}

void TProgress::Pause() {
    Clear();
    FPaused = true;
}

}  // namespace lexishift::cli
