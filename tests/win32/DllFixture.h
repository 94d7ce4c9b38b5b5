// What the tests of the real Lexishift.dll share: the plug-in's registry key
// read and written with the raw Win32 functions (RegQueryValueExA, so the
// value types are seen as stored), a host window that owns the plug-in's
// windows, the host's protocol core loading the DLL afresh for every test,
// and a modal show of the options window played by a driver thread.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PluginHost.h"
#include "WindowDriver.h"

namespace lexishift::test {

inline constexpr const char* PluginKey = "Software\\Pemrose\\Kelvane\\v4\\Plugins\\Lexishift";
inline constexpr std::uint32_t TestHostData = 0x5EED1234;

struct TStored {
    DWORD Type = REG_NONE;
    std::string Data;  // raw bytes; texts include their NUL
};

// Raw values under the plug-in's key.
std::optional<TStored> Stored(const std::string& name);
void Store(const std::string& name, DWORD type, const std::string& data);
void StoreText(const std::string& name, const std::string& text);
void StoreNumber(const std::string& name, std::uint32_t number);
void DeletePluginKey();

// Expected stored forms.
TStored Sz(const std::string& text);
TStored Dword(std::uint32_t number);
std::string Describe(const std::optional<TStored>& value);

// The path of Lexishift.dll: next to the test program.
std::string PluginPath();

// The plug-in's form windows owned by owner (shown or hidden).
HWND FindForm(HWND owner);

class TDllTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // 1024 with TestHostData; expects the result 0.
    void Start();
    // Stores rules as the window saves them (count, then Mask/Value/Enabled).
    struct TRule {
        std::string Mask;
        std::string Value;
        bool Enabled = true;
    };
    static void StoreRules(const std::vector<TRule>& rules);

    // 1028 with 1 while the driver thread plays the user with script; the
    // result of 1028. A script that fails is reported, and the window is
    // closed from its close box so that the call returns.
    bool ShowOptions(const std::function<void(TWindowDriver& driver, HWND form)>& script);

    HWND owner = nullptr;
    std::unique_ptr<host::TPluginHost> plugin;
};

}  // namespace lexishift::test
