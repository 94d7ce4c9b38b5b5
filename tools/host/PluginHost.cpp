// The host side of the plug-in protocol; see PluginHost.h.
#include "PluginHost.h"

#include <cstring>
#include <vector>

namespace lexishift::host {

namespace {

// Carries host requests to a loaded plug-in and takes its calls back. The constructor loads and
// checks the DLL, then makes the object the ActiveHost; Send passes messages through CallStdcall3,
// and the named requests are built on Send. Start hands the plug-in the static Callback, which has
// no object of its own and so finds the host through ActiveHost and records there. Once Unload has
// cleared that pointer, Callback answers 0 and Send throws.
TPluginHost* ActiveHost = nullptr;

}  // namespace

// With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, so it must
// be released with LocalFree. The trailing line break is cut off to let the code follow on the
// same line; a code without a text, say 99999, would give "error (99999)".
std::string LastErrorText(DWORD code) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = (length != 0 && buffer != nullptr) ? std::string(buffer, length) : std::string();
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return (text.empty() ? std::string("error") : text) + " (" + std::to_string(code) + ")";
}

// Pushes c, b, a so that a ends up on top, as stdcall expects. A callee that removes its 12 bytes
// leaves a delta of 0; one that returns without removing them leaves -12, and one that removes 16
// gives 4. The inputs are used up by the time the call is made, so they may share eax or ecx with
// the outputs. The sequence is for 32-bit x86.
std::uint32_t CallStdcall3(FARPROC function, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                           std::int32_t* stackDelta) {
    std::uint32_t result;
    std::int32_t delta;
    // esi keeps the stack pointer of before the pushes (callee-saved, so it
    // survives a well-behaved callee); after the call ecx gets the
    // difference and esp is put back. Inputs are in registers, never
    // addressed through esp, since esp moves inside the sequence.
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %[c]\n\t"
        "pushl %[b]\n\t"
        "pushl %[a]\n\t"
        "call *%[fn]\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=c"(delta)
        : [fn] "r"(function), [a] "r"(a), [b] "r"(b), [c] "r"(c)
        : "esi", "edx", "memory", "cc");
    *stackDelta = delta;
    return result;
}

TPluginHost::TPluginHost(const std::string& dllPath) {
    // Checked before loading, so a refused second host leaves no DLL loaded.
    if (ActiveHost != nullptr) throw EHostError("another plug-in host is active in this process");
    FModule = LoadLibraryA(dllPath.c_str());
    if (FModule == nullptr) throw EHostError("cannot load " + dllPath + ": " + LastErrorText(GetLastError()));
    FByName = GetProcAddress(FModule, "PluginMain");
    FByOrdinal = GetProcAddress(FModule, MAKEINTRESOURCEA(1));
    std::string problem;
    if (FByName == nullptr) problem = "has no export named PluginMain";
    else if (FByOrdinal == nullptr) problem = "has no export at ordinal 1";
    else if (FByName != FByOrdinal) problem = "exports PluginMain at another ordinal than 1";
    if (!problem.empty()) {
        // The destructor doesn't run when a constructor throws, so the module has to be released
        // here.
        FreeLibrary(FModule);
        FModule = nullptr;
        throw EHostError(dllPath + " " + problem);
    }
    // Set last, so a failed constructor leaves the place free for another attempt.
    ActiveHost = this;
}

TPluginHost::~TPluginHost() { Unload(); }

// May be called repeatedly: an explicit call followed by the destructor frees the module once.
// ActiveHost is cleared after FreeLibrary, so a callback made while the DLL is unloading is still
// recorded.
void TPluginHost::Unload() {
    if (FModule != nullptr) {
        FreeLibrary(FModule);
        FModule = nullptr;
        FByName = FByOrdinal = nullptr;
    }
    if (ActiveHost == this) ActiveHost = nullptr;
}

// Resets what Callback has recorded; the owner window and the activation hook stay set.
void TPluginHost::ClearRecord() {
    FOwnerRequests = 0;
    FActivations.clear();
    FUnknownCodes.clear();
}

