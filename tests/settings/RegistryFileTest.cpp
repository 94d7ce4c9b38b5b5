// The REGEDIT4 store file on real files in temporary folders: its format,
// what it keeps of keys it does not own, malformed files, its location, and
// the durability and locking rules under killed and concurrent writers
// (real child processes).
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "platform/portable/RegistryFile.h"
#include "settings/RegistryUtils.h"
#include "support/RegistryFixtures.h"
#include "support/TempDir.h"

namespace lexishift {
namespace {

using platform::ERegistry;
using platform::ParseRegFile;
using platform::TRegFileDocument;
using platform::TRegistryFile;
using test::ReadFileBytes;
using test::TTempDir;
using test::WriteFileBytes;

// Checks a registry kept as REGEDIT4 text, from parsing and formatting up to several processes
// writing one file. A TRegistryUtils store reads and writes named values through a TRegistryFile;
// the tests then compare the bytes on disk, or parse them again independently of that store. Tests
// that use the disk work in a TTempDir. Child processes are started with Spawn and collected with
// ExitCode, and pipes order their steps or report their progress.
const std::string PluginSection = "HKEY_CURRENT_USER\\" + std::string(PluginKeyPath);

// Files in the folder other than the store and its lock: leftovers of writers.
std::vector<std::string> Leftovers(const std::filesystem::path& folder) {
    // Every other name in the folder counts, so a test that puts further files there cannot use
    // this check.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name != "registry.reg" && name != "registry.reg.lock")
            names.push_back(name);
    }
    return names;
}

// Returns null both for a missing key and for a missing value. The result points into doc, so it
// is valid only while doc lives unchanged. The value name is compared exactly, including case.
const platform::TRegFileValue* FindValue(const TRegFileDocument& doc, const std::string& key, std::string_view name) {
    const platform::TRegFileKey* section = doc.FindKey(key);
    if (section == nullptr)
        return nullptr;
    for (const auto& value : section->Values)
        if (value.Name == name)
            return &value;
    return nullptr;
}

// ---------------------------------------------------------------- format

TEST(RegistryFileTest, StoreWritesReadableRegedit4Text) {
    TTempDir dir;
    TRegistryFile file(dir / "registry.reg");
    TRegistryUtils store(file);
    store.WriteInt("TotChanger", 2);
    store.WriteStr("Mask0001", "^(\\d+) \"x\"");
    store.WriteBool("Enabled0001", true);
    store.WriteInt("WinLeft", -8);
    // The whole file is compared, which fixes the order of first writing, the CRLF line ends, the
    // escapes and the eight lower-case hex digits. The negative number is stored in two's
    // complement, -8 as fffffff8.
    EXPECT_EQ(ReadFileBytes(dir / "registry.reg"),
              "REGEDIT4\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Pemrose\\Kelvane\\v4\\Plugins\\Lexishift]\r\n"
              "\"TotChanger\"=dword:00000002\r\n"
              "\"Mask0001\"=\"^(\\\\d+) \\\"x\\\"\"\r\n"
              "\"Enabled0001\"=dword:00000001\r\n"
              "\"WinLeft\"=dword:fffffff8\r\n"
              "\r\n");
}

TEST(RegistryFileTest, EveryValueSurvivesFormatAndParse) {
    TRegFileDocument doc;
    std::string bytes256;
    for (int i = 0; i < 256; ++i) bytes256 += static_cast<char>(i);
    // Lengths are given wherever a string holds a NUL, because the constructor would otherwise
    // stop there. Stored text normally ends in a NUL, so an empty text is one byte and differs
    // from no data at all. Text without that NUL, with an inner NUL or with a line break must also
    // come back byte for byte, and so must a dword of the wrong size or an unknown type.
    doc.Keys.push_back({"HKEY_CURRENT_USER\\Software\\A b\\[c]", {
        {"", platform::RegSz, std::string("default\0", 8)},
        {"quote\"back\\slash", platform::RegSz, std::string("C:\\\"x\"\t\xE9\0", 9)},
        {"empty", platform::RegSz, std::string("\0", 1)},
        {"no data", platform::RegSz, ""},
        {"no nul", platform::RegSz, "abc"},
        {"two lines", platform::RegSz, std::string("a\r\nb\0", 5)},
        {"inner nul", platform::RegSz, std::string("a\0b\0", 4)},
        {"expand", platform::RegExpandSz, std::string("%TEMP%\0", 7)},
        {"bytes", platform::RegBinary, bytes256},
        {"no bytes", platform::RegBinary, ""},
        {"dword", platform::RegDword, "\x78\x56\x34\x12"},
        {"short dword", platform::RegDword, "\x01"},
        {"multi", platform::RegMultiSz, std::string("a\0b\0\0", 5)},
        {"odd type", 0x12345, "\xFF"},
    }});
    // A key without values has only its heading line and must not vanish in the round trip.
    doc.Keys.push_back({"HKEY_LOCAL_MACHINE\\Empty", {}});
    std::string text = platform::FormatRegFile(doc);
    // Walks from one CRLF to the next and measures each line without its line end. The 256-byte
    // value cannot fit on one line, so the formatter has to continue it.
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 80u) << "hex lists wrap";
    TRegFileDocument back = ParseRegFile(text, "round trip");
    // The counts are asserted and not just expected, since the loops index both documents and
    // would run past the end of a shorter one.
    ASSERT_EQ(back.Keys.size(), doc.Keys.size());
    for (std::size_t k = 0; k < doc.Keys.size(); ++k) {
        EXPECT_EQ(back.Keys[k].Path, doc.Keys[k].Path);
        ASSERT_EQ(back.Keys[k].Values.size(), doc.Keys[k].Values.size());
        for (std::size_t v = 0; v < doc.Keys[k].Values.size(); ++v) {
            SCOPED_TRACE(doc.Keys[k].Values[v].Name);
            EXPECT_EQ(back.Keys[k].Values[v].Name, doc.Keys[k].Values[v].Name);
            EXPECT_EQ(back.Keys[k].Values[v].Type, doc.Keys[k].Values[v].Type);
            EXPECT_EQ(back.Keys[k].Values[v].Bytes, doc.Keys[k].Values[v].Bytes);
        }
    }
}

