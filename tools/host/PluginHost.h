// The host side of the plug-in protocol: loads a plug-in DLL by path, finds
// its entry point by name and by ordinal 1, answers the plug-in's callback
// and sends it the numbered messages. Every call into the plug-in goes
// through a hand-written stdcall sequence that measures the stack pointer
// before and after, so a plug-in that does not remove its 12 bytes of
// arguments is caught on the first message.
//
// Messages: 1024 start-up (WParam callback, LParam host data), 1025
// deactivate, 1027 display name, 1028 show (1) or close (0) the options
// window, 1029 query, 1034 rename (WParam out buffer, LParam name buffer).
// Callback codes answered: 2048 (the owner window), 2053 (the options window
// was activated or deactivated; recorded).
//
// One host object may exist per process at a time, since the callback has no
// context argument of its own. Used by the host program and by tests/win32,
// whose DLL tests cover it (PluginDllTest, EveryMessageRemovesItsTwelveBytes...).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lexishift::host {

// Message numbers of the plug-in protocol.
inline constexpr std::uint32_t MsgStart = 1024;
inline constexpr std::uint32_t MsgDeactivate = 1025;
inline constexpr std::uint32_t MsgDisplayName = 1027;
inline constexpr std::uint32_t MsgOptions = 1028;
inline constexpr std::uint32_t MsgQuery = 1029;
inline constexpr std::uint32_t MsgRename = 1034;
inline constexpr std::uint32_t CallbackOwnerWindow = 2048;
inline constexpr std::uint32_t CallbackActivated = 2053;

// Both rename buffers have this capacity; the name buffer is followed by a
// guard zone that must never be written.
inline constexpr std::size_t RenameBufferSize = 32768;
inline constexpr std::size_t RenameGuardSize = 4096;
inline constexpr unsigned char FillByte = 0xBD;

class EHostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one 1034 call did to the two buffers.
struct TRenameResult {
    std::uint32_t Result = 0;
    std::string Name;            // LParam buffer after the call, up to its NUL
    bool NameTerminated = true;  // a NUL lies within the 32,768 bytes
    bool GuardIntact = true;     // nothing written past the 32,768 bytes
    bool NameUntouched = true;   // the name buffer is byte for byte as sent
    int OutFirstByte = -1;       // WParam buffer's first byte after the call
    bool OutUntouched = true;    // the WParam buffer is byte for byte as sent
    bool OutTailUntouched = true;  // bytes 1 and up of the WParam buffer as sent
};

class TPluginHost {
public:
    // Loads the DLL and resolves PluginMain both ways; throws EHostError if
    // the file cannot be loaded, an entry is missing, or the two differ.
    explicit TPluginHost(const std::string& dllPath);
    ~TPluginHost();
    TPluginHost(const TPluginHost&) = delete;
    TPluginHost& operator=(const TPluginHost&) = delete;

    // The window that callback 2048 returns. May be set at any time.
    void SetOwnerWindow(HWND owner) { FOwner = owner; }
    HWND OwnerWindow() const { return FOwner; }

    // One message; throws EHostError if the stack pointer moved.
    std::uint32_t Send(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam);

    std::uint32_t Start(std::uint32_t hostData);  // 1024 with our callback
    std::string DisplayName();                    // 1027, read as text
    const char* DisplayNameAddress();             // 1027, the raw address
    bool ShowOptions();                           // 1028 with 1
    bool CloseOptions();                          // 1028 with 0
    bool Query();                                 // 1029
    TRenameResult Rename(const std::string& name);  // 1034 with fresh buffers

    // Unloads the DLL (FreeLibrary); the destructor does it otherwise.
    void Unload();
    bool Loaded() const { return FModule != nullptr; }
    HMODULE Module() const { return FModule; }
    FARPROC EntryByName() const { return FByName; }
    FARPROC EntryByOrdinal() const { return FByOrdinal; }

    // The callback's record: how often 2048 was asked, the Param of every
    // 2053, and every other code that arrived.
    int OwnerRequests() const { return FOwnerRequests; }
    const std::vector<std::uint32_t>& Activations() const { return FActivations; }
    const std::vector<std::uint32_t>& UnknownCodes() const { return FUnknownCodes; }
    void ClearRecord();

    // Called after each 2053 (on the plug-in's thread, inside its window
    // procedure); must not throw.
    using TActivationHook = void (*)(void* context, std::uint32_t param);
    void SetActivationHook(TActivationHook hook, void* context) {
        FHook = hook;
        FHookContext = context;
    }

private:
    static std::uint32_t __stdcall Callback(std::uint32_t code, std::uint32_t param);

    HMODULE FModule = nullptr;
    FARPROC FByName = nullptr;
    FARPROC FByOrdinal = nullptr;
    HWND FOwner = nullptr;
    int FOwnerRequests = 0;
    std::vector<std::uint32_t> FActivations;
    std::vector<std::uint32_t> FUnknownCodes;
    TActivationHook FHook = nullptr;
    void* FHookContext = nullptr;
};

// Calls a function that takes three 32-bit arguments with the standard
// Windows convention and reports how far the stack pointer moved across the
// call (0 when the callee removed exactly its 12 bytes). The stack pointer
// is restored afterwards either way, so a faulty callee cannot derail the
// caller.
std::uint32_t CallStdcall3(FARPROC function, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                           std::int32_t* stackDelta);

// Windows error text for GetLastError() codes.
std::string LastErrorText(DWORD code);

}  // namespace lexishift::host
