// The registry layer over the real Windows registry: RegCreateKeyExA,
// RegQueryValueExA, RegSetValueExA and RegCloseKey, ANSI throughout.
// Win32 status codes stop here: the two expected query outcomes are passed
// on as status results, every other failure becomes ERegistry carrying the
// status number and naming the key and value.
// Updates are serialised by a named mutex of the session, which every
// process of this user that writes the plug-in's settings takes (the host's
// plug-in and the lexishift command alike); a holder that dies releases it.
//
// An update is all or nothing, also when its process is killed. The first
// write of an update to a key copies the key's values into its subkey
// ".update-backup" (made whole, then marked so by the subkey
// ".update-backup\.complete"); the writes then go to the key itself, so
// its values keep the names and meanings every reader expects. Commit
// removes the mark, then the copy; abandon puts the copy back. Whoever
// opens a key and finds a copy that no live update of this process is
// making rolls it back under the lock: a marked copy is restored exactly
// (values it lacks are deleted, the others rewritten byte for byte), an
// unmarked one (its writer died while copying, before any write to the
// key) is only removed. A
// writer still at work holds the lock; a reader that cannot take it within
// ReaderPatienceMs reads the key as it is.
// The copy is made and restored with the wide functions, so names and
// texts outside the ANSI code page come back unchanged.
// All or nothing holds key by key: an update that writes several keys and
// dies while committing may leave some of them new and some old.
// Covered by tests/win32: RegistryWin32Test (abandon, copies left by a kill,
// a writer killed at random instants), RulesImportKillTest (the lexishift
// command killed mid-import), PluginRollbackTest (the plug-in's start rolls
// a cut-short save back) and, through the plug-in, the DLL tests that read
// the stored values back with RegQueryValueExA.
#include "platform/Registry.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lexishift::platform {

namespace {

std::string SystemMessage(long code) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        text.assign(buffer, length);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
            text.pop_back();
        }
    }
    if (buffer != nullptr) LocalFree(buffer);
    if (text.empty()) text = "Windows error";
    return text + " (error " + std::to_string(code) + ")";
}

std::string RootName(TRegRoot root) {
    const std::string_view name = RegRootName(root);
    if (!name.empty()) return std::string(name);
    return "root key " + std::to_string(static_cast<std::uint32_t>(root));
}

std::string ValueLabel(std::string_view name) {
    return name.empty() ? std::string("the default value") : "value \"" + std::string(name) + "\"";
}

// The mutex that serialises updates, and how long one waits for it.
constexpr const char* UpdateMutexName = "Lexishift.RegistryUpdate";
constexpr DWORD UpdatePatienceMs = 10000;
// How long a reader that finds an update's copy waits for the lock before
// it reads the key as it is.
constexpr DWORD ReaderPatienceMs = 2000;

// An update's copy of a key's values, and the mark that it is whole.
constexpr const wchar_t* BackupSubkey = L".update-backup";
constexpr const wchar_t* BackupCompleteSubkey = L".update-backup\\.complete";

[[noreturn]] void Fail(const std::string& what, long status) {
    throw ERegistry(what + ": " + SystemMessage(status), status);
}

// Takes the update mutex within `patience`; nullptr when another holder
// keeps it that long.
HANDLE TakeUpdateMutex(DWORD patience) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, UpdateMutexName);
    if (mutex == nullptr) {
        const long code = static_cast<long>(GetLastError());
        throw ERegistry("The lock of the plug-in's settings cannot be made: " + SystemMessage(code), code);
    }
    const DWORD waited = WaitForSingleObject(mutex, patience);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return nullptr;
    }
    return mutex;
}

