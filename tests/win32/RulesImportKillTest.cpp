// `lexishift rules import FILE` on the real registry, killed with
// TerminateProcess at random points of its save of 300 rules (while it
// copies the key, or once it has written the imported mask of a random
// rule): whatever opens the plug-in's key next finds the rules from before
// the import or the imported ones, every value exactly, never a mix.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "RawRegistry.h"
#include "platform/Registry.h"

namespace lexishift::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* PluginKey = "Software\\Pemrose\\Kelvane\\v4\\Plugins\\Lexishift";

// 300 rules in a rules file, with texts and flags that differ by `tag`.
fs::path WriteRules(const fs::path& folder, const std::string& tag, int count) {
    const fs::path file = folder / (tag + ".rules");
    std::ofstream out(file, std::ios::binary);
    for (int i = 1; i <= count; ++i) {
        out << "mask = ^" << tag << "_" << i << "_(\\d+)\\.txt$\n"
            << "value = " << tag << "-" << i << "-\\1.txt\n"
            << "enabled = " << ((i % 4 == 0) ? "no" : "yes") << "\n";
    }
    return file;
}

class TImport {
public:
    explicit TImport(const fs::path& rules) {
        std::wstring line = L"\"" + fs::path(LEXISHIFT_EXE).make_preferred().wstring() + L"\" rules import \"" +
                            rules.wstring() + L"\"";
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        FNull = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);
        STARTUPINFOW start = {};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = FNull;
        start.hStdOutput = FNull;
        start.hStdError = FNull;
        Started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &FProcess);
    }
    ~TImport() {
        if (Started) {
            TerminateProcess(FProcess.hProcess, 9);
            WaitForSingleObject(FProcess.hProcess, 30000);
            CloseHandle(FProcess.hThread);
            CloseHandle(FProcess.hProcess);
        }
        if (FNull != INVALID_HANDLE_VALUE) CloseHandle(FNull);
    }
    bool Ended(DWORD waitMs = 0) const { return WaitForSingleObject(FProcess.hProcess, waitMs) == WAIT_OBJECT_0; }
    DWORD ExitCode() const {
        DWORD code = 99;
        GetExitCodeProcess(FProcess.hProcess, &code);
        return code;
    }
    void Kill() const {
        TerminateProcess(FProcess.hProcess, 9);
        WaitForSingleObject(FProcess.hProcess, 30000);
    }
    bool Started = false;

private:
    HANDLE FNull = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION FProcess = {};
};

DWORD RunImport(const fs::path& rules) {
    TImport import(rules);
    EXPECT_TRUE(import.Started);
    import.Ended(120000);
    return import.ExitCode();
}

// Whether the stored mask of rule `index` is the one of the "new" rules.
bool HoldsNewMask(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "Mask%04X", static_cast<unsigned>(index));
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, PluginKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    char data[64] = {};
    DWORD size = sizeof data - 1;
    const LONG status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && std::strncmp(data, "^new_", 5) == 0;
}

// The key as the next reader makes it: opened through the registry layer
// (which rolls an unfinished update back), then read raw.
TRawValues NextReadersView() {
    auto registry = platform::CreateDefaultRegistry();
    const platform::TRegKey key = registry->OpenKey(platform::TRegRoot::CurrentUser, PluginKey);
    registry->CloseKey(key);
    return RawValues(PluginKey);
}

TEST(RulesImportKillTest, KilledImportLeavesTheOldRulesOrTheNew) {
    RegDeleteTreeA(HKEY_CURRENT_USER, PluginKey);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const fs::path folder = fs::path(temp) / ("lexishift import kill " + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    const fs::path oldRules = WriteRules(folder, "old", 300);
    const fs::path newRules = WriteRules(folder, "new", 300);

    ASSERT_EQ(RunImport(oldRules), 0u);
    const TRawValues before = RawValues(PluginKey);
    ASSERT_EQ(before.size(), 901u);
    ASSERT_EQ(RunImport(newRules), 0u);
    const TRawValues after = RawValues(PluginKey);
    ASSERT_EQ(after.size(), 901u);
    ASSERT_NE(before, after);
    ASSERT_EQ(RunImport(oldRules), 0u);
    ASSERT_FALSE(HasUpdateCopy(PluginKey));
    std::mt19937 random(GetCurrentProcessId());
    int cutShort = 0, sawOld = 0, sawNew = 0;
    constexpr int Rounds = 20;
    for (int round = 0; round < Rounds; ++round) {
        {
            // The update is a short part of the process's life, and its
            // length depends on the machine's load: the kill comes at a
            // point of its progress. 0: as soon as its copy appears.
            const int rule = std::uniform_int_distribution<int>(0, 300)(random);
            TImport import(newRules);
            ASSERT_TRUE(import.Started);
            while (!import.Ended() && !HasUpdateCopy(PluginKey)) Sleep(0);
            while (rule > 0 && !import.Ended() && !HoldsNewMask(rule)) Sleep(0);
            import.Kill();
        }
        if (HasUpdateCopy(PluginKey)) ++cutShort;
        const TRawValues now = NextReadersView();
        EXPECT_FALSE(HasUpdateCopy(PluginKey)) << "round " << round;
        if (now == before) {
            ++sawOld;
        } else if (now == after) {
            ++sawNew;
            ASSERT_EQ(RunImport(oldRules), 0u);
        } else {
            ADD_FAILURE() << "round " << round << ": the key holds neither rule list (" << now.size() << " values)";
            ASSERT_EQ(RunImport(oldRules), 0u);
        }
    }
    std::printf("kills inside the update %d of %d; then the old rules %d times, the new %d\n", cutShort, Rounds,
                sawOld, sawNew);
    EXPECT_GT(cutShort, 0) << "no kill landed inside an update";
    RegDeleteTreeA(HKEY_CURRENT_USER, PluginKey);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace lexishift::test
