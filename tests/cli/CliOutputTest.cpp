// The listings' text and the progress line: NameTable (over the streaming
// writer) gives fixed texts in every mode (columns 0 and a terminal's,
// names cut with "…" or moved to a line of their own, colours, headings,
// lines below a row); the writer's 64 KiB pieces add up to the text of
// the rows written one by one, and it pauses the progress line before its
// first byte; the batch writer gives the text of BatchRows; the progress
// line rewrites itself in place and is quiet while paused.
#include "cli/CliOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace lexishift::cli {
namespace {

// Two fields follow from the arguments: an empty new name leaves the row not renamed, and a mark
// that begins with "!" makes it refused, which the coloured tables show in red. The change range
// is not set here; Changed adds it. The mark must not be null, since its first character is read.
TNameRow Row(const char* mark, std::string old, std::string neu = {}, std::vector<std::string> below = {}) {
    TNameRow r;
    r.Mark = mark;
    r.Old = std::move(old);
    r.New = std::move(neu);
    r.Renamed = !r.New.empty();
    r.Below = std::move(below);
    r.Refused = mark[0] == '!';
    return r;
}

// A heading gets no mark and no new name. The expected texts show it indented by two spaces, with
// its text free to run past the old name column.
TNameRow Heading(std::string old) {
    TNameRow r;
    r.Old = std::move(old);
    r.Heading = true;
    return r;
}

// The range is half-open and counts bytes of the new name, not characters. In "日本 (1).txt" each of
// the two wide characters takes 3 bytes, so " (1)" is 6 to 10. The row is taken by value and
// returned, so calls can be nested around Row.
TNameRow Changed(TNameRow r, std::size_t begin, std::size_t end) {
    r.ChangeBegin = begin;
    r.ChangeEnd = end;
    return r;
}

// Headings, renames, an unchanged name, refusals with lines below them,
// wide characters, a combining accent, names too long for 40 columns.
std::vector<TNameRow> Mixed() {
    // The longest old name, a_rather_long_old_file_name_here.txt, has 36 columns and so sets the
    // width of the old column when there is no limit. Changing it moves the arrow in both
    // ColumnsZero texts. The accent in "café" is a separate two-byte character, so ".md" starts at
    // byte 6 and the marked "md" is 7 to 9.
    return {
        Heading("in /home/me/photos:"),
        Changed(Row("* ", "IMG_0001.jpg", "2024-05-01 0001.jpg"), 0, 14),
        Row("  ", "unchanged.txt"),
        Row("! ", "a.txt", "b/c.txt", {"the new name contains a path separator \"/\"", "the name b/c.txt is taken"}),
        Changed(Row("* ", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC (1).txt"), 6, 10),
        Changed(Row("* ", "a_rather_long_old_file_name_here.txt", "short.txt"), 0, 5),
        Changed(Row("* ", "x", "a_new_name_far_too_long_for_forty_columns.txt"), 0, 45),
        Heading("in /a/very/long/folder/name/that/does/not/fit/in/forty/columns:"),
        Changed(Row("* ", "cafe\xCC\x81.txt", "cafe\xCC\x81.md", {"note: renamed twice"}), 7, 9),
        Row("! ", "a_rather_long_refused_file_name.txt", "another_long_new_name_for_it.txt", {"skipped"}),
    };
}

// An old name past the widest column (48).
std::vector<TNameRow> Wide() {
    // The 60 letters and the dot take bytes 0 to 60, so 61 to 63 is exactly "md". The short second
    // row shows where the arrow stands once the long name no longer sets the column.
    return {
        Changed(Row("  ", std::string(60, 'w') + ".txt", std::string(60, 'w') + ".md"), 61, 63),
        Row("  ", "a", "b"),
    };
}

// One call of NameTable and the whole text it must return, byte for byte, colour sequences and
// padding included.
struct TTableCase {
    const char* Label;
    std::vector<TNameRow> Rows;
    // Width of the terminal to fit; 0 sets no limit, so no name is cut or moved to its own line.
    int Columns;
    const char* OldHead;
    const char* NewHead;
    // True passes TColors::On(), false a default TColors, whose expected texts hold no escape
    // sequences.
    bool Colour;
    std::string Expected;
};

// Each expected text is written out by hand rather than computed, so any change of spacing,
// cutting or colour shows up under the label of its mode.
TEST(NameTableTest, EveryModeGivesItsFixedText) {
    // At 40 columns a row is 2 for the mark, 15 for the old name, 6 for the arrow with its spaces
    // and 17 for the new name. An old name over 15 gets its own line, and the new one follows
    // under the arrow. A cut new name loses its green part, while a refused row stays red across
    // both lines. Lines below a row are never cut. At 12 columns the old column is still 8 wide,
    // so rows with an arrow run past the limit. With no rows even the header is left out.
    const std::vector<TTableCase> cases = {
        {"ColumnsZero", Mixed(), 0, "old name", "new name", false,
         "  old name                                  new name\n"
         "  in /home/me/photos:\n"
         "* IMG_0001.jpg                          ->  2024-05-01 0001.jpg\n"
         "  unchanged.txt\n"
         "! a.txt                                 ->  b/c.txt\n"
         "      the new name contains a path separator \"/\"\n"
         "      the name b/c.txt is taken\n"
         "* \xE6\x97\xA5\xE6\x9C\xAC.txt                              ->  \xE6\x97\xA5\xE6\x9C\xAC (1).txt\n"
         "* a_rather_long_old_file_name_here.txt  ->  short.txt\n"
         "* x                                     ->  a_new_name_far_too_long_for_forty_columns.txt\n"
         "  in /a/very/long/folder/name/that/does/not/fit/in/forty/columns:\n"
         "* cafe\xCC\x81.txt                              ->  cafe\xCC\x81.md\n"
         "      note: renamed twice\n"
         "! a_rather_long_refused_file_name.txt   ->  another_long_new_name_for_it.txt\n"
         "      skipped\n"},
        {"ColumnsZeroColour", Mixed(), 0, "old name", "new name", true,
         "  old name                                  new name\n"
         "  in /home/me/photos:\n"
         "* IMG_0001.jpg                          ->  \x1b[1;32m2024-05-01 000\x1b[0m1.jpg\n"
         "  unchanged.txt\n"
         "\x1b[31m! a.txt                                 ->  b/c.txt\x1b[0m\n"
         "\x1b[31m      the new name contains a path separator \"/\"\x1b[0m\n"
         "\x1b[31m      the name b/c.txt is taken\x1b[0m\n"
         "* \xE6\x97\xA5\xE6\x9C\xAC.txt                              ->  \xE6\x97\xA5\xE6\x9C\xAC\x1b[1;32m (1)\x1b[0m.txt\n"
         "* a_rather_long_old_file_name_here.txt  ->  \x1b[1;32mshort\x1b[0m.txt\n"
         "* x                                     ->  \x1b[1;32ma_new_name_far_too_long_for_forty_columns.txt\x1b[0m\n"
         "  in /a/very/long/folder/name/that/does/not/fit/in/forty/columns:\n"
         "* cafe\xCC\x81.txt                              ->  cafe\xCC\x81.\x1b[1;32mmd\x1b[0m\n"
         "      note: renamed twice\n"
         "\x1b[31m! a_rather_long_refused_file_name.txt   ->  another_long_new_name_for_it.txt\x1b[0m\n"
         "\x1b[31m      skipped\x1b[0m\n"},
        {"Columns40", Mixed(), 40, "old name", "new name", false,
         "  old name             new name\n"
         "  in /home/me/photos:\n"
         "* IMG_0001.jpg     ->  2024-05-01 0001.\xE2\x80\xA6\n"
         "  unchanged.txt\n"
         "! a.txt            ->  b/c.txt\n"
         "      the new name contains a path separator \"/\"\n"
         "      the name b/c.txt is taken\n"
         "* \xE6\x97\xA5\xE6\x9C\xAC.txt         ->  \xE6\x97\xA5\xE6\x9C\xAC (1).txt\n"
         "* a_rather_long_old_file_name_here.txt\n"
         "                   ->  short.txt\n"
         "* x                ->  a_new_name_far_t\xE2\x80\xA6\n"
         "  in /a/very/long/folder/name/that/does\xE2\x80\xA6\n"
         "* cafe\xCC\x81.txt         ->  cafe\xCC\x81.md\n"
         "      note: renamed twice\n"
         "! a_rather_long_refused_file_name.txt\n"
         "                   ->  another_long_new\xE2\x80\xA6\n"
         "      skipped\n"},
        {"Columns40Colour", Mixed(), 40, "old name", "new name", true,
         "  old name             new name\n"
         "  in /home/me/photos:\n"
         "* IMG_0001.jpg     ->  2024-05-01 0001.\xE2\x80\xA6\n"
         "  unchanged.txt\n"
         "\x1b[31m! a.txt            ->  b/c.txt\x1b[0m\n"
         "\x1b[31m      the new name contains a path separator \"/\"\x1b[0m\n"
         "\x1b[31m      the name b/c.txt is taken\x1b[0m\n"
         "* \xE6\x97\xA5\xE6\x9C\xAC.txt         ->  \xE6\x97\xA5\xE6\x9C\xAC\x1b[1;32m (1)\x1b[0m.txt\n"
         "* a_rather_long_old_file_name_here.txt\n"
         "                   ->  \x1b[1;32mshort\x1b[0m.txt\n"
         "* x                ->  a_new_name_far_t\xE2\x80\xA6\n"
         "  in /a/very/long/folder/name/that/does\xE2\x80\xA6\n"
         "* cafe\xCC\x81.txt         ->  cafe\xCC\x81.\x1b[1;32mmd\x1b[0m\n"
         "      note: renamed twice\n"
         "\x1b[31m! a_rather_long_refused_file_name.txt\n"
         "                   ->  another_long_new\xE2\x80\xA6\x1b[0m\n"
         "\x1b[31m      skipped\x1b[0m\n"},
        {"Columns12", Mixed(), 12, "old name", "new name", false,
         "  old name      new name\n"
         "  in /home/\xE2\x80\xA6\n"
         "* IMG_0001.\xE2\x80\xA6\n"
         "            ->  \xE2\x80\xA6\n"
         "  unchanged\xE2\x80\xA6\n"
         "! a.txt     ->  \xE2\x80\xA6\n"
         "      the new name contains a path separator \"/\"\n"
         "      the name b/c.txt is taken\n"
         "* \xE6\x97\xA5\xE6\x9C\xAC.txt  ->  \xE2\x80\xA6\n"
         "* a_rather_\xE2\x80\xA6\n"
         "            ->  \xE2\x80\xA6\n"
         "* x         ->  \xE2\x80\xA6\n"
         "  in /a/ver\xE2\x80\xA6\n"
         "* cafe\xCC\x81.txt  ->  \xE2\x80\xA6\n"
         "      note: renamed twice\n"
         "! a_rather_\xE2\x80\xA6\n"
         "            ->  \xE2\x80\xA6\n"
         "      skipped\n"},
        {"WideColumnsZeroColour", Wide(), 0, "name", "put back as", true,
         "  name                                                  put back as\n"
         "  wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.txt  ->  wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.\x1b[1;32mmd\x1b[0m\n"
         "  a                                                 ->  b\n"},
        {"Wide80", Wide(), 80, "name", "put back as", false,
         "  name                                     put back as\n"
         "  wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.txt\n"
         "                                       ->  wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww\xE2\x80\xA6\n"
         "  a                                    ->  b\n"},
        {"HeadingsOnly", {Heading("in /x:"), Heading("in /y:")}, 0, "old name", "new name", false,
         "  old name      new name\n"
         "  in /x:\n"
         "  in /y:\n"},
        {"NoRows", {}, 0, "old name", "new name", false,
         ""},
    };
    for (const TTableCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // The headings come from the case too, as the undo listing's "name" and "put back as"
        // differ from the preview's.
        EXPECT_EQ(NameTable(c.Rows, c.Columns, c.OldHead, c.NewHead, c.Colour ? TColors::On() : TColors{}),
                  c.Expected);
    }
}

// Records each piece written to it.
class TPieces : public std::streambuf {
public:
    // One entry per write that reaches the buffer, so the test can see the size of each piece and
    // not only the joined text.
    std::vector<std::string> Pieces;
    // Counts flushes of the stream: std::ostream::flush ends in sync.
    int Flushes = 0;

protected:
    // No put area is ever set, so a block written to the stream arrives here at once instead of
    // being gathered. Returning n reports it as fully written; a smaller count would put the
    // stream in a failed state.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        Pieces.emplace_back(s, std::size_t(n));
        return n;
    }
    // Single characters come this way, again because there is no put area. Each becomes a piece of
    // one byte, so a writer that bypassed its own buffer would fail the size check.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) Pieces.emplace_back(1, traits_type::to_char_type(c));
        return c;
    }
    // Returning 0 means success; -1 would set the stream's bad bit.
    int sync() override {
        ++Flushes;
        return 0;
    }
};

// Rows of one width, some with colours and lines below them, so the pieces
// end at rows of every kind.
std::vector<TNameRow> ManyRows(std::size_t n) {
    // Five digits keep the names at one width for any index below 100000: 13 columns for the old
    // name. The table of a single row therefore has the same columns as the table of all of them,
    // which the test below relies on.
    std::vector<TNameRow> rows;
    char old[32], neu[32];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(old, sizeof old, "file%05zu.txt", i);
        std::snprintf(neu, sizeof neu, "photo %05zu.jpg", i);
        // The refusal is tested first, so an index that meets both conditions is refused: 38
        // leaves 3 over 7 and 5 over 11. Index 3 is the first refused row and 5 the first heading.
        // The range 0 to 5 of the other rows marks "photo".
        if (i % 7 == 3)
            rows.push_back(Row("! ", old, neu, {"the name is taken"}));
        else if (i % 11 == 5)
            rows.push_back(Heading("in /folder/" + std::to_string(i) + ":"));
        else
            rows.push_back(Changed(Row("* ", old, neu), 0, 5));
    }
    return rows;
}