void GiveUpdateMutex(HANDLE mutex) noexcept {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// A key handle closed when leaving scope.
struct THkey {
    HKEY Handle = nullptr;
    THkey() = default;
    THkey(const THkey&) = delete;
    THkey& operator=(const THkey&) = delete;
    ~THkey() {
        if (Handle != nullptr) RegCloseKey(Handle);
    }
};

struct TStoredValue {
    std::wstring Name;
    DWORD Type = REG_NONE;
    std::vector<BYTE> Data;
};

// Every value of the key, raw.
std::vector<TStoredValue> ReadAllValues(HKEY key, const std::string& label) {
    std::vector<TStoredValue> values;
    DWORD count = 0, maxName = 0, maxData = 0;
    LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName,
                                   &maxData, nullptr, nullptr);
    if (status != ERROR_SUCCESS) Fail("The values of registry key " + label + " cannot be listed", status);
    std::vector<wchar_t> name(maxName + 1);
    std::vector<BYTE> data(maxData + 1);
    for (DWORD index = 0;;) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status == ERROR_MORE_DATA) {
            // A value grew since the sizes were asked: ask again and retry.
            status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName,
                                      &maxData, nullptr, nullptr);
            if (status != ERROR_SUCCESS) Fail("The values of registry key " + label + " cannot be listed", status);
            name.resize(std::max<std::size_t>(name.size() * 2, maxName + 1));
            data.resize(std::max<std::size_t>(data.size() * 2, maxData + 1));
            continue;
        }
        if (status != ERROR_SUCCESS) Fail("The values of registry key " + label + " cannot be listed", status);
        values.push_back({std::wstring(name.data(), nameLength), type,
                          std::vector<BYTE>(data.begin(), data.begin() + dataSize)});
        ++index;
    }
    return values;
}

void WriteAllValues(HKEY key, const std::vector<TStoredValue>& values, const std::string& label) {
    for (const TStoredValue& value : values) {
        const LONG status = RegSetValueExW(key, value.Name.c_str(), 0, value.Type, value.Data.data(),
                                           static_cast<DWORD>(value.Data.size()));
        if (status != ERROR_SUCCESS) Fail("Registry key " + label + " cannot be written", status);
    }
}

bool HasSubkey(HKEY key, const wchar_t* name) {
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) return false;
    RegCloseKey(sub);
    return true;
}

// Value names compare without case, as the registry compares them.
std::wstring NameKey(std::wstring name) {
    if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    return name;
}

// Removes the update's copy: the mark first, so a kill in between leaves
// a copy that is only removed, never restored.
void DropBackup(HKEY key, const std::string& label) {
    LONG status = RegDeleteKeyW(key, BackupCompleteSubkey);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        Fail("The update copy of registry key " + label + " cannot be removed", status);
    status = RegDeleteTreeW(key, BackupSubkey);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        Fail("The update copy of registry key " + label + " cannot be removed", status);
}

// Copies the key's values into a fresh copy, then marks it whole.
void MakeBackup(HKEY key, const std::string& label) {
    DropBackup(key, label);
    THkey backup;
    LONG status = RegCreateKeyExW(key, BackupSubkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &backup.Handle, nullptr);
    if (status != ERROR_SUCCESS) Fail("The update copy of registry key " + label + " cannot be made", status);
    WriteAllValues(backup.Handle, ReadAllValues(key, label), label);
    THkey mark;
    status = RegCreateKeyExW(key, BackupCompleteSubkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &mark.Handle, nullptr);
    if (status != ERROR_SUCCESS) Fail("The update copy of registry key " + label + " cannot be made", status);
}

