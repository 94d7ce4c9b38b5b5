// The real Lexishift.dll under the host's protocol core: its export table,
// the calling convention of every message, start-up, display name, unknown
// messages, the registry values that loading reads and converts (checked
// with RegQueryValueExA, types included), the rename pass on 32,768-byte
// buffers, and unloading.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "DllFixture.h"

namespace lexishift::test {
namespace {

using host::TRenameResult;

// Works a freshly loaded plug-in through the fixture's host object. A typical test seeds registry
// values, calls Start, and then compares stored values, window rows or rename results. Loading
// rules does not switch them on: a test that needs them active presses Enter in the options window
// through ShowOptions, and Query then reports the state. The helper below scans this process's
// module list, because the version of the common controls shows only in the path they were loaded
// from.
bool CommonControls6Loaded() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    MODULEENTRY32 module{};
    // Module32First fails unless dwSize holds the structure's size beforehand.
    module.dwSize = sizeof module;
    bool found = false;
    for (BOOL more = Module32First(snapshot, &module); more && !found; more = Module32Next(snapshot, &module)) {
        std::string path = module.szExePath;
        // The searches below are case-sensitive and the loader's paths vary in case, so the path
        // is lowered first.
        CharLowerBuffA(path.data(), static_cast<DWORD>(path.size()));
        // The side-by-side folder name carries the assembly name and, between underscores, its
        // version, so "_6." accepts 6.x and turns down 5.82. A comctl32.dll from the system folder
        // fails the first search.
        found = path.find("microsoft.windows.common-controls") != std::string::npos &&
                path.find("_6.") != std::string::npos && path.find("comctl32.dll") != std::string::npos;
    }
    CloseHandle(snapshot);
    return found;
}

// Cdecl leaves the stack to the caller, so three 4-byte arguments stay behind as 12 bytes.
std::uint32_t __cdecl CdeclThreeArguments(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return a + b + c; }

TEST_F(TDllTest, ExportsOnlyPluginMainAtOrdinalOne) {
    // The loader has already mapped the sections, so relative addresses in the headers can be
    // added straight to the module handle.
    auto* base = reinterpret_cast<const std::uint8_t*>(plugin->Module());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Fatal, because with a zero address the export directory below would be read from the DOS
    // header.
    ASSERT_NE(directory.VirtualAddress, 0u);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    // Base 1 with a single function leaves ordinal 1 as the whole ordinal range.
    EXPECT_EQ(exports->Base, 1u);
    EXPECT_EQ(exports->NumberOfFunctions, 1u);
    ASSERT_EQ(exports->NumberOfNames, 1u);
    // AddressOfNames leads to an array that again holds relative addresses, so the base is added
    // twice: once for the array and once for the string.
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + names[0]), "PluginMain");
    EXPECT_EQ(plugin->EntryByName(), plugin->EntryByOrdinal());
    EXPECT_EQ(GetProcAddress(plugin->Module(), MAKEINTRESOURCEA(2)), nullptr);
    // The name must be exported plain; "@12" is the stdcall decoration for three 4-byte arguments.
    EXPECT_EQ(GetProcAddress(plugin->Module(), "_PluginMain@12"), nullptr);
}

TEST_F(TDllTest, EveryMessageRemovesItsTwelveBytesOfArguments) {
    // The check itself: a cdecl function leaves its arguments behind.
    std::int32_t delta = 0;
    EXPECT_EQ(host::CallStdcall3(reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&CdeclThreeArguments)), 1, 2, 3, &delta), 6u);
    // This proves that the measurement can fail: without it, a delta of 0 for each message below
    // would say little.
    EXPECT_EQ(delta, -12);

    // Zero-filled, so the rename message gets an empty, terminated name in a buffer of full size.
    std::vector<char> out(host::RenameBufferSize, 0), name(host::RenameBufferSize, 0);
    // The range also takes in numbers the protocol does not use, since an unknown message must
    // clear its arguments too.
    for (std::uint32_t msg = 1020; msg <= 1040; ++msg) {
        SCOPED_TRACE(msg);
        std::uint32_t w = 0, l = 0;  // 1024 with a null callback: no owner
        if (msg == host::MsgOptions) continue;  // would show the window
        if (msg == host::MsgRename) {
            w = reinterpret_cast<std::uintptr_t>(out.data());
            l = reinterpret_cast<std::uintptr_t>(name.data());
        }
        host::CallStdcall3(plugin->EntryByOrdinal(), msg, w, l, &delta);
        EXPECT_EQ(delta, 0);
    }
}