TEST(RegistryFileTest, OtherKeysKeepTheirMeaning) {
    TTempDir dir;
    // This text uses what the store itself does not write: bare LF line ends, a comment, blanks
    // around the equals sign, a continued hex list, a key that appears twice, and the plug-in key
    // in lower case.
    const std::string original =
        "REGEDIT4\n"
        "; written by hand, LF line ends\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "\"Name\" = \"kept \\\"as is\\\"\"\n"
        "@=\"unnamed\"\n"
        "\"Bytes\"=hex:01,02,\\\n"
        "    03,04\n"
        "\"Path\"=hex(2):25,00\n"
        "\n"
        "[hkey_current_user\\software\\pemrose\\kelvane\\v4\\plugins\\lexishift]\n"
        "\"TOTCHANGER\"=dword:00000003\n"
        "\"Mask0001\"=\"old\"\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "\"Name\"=\"second mention wins\"\n";
    WriteFileBytes(dir / "registry.reg", original);
    // Parsed before any write as the reference. Meaning is compared and not text, because a
    // rewrite does not have to keep the hand-made layout.
    TRegFileDocument before = ParseRegFile(original, "before");

    TRegistryFile file(dir / "registry.reg");
    TRegistryUtils store(file);
    EXPECT_EQ(store.ReadInt("TotChanger", 0), 3);  // names compare without regard to case
    store.WriteStr("Mask0001", "new");
    store.WriteInt("TotChanger", 1);

    TRegFileDocument after = ParseRegFile(ReadFileBytes(dir / "registry.reg"), "after");
    // Three headings make two keys: the second mention of Other joins the first, and the store's
    // writes go to the lower-case plug-in key that is already there.
    ASSERT_EQ(after.Keys.size(), 2u) << "no key was added twice";
    EXPECT_EQ(after.Keys[0].Path, before.Keys[0].Path);
    // Name, the unnamed value, Bytes and Path. The repeated Name replaces the data of the first
    // and keeps its place.
    ASSERT_EQ(after.Keys[0].Values.size(), 4u);
    for (std::size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(after.Keys[0].Values[v].Name, before.Keys[0].Values[v].Name);
        EXPECT_EQ(after.Keys[0].Values[v].Type, before.Keys[0].Values[v].Type);
        EXPECT_EQ(after.Keys[0].Values[v].Bytes, before.Keys[0].Values[v].Bytes);
    }
    EXPECT_EQ(after.Keys[0].Values[0].Bytes, std::string("second mention wins\0", 20));
    // The plug-in key keeps the spelling it had.
    EXPECT_EQ(after.Keys[1].Path, "hkey_current_user\\software\\pemrose\\kelvane\\v4\\plugins\\lexishift");
    ASSERT_EQ(after.Keys[1].Values.size(), 2u);
    // The write found this value despite the different case and changed only its data, not the
    // spelling of its name.
    EXPECT_EQ(after.Keys[1].Values[0].Name, "TOTCHANGER");
    // A dword is held as four bytes, lowest first.
    EXPECT_EQ(after.Keys[1].Values[0].Bytes, std::string("\x01\0\0\0", 4));
    EXPECT_EQ(after.Keys[1].Values[1].Bytes, std::string("new\0", 4));
}

