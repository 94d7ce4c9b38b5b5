// Raw access to values of any registry backend under HKEY_CURRENT_USER,
// for tests that set up or inspect what the settings store keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Registry.h"

namespace lexishift::test {

// REG_SZ data with its NUL, and REG_DWORD data.
platform::TRegData Text(std::string_view text, std::uint32_t type = platform::RegSz);
platform::TRegData Dword(std::uint32_t number);
platform::TRegData Raw(std::uint32_t type, std::string bytes);

// Reads or writes one value of keyPath below HKEY_CURRENT_USER (the key is
// created if missing and closed again).
std::optional<platform::TRegData> GetRaw(platform::TRegistry& registry, std::string_view keyPath,
                                         std::string_view name);
void PutRaw(platform::TRegistry& registry, std::string_view keyPath, std::string_view name,
            const platform::TRegData& data);

}  // namespace lexishift::test

namespace lexishift::platform {
// For EXPECT_EQ on values.
inline bool operator==(const TRegData& a, const TRegData& b) { return a.Type == b.Type && a.Bytes == b.Bytes; }
void PrintTo(const TRegData& data, std::ostream* out);
}  // namespace lexishift::platform
