// Shared fixture of the DLL tests; see DllFixture.h.
#include "DllFixture.h"

#include <cstring>
#include <thread>

namespace lexishift::test {

// A missing key and a missing value both give nullopt. Otherwise Data holds the raw bytes, with
// the terminating NUL of a string if one was stored, so the result can be compared with Sz() and
// Dword().
std::optional<TStored> Stored(const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, PluginKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    TStored value;
    DWORD size = 0;
    // With no buffer the call reports only type and size; the second call then fills a buffer of
    // that size.
    LONG status = RegQueryValueExA(key, name.c_str(), nullptr, &value.Type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        value.Data.assign(size, '\0');
        status = RegQueryValueExA(key, name.c_str(), nullptr, &value.Type,
                                  reinterpret_cast<BYTE*>(value.Data.data()), &size);
        // The second call sets size to the bytes it really copied.
        value.Data.resize(size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value;
}

// Creates the key if it is absent. ASSERT_EQ returns from the enclosing function, which must
// therefore be void, and leaves only Store: the caller carries on.
void Store(const std::string& name, DWORD type, const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, PluginKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The terminator is part of the stored data, so "ab" takes 3 bytes.
void StoreText(const std::string& name, const std::string& text) { Store(name, REG_SZ, std::string(text) + '\0'); }

// The length 4 is explicit because the bytes contain zeros: 1 is stored as 01 00 00 00.
void StoreNumber(const std::string& name, std::uint32_t number) {
    Store(name, REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4));
}

// An absent key counts as success, so this works before anything has been stored.
void DeletePluginKey() {
    const LONG status = RegDeleteTreeA(HKEY_CURRENT_USER, PluginKey);
    ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
}

TStored Sz(const std::string& text) { return TStored{REG_SZ, text + '\0'}; }

TStored Dword(std::uint32_t number) { return TStored{REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4)}; }

std::string Describe(const std::optional<TStored>& value) {
    if (!value) return "missing";
    // Numbers print as signed, 0xFFFFFFFF as -1. A REG_DWORD of another size falls through to the
    // text form, as "type 4".
    if (value->Type == REG_DWORD && value->Data.size() == 4) {
        std::int32_t number;
        std::memcpy(&number, value->Data.data(), 4);
        return "REG_DWORD " + std::to_string(number);
    }
    std::string text = value->Data;
    const std::string type = value->Type == REG_SZ ? "REG_SZ" : value->Type == REG_EXPAND_SZ ? "REG_EXPAND_SZ"
                                                                 : "type " + std::to_string(value->Type);
    if (!text.empty() && text.back() == '\0') return type + " \"" + text.substr(0, text.size() - 1) + "\"";
    return type + " (" + std::to_string(text.size()) + " bytes, no NUL) \"" + text + "\"";
}

std::string PluginPath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // The DLL is expected beside the test program: C:\t\a.exe gives C:\t\Lexishift.dll.
    return folder.substr(0, folder.find_last_of("\\/") + 1) + "Lexishift.dll";
}

// Walks the top-level windows of the class, each search resuming after the last hit, since forms
// with other owners may exist.
HWND FindForm(HWND owner) {
    for (HWND form = FindWindowExA(nullptr, nullptr, "LexishiftForm", nullptr); form != nullptr;
         form = FindWindowExA(nullptr, form, "LexishiftForm", nullptr)) {
        if (GetWindow(form, GW_OWNER) == owner) return form;
    }
    return nullptr;
}

void TDllTest::SetUp() {
    // Clears what an aborted run may have left behind.
    DeletePluginKey();
    owner = CreateWindowExA(0, "STATIC", "Lexishift test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 900, 700,
                            nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    plugin = std::make_unique<host::TPluginHost>(PluginPath());
    plugin->SetOwnerWindow(owner);
}

void TDllTest::TearDown() {
    // The plugin goes before its owner window and before the key, so anything it stored on the way
    // out is deleted too.
    plugin.reset();
    if (owner != nullptr) DestroyWindow(owner);
    DeletePluginKey();
}

void TDllTest::Start() {
    ASSERT_EQ(plugin->Start(TestHostData), 0u);
    ASSERT_NE(FindForm(owner), nullptr) << "1024 made no options window";
}

// Value names end in the 1-based index as four upper-case hex digits: the tenth rule is Mask000A.
// Entries of a longer earlier list stay in place.
void TDllTest::StoreRules(const std::vector<TRule>& rules) {
    StoreNumber("TotChanger", static_cast<std::uint32_t>(rules.size()));
    for (std::size_t i = 0; i < rules.size(); ++i) {
        char index[16];
        std::snprintf(index, sizeof index, "%04X", static_cast<unsigned>(i + 1));
        StoreText(std::string("Mask") + index, rules[i].Mask);
        StoreText(std::string("Value") + index, rules[i].Value);
        StoreNumber(std::string("Enabled") + index, rules[i].Enabled ? 1 : 0);
    }
}

// plugin->ShowOptions() blocks this thread while the form is up, so a second thread plays the
// script, which has to end with the form closing.
bool TDllTest::ShowOptions(const std::function<void(TWindowDriver& driver, HWND form)>& script) {
    std::string failure;
    std::thread user([&] {
        TWindowDriver driver(owner);
        HWND form = nullptr;
        try {
            form = driver.WaitForForm();
            script(driver, form);
            driver.WaitHidden(form);
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown exception";
        }
        if (!failure.empty()) {
            // End the show, so that 1028 returns: the close box, and if
            // that does not do it within the driver's timeout, a plain hide.
            if (form == nullptr) form = FindForm(owner);
            if (form != nullptr && IsWindowVisible(form)) {
                PostMessageA(form, WM_SYSCOMMAND, SC_CLOSE, 0);
                try {
                    driver.WaitHidden(form);
                } catch (const EDriverError&) {
                    ShowWindow(form, SW_HIDE);
                }
            }
        }
    });
    bool result = false;
    // An exception must not skip the join: destroying a joinable thread terminates the program.
    try {
        result = plugin->ShowOptions();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "1028: " << error.what();
    }
    // After the join, failure can be read without a lock.
    user.join();
    if (!failure.empty()) ADD_FAILURE() << "playing the options window: " << failure;
    return result;
}

}  // namespace lexishift::test
