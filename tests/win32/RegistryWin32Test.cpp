// The registry layer on the real registry, in a scratch key of its own:
// keys made with their parents, the status results of a query (no value,
// size only, buffer too small), values read back raw with RegQueryValueExA,
// Win32 failures turned into ERegistry with the status number, a read-only
// open that creates nothing, and the lock that an update holds.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace lexishift::platform