TEST_F(TDllTest, StartUpAsksForTheOwnerOnceAndMakesAHiddenOwnedWindow) {
    StoreRules({{"a", "b", true}});
    Start();
    EXPECT_EQ(plugin->OwnerRequests(), 1);
    EXPECT_TRUE(plugin->Activations().empty());
    EXPECT_TRUE(plugin->UnknownCodes().empty());
    HWND form = FindForm(owner);
    EXPECT_FALSE(IsWindowVisible(form));
    EXPECT_TRUE(IsWindowEnabled(owner));
    // Stored enabled rules take no effect before OK in this load.
    EXPECT_FALSE(plugin->Query());
    // Were the stored rule active, the name would come back as "b.txt".
    const TRenameResult r = plugin->Rename("a.txt");
    EXPECT_EQ(r.Name, "a.txt");
    // Stricter than comparing names: neither buffer may be written at all while the rules are
    // inactive.
    EXPECT_TRUE(r.NameUntouched);
    EXPECT_TRUE(r.OutUntouched);
    // Creating the window read the count; nothing else was written yet.
    EXPECT_EQ(Describe(Stored("TotChanger")), "REG_DWORD 1");
    EXPECT_EQ(Describe(Stored("WinTop")), "missing");
}

TEST_F(TDllTest, FirstStartOnAnEmptyKeyStoresTheCount) {
    Start();
    EXPECT_EQ(Describe(Stored("TotChanger")), "REG_DWORD 0");
}

TEST_F(TDllTest, DisplayNameIsConstantReadOnlyTextInsideTheModule) {
    Start();
    const char* first = plugin->DisplayNameAddress();
    EXPECT_EQ(plugin->DisplayNameAddress(), first);
    EXPECT_EQ(plugin->DisplayName(), "Lexishift");
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(first, &info, sizeof info), 0u);
    // For a mapped image the allocation base is the module handle, so this rules out text on the
    // heap or the stack.
    EXPECT_EQ(info.AllocationBase, plugin->Module());
    EXPECT_EQ(info.Protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE), 0u);
}