TEST(RegistryFileTest, NamesTheFileCannotHoldAreRefused) {
    TTempDir dir;
    TRegistryFile file(dir / "registry.reg");
    TRegistryUtils store(file);
    store.WriteInt("Fine", 1);
    const std::string before = ReadFileBytes(dir / "registry.reg");
    try {
        // A line break in the name would split the value's line in the file. The exception is
        // caught by hand here because its error code is checked as well.
        store.WriteInt("Line\nBreak", 1);
        ADD_FAILURE() << "no error";
    } catch (const ERegistry& e) {
        EXPECT_EQ(e.ErrorCode, platform::RegErrorInvalidData);
    }
    // Once C++ has read the literal, the name is A\\B\Name: a key path in front of the value name,
    // with nothing between its two adjacent backslashes.
    EXPECT_THROW(store.WriteInt("A\\\\B\\Name", 1), ERegistry);  // empty key element
    EXPECT_EQ(ReadFileBytes(dir / "registry.reg"), before);
    // A refused write must also close the keys it opened on the way.
    EXPECT_EQ(file.OpenKeyCount(), 0u);
}

TEST(RegistryFileTest, ReadersSeeChangesMadeElsewhere) {
    TTempDir dir;
    TRegistryFile reader(dir / "registry.reg"), writer(dir / "registry.reg");
    TRegistryUtils readStore(reader), writeStore(writer);
    // Gives the reader its first look at the store, so the reads that follow would be wrong if it
    // kept answering from what it saw here.
    EXPECT_EQ(readStore.ReadInt("WinTop", 1), 1);
    writeStore.WriteInt("WinTop", 2);
    EXPECT_EQ(readStore.ReadInt("WinTop", 0), 2);
    // Edited in place by hand (same file, new size).
    std::string text = ReadFileBytes(dir / "registry.reg");
    // The 14 characters of the dword form give way to 16, so the file grows by two bytes.
    text.replace(text.find("dword:00000002"), 14, "\"edited by hand\"");
    {
        // Truncates and refills the existing file instead of putting a new one in its place, so a
        // reader cannot rely on the file's identity alone to notice the change.
        std::ofstream out(dir / "registry.reg", std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
        // The stream is closed at the end of the block, which flushes the text before the next
        // read.
        out << text;
    }
    EXPECT_EQ(readStore.ReadStr("WinTop", ""), "edited by hand");
    std::filesystem::remove(dir / "registry.reg");
    EXPECT_EQ(readStore.ReadInt("WinTop", 5), 5);  // gone: the default again
}

// ---------------------------------------------------------------- malformed files

struct TMalformedRow {
    // Becomes the name of the test case, so it has to be unique and made of letters, digits and
    // underscores.
    const char* Label;
    std::string Content;
    int Line;
    const char* Fragment;  // part of the message
};

class MalformedFileTest : public testing::TestWithParam<TMalformedRow> {};

TEST_P(MalformedFileTest, FailsWithFileAndLineAndLeavesTheFileAlone) {
    const TMalformedRow& row = GetParam();
    TTempDir dir;
    const auto path = dir / "registry.reg";
    WriteFileBytes(path, row.Content);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    TRegistryFile file(path);
    TRegistryUtils store(file);
    // Writes are tried as well as reads, for existing and new names. A write that took an
    // unreadable file for an empty one would replace everything the user had in it.
    std::vector<std::function<void()>> operations = {
        [&] { store.ReadInt("TotChanger", 0); },
        [&] { store.ReadStr("Mask0001", ""); },
        [&] { store.WriteInt("TotChanger", 1); },
        [&] { store.WriteStr("Brand new", "x"); },
    };
    for (auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const ERegistry& e) {
            std::string message = e.what();
            EXPECT_EQ(e.ErrorCode, platform::RegErrorBadDb);
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            EXPECT_NE(message.find(", line " + std::to_string(row.Line) + ":"), std::string::npos) << message;
            EXPECT_NE(message.find(row.Fragment), std::string::npos) << message;
            // Some rows hold a line of a million characters or more, which must not end up in the
            // message.
            EXPECT_LT(message.size(), 400u) << "the message quotes only a short excerpt";
        }
    }
    EXPECT_EQ(ReadFileBytes(path), row.Content);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Equal bytes alone would not reveal a rewrite with the same content; a replaced file would
    // have another inode number.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_TRUE(Leftovers(dir.Path()).empty());
    EXPECT_EQ(file.OpenKeyCount(), 0u);
}

