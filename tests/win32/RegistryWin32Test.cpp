// The registry layer on the real registry, in a scratch key of its own:
// keys made with their parents, the status results of a query (no value,
// size only, buffer too small), values read back raw with RegQueryValueExA,
// Win32 failures turned into ERegistry with the status number, a read-only
// open that creates nothing, the lock that an update holds, and an update
// that is all or nothing: abandoned, cut short by a kill of its process at
// random instants, or left as a copy that the next reader rolls back.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RawRegistry.h"
#include "platform/Registry.h"

namespace lexishift::platform {
namespace {

class RegistryWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        path = "Software\\Lexishift tests\\registry " + std::to_string(GetCurrentProcessId());
        RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str());
        registry = CreateDefaultRegistry();
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str()); }

    // The raw value, type and bytes.
    std::string Raw(const std::string& keyPath, const char* name, DWORD* type) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "?";
        char data[256];
        DWORD size = sizeof data;
        const LONG status = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::string(data, size) : "?";
    }

    std::string path;
    std::unique_ptr<TRegistry> registry;
};

TEST_F(RegistryWin32Test, CreatesMissingParentsAndWritesWhatRegQueryValueExReads) {
    const TRegKey key = registry->CreateKey(TRegRoot::CurrentUser, path + "\\a\\b");
    TRegKeyGuard guard(*registry, key);
    const std::uint32_t number = 0x12345678;
    registry->SetValue(key, "Count", RegDword, reinterpret_cast<const std::uint8_t*>(&number), 4);
    registry->SetValue(key, "Text", RegSz, reinterpret_cast<const std::uint8_t*>("abc"), 4);
    DWORD type = 0;
    EXPECT_EQ(Raw(path + "\\a\\b", "Count", &type), std::string("\x78\x56\x34\x12", 4));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Raw(path + "\\a\\b", "Text", &type), std::string("abc", 4));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // A write replaces the value whatever its type was.
    registry->SetValue(key, "Count", RegSz, reinterpret_cast<const std::uint8_t*>("7"), 2);
    EXPECT_EQ(Raw(path + "\\a\\b", "Count", &type), std::string("7", 2));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

TEST_F(RegistryWin32Test, QueryStatusResults) {
    const TRegKey key = registry->CreateKey(TRegRoot::CurrentUser, path);
    TRegKeyGuard guard(*registry, key);
    std::uint32_t type = 99, size = 99;
    std::uint8_t buffer[8] = {0xBD, 0xBD, 0xBD, 0xBD, 0xBD, 0xBD, 0xBD, 0xBD};
    EXPECT_EQ(registry->QueryValue(key, "missing", &type, buffer, &size), RegErrorFileNotFound);
    EXPECT_EQ(type, 99u);
    EXPECT_EQ(size, 99u);
    EXPECT_EQ(buffer[0], 0xBD);

    registry->SetValue(key, "Text", RegSz, reinterpret_cast<const std::uint8_t*>("abcdefghij"), 11);
    EXPECT_EQ(registry->QueryValue(key, "Text", &type, nullptr, &size), RegSuccess);
    EXPECT_EQ(type, RegSz);
    EXPECT_GE(size, 11u);
    size = sizeof buffer;
    EXPECT_EQ(registry->QueryValue(key, "Text", &type, buffer, &size), RegErrorMoreData);
    EXPECT_GE(size, 11u);

    const std::optional<TRegData> data = QueryValueData(*registry, key, "Text");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->Type, RegSz);
    EXPECT_EQ(data->Bytes, std::string("abcdefghij", 11));
    // The empty name is the key's default value.
    registry->SetValue(key, "", RegSz, reinterpret_cast<const std::uint8_t*>("d"), 2);
    EXPECT_EQ(QueryValueData(*registry, key, "")->Bytes, std::string("d", 2));
}

TEST_F(RegistryWin32Test, FailuresCarryTheStatusNumber) {
    // A key below a volatile key must be volatile too; ours never is.
    HKEY parent = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (path + "\\volatile").c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &parent, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(parent);
    try {
        registry->CreateKey(TRegRoot::CurrentUser, path + "\\volatile\\child");
        ADD_FAILURE() << "no error";
    } catch (const ERegistry& error) {
        EXPECT_EQ(error.ErrorCode, ERROR_CHILD_MUST_BE_VOLATILE);
        EXPECT_NE(std::string(error.what()).find("volatile\\child"), std::string::npos) << error.what();
    }
    try {
        registry->CreateKey(TRegRoot::CurrentUser, path + "\\\\empty");
        ADD_FAILURE() << "no error";
    } catch (const ERegistry& error) {
        EXPECT_EQ(error.ErrorCode, RegErrorInvalidParameter);
    }
    // A closed key is no key: operations on it fail, closing it again does nothing.
    const TRegKey key = registry->CreateKey(TRegRoot::CurrentUser, path);
    registry->CloseKey(key);
    registry->CloseKey(key);
    EXPECT_THROW(registry->SetValue(key, "x", RegSz, reinterpret_cast<const std::uint8_t*>(""), 1), ERegistry);
    std::uint32_t size = 0;
    EXPECT_THROW(registry->QueryValue(key, "x", nullptr, nullptr, &size), ERegistry);
}