// The reference text is built from tables of one row each, which are far too short to be split,
// and then compared with what the streaming writer sends out in pieces.
TEST(NameTableTest, PiecesAddUpToTheRowsWrittenOneByOne) {
    const std::vector<TNameRow> rows = ManyRows(4000);
    for (int columns : {0, 30}) {
        SCOPED_TRACE(columns);
        const TColors colors = TColors::On();
        // Only the first table keeps its header line. It must come from a row with an old name,
        // not a heading, so that the header is spaced for 13 columns.
        std::string whole = NameTable({rows[0]}, columns, "old name", "new name", colors);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            // Each further table starts with the same kind of header, so everything up to and
            // including the first newline is dropped.
            const std::string one = NameTable({rows[i]}, columns, "old name", "new name", colors);
            whole += one.substr(one.find('\n') + 1);
        }
        // Guards the test itself: with less text the writer might never fill a piece, and the
        // checks on pieces would pass without testing anything.
        ASSERT_GT(whole.size(), 3 * TNameTableWriter::ChunkBytes);

        TPieces pieces;
        std::ostream out(&pieces);
        // The writer sends rows out before it has seen the rest, so it cannot measure the widest
        // old name and must be told it here.
        TNameTableWriter writer(out, NameWidth("file00000.txt"), columns, "old name", "new name", colors);
        // Half of the rows is more than one piece of text, so something must have been written by
        // now, yet without a flush.
        for (std::size_t i = 0; i < rows.size() / 2; ++i) writer.Row(rows[i]);
        EXPECT_FALSE(pieces.Pieces.empty()) << "nothing written before the end";
        EXPECT_EQ(pieces.Flushes, 0);
        for (std::size_t i = rows.size() / 2; i < rows.size(); ++i) writer.Row(rows[i]);
        writer.Finish();
        EXPECT_EQ(pieces.Flushes, 1);
        writer.Finish();
        EXPECT_EQ(pieces.Flushes, 1) << "a second Finish writes nothing";

        std::string joined;
        for (std::size_t i = 0; i < pieces.Pieces.size(); ++i) {
            const std::size_t size = pieces.Pieces[i].size();
            // The last piece holds whatever is left and may be short. The others reach the chunk
            // size and exceed it by less than one row, and no row here, with its colours and the
            // line below it, comes near 200 bytes.
            if (i + 1 < pieces.Pieces.size()) {
                EXPECT_GE(size, TNameTableWriter::ChunkBytes);
                EXPECT_LT(size, TNameTableWriter::ChunkBytes + 200);
            }
            joined += pieces.Pieces[i];
        }
        EXPECT_EQ(joined, whole);
    }
}