// Three lines with a valid header and the plug-in key, so a row that starts with this fails only
// because of what it adds.
const std::string Head = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Pemrose\\Kelvane\\v4\\Plugins\\Lexishift]\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, MalformedFileTest,
    testing::Values(
        // truncated
        TMalformedRow{"TruncatedString", Head + "\"TotChanger\"=dword:00000001\r\n\"Mask0001\"=\"abc", 5, "no closing quote"},
        TMalformedRow{"TruncatedDword", Head + "\"TotChanger\"=dword:0000", 4, "8 hexadecimal digits"},
        TMalformedRow{"TruncatedHexList", Head + "\"Raw\"=hex:01,02,\\\r\n", 4, "ends inside a continued hex list"},
        TMalformedRow{"TruncatedHexByte", Head + "\"Raw\"=hex:01,0", 4, "two-digit bytes"},
        TMalformedRow{"TruncatedSection", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Softw", 3, "does not end with ]"},
        TMalformedRow{"TruncatedName", Head + "\"Mask", 4, "no closing quote"},
        TMalformedRow{"TruncatedHeader", "REGED", 1, "REGEDIT4"},
        // garbage
        TMalformedRow{"BinaryGarbage", std::string("\x7f" "ELF\x01\x01\x01\0\0\0", 10), 1, "binary data"},
        TMalformedRow{"NulInValue", Head + std::string("\"Mask0001\"=\"a\0b\"\r\n", 16), 4, "binary data"},
        TMalformedRow{"Utf16", std::string("\xFF\xFE" "R\0E\0", 6), 1, "UTF-16"},
        TMalformedRow{"Version5Header", "Windows Registry Editor Version 5.00\r\n", 1, "REGEDIT4"},
        TMalformedRow{"HugeLine", Head + "\"Mask0001\"=\"" + std::string(4 << 20, 'A'), 4, "no closing quote"},
        TMalformedRow{"HugeGarbageLine", Head + std::string(1 << 20, '#') + "\r\n", 4, "neither"},
        // unknown or unsupported forms
        TMalformedRow{"UnknownType", Head + "\"a\"=qword:0000000000000001\r\n", 4, "unknown value type"},
        TMalformedRow{"UnknownWord", Head + "\"a\"=maybe\r\n", 4, "unknown value type"},
        TMalformedRow{"BadHexType", Head + "\"a\"=hex(zz):00\r\n", 4, "hex(<type>)"},
        TMalformedRow{"BadEscape", Head + "\"a\"=\"line\\nbreak\"\r\n", 4, "backslash"},
        TMalformedRow{"TextAfterQuote", Head + "\"a\"=\"x\" y\r\n", 4, "follows the closing quote"},
        TMalformedRow{"NoEquals", Head + "\"a\" \"x\"\r\n", 4, "followed by ="},
        TMalformedRow{"ValueBeforeKey", "REGEDIT4\r\n\"a\"=\"x\"\r\n", 2, "before the first [key]"},
        TMalformedRow{"UnknownRoot", "REGEDIT4\r\n[HKEY_NOWHERE\\x]\r\n", 2, "unknown root key"},
        TMalformedRow{"EmptyKeyElement", "REGEDIT4\r\n[HKEY_CURRENT_USER\\a\\\\b]\r\n", 2, "empty element"},
        TMalformedRow{"KeyDeletion", "REGEDIT4\r\n[-HKEY_CURRENT_USER\\a]\r\n", 2, "deletions"},
        TMalformedRow{"ValueDeletion", Head + "\"a\"=-\r\n", 4, "deletions"}),
    [](const testing::TestParamInfo<TMalformedRow>& info) { return std::string(info.param.Label); });

TEST(RegistryFileTest, EmptyAndMissingFilesAreEmptyStores) {
    TTempDir dir;
    // A file with no bytes and one with only blanks and line ends. Both pass without the REGEDIT4
    // header, which any other content needs.
    for (const char* content : {"", "\r\n  \n"}) {
        // Writes the content anew for each round, because the read in the round before stored its
        // default in the file.
        WriteFileBytes(dir / "registry.reg", content);
        TRegistryFile file(dir / "registry.reg");
        TRegistryUtils store(file);
        EXPECT_EQ(store.ReadInt("TotChanger", 4), 4);
    }
    TRegistryFile missing(dir / "a" / "b" / "registry.reg");
    TRegistryUtils store(missing);
    EXPECT_EQ(store.ReadStr("Mask0001", "m"), "m");  // folders created on the first change
    EXPECT_TRUE(std::filesystem::exists(dir / "a" / "b" / "registry.reg"));
}

