// What the commands print: every name, mask or path escaped (a control
// character or a stray byte shows as \x1b, \xff and cannot drive the
// terminal), listings of old and new names aligned by display width, the
// progress line, wrapped messages and the colours of the preview.
// Covered by tests/cli/CliTest.cpp and tests/cli/UnicodeNamesTest.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/FileOps.h"

namespace lexishift::cli {

std::string Esc(std::string_view s);
int Width(std::string_view shown);

// Texts in listings, escaped; quoted when spaces at either end would be
// invisible, or when empty.
std::string Shown(std::string_view s);

// "1 name", "3 names".
std::string Plural(std::size_t n, const char* one, const char* many);

// The escape sequences of the preview's colours; all empty when colour is off.
struct TColors {
    std::string Changed;  // the changed part of a new name
    std::string Refused;  // the mark and the problems of a refused entry
    std::string Reset;
    static TColors On();
};

// One row of a listing of old and new names: the mark ("* ", "! ", "  "),
// the old name or path and, for a rename, the new name (both escaped
// already), and the lines to show under it. NewHead and NewMid split New
// around its changed part for the colour (NewHead + NewMid + the rest is
// New); both empty: New is shown as it is.
struct TNameRow {
    const char* Mark = "  ";
    std::string Old;
    std::string New;
    bool Renamed = false;
    std::vector<std::string> Below;
    bool Heading = false;                        // Old is a line of its own (a folder), outside the columns
    bool Refused = false;                        // shown in the refusal colour
    std::size_t ChangeBegin = 0, ChangeEnd = 0;  // bytes of New to highlight; equal: none
};

// The listing of the preview, the journal and undo: the arrows in one
// column, placed by display width ("日本" takes four columns, "é" in NFD
// one). On a terminal of `columns` columns an old name too wide for its
// column goes on a line of its own, with the arrow on the next line in its
// column, and a name too wide for what is left of the line is cut with
// "…"; with `columns` 0 (a pipe or a file) nothing is cut or moved.
std::string NameTable(const std::vector<TNameRow>& rows, int columns, const char* oldHead = "old name",
                      const char* newHead = "new name", const TColors& colors = {});

// The renames of a batch as rows, each folder's under a heading of its own
// ("in /home/me/photos:"), by name: a journal holds whole paths.
std::vector<TNameRow> BatchRows(const std::vector<std::pair<fs::path, fs::path>>& renames);

// Words of `text` (escaped already) in lines of at most 79 columns, by
// display width: the first after `first`, the others indented by four
// spaces.
std::string Wrapped(const std::string& first, const std::string& text);

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 show
// as U+FFFD: JSON holds text only.
std::string JsonString(std::string_view text);

// "lexishift: naming 51200/100000" on standard error, at most ten times a
// second, and only when it is a terminal.
class TProgress {
public:
    TProgress(std::ostream& err, bool on) : FErr(err), FOn(on) {}
    ~TProgress() { Clear(); }
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;
    void Show(const char* what, std::size_t done, std::size_t total);
    void Clear();

private:
    std::ostream& FErr;
    bool FOn;
    bool FShown = false;
    std::size_t FWidth = 0;
    std::chrono::steady_clock::time_point FLast{};
};

}  // namespace lexishift::cli