// Rolls an interrupted or abandoned update of the key back (see the top of
// the file). Needs the lock. Running it again after a kill finishes it.
void RestoreBackup(HKEY key, const std::string& label) {
    if (!HasSubkey(key, BackupSubkey)) return;
    if (HasSubkey(key, BackupCompleteSubkey)) {
        std::vector<TStoredValue> saved;
        {
            THkey backup;
            const LONG status = RegOpenKeyExW(key, BackupSubkey, 0, KEY_READ, &backup.Handle);
            if (status != ERROR_SUCCESS)
                Fail("The update copy of registry key " + label + " cannot be read", status);
            saved = ReadAllValues(backup.Handle, label);
        }
        std::set<std::wstring> keep;
        for (const TStoredValue& value : saved) keep.insert(NameKey(value.Name));
        for (const TStoredValue& value : ReadAllValues(key, label)) {
            if (keep.count(NameKey(value.Name)) != 0) continue;
            const LONG status = RegDeleteValueW(key, value.Name.c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                Fail("Registry key " + label + " cannot be written", status);
        }
        WriteAllValues(key, saved, label);
    }
    DropBackup(key, label);
}

// The keys whose copies live updates of this process are making, by
// ShelfId; another registry object of the process leaves them alone.
std::mutex LiveBackupsLock;
std::set<std::string> LiveBackups;

bool IsLiveBackup(const std::string& id) {
    std::lock_guard<std::mutex> hold(LiveBackupsLock);
    return LiveBackups.count(id) != 0;
}

class TRegistryWin32 final : public TRegistry {
public:
    ~TRegistryWin32() override {
        for (const auto& [key, place] : FOpenKeys) RegCloseKey(AsHkey(key));
        // An update still open is abandoned.
        RollBackWrites();
        ReleaseUpdateMutex();
    }

    TRegKey OpenKey(TRegRoot root, std::string_view path) override {
        if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
        const std::string subKey(path);
        const std::string fullPath = subKey.empty() ? RootName(root) : RootName(root) + "\\" + subKey;
        HKEY key = nullptr;
        const LONG status = RegOpenKeyExA(reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(root)),
                                          subKey.c_str(), 0, KEY_READ, &key);
        if (status == ERROR_FILE_NOT_FOUND) return NoRegKey;
        if (status != ERROR_SUCCESS) {
            throw ERegistry("Registry key " + fullPath + " cannot be opened: " + SystemMessage(status), status);
        }
        return Register(key, {root, subKey, fullPath});
    }

    void BeginUpdate(TRegUpdateKind kind) override {
        if (FUpdateDepth > 0) {
            ++FUpdateDepth;
            return;
        }
        if (kind == TRegUpdateKind::Read) {
            // The registry gives no snapshot; readers through the settings
            // store make no changes, so there is nothing to hold.
            FUpdateDepth = 1;
            return;
        }
        HANDLE mutex = TakeUpdateMutex(UpdatePatienceMs);
        if (mutex == nullptr) {
            throw ERegistry("The plug-in's settings are being changed by another program; try again",
                            RegErrorLockViolation);
        }
        FUpdateMutex = mutex;
        FUpdateDepth = 1;
    }

    void CommitUpdate() override {
        if (FUpdateDepth == 0 || --FUpdateDepth > 0) return;
        // Dropping the copies makes the update's values the store's; a copy
        // that cannot be dropped is rolled back by the next one who opens it.
        std::string failure;
        long failureCode = RegSuccess;
        for (const TKeyPlace& place : FBackedUp) {
            try {
                THkey key;
                const LONG status = RegOpenKeyExA(RootHkey(place.Root), place.SubKey.c_str(), 0, KEY_ALL_ACCESS,
                                                  &key.Handle);
                if (status != ERROR_SUCCESS) Fail("Registry key " + place.Label + " cannot be opened", status);
                DropBackup(key.Handle, place.Label);
            } catch (const ERegistry& error) {
                if (failure.empty()) {
                    failure = std::string(error.what()) +
                              "; the update's values there are rolled back when the key is next opened";
                    failureCode = error.ErrorCode;
                }
            }
        }
        ForgetBackups();
        ReleaseUpdateMutex();
        if (!failure.empty()) throw ERegistry(failure, failureCode);
    }

    void AbandonUpdate() noexcept override {
        if (FUpdateDepth == 0 || --FUpdateDepth > 0) return;
        RollBackWrites();
        ReleaseUpdateMutex();
    }

    TRegKey CreateKey(TRegRoot root, std::string_view path) override {
        // One trailing backslash is allowed; any other empty element
        // (two backslashes in a row, a leading backslash) is refused here, as every
        // implementation of the layer refuses it, whatever this Windows
        // version would do with it.
        if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
        const std::string subKey(path);
        const std::string fullPath = subKey.empty() ? RootName(root) : RootName(root) + "\\" + subKey;
        if (!subKey.empty() && (subKey.front() == '\\' || subKey.back() == '\\' ||
                                subKey.find("\\\\") != std::string::npos)) {
            throw ERegistry("Registry key " + fullPath + " cannot be opened: the path has an empty element",
                            RegErrorInvalidParameter);
        }
        HKEY key = nullptr;
        const LONG status = RegCreateKeyExA(reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(root)),
                                            subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) {
            throw ERegistry("Registry key " + fullPath + " cannot be opened: " + SystemMessage(status), status);
        }
        return Register(key, {root, subKey, fullPath});
    }

    long QueryValue(TRegKey key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                    std::uint32_t* size) override {
        const std::string& keyPath = PlaceOf(key).Label;
        if (data != nullptr && size == nullptr) {
            throw ERegistry("Registry query of " + keyPath + " with a buffer but no size", RegErrorInvalidParameter);
        }
        const std::string valueName(name);
        DWORD foundType = REG_NONE;
        DWORD foundSize = (data != nullptr && size != nullptr) ? *size : 0;
        const LONG status = RegQueryValueExA(AsHkey(key), valueName.c_str(), nullptr, &foundType,
                                             data, (data != nullptr || size != nullptr) ? &foundSize : nullptr);
        if (status == ERROR_FILE_NOT_FOUND) return RegErrorFileNotFound;
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
            throw ERegistry("Registry " + ValueLabel(name) + " of " + keyPath + " cannot be read: " +
                                SystemMessage(status),
                            status);
        }
        if (type != nullptr) *type = foundType;
        if (size != nullptr) *size = foundSize;
        return status == ERROR_SUCCESS ? RegSuccess : RegErrorMoreData;
    }

    void SetValue(TRegKey key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                  std::uint32_t size) override {
        const std::string& keyPath = PlaceOf(key).Label;
        if (data == nullptr && size != 0) {
            throw ERegistry("Registry write to " + keyPath + " without data", RegErrorInvalidParameter);
        }
        if (FUpdateMutex != nullptr) BackUpBeforeWriting(PlaceOf(key));
        const std::string valueName(name);
        const LONG status = RegSetValueExA(AsHkey(key), valueName.c_str(), 0, type, data, size);
        if (status != ERROR_SUCCESS) {
            throw ERegistry("Registry " + ValueLabel(name) + " of " + keyPath + " cannot be written: " +
                                SystemMessage(status),
                            status);
        }
    }

    void CloseKey(TRegKey key) noexcept override {
        const auto found = FOpenKeys.find(key);
        if (found == FOpenKeys.end()) return;
        RegCloseKey(AsHkey(key));
        FOpenKeys.erase(found);
    }

