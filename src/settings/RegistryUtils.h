// RegistryUtils: the settings store. Typed reads with defaults and writes of
// values under the plug-in's key of the current user:
//   HKEY_CURRENT_USER\Software\Pemrose\Kelvane\v4\Plugins\Lexishift
//
// Every operation opens (creating if missing) the key named by its value
// path, does its one read or write, and closes the key again, also when it
// fails. A read of a missing value first stores the default.
//
// Encodings: text is REG_SZ with its NUL counted (REG_EXPAND_SZ reads as text,
// unexpanded; the text ends at its first NUL); numbers are REG_DWORD, signed
// 32-bit little-endian; flags are REG_DWORD 1 or 0, any nonzero reading true.
//
// Errors: the only failure caught here is a typed read of a number or flag
// that finds no 4-byte REG_DWORD. Such a value is read as text and converted
// once, then rewritten as REG_DWORD:
//   ReadInt:  "True" -> 1, "False" -> 0 (exact case), else a signed 32-bit
//             integer: leading spaces, an optional + or -, then decimal
//             digits, or hexadecimal after "$", "x", "X", "0x" or "0X".
//             Anything else throws ESettings(Conversion), value unchanged.
//   ReadBool: "True" -> true, every other text -> false.
// Text reads of a non-text value throw ESettings(WrongType); failures of the
// registry itself throw platform::ERegistry. A default that cannot be stored
// because the store refuses writes (RegErrorAccessDenied: a read-only store)
// is given all the same. Nothing else is caught.
//
// Read-only (SetReadOnly): for readers that must leave the store exactly as
// it is (`lexishift rules`, a rename from the stored rules). A missing value
// then reads as its default without being stored, a text that a typed read
// converts is not stored back, no key is created, and a write throws
// platform::ERegistry(RegErrorAccessDenied).
//
// Several operations as one (a load of all rules with their defaults, a
// save, a read-modify-write of a command): a platform::TRegUpdate on
// Registry() around them holds the store's lock and, for the store file,
// writes their changes at once.
//
// One object serves the whole plug-in, on one thread; operations must not overlap.
// Covered by tests/settings/RegistryUtilsTest.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Registry.h"

namespace lexishift {

// The plug-in's key below HKEY_CURRENT_USER.
inline constexpr std::string_view PluginKeyPath = "Software\\Pemrose\\Kelvane\\v4\\Plugins\\Lexishift";

// A value that the store cannot give as asked.
class ESettings : public std::runtime_error {
public:
    enum class TKind {
        WrongType,   // the value's type is not the one the read needs
        Conversion,  // a text that is no number (ReadInt)
    };
    ESettings(const std::string& message, TKind kind) : std::runtime_error(message), Kind(kind) {}
    TKind Kind;
};

// The text-to-number rule of ReadInt: std::nullopt for a conversion error.
std::optional<std::int32_t> ParseStoredInt(std::string_view text);

class TRegistryUtils {
public:
    // Over the platform's own registry (platform::CreateDefaultRegistry).
    TRegistryUtils();
    // Over a registry that the store owns.
    explicit TRegistryUtils(std::unique_ptr<platform::TRegistry> registry);
    // Over a registry that the caller owns and keeps alive.
    explicit TRegistryUtils(platform::TRegistry& registry);
    ~TRegistryUtils();
    TRegistryUtils(const TRegistryUtils&) = delete;
    TRegistryUtils& operator=(const TRegistryUtils&) = delete;

    std::string ReadStr(std::string_view path, std::string_view defaultText);
    std::int32_t ReadInt(std::string_view path, std::int32_t defaultNumber);
    bool ReadBool(std::string_view path, bool defaultFlag);
    void WriteStr(std::string_view path, std::string_view text);
    void WriteInt(std::string_view path, std::int32_t number);
    void WriteBool(std::string_view path, bool flag);

    // Splits a value path at its last backslash: returns the value name (the
    // text after it) and sets SubPath to a backslash plus the text before it;
    // without a backslash the name is the whole path and SubPath is empty.
    //   "Sub\Name" -> "Name", SubPath "\Sub";  "TotChanger" -> "TotChanger", ""
    std::string SplitValuePath(std::string_view path);
    // The sub-path of the last split value path.
    const std::string& SubPath() const { return FSubPath; }
    // The key path below HKEY_CURRENT_USER that the current SubPath names:
    // PluginKeyPath plus SubPath, where each leading "\.." of SubPath is
    // dropped and cuts the key path before its last backslash (a path
    // without one stays as it is). "\..\Other" -> "...\Plugins\Other".
    std::string ResolveKeyPath() const;

    platform::TRegistry& Registry() { return *FRegistry; }

    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
    bool ReadOnly() const { return FReadOnly; }

private:
    // The key of a value path, created if missing; when read-only, opened
    // only if it exists (else NoRegKey).
    platform::TRegKey OpenPluginKey(std::string_view path, std::string& valueName);
    // The value's data; a missing value is first stored as `fallback` (when
    // read-only, given as if it were stored).
    platform::TRegData Fetch(std::string_view path, const platform::TRegData& fallback);
    [[noreturn]] void RefuseWrite(std::string_view path);

    std::unique_ptr<platform::TRegistry> FOwned;
    platform::TRegistry* FRegistry;
    std::string FSubPath;
    bool FReadOnly = false;
};

}  // namespace lexishift