// Standard output and standard error on one stream, as on a terminal: the
// progress line is erased before the header, and stays away after it.
TEST(NameTableTest, ProgressIsClearedBeforeTheFirstRowAndStaysQuiet) {
    // One stream takes both outputs, so the string also shows the order in which they were
    // written.
    std::ostringstream screen;
    TProgress progress(screen, true);
    progress.Show("naming", 1, 5000);
    const std::string shown = "\rlexishift: naming 1/5000";
    ASSERT_EQ(screen.str(), shown);
    {
        // Width 5 fits "a.txt", yet the expected table has an old column of 8, the length of "old
        // name".
        TNameTableWriter writer(screen, 5, 0, "old name", "new name", {}, &progress);
        writer.Row(Row("* ", "a.txt", "b.txt"));
        EXPECT_EQ(screen.str(), shown) << "the first row waits in the buffer";
        // A row that is only buffered must not pause the progress line yet.
        progress.Show("naming", 5000, 5000);
        EXPECT_EQ(screen.str(), shown + "\rlexishift: naming 5000/5000");
        // Emptied so that the text checked below starts with the erasing of the line.
        screen.str("");
        writer.Finish();
        progress.Show("naming", 5000, 5000);
    }
    // The 27 spaces cover "lexishift: naming 5000/5000". Nothing follows the table: the Show after
    // Finish is silent, and the writer's destructor adds no second copy.
    EXPECT_EQ(screen.str(), "\r" + std::string(27, ' ') + "\r" +
                                "  old name      new name\n"
                                "* a.txt     ->  b.txt\n");
    // The pause outlasts the writer, which does not resume the progress line when it is destroyed.
    EXPECT_TRUE(progress.Paused());

    // No rows: nothing written, the progress left as it is.
    screen.str("");
    TProgress other(screen, true);
    // The writer is a temporary, so its destructor has run as well before the checks.
    TNameTableWriter(screen, 0, 0, "old name", "new name", {}, &other).Finish();
    EXPECT_EQ(screen.str(), "");
    EXPECT_FALSE(other.Paused());
}

