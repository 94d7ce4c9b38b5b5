// What the commands print: every name, mask or path escaped (a control
// character or a stray byte shows as \x1b, \xff and cannot drive the
// terminal), listings of old and new names aligned by display width, the
// progress line, wrapped messages and the colours of the preview.
// Covered by tests/cli/CliOutputTest.cpp, tests/cli/CliTest.cpp and
// tests/cli/UnicodeNamesTest.cpp.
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

class TProgress;

// The listing of the preview, the journal and undo: the arrows in one
// column, placed by display width ("日本" takes four columns, "é" in NFD
// one). On a terminal of `columns` columns an old name too wide for its
// column goes on a line of its own, with the arrow on the next line in its
// column, and a name too wide for what is left of the line is cut with
// "…"; with `columns` 0 (a pipe or a file) nothing is cut or moved.
//
// The width of the old names' column: the widest old name of the rows that
// are not headings (`widestOld`, display columns of the escaped name; 0 when
// there is none), at least 8 and at most 48, and on a terminal at most
// half of what the marks and the arrow leave of the line.
int ListingWidth(int widestOld, int columns);

// The display width of `name` as a listing shows it (escaped), for the
// first pass that finds `widestOld`.
int NameWidth(std::string_view name);

// The listing written row by row, so that neither the rows nor the text of
// a long listing are ever held whole: the header line goes out with the
// first row (a listing without rows writes nothing), the text gathers in a
// buffer written to `out` each time it passes 64 KiB, and Finish() (or the
// destructor) writes the rest and flushes `out`. The caller finds
// `widestOld` in a first pass over what it will list; the text is then the
// same, byte for byte, as NameTable gives for those rows.
//
// With `progress`, the progress line is cleared and paused before the
// first byte goes to `out`, so that no progress text lands among the rows
// (a pager on standard output shares the terminal with standard error); it
// stays paused until the caller resumes it. The heads are kept as given
// (literals).
class TNameTableWriter {
public:
    static constexpr std::size_t ChunkBytes = 64 * 1024;

    TNameTableWriter(std::ostream& out, int widestOld, int columns, const char* oldHead = "old name",
                     const char* newHead = "new name", const TColors& colors = {}, TProgress* progress = nullptr);
    ~TNameTableWriter();  // Finish(); never throws
    TNameTableWriter(const TNameTableWriter&) = delete;
    TNameTableWriter& operator=(const TNameTableWriter&) = delete;

    void Row(const TNameRow& row);
    void Finish();
    std::size_t Rows() const { return FRows; }

private:
    void Write();
    void AppendFit(std::string_view shown, int room);
    void AppendNew(const TNameRow& row, int room);

    std::ostream& FOut;
    const int FWidth, FColumns;
    const char *FOldHead, *FNewHead;
    const TColors FColors;
    TProgress* FProgress;
    std::string FBuffer;
    std::size_t FRows = 0;
    bool FWritten = false;    // something went to FOut: the progress is paused
    bool FUnflushed = false;  // written since Finish() last flushed FOut
};

// The whole listing as one text; the writer's text for these rows.
std::string NameTable(const std::vector<TNameRow>& rows, int columns, const char* oldHead = "old name",
                      const char* newHead = "new name", const TColors& colors = {});

// The renames of a batch as rows, each folder's under a heading of its own
// ("in /home/me/photos:"), by name: a journal holds whole paths.
std::vector<TNameRow> BatchRows(const std::vector<std::pair<fs::path, fs::path>>& renames);

// The same listing as NameTable(BatchRows(...)), written a rename at a time
// through a TNameTableWriter: a heading each time the folder changes, then
// the row. `widestOld` is the widest NameWidth() of the old names.
class TBatchRowsWriter {
public:
    TBatchRowsWriter(std::ostream& out, int widestOld, int columns, const char* oldHead = "old name",
                     const char* newHead = "new name", TProgress* progress = nullptr)
        : FTable(out, widestOld, columns, oldHead, newHead, {}, progress) {}

    // `folder`: the folder's path text ending in its separator, as in
    // "/home/me/" (empty for a name without a folder); then single names.
    void Rename(std::string_view folder, std::string_view oldName, std::string_view newName);
    // Whole path texts (PathText); both are split at their last separator.
    void Rename(std::string_view fromPath, std::string_view toPath);
    void Finish() { FTable.Finish(); }

private:
    TNameTableWriter FTable;
    std::string FFolder;  // the folder of the last rename, as given
    TNameRow FRow;        // reused: its strings keep their room from row to row
};

// Words of `text` (escaped already) in lines of at most 79 columns, by
// display width: the first after `first`, the others indented by four
// spaces.
std::string Wrapped(const std::string& first, const std::string& text);

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 show
// as U+FFFD: JSON holds text only.
std::string JsonString(std::string_view text);

// "lexishift: naming 51200/100000" on standard error, at most ten times a
// second, and only when it is a terminal. Each update rewrites the one line
// in place ("\r", the text, spaces over what a longer earlier text left);
// Clear() erases it, once. Pause() clears it and keeps it quiet, whatever
// Show() is told, until Resume(): a listing pauses it before its first row
// goes out, so a pager reading standard output never gets progress text
// drawn over its screen.
class TProgress {
public:
    TProgress(std::ostream& err, bool on) : FErr(err), FOn(on) {}
    ~TProgress() { Clear(); }
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;
    void Show(const char* what, std::size_t done, std::size_t total);
    void Clear();
    void Pause();
    void Resume() { FPaused = false; }
    bool Paused() const { return FPaused; }

private:
    std::ostream& FErr;
    bool FOn;
    bool FShown = false;
    bool FPaused = false;
    std::size_t FWidth = 0;  // bytes of the longest text shown since the last Clear()
    std::chrono::steady_clock::time_point FLast{};
};

}  // namespace lexishift::cli
