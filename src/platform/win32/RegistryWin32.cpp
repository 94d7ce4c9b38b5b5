// The registry layer over the real Windows registry: RegCreateKeyExA,
// RegQueryValueExA, RegSetValueExA and RegCloseKey, ANSI throughout.
// Win32 status codes stop here: the two expected query outcomes are passed
// on as status results, every other failure becomes ERegistry carrying the
// status number and naming the key and value.
// Updates are serialised by a named mutex of the session, which every
// process of this user that writes the plug-in's settings takes (the host's
// plug-in and the lexishift command alike); a holder that dies releases it.
// Covered by tests/win32 (RegistryWin32Test) and, through the plug-in, by
// the DLL tests that read the stored values back with RegQueryValueExA.
#include "platform/Registry.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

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

class TRegistryWin32 final : public TRegistry {
public:
    ~TRegistryWin32() override {
        for (const auto& [key, path] : FOpenKeys) RegCloseKey(AsHkey(key));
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
        const TRegKey handle = reinterpret_cast<TRegKey>(key);
        FOpenKeys[handle] = fullPath;
        return handle;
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
        HANDLE mutex = CreateMutexA(nullptr, FALSE, UpdateMutexName);
        if (mutex == nullptr) {
            const long code = static_cast<long>(GetLastError());
            throw ERegistry("The lock of the plug-in's settings cannot be made: " + SystemMessage(code), code);
        }
        const DWORD waited = WaitForSingleObject(mutex, UpdatePatienceMs);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            CloseHandle(mutex);
            throw ERegistry("The plug-in's settings are being changed by another program; try again",
                            RegErrorLockViolation);
        }
        FUpdateMutex = mutex;
        FUpdateDepth = 1;
    }

    void CommitUpdate() override { EndUpdate(); }
    void AbandonUpdate() noexcept override { EndUpdate(); }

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
        const TRegKey handle = reinterpret_cast<TRegKey>(key);
        FOpenKeys[handle] = fullPath;
        return handle;
    }

    long QueryValue(TRegKey key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                    std::uint32_t* size) override {
        const std::string& keyPath = PathOf(key);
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
        const std::string& keyPath = PathOf(key);
        if (data == nullptr && size != 0) {
            throw ERegistry("Registry write to " + keyPath + " without data", RegErrorInvalidParameter);
        }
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
    static HKEY AsHkey(TRegKey key) { return reinterpret_cast<HKEY>(key); }

    // Every change is already in the registry: ending only lets go of the lock.
    void EndUpdate() noexcept {
        if (FUpdateDepth == 0 || --FUpdateDepth > 0) return;
        ReleaseUpdateMutex();
        FUpdateDepth = 0;
    }

    void ReleaseUpdateMutex() noexcept {
        if (FUpdateMutex == nullptr) return;
        ReleaseMutex(FUpdateMutex);
        CloseHandle(FUpdateMutex);
        FUpdateMutex = nullptr;
        FUpdateDepth = 0;
    }

    // Only keys this object opened are passed to the system.
    const std::string& PathOf(TRegKey key) const {
        const auto found = FOpenKeys.find(key);
        if (found == FOpenKeys.end()) {
            throw ERegistry("Registry key handle " + std::to_string(key) + " is not open", RegErrorInvalidHandle);
        }
        return found->second;
    }

    std::map<TRegKey, std::string> FOpenKeys;  // key -> full path with root name, for messages
    HANDLE FUpdateMutex = nullptr;              // owned while an update is open
    int FUpdateDepth = 0;
};

}  // namespace

std::unique_ptr<TRegistry> CreateDefaultRegistry() { return std::make_unique<TRegistryWin32>(); }

std::string DefaultRegistryName(std::string_view keyPath) {
    return "the registry key HKEY_CURRENT_USER\\" + std::string(keyPath);
}

}  // namespace lexishift::platform