TEST(BatchRowsWriterTest, GivesTheTextOfBatchRows) {
    struct TStep {
        std::string Folder, Old, New;
    };
    // Every folder that is not empty ends in "/", because the loops below join folder and name
    // without a separator. The steps cover a return to an earlier folder, the root, no folder at
    // all, a control character in a name, and a folder and a name too long for 30 columns.
    const std::vector<TStep> steps = {
        {"/home/me/photos/", "IMG_1.jpg", "a.jpg"},
        {"/home/me/photos/", "IMG_2.jpg", "b.jpg"},
        {"/home/me/", "photos", "pictures"},
        {"/home/me/photos/", "c\x1b.txt", "c.txt"},  // the same folder again: a heading again
        {"/", "top", "top2"},
        {"", "here.txt", "there.txt"},
        {"/home/me/a/folder/name/longer/than/thirty/", "a_long_name_to_be_moved.txt", "x"},
    };
    std::vector<std::pair<fs::path, fs::path>> renames;
    int widest = 0;
    for (const TStep& s : steps) {
        renames.emplace_back(PathFromText(s.Folder + s.Old), PathFromText(s.Folder + s.New));
        // Measured over all the steps before any row is written, as the writers take the width in
        // their constructor; the result is the 27 columns of the last old name.
        widest = std::max(widest, NameWidth(s.Old));
    }
    for (int columns : {0, 30}) {
        SCOPED_TRACE(columns);
        // BatchRows sees the whole batch at once and serves as the reference for both writers.
        const std::string expected = NameTable(BatchRows(renames), columns, "name", "put back as");
        std::ostringstream byName, byPath;
        {
            // Neither writer is finished explicitly, so this inner block has to end, and the
            // destructors run, before the two strings are read.
            TBatchRowsWriter names(byName, widest, columns, "name", "put back as");
            TBatchRowsWriter paths(byPath, widest, columns, "name", "put back as");
            for (const TStep& s : steps) {
                // The same step goes in twice, once as folder and names and once as two full
                // paths; both forms must give the same headings and rows.
                names.Rename(s.Folder, s.Old, s.New);
                paths.Rename(s.Folder + s.Old, s.Folder + s.New);
            }
        }
        EXPECT_EQ(byName.str(), expected);
        EXPECT_EQ(byPath.str(), expected);
    }
}