TEST_F(TDllTest, MessagesOutsideTheProtocolChangeNothing) {
    Start();
    // Besides the gaps between known messages, the list tries both ends of the 32-bit range.
    for (const std::uint32_t msg : {1023u, 1026u, 1030u, 1031u, 1032u, 1033u, 1035u, 0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(msg);
        // 0x11 and 0x22 are not valid addresses, so a handler that took them for pointers would
        // crash.
        EXPECT_EQ(plugin->Send(msg, 0x11, 0x22), 0u);
    }
    EXPECT_EQ(plugin->Send(host::MsgDeactivate, 0, 0), 0u);  // hidden window: only the flag
    EXPECT_FALSE(plugin->CloseOptions());
    EXPECT_EQ(Describe(Stored("WinTop")), "missing");
    EXPECT_TRUE(plugin->Activations().empty());
    // The single request is the one made by Start; none of the messages above may cause another.
    EXPECT_EQ(plugin->OwnerRequests(), 1);
}

// Loading reads every value of the rules once; values stored as text are
// turned into numbers where a number is read, and missing ones are written
// with their defaults.
struct TLoadRow {
    // Also becomes the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* Title;
    // Written before start-up with type and raw bytes, which lets a row put text where a number is
    // expected.
    std::vector<std::pair<std::string, TStored>> Seed;
    std::vector<std::pair<std::string, std::string>> Expect;  // value -> Describe()
};

// TDllTest is already a test fixture, so only the parameter interface is added to it.
class RegistryLoadTest : public TDllTest, public ::testing::WithParamInterface<TLoadRow> {};

TEST_P(RegistryLoadTest, ValuesAfterStartUp) {
    for (const auto& [name, value] : GetParam().Seed) Store(name, value.Type, value.Data);
    Start();
    for (const auto& [name, expected] : GetParam().Expect) EXPECT_EQ(Describe(Stored(name)), expected) << name;
}

// Rule numbers in value names are four hexadecimal digits counted from 1: a count of 11 ends at
// Mask000B, and Mask0010 and Mask0011, which decimal numbering would produce, stay missing. As a
// count, "True" gives 1 and "False" 0. As an enabled flag only the exact "True" gives 1, while
// "true" and "yes" give 0. A value that is already a number keeps its value, even 7 or -1.
INSTANTIATE_TEST_SUITE_P(
    Conversions, RegistryLoadTest,
    ::testing::Values(
        TLoadRow{"CountAsText",
                 {{"TotChanger", Sz("2")}, {"Mask0001", Sz("a")}, {"Value0001", Sz("b")},
                  {"Enabled0001", Dword(0)}, {"Mask0002", Sz("c")}, {"Value0002", Sz("d")}, {"Enabled0002", Dword(1)}},
                 {{"TotChanger", "REG_DWORD 2"}, {"Mask0001", "REG_SZ \"a\""}, {"Enabled0001", "REG_DWORD 0"}}},
        TLoadRow{"CountAsTheTextFalse", {{"TotChanger", Sz("False")}, {"Mask0001", Sz("kept")}},
                 {{"TotChanger", "REG_DWORD 0"}, {"Mask0001", "REG_SZ \"kept\""}, {"Value0001", "missing"}}},
        TLoadRow{"CountAsTheTextTrueLoadsOneDefaultRule", {{"TotChanger", Sz("True")}},
                 {{"TotChanger", "REG_DWORD 1"}, {"Mask0001", "REG_SZ \"\""}, {"Value0001", "REG_SZ \"\""},
                  {"Enabled0001", "REG_DWORD 1"}}},
        TLoadRow{"NegativeCountLoadsNothing", {{"TotChanger", Dword(0xFFFFFFFF)}},
                 {{"TotChanger", "REG_DWORD -1"}, {"Mask0001", "missing"}}},
        TLoadRow{"MissingValuesGetTheirDefaults",
                 {{"TotChanger", Dword(11)}},
                 {{"Mask000A", "REG_SZ \"\""}, {"Value000B", "REG_SZ \"\""}, {"Enabled000B", "REG_DWORD 1"},
                  {"Mask0010", "missing"}, {"Mask0011", "missing"}}},
        TLoadRow{"EnabledAsText",
                 {{"TotChanger", Dword(5)}, {"Enabled0001", Sz("True")}, {"Enabled0002", Sz("true")},
                  {"Enabled0003", Sz("yes")}, {"Enabled0004", Sz("False")}, {"Enabled0005", Dword(7)}},
                 {{"Enabled0001", "REG_DWORD 1"}, {"Enabled0002", "REG_DWORD 0"}, {"Enabled0003", "REG_DWORD 0"},
                  {"Enabled0004", "REG_DWORD 0"}, {"Enabled0005", "REG_DWORD 7"}}},
        TLoadRow{"ExpandableTextIsReadAsItIs",
                 {{"TotChanger", Dword(1)}, {"Mask0001", TStored{REG_EXPAND_SZ, std::string("%TEMP%", 7)}}},
                 {{"Mask0001", "REG_EXPAND_SZ \"%TEMP%\""}, {"Value0001", "REG_SZ \"\""}}}),
    [](const ::testing::TestParamInfo<TLoadRow>& info) { return std::string(info.param.Title); });

TEST_F(TDllTest, LoadedRulesAreTheRowsOfTheHiddenWindow) {
    StoreRules({{"^a", "b", true}, {"c$", "d", false}});
    // Replaces the numeric flag of the first rule with text, so the check mark below also covers
    // the conversion.
    StoreText("Enabled0001", "True");
    Start();
    TWindowDriver driver(owner);
    HWND list = driver.Control(FindForm(owner), "vtList");
    // Fatal, since the cells read next exist only if both rows do.
    ASSERT_EQ(driver.RowCount(list), 2);
    EXPECT_EQ(driver.CellText(list, 0, 0), "^a");
    EXPECT_EQ(driver.CellText(list, 0, 1), "b");
    EXPECT_EQ(driver.CellText(list, 1, 0), "c$");
    EXPECT_TRUE(driver.Checked(list, 0));
    EXPECT_FALSE(driver.Checked(list, 1));
    EXPECT_EQ(driver.FocusedRow(list), -1);
    // The module's manifest brought in the common controls of version 6
    // (the side-by-side copy), whatever the host's own manifest says.
    EXPECT_TRUE(CommonControls6Loaded());
}

TEST_F(TDllTest, UnloadDestroysTheWindowWithoutSavingAndALoadStartsAfresh) {
    Start();
    ASSERT_TRUE(ShowOptions([](TWindowDriver& driver, HWND) { driver.PressKey(VK_RETURN); }));
    ASSERT_TRUE(plugin->Query());
    // A marker: had unloading saved the window's state, 4242 would be overwritten.
    StoreNumber("WinTop", 4242);
    const std::size_t activations = plugin->Activations().size();

    plugin->Unload();
    EXPECT_EQ(FindForm(owner), nullptr);
    // Looks among all top-level windows by class, so a form that merely lost its owner would be
    // found as well.
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, "LexishiftForm", nullptr), nullptr);
    EXPECT_EQ(Describe(Stored("WinTop")), "REG_DWORD 4242");
    EXPECT_EQ(plugin->Activations().size(), activations);

    // The new host object knows nothing of the old one's owner, so the window is handed over again
    // before Start.
    plugin = std::make_unique<host::TPluginHost>(PluginPath());
    plugin->SetOwnerWindow(owner);
    // The active state belongs to one load: it is off both before and after the new start-up.
    EXPECT_FALSE(plugin->Query());
    Start();
    EXPECT_FALSE(plugin->Query());
    EXPECT_EQ(plugin->Rename("x").Name, "x");
}

