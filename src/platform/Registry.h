// The registry layer: exactly what the settings store needs of the Windows
// registry functions RegCreateKeyExA, RegQueryValueExA, RegSetValueExA and
// RegCloseKey, behind one abstract class.
//
// Implementations:
//   win32/RegistryWin32.cpp      the real functions (Windows builds only)
//   portable/RegistryFile.h      a per-user REGEDIT4 text file (elsewhere)
//   portable/RegistryMemory.h    in memory, for tests and dry runs (everywhere)
// CreateDefaultRegistry() gives the platform's own: the real registry on
// Windows, the store file everywhere else.
//
// Error contract, the same for every implementation:
//   - the two expected outcomes of a query, "no such value" and "buffer too
//     small", are status results (RegSuccess, RegErrorFileNotFound,
//     RegErrorMoreData), as the Windows function returns them;
//   - every other failure throws ERegistry, whose ErrorCode is the Win32
//     status number (table below) and whose what() names the key and value,
//     and for the store file the file and line.
// Keys are opened with full access (KEY_ALL_ACCESS) and non-volatile; closing
// does not force a flush.
//
// Updates (BeginUpdate ... CommitUpdate, or TRegUpdate): what one process
// reads and writes as one. From the outermost BeginUpdate to its commit or
// abandon the store's lock is held, so no other process writes in between
// (a read-modify-write loses nothing); changes made in it may be kept back
// and reach the store together at the outermost commit. Updates nest; only
// the outermost one locks and writes. Per implementation:
//   - store file: one atomic rewrite at the commit (a kill leaves all or
//     nothing); an abandoned update writes nothing;
//   - memory: changes are made at once; an abandoned update restores the
//     values it found;
//   - Windows registry: a named mutex of the session is the lock; each
//     change is made at once, after the update's first write to a key has
//     saved the key's values in its subkey ".update-backup". Commit drops
//     that copy; an abandoned update restores it, and so does whoever next
//     opens a key whose update was cut short by a kill, so the values are
//     all or nothing for each key (see win32/RegistryWin32.cpp). A reader
//     that knows nothing of this still finds only the values it expects.
// Covered by tests/settings (RegistryFileTest, RegistryUtilsTest on every
// backend) and tests/win32 (RegistryWin32Test, RulesImportKillTest).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lexishift::platform {

// Predefined root keys, with the numbers Windows gives their HKEY handles.
enum class TRegRoot : std::uint32_t {
    ClassesRoot = 0x80000000u,    // HKEY_CLASSES_ROOT
    CurrentUser = 0x80000001u,    // HKEY_CURRENT_USER
    LocalMachine = 0x80000002u,   // HKEY_LOCAL_MACHINE
    Users = 0x80000003u,          // HKEY_USERS
    CurrentConfig = 0x80000005u,  // HKEY_CURRENT_CONFIG
};

// "HKEY_CURRENT_USER" etc.; empty for a number that is no root.
std::string_view RegRootName(TRegRoot root);

// Value types, with the Windows numbers (REG_SZ ...). Named in PascalCase so
// they never clash with the macros of windows.h.
inline constexpr std::uint32_t RegNone = 0;       // REG_NONE
inline constexpr std::uint32_t RegSz = 1;         // REG_SZ: text, NUL-terminated
inline constexpr std::uint32_t RegExpandSz = 2;   // REG_EXPAND_SZ: text with %VAR%
inline constexpr std::uint32_t RegBinary = 3;     // REG_BINARY: raw bytes
inline constexpr std::uint32_t RegDword = 4;      // REG_DWORD: 4 bytes little-endian
inline constexpr std::uint32_t RegDwordBigEndian = 5;
inline constexpr std::uint32_t RegLink = 6;
inline constexpr std::uint32_t RegMultiSz = 7;    // REG_MULTI_SZ
inline constexpr std::uint32_t RegQword = 11;     // REG_QWORD

// Win32 status numbers used by every implementation.
//   0     success
//   2     no such value (a status of QueryValue, never thrown by it)
//   5     access denied (file permissions for the store file)
//   6     invalid key handle
//   13    invalid data (a value the store file cannot hold, e.g. a name with a line break)
//   33    lock violation (the store file's lock could not be taken in time)
//   87    invalid parameter (e.g. an empty element in a key path)
//   234   more data: the buffer is too small (a status of QueryValue)
//   1009  corrupt registry database: the store file cannot be parsed
//   1011  the key cannot be opened
//   1012  cannot read
//   1013  cannot write
inline constexpr long RegSuccess = 0;
inline constexpr long RegErrorFileNotFound = 2;
inline constexpr long RegErrorAccessDenied = 5;
inline constexpr long RegErrorInvalidHandle = 6;
inline constexpr long RegErrorInvalidData = 13;
inline constexpr long RegErrorLockViolation = 33;
inline constexpr long RegErrorInvalidParameter = 87;
inline constexpr long RegErrorMoreData = 234;
inline constexpr long RegErrorBadDb = 1009;
inline constexpr long RegErrorCantOpen = 1011;
inline constexpr long RegErrorCantRead = 1012;
inline constexpr long RegErrorCantWrite = 1013;