TEST(ProgressTest, RewritesOneLineAndIsQuietWhilePaused) {
    std::ostringstream err;
    // Returns what was written since the last call and empties the stream, so each check sees only
    // its own step. A call whose result is unused just discards the text.
    auto step = [&err] {
        std::string s = err.str();
        err.str("");
        return s;
    };
    {
        TProgress progress(err, true);
        progress.Show("checking the names", 4000, 4000);
        EXPECT_EQ(step(), "\rlexishift: checking the names 4000/4000");
        progress.Show("naming", 4000, 4000);  // spaces over the longer text's tail
        // The first text has 39 characters and this one 27, so 12 spaces are needed to cover the
        // rest.
        EXPECT_EQ(step(), "\rlexishift: naming 4000/4000" + std::string(12, ' '));
        progress.Show("naming", 5, 10);  // too few to show
        EXPECT_EQ(step(), "");
        progress.Clear();
        // All 39 columns are erased, not the 27 of the last text: the padding counts as part of
        // the line.
        EXPECT_EQ(step(), "\r" + std::string(39, ' ') + "\r");
        progress.Clear();
        EXPECT_EQ(step(), "") << "erased once";

        progress.Show("naming", 4000, 4000);
        step();
        progress.Pause();
        // Only 27 this time, so Clear has also reset the remembered width.
        EXPECT_EQ(step(), "\r" + std::string(27, ' ') + "\r");
        progress.Show("naming", 4000, 4000);
        progress.Clear();
        progress.Pause();
        EXPECT_EQ(step(), "") << "paused";
        progress.Resume();
        progress.Show("naming", 4000, 4000);
        // Neither Resume nor the calls made during the pause left anything behind: the line starts
        // afresh, with no erasing or padding.
        EXPECT_EQ(step(), "\rlexishift: naming 4000/4000");
    }
    EXPECT_EQ(step(), "\r" + std::string(27, ' ') + "\r") << "the destructor erases the line";

    // Switched off by the second argument, it must write nothing, even for a count that would be
    // shown otherwise.
    TProgress off(err, false);
    off.Show("naming", 4000, 4000);
    off.Clear();
    EXPECT_EQ(step(), "");
}

}  // namespace
}  // namespace lexishift::cli
