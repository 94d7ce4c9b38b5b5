// Raw registry access for tests: see RegistryFixtures.h.
#include "support/RegistryFixtures.h"

#include <ostream>

namespace lexishift::test {

// Builds registry values from their raw bytes and carries them to and from a key path, without the
// conversions of a settings layer. The results compare and print by type and bytes.
platform::TRegData Text(std::string_view text, std::uint32_t type) {
    return {type, std::string(text) + '\0'};
}

platform::TRegData Dword(std::uint32_t number) {
    std::string bytes;
    // Lowest byte first: 0x0102 becomes 02 01 00 00.
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>((number >> (8 * b)) & 0xFF);
    return {platform::RegDword, bytes};
}

platform::TRegData Raw(std::uint32_t type, std::string bytes) { return {type, std::move(bytes)}; }

std::optional<platform::TRegData> GetRaw(platform::TRegistry& registry, std::string_view keyPath,
                                         std::string_view name) {
    platform::TRegKeyGuard key(registry, registry.CreateKey(platform::TRegRoot::CurrentUser, keyPath));
    // The result is built before the guard, a local, is destroyed on return.
    return platform::QueryValueData(registry, key.Key(), name);
}

void PutRaw(platform::TRegistry& registry, std::string_view keyPath, std::string_view name,
            const platform::TRegData& data) {
    platform::TRegKeyGuard key(registry, registry.CreateKey(platform::TRegRoot::CurrentUser, keyPath));
    registry.SetValue(key.Key(), name, data.Type, reinterpret_cast<const std::uint8_t*>(data.Bytes.data()),
                      static_cast<std::uint32_t>(data.Bytes.size()));
}

}  // namespace lexishift::test

namespace lexishift::platform {

void PrintTo(const TRegData& data, std::ostream* out) {
    *out << "{type " << data.Type << ", bytes";
    // Taken as unsigned: with a signed char, a byte from 0x80 up would give a negative index into
    // digits.
    for (unsigned char c : data.Bytes) {
        static const char digits[] = "0123456789abcdef";
        *out << ' ' << digits[c >> 4] << digits[c & 15];
    }
    *out << '}';
}

}  // namespace lexishift::platform