TEST_F(TDllTest, AHostThatDestroysItsWindowFirstCanStillUnload) {
    Start();
    HWND form = FindForm(owner);
    DestroyWindow(owner);  // the system destroys the owned options window with it
    // The handle is dead from here on, so the fixture must not keep it.
    owner = nullptr;
    EXPECT_FALSE(IsWindow(form));
    // Messages must still be answered after the form is gone, before the unload.
    EXPECT_EQ(plugin->Rename("a").Name, "a");
    plugin->Unload();
    EXPECT_TRUE(plugin->Activations().empty());
}

// The rename pass through the real DLL, after OK.
class RenamePassDllTest : public TDllTest {
protected:
    // Leaves the plug-in active with the rules below, so a test calls it before its first Rename.
    // The order matters, as each rule works on the name left by the one before.
    void Accept() {
        StoreRules({
            {"\\.JPEG$", ".jpg", true},              // case-insensitive
            {"^(\\d+)-(.*)", "$2-$1", true},          // groups, applied to the result of the rule before
            {"x", "y", false},                        // disabled
            {"[", "broken", true},                    // does not compile: changes nothing
            {"^zap$", "", true},                      // an empty result leaves the name
            {"\xC9", "E", true},                      // É, and é through CharUpperA/CharLowerA
            {"^(L+)$", "$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1", true},  // 16 times as long
        });
        Start();
        ASSERT_TRUE(ShowOptions([](TWindowDriver& driver, HWND) { driver.PressKey(VK_RETURN); }));
        ASSERT_TRUE(plugin->Query());
    }
};

// "12-cat.jpeg" first becomes "12-cat.jpg"; the group rule then takes "12" and "cat.jpg" and gives
// "cat.jpg-12". "LL" grows to 32 letters, while 3000 letters would need 48,000 characters, more
// than the 32,768-byte buffer, so that name stays whole.
TEST_F(RenamePassDllTest, RulesApplyInOrderOnTheHostsBuffers) {
    Accept();
    const struct {
        std::string Name;
        std::string Expected;
    } rows[] = {
        {"12-cat.jpeg", "cat.jpg-12"},
        {"Photo.JPEG", "Photo.jpg"},
        {"x.jpeg", "x.jpg"},
        {"notes.txt", "notes.txt"},
        {"zap", "zap"},
        {"\xC9t\xE9.jpeg", "EtE.jpg"},  // Été.jpeg
        {"", ""},
        {"LL", std::string(32, 'L')},
        {std::string(3000, 'L'), std::string(3000, 'L')},  // 48,000 characters would not fit
        {std::string(32000, 'n'), std::string(32000, 'n')},
    };
    for (const auto& row : rows) {
        // Cut to 40 characters because some names run to thousands.
        SCOPED_TRACE(row.Name.substr(0, 40));
        const TRenameResult r = plugin->Rename(row.Name);
        EXPECT_EQ(r.Result, 0u);
        EXPECT_EQ(r.Name, row.Expected);
        EXPECT_TRUE(r.NameTerminated);
        EXPECT_TRUE(r.GuardIntact);
        // An active pass empties the out buffer by its first byte alone and puts the new name in
        // the name buffer, even when no rule matched.
        EXPECT_EQ(r.OutFirstByte, 0);
        EXPECT_TRUE(r.OutTailUntouched);
    }
}

TEST_F(RenamePassDllTest, DeactivationStopsRenaming) {
    Accept();
    // Shows that the rules were active, so the unchanged name below is due to the deactivation.
    EXPECT_EQ(plugin->Rename("a.JPEG").Name, "a.jpg");
    EXPECT_EQ(plugin->Send(host::MsgDeactivate, 0, 0), 0u);
    EXPECT_FALSE(plugin->Query());
    const TRenameResult r = plugin->Rename("a.JPEG");
    EXPECT_EQ(r.Name, "a.JPEG");
    EXPECT_TRUE(r.NameUntouched);
    // Unlike an active pass, which clears the first byte, an inactive one leaves the out buffer
    // alone.
    EXPECT_TRUE(r.OutUntouched);
}

}  // namespace
}  // namespace lexishift::test