// A failure of the registry layer. what() is a complete sentence for a user.
class ERegistry : public std::runtime_error {
public:
    ERegistry(const std::string& message, long code)
        : std::runtime_error(message), ErrorCode(code) {}
    long ErrorCode;
};

// An open key. 0 is never a valid key.
using TRegKey = std::uintptr_t;
inline constexpr TRegKey NoRegKey = 0;

enum class TRegUpdateKind { Write, Read };

class TRegistry {
public:
    virtual ~TRegistry() = default;

    // RegCreateKeyExA: opens root\path, creating the key and any missing
    // parent keys. path is backslash-separated without a leading backslash;
    // an empty path opens the root itself. Never returns NoRegKey: a key
    // that cannot be opened or created throws ERegistry.
    virtual TRegKey CreateKey(TRegRoot root, std::string_view path) = 0;

    // RegQueryValueExA. The name "" is the key's default value.
    //   - no value of that name: returns RegErrorFileNotFound, outputs untouched;
    //   - data == nullptr: stores the type (if type) and the data size (if
    //     size) and returns RegSuccess;
    //   - data != nullptr: *size is the buffer's capacity on entry. If it
    //     suffices, the data is copied, *size becomes the data size and the
    //     result is RegSuccess; otherwise *size becomes the size needed and the
    //     result is RegErrorMoreData (the type is stored in both cases).
    // Every other failure throws ERegistry.
    virtual long QueryValue(TRegKey key, std::string_view name, std::uint32_t* type,
                            std::uint8_t* data, std::uint32_t* size) = 0;

    // RegSetValueExA: writes a value of the given type, replacing any value
    // of that name whatever its type. Text types are passed with their NUL
    // counted in size. Throws ERegistry on failure.
    virtual void SetValue(TRegKey key, std::string_view name, std::uint32_t type,
                          const std::uint8_t* data, std::uint32_t size) = 0;

    // RegCloseKey. Never throws; closing NoRegKey or an unknown key does nothing.
    virtual void CloseKey(TRegKey key) noexcept = 0;

    // RegOpenKeyExA with read access: opens root\path if the key exists, and
    // returns NoRegKey (creating nothing) if it does not. For readers that
    // must leave the store as it is. Other failures throw ERegistry.
    virtual TRegKey OpenKey(TRegRoot root, std::string_view path) = 0;

    // See "Updates" above. BeginUpdate waits for another process's update
    // at most 10 s, then throws ERegistry(RegErrorLockViolation); a store
    // that cannot be read throws as a read does. CommitUpdate throws what a
    // write throws; the update is over either way.
    virtual void BeginUpdate(TRegUpdateKind kind) = 0;
    virtual void CommitUpdate() = 0;
    virtual void AbandonUpdate() noexcept = 0;
};

// One update as a scope: begun when made, abandoned when left without Commit.
class TRegUpdate {
public:
    explicit TRegUpdate(TRegistry& registry, TRegUpdateKind kind = TRegUpdateKind::Write) : FRegistry(registry) {
        FRegistry.BeginUpdate(kind);
    }
    ~TRegUpdate() {
        if (!FDone) FRegistry.AbandonUpdate();
    }
    TRegUpdate(const TRegUpdate&) = delete;
    TRegUpdate& operator=(const TRegUpdate&) = delete;
    void Commit() {
        FDone = true;
        FRegistry.CommitUpdate();
    }

private:
    TRegistry& FRegistry;
    bool FDone = false;
};

// The platform's own registry: the real one on Windows; elsewhere the store
// file at DefaultStoreFilePath() (portable/RegistryFile.h). Throws ERegistry
// when no location can be determined.
std::unique_ptr<TRegistry> CreateDefaultRegistry();

// What CreateDefaultRegistry() opens, with the key at `keyPath` below
// HKEY_CURRENT_USER, in words for messages: "the registry key
// HKEY_CURRENT_USER\<keyPath>" on Windows, "the store file <path>" elsewhere.
std::string DefaultRegistryName(std::string_view keyPath);

// A value's type and data as stored.
struct TRegData {
    std::uint32_t Type = RegNone;
    std::string Bytes;  // raw data, byte for byte (texts include their NUL)
};

// Queries a value's size, then its data, retrying if it grew in between.
// std::nullopt when no value of that name exists; other failures throw.
std::optional<TRegData> QueryValueData(TRegistry& registry, TRegKey key, std::string_view name);

// Closes a key when leaving scope, so no key stays open after a failure.
class TRegKeyGuard {
public:
    TRegKeyGuard(TRegistry& registry, TRegKey key) : FRegistry(registry), FKey(key) {}
    ~TRegKeyGuard() { FRegistry.CloseKey(FKey); }
    TRegKeyGuard(const TRegKeyGuard&) = delete;
    TRegKeyGuard& operator=(const TRegKeyGuard&) = delete;
    TRegKey Key() const { return FKey; }

private:
    TRegistry& FRegistry;
    TRegKey FKey;
};

}  // namespace lexishift::platform