TEST_F(RegistryWin32Test, OpenKeyCreatesNothing) {
    EXPECT_EQ(registry->OpenKey(TRegRoot::CurrentUser, path + "\\missing"), NoRegKey);
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (path + "\\missing").c_str(), 0, KEY_READ, &probe),
              ERROR_FILE_NOT_FOUND);
    registry->CloseKey(registry->CreateKey(TRegRoot::CurrentUser, path));
    const TRegKey key = registry->OpenKey(TRegRoot::CurrentUser, path);
    ASSERT_NE(key, NoRegKey);
    std::uint32_t type = 0, size = 0;
    EXPECT_EQ(registry->QueryValue(key, "none", &type, nullptr, &size), RegErrorFileNotFound);
    registry->CloseKey(key);
}

// A second update (here from another thread, as another process would)
// waits until the first one ends; a reading update takes no lock.
TEST_F(RegistryWin32Test, UpdateHoldsTheLockUntilItEnds) {
    std::atomic<bool> entered{false};
    registry->BeginUpdate(TRegUpdateKind::Write);
    std::thread other([&] {
        auto second = CreateDefaultRegistry();
        second->BeginUpdate(TRegUpdateKind::Read);
        second->CommitUpdate();
        TRegUpdate update(*second);
        entered = true;
        update.Commit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(entered.load());
    registry->CommitUpdate();
    other.join();
    EXPECT_TRUE(entered.load());
}

// ----- all or nothing

using test::RawValues;
using test::TRawValues;

bool HasCopy(const std::string& keyPath) { return test::HasUpdateCopy(keyPath); }

void SetText(TRegistry& registry, TRegKey key, const std::string& name, const std::string& text) {
    registry.SetValue(key, name, RegSz, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                      static_cast<std::uint32_t>(text.size() + 1));
}

void SetNumber(TRegistry& registry, TRegKey key, const std::string& name, std::uint32_t number) {
    registry.SetValue(key, name, RegDword, reinterpret_cast<const std::uint8_t*>(&number), 4);
}

std::string Index(int i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(i));
    return digits;
}

// A save of the plug-in's rules in one update: list 0 has 300 rules, list
// 1 has 250 (so list 0's last 50 stay behind it), with other texts and flags.
void SaveList(TRegistry& registry, const std::string& keyPath, int list) {
    const int count = list == 0 ? 300 : 250;
    TRegUpdate update(registry);
    const TRegKey key = registry.CreateKey(TRegRoot::CurrentUser, keyPath);
    TRegKeyGuard guard(registry, key);
    SetNumber(registry, key, "TotChanger", static_cast<std::uint32_t>(count));
    for (int i = 1; i <= count; ++i) {
        const std::string tag = (list == 0 ? "old " : "new ") + std::to_string(i);
        SetText(registry, key, "Mask" + Index(i), "^(" + tag + ")\\.txt$");
        SetText(registry, key, "Value" + Index(i), tag + " $1");
        SetNumber(registry, key, "Enabled" + Index(i), (i + list) % 3 == 0 ? 0 : 1);
    }
    update.Commit();
}

// Values written and kept by hand, to be restored byte for byte: a
// default value, a name outside the ANSI code page, raw bytes.
void WriteStartingValues(const std::string& keyPath) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    RegSetValueExA(key, "TotChanger", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    RegSetValueExA(key, "Mask0001", 0, REG_SZ, reinterpret_cast<const BYTE*>("a*"), 3);
    RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("default"), 8);
    const wchar_t wide[] = L"\u65E5\u672C";
    RegSetValueExW(key, L"Name \u0434\u043E\u043C", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide), sizeof wide);
    RegSetValueExA(key, "Bytes", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\0\x01\xFF"), 3);
    RegCloseKey(key);
}

