// The command on Windows names outside the ANSI code page: files made and
// listed through the wide API, renamed by the batch in process and by the
// executable given wide arguments, with its journal in a folder whose path
// is not ANSI either. Nothing may be refused for its characters, and a name
// with an unpaired surrogate is renamed by a rule that leaves it alone. A
// table of names in Japanese, Cyrillic, Polish and emoji in Utf8 and byte
// mode, named as arguments and by --dir, and the store's rules in the ANSI
// code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Cli.h"
#include "platform/Files.h"
#include "platform/portable/RegistryMemory.h"
#include "settings/RegistryUtils.h"
#include "support/TempDir.h"

namespace lexishift::cli {
namespace {

namespace fs = std::filesystem;

// Makes the file through CreateFileW; false where the file system refuses
// the name (a host may not store an unpaired surrogate).
bool MakeFile(const fs::path& file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    WriteFile(h, "x", 1, &wrote, nullptr);
    CloseHandle(h);
    return true;
}

// The names in `folder`, by FindFirstFileW/FindNextFileW.
std::set<std::wstring> WideListing(const fs::path& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder / L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.insert(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

std::string Utf8(const fs::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// What the file system here cannot hold: an unpaired surrogate goes to bytes
// and back exactly, and counts as a name Windows takes; bytes without a wide
// form do not.
TEST(WideNamesWin32Test, UnpairedSurrogateNamesRoundTrip) {
    const std::wstring lone = std::wstring(L"odd") + wchar_t(0xDC01) + L".txt";
    const std::string bytes = platform::NameBytes(fs::path(lone));
    EXPECT_EQ(bytes, "odd\xED\xB0\x81.txt");
    EXPECT_EQ(platform::PathFromName(bytes).native(), lone);
    EXPECT_EQ(platform::PathFromText(platform::PathText(fs::path(L"C:\\x") / lone)).native(), L"C:\\x\\" + lone);
    struct TRow {
        const char* Name;
        bool Refused;
    };
    const std::vector<TRow> rows = {
        {"odd\xED\xB0\x81.md", false},
        {"\xE6\x97\xA5\xF0\x9F\x8E\x89.md", false},
        {"odd\xFF.md", true},
        {"pair in halves \xED\xA0\xBC\xED\xBE\x89", true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        std::vector<std::string> problems;
        platform::AddSystemNameProblems(row.Name, problems);
        EXPECT_EQ(!problems.empty(), row.Refused) << (problems.empty() ? "" : problems[0]);
    }
}

// Japanese, Cyrillic, Polish, an emoji (a surrogate pair) and ASCII.
const std::vector<std::wstring> Names = {L"\u65E5\u672C\u8A9E.txt", L"\u0416\u0416.txt", L"\u0141\u00F3d\u017A.txt",
                                         L"\U0001F389 party.jpg", L"plain.txt"};
const std::set<std::wstring> Renamed = {L"\u65E5\u672C\u8A9E.md", L"\u0416\u0416.md", L"\u0141\u00F3d\u017A.md",
                                        L"\U0001F389 party.jpg", L"plain.md"};

TEST(WideNamesWin32Test, BatchRenamesNamesOutsideTheCodePage) {
    test::TTempDir scratch;
    const fs::path folder = scratch.Path() / L"\u30D5\u30A9\u30EB\u30C0";  // the folder's own name too
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const std::wstring& name : Names) ASSERT_TRUE(MakeFile(folder / name));
    std::set<std::wstring> expected = Renamed;
    const std::wstring lone = std::wstring(L"odd") + wchar_t(0xD800) + L".txt";
    const bool haveLone = MakeFile(folder / lone) && WideListing(folder).count(lone) == 1;
    if (haveLone) expected.insert(std::wstring(L"odd") + wchar_t(0xD800) + L".md");

    cli::testing::TTestCli cli;
    std::ostringstream &out = cli.Out, &err = cli.Err;
    TCliContext c = cli.Context(scratch.Path() / L"\u0416\u0443\u0440\u043D\u0430\u043B" / "journal");
    const std::string dir = Utf8(folder);
    ASSERT_EQ(RunCli({"-m", "\\.txt$", "-v", ".md", "--apply", "--dir", dir}, c), ExitDone) << out.str() << err.str();
    EXPECT_EQ(WideListing(folder), expected) << out.str();
    EXPECT_EQ(out.str().find("no such file"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("code page"), std::string::npos) << out.str();
    // The preview and the journal name them in UTF-8.
    EXPECT_NE(out.str().find("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.md"), std::string::npos) << out.str();
    if (!haveLone) std::cout << "[ NOTE ] this file system refuses a name with an unpaired surrogate\n";

    // Undo, through the journal in its non-ANSI folder, brings every name back.
    out.str("");
    ASSERT_EQ(RunCli({"undo"}, c), ExitDone) << out.str() << err.str();
    std::set<std::wstring> original(Names.begin(), Names.end());
    if (haveLone) original.insert(lone);
    EXPECT_EQ(WideListing(folder), original) << out.str();
}

// A rules file whose path and rules are outside the ANSI code page.
TEST(WideNamesWin32Test, RulesFileAtANonAnsiPath) {
    test::TTempDir scratch;
    const fs::path folder = scratch.Path() / "f";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const std::wstring& name : Names) ASSERT_TRUE(MakeFile(folder / name));
    const fs::path rules = scratch.Path() / L"\u041F\u0440\u0430\u0432\u0438\u043B\u0430 \u0141.txt";
    // The mask is the UTF-8 of two Cyrillic Zhe, the value of Ya.
    test::WriteFileBytes(rules, "mask = \xD0\x96\xD0\x96\nvalue = \xD0\xAF\n");

    cli::testing::TTestCli cli;
    std::ostringstream &out = cli.Out, &err = cli.Err;
    TCliContext c = cli.Context(scratch.Path() / "journal");
    ASSERT_EQ(RunCli({"--rules", Utf8(rules), "--apply", "--dir", Utf8(folder)}, c), ExitDone)
        << out.str() << err.str();
    std::set<std::wstring> expected(Names.begin(), Names.end());
    expected.erase(L"\u0416\u0416.txt");
    expected.insert(L"\u042F.txt");
    EXPECT_EQ(WideListing(folder), expected) << out.str();
}

// One name on the disk, one rule, and the name the wide listing shows
// afterwards; each row runs with the file named as an argument and again by
// --dir.
struct TWideCase {
    const char* Label;
    std::wstring Name;
    std::vector<std::string> Rules;  // UTF-8, with --bytes when the row needs it
    std::wstring Expected;           // the old name when the row changes nothing
    int Code;
};

std::vector<TWideCase> WideCases() {
    return {
        {"Japanese", L"\u65E5\u672C\u8A9E \u30E1\u30E2.txt", {"-m", "\xE8\xAA\x9E", "-v", "go"},
         L"\u65E5\u672Cgo \u30E1\u30E2.txt", ExitDone},
        {"CyrillicIgnoresCase", L"\u0416\u0416.txt", {"-m", "\xD0\xB6", "-v", "zh"}, L"zhzh.txt", ExitDone},
        {"Polish", L"\u0141\u00F3d\u017A.txt", {"-m", "\xC5\x82", "-v", "l"}, L"l\u00F3d\u017A.txt", ExitDone},
        {"EmojiIsOneCharacter", L"\U0001F389 party.jpg", {"-m", "^(.)", "-v", "[\\1]"}, L"[\U0001F389] party.jpg",
         ExitDone},
        {"DecomposedMatchesComposed", L"cafe\u0301.txt", {"-m", "\xC3\xA9", "-v", "e"}, L"cafe.txt", ExitDone},
        {"DecomposedUntouchedKeepsItsForm", L"cafe\u0301.txt", {"-m", "zzz", "-v", "y"}, L"cafe\u0301.txt",
         ExitDone},
        // The plug-in's byte mode splits characters; such a name is refused.
        {"AcuteOnKanaBytes", L"\u3042\u3044\u3046.txt", {"--bytes", "-m", "\xC3\x81", "-v", "A"},
         L"\u3042\u3044\u3046.txt", ExitRefused},
        {"AcuteOnKanaUtf8", L"\u3042\u3044\u3046.txt", {"-m", "\xC3\x81", "-v", "A"}, L"\u3042\u3044\u3046.txt",
         ExitDone},
    };
}

class WideNameCaseTest : public ::testing::TestWithParam<TWideCase> {};

TEST_P(WideNameCaseTest, RenamesAsTheRowSays) {
    const TWideCase& row = GetParam();
    for (bool byFolder : {false, true}) {
        SCOPED_TRACE(byFolder ? "--dir" : "as an argument");
        test::TTempDir scratch;
        const fs::path folder = scratch.Path() / L"\u0444 \u30D5";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        ASSERT_TRUE(MakeFile(folder / row.Name));
        cli::testing::TTestCli cli;
        TCliContext c = cli.Context(scratch.Path() / "journal");
        std::vector<std::string> args = row.Rules;
        args.push_back("--apply");
        if (byFolder) args.push_back("--dir");
        args.push_back(Utf8(byFolder ? folder : folder / row.Name));
        EXPECT_EQ(RunCli(args, c), row.Code) << cli.Out.str() << cli.Err.str();
        EXPECT_EQ(WideListing(folder), std::set<std::wstring>{row.Expected}) << cli.Out.str();
        EXPECT_EQ(cli.Out.str().find("no such file"), std::string::npos) << cli.Out.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Names, WideNameCaseTest, ::testing::ValuesIn(WideCases()),
                         [](const auto& info) { return std::string(info.param.Label); });

// The store holds the ANSI code page's bytes: `rules add` takes a rule the
// code page holds, in its bytes, and refuses an emoji, which no ANSI code
// page holds, changing nothing.
TEST(WideNamesWin32Test, StoreRulesInTheAnsiCodePage) {
    test::TTempDir scratch;
    cli::testing::TTestCli cli;
    TCliContext c = cli.Context(scratch.Path() / "journal");
    auto stored = [&](const char* name) {
        auto data = cli.Registry.Peek(platform::TRegRoot::CurrentUser, PluginKeyPath, name);
        return data ? data->Bytes : std::string("<none>");
    };
    ASSERT_EQ(RunCli({"rules", "add", "\xC3\xA9", "e"}, c), ExitDone) << cli.Err.str();  // "é"
    if (GetACP() == 1252) EXPECT_EQ(stored("Mask0001"), std::string("\xE9\0", 2));
    EXPECT_EQ(RunCli({"rules", "add", "\xF0\x9F\x8E\x89", "party"}, c), ExitRefused);
    EXPECT_NE(cli.Err.str().find("the plug-in could not use the rule"), std::string::npos) << cli.Err.str();
    EXPECT_EQ(stored("Mask0002"), "<none>");
    // Read back as the character it is: the rule renames a UTF-8 "é".
    const fs::path folder = scratch.Path() / "f";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(MakeFile(folder / L"caf\u00E9.txt"));
    ASSERT_EQ(RunCli({"--apply", "--dir", Utf8(folder)}, c), ExitDone) << cli.Out.str() << cli.Err.str();
    EXPECT_EQ(WideListing(folder), std::set<std::wstring>{L"cafe.txt"});
}

// The executable: arguments from the wide command line arrive as UTF-8, its
// journal goes to %LOCALAPPDATA% with a non-ANSI path, and its output to a
// file is UTF-8 bytes.
TEST(WideNamesWin32Test, ExecutableTakesWideArguments) {
    test::TTempDir scratch;
    const fs::path folder = scratch.Path() / "f";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const std::wstring& name : Names) ASSERT_TRUE(MakeFile(folder / name));
    const fs::path state = scratch.Path() / L"\u00C9tat \u0416";
    ASSERT_TRUE(CreateDirectoryW(state.c_str(), nullptr));

    std::wstring exe = fs::path(LEXISHIFT_EXE).make_preferred().wstring();
    std::wstring line = L"\"" + exe + L"\" -m \u8A9E -v go --apply \"" + (folder / Names[0]).wstring() + L"\"";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const fs::path outFile = scratch.Path() / "out.txt";
    HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = out;
    start.hStdError = out;
    wchar_t saved[MAX_PATH] = {};
    const DWORD had = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH);
    SetEnvironmentVariableW(L"LOCALAPPDATA", state.c_str());
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                                        &process);
    SetEnvironmentVariableW(L"LOCALAPPDATA", had ? saved : nullptr);
    CloseHandle(out);
    ASSERT_TRUE(started) << GetLastError();
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    const std::string printed = test::ReadFileBytes(outFile);
    EXPECT_EQ(code, DWORD(ExitDone)) << printed;
    std::set<std::wstring> expected(Names.begin(), Names.end());
    expected.erase(Names[0]);
    expected.insert(L"\u65E5\u672Cgo.txt");
    EXPECT_EQ(WideListing(folder), expected) << printed;
    EXPECT_NE(printed.find("\xE6\x97\xA5\xE6\x9C\xAC"
                           "go.txt"),
              std::string::npos)
        << printed;
    // The journal was written below the state folder.
    bool journal = false;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(state, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        journal = journal || it->is_regular_file();
    EXPECT_TRUE(journal);
}

}  // namespace
}  // namespace lexishift::cli