// ---------------------------------------------------------------- location

class EnvGuard {
public:
    // An empty FOld means the variable was not set, which the destructor must tell apart from one
    // set to an empty string. Only the pointer to the name is kept, so the name must outlive the
    // guard; the literals used below do.
    explicit EnvGuard(const char* name) : FName(name) {
        if (const char* value = std::getenv(name))
            FOld = value;
    }
    // Runs on every way out of the test, so a failed assertion does not leave a changed
    // environment to later tests.
    ~EnvGuard() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }
    // Null removes the variable, while an empty string sets it to an empty value. The table below
    // uses both.
    void Set(const char* value) {
        if (value)
            ::setenv(FName, value, 1);
        else
            ::unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

TEST(RegistryFileTest, DefaultLocationFollowsTheEnvironment) {
    EnvGuard explicitPath("LEXISHIFT_REGISTRY"), config("XDG_CONFIG_HOME"), home("HOME");
    // The explicit path wins over the others. An empty variable counts as unset, and a relative
    // configuration folder is passed over in favour of .config under the home folder.
    struct TRow {
        const char* Explicit;
        const char* Config;
        const char* Home;
        const char* Expected;
    } rows[] = {
        {"/x/store.reg", "/cfg", "/home/u", "/x/store.reg"},
        {"", "/cfg", "/home/u", "/cfg/lexishift/registry.reg"},
        {nullptr, "/cfg", "/home/u", "/cfg/lexishift/registry.reg"},
        {nullptr, "relative/cfg", "/home/u", "/home/u/.config/lexishift/registry.reg"},
        {nullptr, "", "/home/u", "/home/u/.config/lexishift/registry.reg"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/lexishift/registry.reg"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Expected);
        explicitPath.Set(row.Explicit);
        config.Set(row.Config);
        home.Set(row.Home);
        EXPECT_EQ(platform::DefaultStoreFilePath(), std::filesystem::path(row.Expected));
    }
    // The default registry of this platform is that file.
    TTempDir dir;
    explicitPath.Set((dir / "env.reg").c_str());
    // Without an argument the store uses the platform's default registry. The variable is set
    // first so that the write lands in the scratch folder.
    TRegistryUtils store;
    store.WriteInt("TotChanger", 3);
    EXPECT_NE(ReadFileBytes(dir / "env.reg").find("\"TotChanger\"=dword:00000003"), std::string::npos);
}

// A store kept elsewhere through a symbolic link (a dotfiles repository)
// is written through the link: the link stays, its final target changes,
// and a dangling link's target is made, folders included.
struct TLinkRow {
    const char* What;
    // A leading @/ stands for the scratch folder and makes the link absolute; other texts are used
    // as they are, as relative links.
    const char* Link;    // the store's path holds this link (relative to the folder of the link)
    const char* Second;  // a second link that the first names, or nullptr
    const char* Target;  // the file finally written, relative to the scratch folder
    // Also tells whether the value Keep must be in the written file: an existing target keeps its
    // content, a new one starts without it.
    bool TargetExists;
};

TEST(RegistryFileTest, SymbolicLinksAreWrittenThrough) {
    const TLinkRow rows[] = {
        {"absolute link", "@/real/store.reg", nullptr, "real/store.reg", true},
        {"relative link", "real/store.reg", nullptr, "real/store.reg", true},
        {"chain of links", "hop.reg", "real/store.reg", "real/store.reg", true},
        {"dangling link", "real/new.reg", nullptr, "real/new.reg", false},
        {"dangling into a missing folder", "dots/lexishift/store.reg", nullptr, "dots/lexishift/store.reg", false},
    };
    for (const TLinkRow& row : rows) {
        SCOPED_TRACE(row.What);
        TTempDir dir;
        std::filesystem::create_directory(dir / "real");
        WriteFileBytes(dir / "real" / "store.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"Keep\"=\"me\"\r\n");
        // The scratch folder's path is known only at run time, so an absolute link cannot be
        // spelled out in the table. Adding 2 skips the two marker characters before the rest is
        // joined to that path.
        auto linkText = [&](const char* text) {
            return text[0] == '@' ? (dir.Path() / (text + 2)) : std::filesystem::path(text);
        };
        std::filesystem::create_symlink(linkText(row.Link), dir / "registry.reg");
        // The chain runs from registry.reg over hop.reg to the real file. The first link may be
        // made before hop.reg exists, since a symbolic link is only a stored path.
        if (row.Second)
            std::filesystem::create_symlink(linkText(row.Second), dir / "hop.reg");
        TRegistryFile file(dir / "registry.reg");
        TRegistryUtils store(file);
        // Writing twice shows that the first write left the links usable for the second.
        store.WriteInt("TotChanger", 1);
        store.WriteStr("Mask0001", "a");
        // A rewrite that renamed its new file onto the store's own path would have turned this
        // link into a regular file.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "registry.reg"));
        if (row.Second) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir / "hop.reg"));
        }
        const std::string written = ReadFileBytes(dir / row.Target);
        EXPECT_NE(written.find("\"TotChanger\"=dword:00000001"), std::string::npos) << written;
        EXPECT_NE(written.find("\"Mask0001\"=\"a\""), std::string::npos) << written;
        // Compares two truth values, so Keep has to be present in an old target and absent from a
        // new one.
        EXPECT_EQ(written.find("\"Keep\"=\"me\"") != std::string::npos, row.TargetExists) << written;
        EXPECT_EQ(store.ReadStr("Mask0001", ""), "a");
    }
}