// Abandoned (by AbandonUpdate, or by the object going away mid-update) the
// key is exactly as found: changed values back, added ones gone. Committed,
// it holds the new values and no copy.
TEST_F(RegistryWin32Test, AbandonedUpdateLeavesTheKeyExactlyAsFound) {
    WriteStartingValues(path);
    const TRawValues before = RawValues(path);
    ASSERT_EQ(before.size(), 5u);
    for (int way = 0; way < 2; ++way) {
        auto writer = CreateDefaultRegistry();
        writer->BeginUpdate(TRegUpdateKind::Write);
        const TRegKey key = writer->CreateKey(TRegRoot::CurrentUser, path);
        SetNumber(*writer, key, "TotChanger", 2);
        SetText(*writer, key, "Mask0002", "b*");
        SetText(*writer, key, "", "other");
        EXPECT_TRUE(HasCopy(path));
        // Another object of this process does not take a live update's copy for a dead one's.
        auto reader = CreateDefaultRegistry();
        TRegKeyGuard seen(*reader, reader->OpenKey(TRegRoot::CurrentUser, path));
        EXPECT_EQ(RawValues(path).size(), 6u);
        // Nor does another object's update on this thread (the lock is the
        // thread's): the outer update's copy still holds the key as found.
        {
            auto inner = CreateDefaultRegistry();
            TRegUpdate update(*inner);
            TRegKeyGuard innerKey(*inner, inner->CreateKey(TRegRoot::CurrentUser, path));
            SetText(*inner, innerKey.Key(), "Mask0003", "c*");
            update.Commit();
            EXPECT_TRUE(HasCopy(path));
        }
        if (way == 0) {
            writer->CloseKey(key);
            writer->AbandonUpdate();
        } else {
            writer.reset();
        }
        EXPECT_EQ(RawValues(path), before) << "way " << way;
        EXPECT_FALSE(HasCopy(path)) << "way " << way;
    }
    TRegUpdate update(*registry);
    TRegKeyGuard guard(*registry, registry->CreateKey(TRegRoot::CurrentUser, path));
    SetText(*registry, guard.Key(), "Mask0001", "c*");
    update.Commit();
    EXPECT_FALSE(HasCopy(path));
    DWORD type = 0;
    EXPECT_EQ(Raw(path, "Mask0001", &type), std::string("c*", 3));
    EXPECT_EQ(RawValues(path).size(), before.size());
}

// What a writer killed at some step leaves, and what the next one to open
// the key (a plain read, a read-only open, a writing update) makes of it:
// a whole copy is restored, a copy without its mark (the writer died while
// copying, before it changed the key) is only removed.
TEST_F(RegistryWin32Test, CopyLeftByAKilledWriterIsRolledBackByTheNextOpen) {
    struct TRow {
        const char* Name;
        bool Marked;
        int Opener;  // 0 CreateKey, 1 OpenKey, 2 CreateKey in a writing update
    };
    const TRow rows[] = {
        {"whole copy, plain read", true, 0},
        {"whole copy, read-only open", true, 1},
        {"whole copy, writing update", true, 2},
        {"unmarked copy, plain read", false, 0},
        {"unmarked copy, writing update", false, 2},
    };
    for (const TRow& row : rows) {
        RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str());
        WriteStartingValues(path);
        const TRawValues before = RawValues(path);
        {
            auto writer = CreateDefaultRegistry();
            writer->BeginUpdate(TRegUpdateKind::Write);
            const TRegKey key = writer->CreateKey(TRegRoot::CurrentUser, path);
            SetNumber(*writer, key, "TotChanger", 7);
            SetText(*writer, key, "Mask0007", "x");
            // Its process dies here: nothing of it runs any more. Its copy
            // stays as it is (a copy of the copy, as the kill left it).
            HKEY copy = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (path + "\\.update-backup").c_str(), 0, KEY_READ, &copy),
                      ERROR_SUCCESS);
            HKEY keep = nullptr;
            RegCreateKeyExA(HKEY_CURRENT_USER, (path + "\\.kept").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &keep, nullptr);
            ASSERT_EQ(RegCopyTreeA(copy, nullptr, keep), ERROR_SUCCESS);
            RegCloseKey(copy);
            RegCloseKey(keep);
            writer->CloseKey(key);
            writer->CommitUpdate();
        }
        const TRawValues after = RawValues(path);
        ASSERT_NE(after, before);
        ASSERT_FALSE(HasCopy(path));  // the commit dropped it
        {
            HKEY key = nullptr;
            RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key);
            if (!row.Marked) RegDeleteKeyA(key, ".kept\\.complete");
            ASSERT_EQ(RegRenameKey(key, L".kept", L".update-backup"), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        ASSERT_TRUE(HasCopy(path));

        auto next = CreateDefaultRegistry();
        if (row.Opener == 2) next->BeginUpdate(TRegUpdateKind::Write);
        const TRegKey key = row.Opener == 1 ? next->OpenKey(TRegRoot::CurrentUser, path)
                                            : next->CreateKey(TRegRoot::CurrentUser, path);
        EXPECT_FALSE(HasCopy(path)) << row.Name;
        EXPECT_EQ(RawValues(path), row.Marked ? before : after) << row.Name;
        next->CloseKey(key);
        if (row.Opener == 2) next->CommitUpdate();
    }
}

