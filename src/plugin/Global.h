// Global: the plug-in's process-wide state, one copy per loaded module, and
// the widths and calling convention of its two host-facing function types.
//
// Widths: on the 32-bit Windows build every argument and result of
// PluginMain and of the host callback is a 32-bit unsigned number, as the
// host expects; elsewhere WParam, LParam, the results and the callback's
// parameter and result widen to the width of an address (std::uintptr_t), so
// that buffer addresses fit. Message and callback code numbers stay 32-bit.
// Calling convention: stdcall (the callee removes the arguments) on 32-bit
// Windows, the platform's default elsewhere.
// Covered by tests/plugin/PluginProtocolTest.cpp.
#pragma once

#include <cstdint>
#include <memory>

#if defined(_WIN32) && !defined(_WIN64)
#define LEXISHIFT_STDCALL __stdcall
#else
#define LEXISHIFT_STDCALL
#endif

namespace lexishift {

class TChangerList;
class TRegistryUtils;
class TfrmOptions;
class TRuleCache;

// 32 bits on 32-bit Windows, the width of an address elsewhere.
using TPluginWord = std::uintptr_t;
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(TPluginWord) == 4, "the host passes 32-bit words");
#endif

// The host's callback: (code, param) -> result.
using THostCallback = TPluginWord(LEXISHIFT_STDCALL*)(std::uint32_t code, TPluginWord param);

// Callback codes.
inline constexpr std::uint32_t HostCodeOwnerWindow = 2048;  // 0x800: param 0; result: owner window
inline constexpr std::uint32_t HostCodeActivation = 2053;   // 0x805: param HostData; result ignored

namespace Global {

// True once the user confirmed the options window with OK during this load;
// only then does message 1034 rename.
extern bool OptionsAccepted;
// From message 1024: the host's callback (null until then) and the value
// handed back with callback 2053.
extern THostCallback HostCallback;
extern TPluginWord HostData;

// The live rules, in the order they are applied, and the committed copy.
extern TChangerList ChangerList;
extern TChangerList ChangerBackup;

// Message 1034's rules, each compiled once and kept between names (the
// results are those of a fresh compile: entries follow each rule's text).
extern TRuleCache RuleCache;

// The settings store, made at load (null if that failed; 1024 tries again).
extern std::unique_ptr<TRegistryUtils> Settings;
// The options window, made by message 1024, destroyed at unload.
extern std::unique_ptr<TfrmOptions> frmOptions;

// Unload: destroys the options window without closing it (nothing is
// saved, the host is not called), empties both rule lists and the rule cache and
// releases the settings store. Runs by itself when the module is unloaded; calling it
// earlier is allowed, and a second call does nothing. Never throws.
void Unload() noexcept;

}  // namespace Global

}  // namespace lexishift