std::uint32_t __stdcall TPluginHost::Callback(std::uint32_t code, std::uint32_t param) {
    TPluginHost* host = ActiveHost;
    if (host == nullptr) return 0;
    try {
        switch (code) {
        case CallbackOwnerWindow:
            ++host->FOwnerRequests;
            return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(host->FOwner));
        case CallbackActivated:
            host->FActivations.push_back(param);
            // Runs after the push, so the hook already finds this param at the end of
            // Activations().
            if (host->FHook != nullptr) host->FHook(host->FHookContext, param);
            return 0;
        default:
            host->FUnknownCodes.push_back(code);
            return 0;
        }
    } catch (...) {
        // The callback runs inside the plug-in; nothing may unwind into it.
        return 0;
    }
}

std::uint32_t TPluginHost::Send(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
    if (FModule == nullptr) throw EHostError("no plug-in loaded");
    std::int32_t delta = 0;
    // The constructor has made sure that both lookups gave the same address, so calling by ordinal
    // also covers the named export.
    const std::uint32_t result = CallStdcall3(FByOrdinal, msg, wParam, lParam, &delta);
    // By now the plug-in has handled the message; throwing discards its result but doesn't undo
    // its effects.
    if (delta != 0) {
        throw EHostError("PluginMain(" + std::to_string(msg) + ") moved the stack pointer by " +
                         std::to_string(delta) + " bytes instead of removing its 12 bytes of arguments");
    }
    return result;
}

std::uint32_t TPluginHost::Start(std::uint32_t hostData) {
    return Send(MsgStart, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&Callback)), hostData);
}

const char* TPluginHost::DisplayNameAddress() {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(Send(MsgDisplayName, 0, 0)));
}

// Returns a copy, which stays valid after Unload, unlike the raw address. Text without a NUL in
// its first 256 bytes is cut there, and a null address gives an empty string.
std::string TPluginHost::DisplayName() {
    const char* name = DisplayNameAddress();
    if (name == nullptr) return std::string();
    // The text must lie inside the plug-in's image; read it with a bound.
    return std::string(name, strnlen(name, 256));
}

bool TPluginHost::ShowOptions() { return Send(MsgOptions, 1, 0) != 0; }

bool TPluginHost::CloseOptions() { return Send(MsgOptions, 0, 0) != 0; }

bool TPluginHost::Query() { return Send(MsgQuery, 0, 0) != 0; }

TRenameResult TPluginHost::Rename(const std::string& name) {
    // The longest name accepted is 32,767 bytes, which leaves one byte for the NUL.
    if (name.size() >= RenameBufferSize) throw EHostError("name longer than the rename buffer");
    // For "a.txt" bytes 0 to 4 hold the name, byte 5 the NUL, and the rest up to 36,864, guard
    // included, the fill byte. A byte that differs afterwards shows a write.
    std::vector<unsigned char> nameBuffer(RenameBufferSize + RenameGuardSize, FillByte);
    std::memcpy(nameBuffer.data(), name.data(), name.size());
    nameBuffer[name.size()] = 0;
    const std::vector<unsigned char> nameBefore = nameBuffer;
    std::vector<unsigned char> outBuffer(RenameBufferSize, FillByte);

    TRenameResult r;
    r.Result = Send(MsgRename, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(outBuffer.data())),
                    static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(nameBuffer.data())));

    const auto* begin = reinterpret_cast<const char*>(nameBuffer.data());
    // Bounded by the capacity without the guard: a missing NUL gives a length of 32,768, which
    // clears NameTerminated and keeps the guard bytes out of Name.
    const std::size_t length = strnlen(begin, RenameBufferSize);
    r.NameTerminated = length < RenameBufferSize;
    r.Name.assign(begin, length);
    for (std::size_t i = RenameBufferSize; i < nameBuffer.size(); ++i) {
        if (nameBuffer[i] != FillByte) {
            r.GuardIntact = false;
            break;
        }
    }
    r.NameUntouched = nameBuffer == nameBefore;
    r.OutFirstByte = outBuffer[0];
    r.OutUntouched = true;
    r.OutTailUntouched = true;
    for (std::size_t i = 0; i < outBuffer.size(); ++i) {
        if (outBuffer[i] != FillByte) {
            r.OutUntouched = false;
            // A change to byte 0 doesn't end the scan, because the tail is judged separately. If
            // the plug-in writes just a 0 there, OutFirstByte is 0, OutUntouched false and
            // OutTailUntouched true; the first change further on settles both flags.
            if (i > 0) {
                r.OutTailUntouched = false;
                break;
            }
        }
    }
    return r;
}

}  // namespace lexishift::host
