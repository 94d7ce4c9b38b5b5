// The command on Unicode names, in process on real files: Utf8 mode by
// default and the plug-in's byte mode with --bytes, names compared in NFC
// with their own bytes kept when nothing changes, no broken UTF-8 ever
// written, ill-formed names still renamed, every listing escaped and
// aligned by display width, and the store's rules in the ANSI code page.
// Names here are bytes; on Windows a name must be one the wide API can hold,
// so the table of ill-formed names runs natively only
// (WideNamesWin32Test.cpp has the Windows table).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "text/Text.h"
#include "rules/ChangerList.h"
#include "settings/RegistryUtils.h"

namespace lexishift::cli {
namespace {

using testing::TScratch;

class UnicodeNamesTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args, int columns = 0) {
        Cli.Out.str("");
        Cli.Err.str("");
        TCliContext c = Cli.Context(S / "state" / "journal");
        c.Columns = columns;
        return RunCli(args, c);
    }
    std::string Dir() const { return (S / "f").string(); }
    void Files(const std::vector<std::string>& names) {
        fs::create_directories(S / "f");
        for (const auto& n : names) S.Files({"f/" + n});
    }
    std::string Output() const { return Cli.Out.str() + Cli.Err.str(); }

    TScratch S;
    testing::TTestCli Cli;
};

const std::string Nfd = "cafe\xCC\x81";  // "café" with a combining acute accent

// One name, one command line, and what becomes of the name.
struct TNameCase {
    const char* Label;
    std::string Name;
    std::vector<std::string> Rules;  // with --bytes when the row needs it
    std::string Expected;            // the name after --apply; the old name when nothing changes
    int Code;                        // the exit code of --apply
    std::string Shows;               // in the output
};

std::vector<TNameCase> NameCases() {
    return {
        // The faults of byte mode as rows: a rule that splits a character.
        {"AcuteOnKanaUtf8", "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86.txt", {"-m", "\xC3\x81", "-v", "A"},
         "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86.txt", ExitDone, "Nothing matched"},
        {"AcuteOnKanaBytes", "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86.txt", {"--bytes", "-m", "\xC3\x81", "-v", "A"},
         "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86.txt", ExitRefused, "not well-formed UTF-8: a rule split a character"},
        {"PeOnEmojiUtf8", "\xF0\x9F\x8E\x89 party \xF0\x9F\x8E\x89.jpg", {"-m", "\xD0\x9F", "-v", "P"},
         "\xF0\x9F\x8E\x89 party \xF0\x9F\x8E\x89.jpg", ExitDone, "Nothing matched"},
        {"PeOnEmojiBytes", "\xF0\x9F\x8E\x89 party \xF0\x9F\x8E\x89.jpg", {"--bytes", "-m", "\xD0\x9F", "-v", "P"},
         "\xF0\x9F\x8E\x89 party \xF0\x9F\x8E\x89.jpg", ExitRefused, "a rule split a character"},
        // Characters of 2, 3 and 4 bytes are one character each.
        {"TwoBytes", "\xC3\x9C" "ber.mp3", {"-m", "^(.)", "-v", "[\\1]"}, "[\xC3\x9C]ber.mp3", ExitDone, "->"},
        {"ThreeBytes", "\xE6\x97\xA5\xE6\x9C\xAC.txt", {"-m", "^(.)", "-v", "[\\1]"}, "[\xE6\x97\xA5]\xE6\x9C\xAC.txt",
         ExitDone, "->"},
        {"FourBytes", "\xF0\x9F\x8E\x89 party.jpg", {"-m", "^(.)", "-v", "[\\1]"}, "[\xF0\x9F\x8E\x89] party.jpg",
         ExitDone, "->"},
        {"CaseOfUmlaut", "\xC3\x9C" "ber.mp3", {"-m", "\xC3\xBC", "-v", "ue"}, "ueber.mp3", ExitDone, "->"},
        // NFC: the rule "é" matches a decomposed "é"; an untouched name keeps
        // its bytes; a changed one is written in NFC, and says so when that
        // reached beyond the match.
        {"NfdMatchesComposed", Nfd + ".txt", {"-m", "\xC3\xA9", "-v", "e"}, "cafe.txt", ExitDone, "->"},
        {"NfdUntouchedKeepsBytes", Nfd + ".txt", {"-m", "zzz", "-v", "y"}, Nfd + ".txt", ExitDone, "Nothing matched"},
        {"NfdWrittenInNfc", Nfd + ".txt", {"-m", "txt", "-v", "md"}, "caf\xC3\xA9.md", ExitDone, "written in NFC"},
        {"NfdBytesModeIsBytes", Nfd + ".txt", {"--bytes", "-m", "\xC3\xA9", "-v", "e"}, Nfd + ".txt", ExitDone,
         "Nothing matched"},
        // A name that is not UTF-8 still runs; its stray bytes stay and show escaped.
        {"IllFormedName", "bad\xFF.txt", {"-m", "txt", "-v", "md"}, "bad\xFF.md", ExitDone, "bad\\xff.txt"},
        {"IllFormedNameNoted", "bad\xFF.txt", {"-m", "txt", "-v", "md"}, "bad\xFF.md", ExitDone,
         "not well-formed UTF-8; the bytes shown escaped are kept"},
        {"IllFormedStaysByteMode", "latin\xE9.txt", {"--bytes", "-m", "txt", "-v", "md"}, "latin\xE9.md", ExitDone,
         "latin\\xe9.txt"},
        // Escapes: a name can never drive the terminal.
        {"EscapeShown", "esc\x1B[31m.txt", {"-m", "txt", "-v", "md"}, "esc\x1B[31m.md", ExitDone,
         "esc\\x1b[31m.txt  ->  esc\\x1b[31m.md"},
        {"LineFeedShown", "two\nlines.txt", {"-m", "txt", "-v", "md"}, "two\nlines.md", ExitDone, "two\\nlines.md"},
    };
}