private:
    // Where an open key is: its root and path, and its full name for messages.
    struct TKeyPlace {
        TRegRoot Root;
        std::string SubKey;
        std::string Label;
        // The same text for every spelling of the key (the registry ignores case).
        std::string ShelfId() const {
            std::string id = std::to_string(static_cast<std::uint32_t>(Root)) + "\\" + SubKey;
            CharUpperBuffA(id.data(), static_cast<DWORD>(id.size()));
            return id;
        }
    };

    static HKEY AsHkey(TRegKey key) { return reinterpret_cast<HKEY>(key); }
    static HKEY RootHkey(TRegRoot root) { return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(root)); }

    // Takes a freshly opened key into the table, after rolling back an
    // update of it that was cut short; a failure of that closes it again.
    // While this object holds the lock no other writer can leave a copy,
    // so each key is looked at once per update, not at every open (a load
    // of 300 rules opens the key some 900 times).
    TRegKey Register(HKEY key, TKeyPlace place) {
        try {
            const std::string id = place.ShelfId();
            if (FUpdateMutex == nullptr || FCheckedKeys.count(id) == 0) {
                if (HasSubkey(key, BackupSubkey)) RollBackInterrupted(place);
                if (FUpdateMutex != nullptr) FCheckedKeys.insert(id);
            }
        } catch (...) {
            RegCloseKey(key);
            throw;
        }
        const TRegKey handle = reinterpret_cast<TRegKey>(key);
        FOpenKeys[handle] = std::move(place);
        return handle;
    }

    // A copy found at an open: this process's own live update's, or one to roll back.
    void RollBackInterrupted(const TKeyPlace& place) {
        if (IsLiveBackup(place.ShelfId())) return;
        if (FUpdateMutex != nullptr) {
            RestoreAt(place);
            return;
        }
        HANDLE mutex = TakeUpdateMutex(ReaderPatienceMs);
        if (mutex == nullptr) return;  // its writer is still at work
        try {
            if (!IsLiveBackup(place.ShelfId())) RestoreAt(place);
        } catch (...) {
            GiveUpdateMutex(mutex);
            throw;
        }
        GiveUpdateMutex(mutex);
    }

    static void RestoreAt(const TKeyPlace& place) {
        THkey key;
        const LONG status =
            RegOpenKeyExA(RootHkey(place.Root), place.SubKey.c_str(), 0, KEY_ALL_ACCESS, &key.Handle);
        if (status == ERROR_FILE_NOT_FOUND) return;
        if (status != ERROR_SUCCESS)
            Fail("Registry key " + place.Label + " cannot be opened to roll back an unfinished update", status);
        RestoreBackup(key.Handle, place.Label);
    }

    // The first write of an update to a key saves the key's values first.
    void BackUpBeforeWriting(const TKeyPlace& place) {
        const std::string id = place.ShelfId();
        for (const TKeyPlace& done : FBackedUp)
            if (done.ShelfId() == id) return;
        // Another object's update on this thread (the lock is the thread's)
        // already keeps the key as it was before either.
        if (IsLiveBackup(id)) return;
        THkey key;
        const LONG status =
            RegOpenKeyExA(RootHkey(place.Root), place.SubKey.c_str(), 0, KEY_ALL_ACCESS, &key.Handle);
        if (status != ERROR_SUCCESS) Fail("Registry key " + place.Label + " cannot be opened", status);
        // A copy left by a writer that died (the key was opened before this
        // update took the lock) is rolled back before the new one is made.
        RestoreBackup(key.Handle, place.Label);
        MakeBackup(key.Handle, place.Label);
        FBackedUp.push_back(place);
        std::lock_guard<std::mutex> hold(LiveBackupsLock);
        LiveBackups.insert(id);
    }

    // Puts back what the update wrote. A key that cannot be restored now
    // keeps its copy, and the next one who opens it rolls it back.
    void RollBackWrites() noexcept {
        for (const TKeyPlace& place : FBackedUp) {
            try {
                RestoreAt(place);
            } catch (...) {
            }
        }
        ForgetBackups();
    }

    void ForgetBackups() noexcept {
        {
            std::lock_guard<std::mutex> hold(LiveBackupsLock);
            for (const TKeyPlace& place : FBackedUp) LiveBackups.erase(place.ShelfId());
        }
        FBackedUp.clear();
    }

    void ReleaseUpdateMutex() noexcept {
        FUpdateDepth = 0;
        FCheckedKeys.clear();
        if (FUpdateMutex == nullptr) return;
        GiveUpdateMutex(FUpdateMutex);
        FUpdateMutex = nullptr;
    }

    // Only keys this object opened are passed to the system.
    const TKeyPlace& PlaceOf(TRegKey key) const {
        const auto found = FOpenKeys.find(key);
        if (found == FOpenKeys.end()) {
            throw ERegistry("Registry key handle " + std::to_string(key) + " is not open", RegErrorInvalidHandle);
        }
        return found->second;
    }

    std::map<TRegKey, TKeyPlace> FOpenKeys;
    HANDLE FUpdateMutex = nullptr;      // owned while a writing update is open
    int FUpdateDepth = 0;
    std::vector<TKeyPlace> FBackedUp;   // keys the open update has saved a copy of
    std::set<std::string> FCheckedKeys; // keys looked at for a dead writer's copy under the lock
};

}  // namespace

std::unique_ptr<TRegistry> CreateDefaultRegistry() { return std::make_unique<TRegistryWin32>(); }

std::string DefaultRegistryName(std::string_view keyPath) {
    return "the registry key HKEY_CURRENT_USER\\" + std::string(keyPath);
}

}  // namespace lexishift::platform