TEST(RegistryFileTest, LinkLoopIsAnErrorNotAHang) {
    TTempDir dir;
    // Each file names the other, so following the links never reaches a real file.
    std::filesystem::create_symlink("b.reg", dir / "a.reg");
    std::filesystem::create_symlink("a.reg", dir / "b.reg");
    TRegistryFile file(dir / "a.reg");
    TRegistryUtils store(file);
    EXPECT_THROW(store.WriteInt("TotChanger", 1), ERegistry);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.reg"));
}

// An update reads the file once, keeps its changes to itself and writes
// them in one rewrite at its commit; a reading update never writes, not even
// the folders of a store that does not exist yet.
TEST(RegistryFileTest, UpdateWritesItsChangesOnceAtItsCommit) {
    TTempDir dir;
    const auto path = dir / "sub" / "registry.reg";
    TRegistryFile file(path);
    TRegistryUtils store(file);
    {
        platform::TRegUpdate reading(file, platform::TRegUpdateKind::Read);
        // Outside an update a read stores the default of a missing value. Here it must not, or the
        // folder would exist after the block.
        EXPECT_EQ(store.ReadInt("TotChanger", 0), 0);
        reading.Commit();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
    EXPECT_EQ(file.WriteCount(), 0u);

    // Makes the folder and the file, so that the update below starts from existing content.
    store.WriteStr("Before", "x");
    const std::string before = ReadFileBytes(path);
    // Taken after the first write, so that the comparison at the end counts only the rewrites of
    // the update.
    const std::size_t writes = file.WriteCount();
    {
        platform::TRegUpdate update(file);
        for (int i = 0; i < 50; ++i) store.WriteInt("V" + std::to_string(i), i);
        // Inside the update the store reads its own changes, although the file does not have them
        // yet.
        EXPECT_EQ(store.ReadInt("V7", -1), 7);
        // Another reader sees the file as it was until the commit.
        TRegistryFile other(path);
        TRegistryUtils otherStore(other);
        // V7 is missing for this reader, and an ordinary read would store the default, which would
        // be a write in the middle of the open update.
        otherStore.SetReadOnly(true);
        EXPECT_EQ(otherStore.ReadInt("V7", -1), -1);
        EXPECT_EQ(ReadFileBytes(path), before);
        update.Commit();
    }
    // Fifty changed values cost a single rewrite.
    EXPECT_EQ(file.WriteCount(), writes + 1);
    TRegistryFile other(path);
    TRegistryUtils otherStore(other);
    EXPECT_EQ(otherStore.ReadInt("V49", -1), 49);
}

// ---------------------------------------------------------------- processes

// Runs body in a child process; the child never returns into the test.
template <class Body>
pid_t Spawn(Body body) {
    // fork returns 0 in the child, which runs body with a copy of the test's memory. An exception
    // becomes exit code 2. The child leaves through _exit, which skips destructors, exit handlers
    // and the flushing of copied output buffers, as all of these belong to the parent.
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    return pid;
}

int ExitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    // A child ended by a signal gives 128 plus the signal number, as shells report it, so SIGKILL
    // with number 9 gives 137. The -1 above stands for a failed wait. Waiting also removes the
    // finished child, so this works once for each pid.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child writes Counter = n, then Blob = a large text naming n, for
// n = 1, 2, ...; after each Counter write it reports n on a pipe. Killed at a
// random moment, the file must still parse, hold the other key unchanged,
// and hold a Counter that is the last reported one or the one being written.
TEST(RegistryFileTest, KilledWriterLeavesOldOrNewContent) {
    TTempDir dir;
    const auto path = dir / "registry.reg";
    const std::string other = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"Keep\"=\"me\"\r\n";
    WriteFileBytes(path, other);
    // The large value makes each write last longer, so more kills land inside one. It holds no
    // digit, which lets the number in front of it be read back.
    const std::string blob(200000, 'b');
    // The fixed seed gives the same delays in each run, though the exact moment of a kill still
    // depends on scheduling.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay(0, 12000);  // microseconds
    int expected = 0;
    int lastBlob = -1;  // none yet
    int killsDuringWrite = 0;
    for (int round = 0; round < 100; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The child goes on from the number found on disk, so the counter keeps rising over the
        // rounds.
        const int start = expected;
        pid_t child = Spawn([&] {
            ::close(fds[0]);
            // Created after the fork, so the child has a store object of its own.
            TRegistryFile file(path);
            TRegistryUtils store(file);
            for (int n = start + 1; n < start + 100000; ++n) {
                store.WriteInt("Counter", n);
                // Sent only after the write has returned, so a reported number must already be in
                // the file. A kill between the two steps leaves a stored number one higher than
                // the last report.
                if (::write(fds[1], &n, sizeof n) != sizeof n)
                    return 3;
                store.WriteStr("Blob", std::to_string(n) + blob);
            }
            return 0;
        });
        ASSERT_GT(child, 0);
        ::close(fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        // This also waits until the child is gone, so the file is not examined while it can still
        // change. The code shows that the child was killed and had not stopped on its own with an
        // error.
        EXPECT_EQ(ExitCode(child), 128 + SIGKILL);
        int reported = start;
        // Reads up to the last number reported. The loop ends because both write ends are closed
        // by now, the parent's by its own call and the child's by its death; otherwise the read
        // would block.
        for (int n; ::read(fds[0], &n, sizeof n) == sizeof n;) reported = n;
        ::close(fds[0]);

        SCOPED_TRACE("round " + std::to_string(round));
        TRegFileDocument doc;
        // A file that was cut off halfway would make the parser throw here.
        ASSERT_NO_THROW(doc = ParseRegFile(ReadFileBytes(path), path.string()));
        const auto* keep = FindValue(doc, "HKEY_CURRENT_USER\\Software\\Other", "Keep");
        ASSERT_NE(keep, nullptr);
        EXPECT_EQ(keep->Bytes, std::string("me\0", 3));
        const auto* counter = FindValue(doc, PluginSection, "Counter");
        // Puts the number together from the lowest byte up, so 2C 01 00 gives 44 + 256 = 300.
        // Three bytes are enough: a round adds less than 100000, so a hundred rounds stay below 2
        // to the power of 24. A missing counter counts as 0, for a child killed before the very
        // first write.
        int stored = counter ? static_cast<int>(static_cast<unsigned char>(counter->Bytes[0]) |
                                                static_cast<unsigned char>(counter->Bytes[1]) << 8 |
                                                static_cast<unsigned char>(counter->Bytes[2]) << 16)
                             : 0;
        EXPECT_TRUE(stored == reported || stored == reported + 1)
            << "stored " << stored << ", last reported " << reported;
        if (const auto* blobValue = FindValue(doc, PluginSection, "Blob")) {
            // Blob follows Counter: it names the stored counter or the one
            // before, or is still the last round's if this child wrote none.
            std::string text = blobValue->Bytes.substr(0, blobValue->Bytes.find('b'));
            int named = std::stoi(text);
            // Suppose a round ends with Counter 7 and Blob 6, and the next child stores Counter 8
            // and is killed. Blob still names 6, which is neither 8 nor 7, so the number from the
            // last round has to be accepted too.
            EXPECT_TRUE(named == stored || named == stored - 1 || named == lastBlob)
                << named << " vs " << stored;
            lastBlob = named;
            // The number, the filler and the closing NUL; a shorter value would mean that only
            // part of it was stored.
            EXPECT_EQ(blobValue->Bytes.size(), text.size() + blob.size() + 1) << "a torn value";
        }
        // Only counted and later recorded as a property. No minimum is demanded, since no single
        // kill is certain to land inside a write.
        if (!Leftovers(dir.Path()).empty())
            ++killsDuringWrite;
        // Taken from the file and not from the pipe, because the last write may have succeeded
        // without being reported.
        expected = stored;
    }
    // The next writer clears what killed writers left behind.
    TRegistryFile file(path);
    TRegistryUtils store(file);
    store.WriteInt("Counter", expected + 1);
    EXPECT_TRUE(Leftovers(dir.Path()).empty());
    RecordProperty("KillsDuringWrite", killsDuringWrite);
}

TEST(RegistryFileTest, ConcurrentWritersLoseNoValue) {
    TTempDir dir;
    const auto path = dir / "registry.reg";
    constexpr int PerWriter = 60;
    for (int round = 0; round < 3; ++round) {
        // Nobody writes to this pipe. Each child closes its own write end and then waits in read,
        // which returns 0 once the parent has closed the last one, so both start at about the same
        // time.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (char writer : {'A', 'B'}) {
            children.push_back(Spawn([&, writer] {
                ::close(gate[1]);
                char go;
                if (::read(gate[0], &go, 1) != 0)  // both start when the gate closes
                    return 3;
                TRegistryFile file(path);
                TRegistryUtils store(file);
                for (int i = 0; i < PerWriter; ++i) {
                    // Each name belongs to one writer and one round, such as A0_0, so it can go
                    // missing only if some other rewrite dropped it. The numbers also differ by
                    // round.
                    store.WriteInt(std::string(1, writer) + std::to_string(round) + "_" + std::to_string(i),
                                   round * 1000 + i);
                    // Both writers change this one value as well; the one that writes last wins,
                    // so the end result may be either letter.
                    store.WriteStr("Shared", std::string(1, writer));
                }
                return 0;
            }));
        }
        ::close(gate[0]);
        ::close(gate[1]);
        // Both children are finished before the next round begins, and its rewrites must then keep
        // the values of the earlier rounds.
        for (pid_t child : children) EXPECT_EQ(ExitCode(child), 0);
    }
    TRegistryFile file(path);
    TRegistryUtils store(file);
    for (int round = 0; round < 3; ++round)
        for (char writer : {'A', 'B'})
            for (int i = 0; i < PerWriter; ++i) {
                std::string name = std::string(1, writer) + std::to_string(round) + "_" + std::to_string(i);
                // No writer stores a negative number, so -1 can only mean that the value is
                // missing.
                EXPECT_EQ(store.ReadInt(name, -1), round * 1000 + i) << name;
            }
    std::string shared = store.ReadStr("Shared", "");
    EXPECT_TRUE(shared == "A" || shared == "B");
    EXPECT_TRUE(Leftovers(dir.Path()).empty());
}

// Another process's write waits for an open update and then loses nothing.
TEST(RegistryFileTest, UpdateHoldsTheLockUntilItEnds) {
    TTempDir dir;
    const auto path = dir / "registry.reg";
    TRegistryFile file(path);
    TRegistryUtils store(file);
    // Creates the file with the number that the update below reads and adds 1 to.
    store.WriteInt("TotChanger", 0);
    // The child is made before the lock is taken: a forked child would
    // share the parent's lock.
    int go[2];
    // Holds the child back until the parent has opened its update.
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = Spawn([&] {
        ::close(go[1]);
        char c;
        // If the parent ends without sending the byte, read returns 0 and the child gives up. That
        // works only because the child has closed its own copy of the write end.
        if (::read(go[0], &c, 1) != 1)
            return 3;
        TRegistryFile theirs(path);
        TRegistryUtils theirStore(theirs);
        theirStore.WriteInt("Child", 1);
        return 0;
    });
    ASSERT_GT(child, 0);
    ::close(go[0]);
    {
        platform::TRegUpdate update(file);
        store.WriteInt("Parent", store.ReadInt("TotChanger", 0) + 1);
        // Sent while the update is open and has an uncommitted change, so the child's write starts
        // against a held lock.
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        // Gives the child time to reach its write before the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int status = 0;
        // With WNOHANG a result of 0 means that the child is still running. It ends right after
        // its write, so that write has not gone through yet. The child is not collected here,
        // which leaves it for ExitCode.
        EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the child wrote during the update";
        update.Commit();
    }
    ::close(go[1]);
    EXPECT_EQ(ExitCode(child), 0);
    TRegistryFile fresh(path);
    TRegistryUtils freshStore(fresh);
    // Both values are there only if the child read the file after the commit. A rewrite based on
    // the earlier content would have dropped Parent.
    EXPECT_EQ(freshStore.ReadInt("Parent", -1), 1);
    EXPECT_EQ(freshStore.ReadInt("Child", -1), 1);
}

}  // namespace
}  // namespace lexishift