class UnicodeNameCaseTest : public UnicodeNamesTest, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(UnicodeNameCaseTest, RenamesAsTheRowSays) {
    const TNameCase& row = GetParam();
    Files({row.Name});
    std::vector<std::string> args = row.Rules;
    for (const char* a : {"--apply", "--dir"}) args.push_back(a);
    args.push_back(Dir());
    EXPECT_EQ(Run(args), row.Code) << Output();
    EXPECT_NE(Output().find(row.Shows), std::string::npos) << Output();
    // Nothing that could drive a terminal reaches the output.
    EXPECT_EQ(Output().find_first_of(std::string("\x1B\xFF", 2)), std::string::npos) << Output();
    const auto listing = S.Listing("f");
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing.begin()->first, row.Expected);
    EXPECT_EQ(listing.begin()->second, "f/" + row.Name);  // the same file, its content unchanged
}

INSTANTIATE_TEST_SUITE_P(Names, UnicodeNameCaseTest, ::testing::ValuesIn(NameCases()),
                         [](const auto& info) { return std::string(info.param.Label); });

// The column of the arrow, counted in display columns: "日本語" takes six.
TEST_F(UnicodeNamesTest, ArrowsAlignByDisplayWidth) {
    Files({"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", Nfd + ".txt", "abc.txt", "\xF0\x9F\x8E\x89.txt"});
    ASSERT_EQ(Run({"-m", "txt", "-v", "md", "--dir", Dir()}, 200), ExitDone) << Output();
    std::vector<int> arrows;
    std::istringstream lines(Cli.Out.str());
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("  ->  ");
        if (at != std::string::npos) arrows.push_back(text::DisplayWidth(line.substr(0, at)));
    }
    ASSERT_EQ(arrows.size(), 4u) << Cli.Out.str();
    for (int a : arrows) EXPECT_EQ(a, arrows[0]) << Cli.Out.str();
}

// On a terminal a name too long for its column goes on a line of its own,
// the arrow stays in its column, and a name too long for the line is cut
// with "…".
TEST_F(UnicodeNamesTest, LongNamesKeepTheArrowColumnOnATerminal) {
    const std::string longName = std::string(60, 'x') + "\xE6\x97\xA5.txt";
    Files({"a.txt", longName});
    ASSERT_EQ(Run({"-m", "txt", "-v", "md", "--dir", Dir()}, 50), ExitDone) << Output();
    std::vector<std::size_t> arrows;
    std::istringstream lines(Cli.Out.str());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("* ", 0) == 0 || line.rfind("  ", 0) == 0) {
            EXPECT_LE(text::DisplayWidth(line), 50) << line;
        }
        const std::size_t at = line.find("  ->  ");
        if (at != std::string::npos) arrows.push_back(std::size_t(text::DisplayWidth(line.substr(0, at))));
    }
    ASSERT_EQ(arrows.size(), 2u) << Cli.Out.str();
    EXPECT_EQ(arrows[0], arrows[1]) << Cli.Out.str();
    EXPECT_NE(Cli.Out.str().find("\xE2\x80\xA6"), std::string::npos) << Cli.Out.str();
}