// The writer of the kill test: saves list 1, list 0, list 1 ... until it
// is killed. Runs only in the child process that the test starts.
constexpr const char* WriterKeyVariable = "LEXISHIFT_TEST_REGISTRY_WRITER";

TEST(RegistryWin32Child, DISABLED_SavesListsUntilKilled) {
    char keyPath[512];
    const DWORD length = GetEnvironmentVariableA(WriterKeyVariable, keyPath, sizeof keyPath);
    if (length == 0 || length >= sizeof keyPath) GTEST_SKIP() << "only as the child of the kill test";
    char eventName[600];
    std::snprintf(eventName, sizeof eventName, "Lexishift.test.writer.%lu", GetCurrentProcessId());
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, eventName);
    auto registry = CreateDefaultRegistry();
    for (int round = 0;; ++round) {
        if (round == 0) SetEvent(started);
        SaveList(*registry, keyPath, (round + 1) % 2);
    }
}

// A writer saving one list after another is killed (TerminateProcess) at a
// random instant, 30 times: after the next open the key holds one list or
// the other exactly, every Mask, Value, Enabled and TotChanger, and no copy.
TEST_F(RegistryWin32Test, KilledWriterLeavesTheOldListOrTheNew) {
    SaveList(*registry, path, 0);
    SaveList(*registry, path, 1);
    const TRawValues second = RawValues(path);
    const ULONGLONG began = GetTickCount64();
    SaveList(*registry, path, 0);
    const DWORD saveMs = static_cast<DWORD>(GetTickCount64() - began);
    const TRawValues first = RawValues(path);
    ASSERT_EQ(first.size(), 901u);
    ASSERT_EQ(second.size(), 901u);  // list 1's 250 rules and list 0's last 50 behind them

    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    std::string command = std::string("\"") + self +
                          "\" --gtest_also_run_disabled_tests --gtest_filter=RegistryWin32Child.*";
    SetEnvironmentVariableA(WriterKeyVariable, path.c_str());
    std::mt19937 random(GetCurrentProcessId());
    int cutShort = 0, seenFirst = 0, seenSecond = 0;
    for (int round = 0; round < 30; ++round) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = startup.hStdInput = nullptr;
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &child));
        char eventName[64];
        std::snprintf(eventName, sizeof eventName, "Lexishift.test.writer.%lu", child.dwProcessId);
        HANDLE started = nullptr;
        for (int wait = 0; wait < 400 && started == nullptr; ++wait) {
            started = OpenEventA(SYNCHRONIZE, FALSE, eventName);
            if (started == nullptr) Sleep(50);
        }
        ASSERT_NE(started, nullptr) << "the writer did not start";
        EXPECT_EQ(WaitForSingleObject(started, 20000), WAIT_OBJECT_0);
        CloseHandle(started);
        // Anywhere in the first three saves.
        Sleep(std::uniform_int_distribution<DWORD>(0, 3 * saveMs + 10)(random));
        TerminateProcess(child.hProcess, 9);
        WaitForSingleObject(child.hProcess, 20000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);

        if (HasCopy(path)) ++cutShort;
        auto reader = CreateDefaultRegistry();
        TRegKeyGuard guard(*reader, reader->OpenKey(TRegRoot::CurrentUser, path));
        EXPECT_FALSE(HasCopy(path)) << "round " << round;
        const TRawValues now = RawValues(path);
        if (now == first) ++seenFirst;
        else if (now == second) ++seenSecond;
        else ADD_FAILURE() << "round " << round << ": the key holds neither list (" << now.size() << " values)";
    }
    SetEnvironmentVariableA(WriterKeyVariable, nullptr);
    std::printf("one save %lu ms; kills inside a save %d of 30; then the first list %d times, the second %d\n",
                static_cast<unsigned long>(saveMs), cutShort, seenFirst, seenSecond);
    EXPECT_GT(cutShort, 0) << "no kill landed inside an update";
}

}  // namespace
}  // namespace lexishift::platform
