// A registry key's values exactly as stored, for the tests that check what
// an update leaves behind: name -> type and raw bytes, read with the wide
// functions so nothing passes through the ANSI code page.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lexishift::test {

using TRawValues = std::map<std::wstring, std::pair<DWORD, std::string>>;

// Every value of HKEY_CURRENT_USER\keyPath; none when the key is missing.
inline TRawValues RawValues(const std::string& keyPath) {
    TRawValues values;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(1 << 16);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(data.size()), type = 0;
        if (RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        values[std::wstring(name.data(), nameLength)] = {type, std::string(data.begin(), data.begin() + size)};
    }
    RegCloseKey(key);
    return values;
}

// Whether the key holds the copy that an unfinished update keeps of it.
inline bool HasUpdateCopy(const std::string& keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (keyPath + "\\.update-backup").c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

}  // namespace lexishift::test
