// The registry layer on the real registry, in a scratch key of its own:
// keys made with their parents, the status results of a query (no value,
// size only, buffer too small), values read back raw with RegQueryValueExA,
// and Win32 failures turned into ERegistry with the status number.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

}  // namespace
}  // namespace lexishift::platform