// The journal keeps the exact bytes: undo brings back the decomposed name,
// and the journal's listing and undo's are escaped too.
TEST_F(UnicodeNamesTest, UndoRestoresTheDecomposedName) {
    Files({Nfd + ".txt", "esc\x1B.txt"});
    ASSERT_EQ(Run({"-m", "txt", "-v", "md", "--apply", "--dir", Dir()}), ExitDone) << Output();
    EXPECT_EQ(S.Listing("f").count("caf\xC3\xA9.md"), 1u);
    ASSERT_EQ(Run({"journal"}), ExitDone) << Output();
    EXPECT_NE(Cli.Out.str().find("esc\\x1b.md"), std::string::npos) << Cli.Out.str();
    EXPECT_EQ(Cli.Out.str().find('\x1B'), std::string::npos);
    ASSERT_EQ(Run({"undo"}), ExitDone) << Output();
    EXPECT_NE(Cli.Out.str().find("esc\\x1b.txt"), std::string::npos) << Cli.Out.str();
    EXPECT_EQ(Cli.Out.str().find('\x1B'), std::string::npos);
    const auto listing = S.Listing("f");
    EXPECT_EQ(listing.count(Nfd + ".txt"), 1u);
    EXPECT_EQ(listing.count("esc\x1B.txt"), 1u);
}

// Rules are UTF-8: a rule that is not is an error naming it (a rules file's
// by its line); a rules file may start with a byte order mark; --bytes
// takes any bytes.
TEST_F(UnicodeNamesTest, RulesMustBeUtf8) {
    Files({"caf\xC3\xA9.txt"});
    EXPECT_EQ(Run({"-m", "caf\xE9", "-v", "x", "--dir", Dir()}), ExitUsage);
    EXPECT_NE(Cli.Err.str().find("rule 1: the mask caf\\xe9 is not well-formed UTF-8"), std::string::npos)
        << Output();
    EXPECT_EQ(Run({"--bytes", "-m", "caf\xE9", "-v", "x", "--dir", Dir()}), ExitDone) << Output();  // nothing matched

    test::WriteFileBytes(S / "bad.rules", "mask = a\nvalue = b\nmask = \xE9t\xE9\n");
    EXPECT_EQ(Run({"-r", (S / "bad.rules").string(), "--dir", Dir()}), ExitUsage);
    EXPECT_NE(Cli.Err.str().find("line 3: the mask is not well-formed UTF-8"), std::string::npos) << Output();

    test::WriteFileBytes(S / "bom.rules", "\xEF\xBB\xBFmask = \xC3\x89\nvalue = E\n");
    EXPECT_EQ(Run({"-r", (S / "bom.rules").string(), "--apply", "--dir", Dir()}), ExitDone) << Output();
    EXPECT_EQ(S.Listing("f").count("cafE.txt"), 1u) << Output();
}

// The store holds the plug-in's text, bytes of code page 1252 here: its rules
// are read as the characters they are, and `rules add` refuses one that the
// code page cannot hold, changing nothing.
TEST_F(UnicodeNamesTest, StoreRulesAreInTheAnsiCodePage) {
    {
        TChangerList list;
        list.Add("\xE9", "e");  // "é" in code page 1252
        TRegistryUtils store(Cli.Registry);
        SaveRules(list, store);
    }
    Files({"caf\xC3\xA9.txt"});
    ASSERT_EQ(Run({"--dir", Dir()}), ExitDone) << Output();
    EXPECT_NE(Cli.Out.str().find("caf\xC3\xA9.txt  ->  cafe.txt"), std::string::npos) << Output();
    ASSERT_EQ(Run({"rules"}), ExitDone);
    EXPECT_NE(Cli.Out.str().find("\xC3\xA9"), std::string::npos) << Output();

    auto mask = [&](const char* name) {
        auto data = Cli.Registry.Peek(platform::TRegRoot::CurrentUser, PluginKeyPath, name);
        return data ? data->Bytes : std::string("<none>");
    };
    EXPECT_EQ(Run({"rules", "add", "\xC3\x9C", "Ue"}), ExitDone) << Output();
    EXPECT_EQ(mask("Mask0002"), std::string("\xDC\0", 2));  // "Ü" as the plug-in reads it
    EXPECT_EQ(Run({"rules", "add", "\xD0\x96", "Zh"}), ExitRefused) << Output();
    EXPECT_NE(Cli.Err.str().find("holds \"\xD0\x96\", which Windows-1252, the plug-in's code page, cannot hold"),
              std::string::npos)
        << Output();
    EXPECT_EQ(mask("Mask0003"), "<none>");
    EXPECT_EQ(Run({"rules", "set", "1", "\xF0\x9F\x8E\x89", ""}), ExitRefused) << Output();
    EXPECT_EQ(mask("Mask0001"), std::string("\xE9\0", 2));
}

}  // namespace
}  // namespace lexishift::cli
