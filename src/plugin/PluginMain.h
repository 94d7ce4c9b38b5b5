// PluginMain: the plug-in's one export, driven by the host with messages
// 1024 to 1034. HandlePluginMessage is the whole protocol; the exported
// function (PluginExport.cpp on every platform) only forwards to it.
//
//   1024 start-up:  WParam host callback, LParam host data; returns 0
//   1025 deactivate: OptionsAccepted false, then close a visible window; 0
//   1026 nothing; 0
//   1027 display name: returns the address of the constant "Lexishift"
//   1028 options: WParam != 0 show modally; 0 close if visible, then
//        OptionsAccepted false; returns OptionsAccepted (1 or 0)
//   1029 query: returns OptionsAccepted (1 or 0)
//   1030-1033 nothing; 0
//   1034 rename: WParam out buffer (gets ""), LParam name buffer (in/out);
//        renames only while OptionsAccepted; returns 0
//   any other number: nothing; 0
//
// Start-up steps of 1024, in order: keep WParam/LParam as HostCallback and
// HostData; ask the callback (2048, 0) for the owner window and make it the
// toolkit's application window; clear OptionsAccepted; create the options
// window, which loads the stored rules.
//
// Beyond the protocol, always answered safely: 1025 and 1028 before 1024 (no
// window yet) only clear or report OptionsAccepted; a second 1024 runs the
// first three steps again (new callback and data, owner window asked anew,
// OptionsAccepted cleared) and keeps the window and the rules it has. A null
// callback is never called: the owner window is then 0.
// No exception leaves HandlePluginMessage: a failure in 1024 leaves no
// window and empty rule lists (a later 1024 tries again) and returns 0;
// 1025 returns 0; 1028 returns the OptionsAccepted the failure left; 1034
// guards itself (RenamePass).
// Covered by tests/plugin/PluginProtocolTest.cpp.
#pragma once

#include <cstdint>

#include "plugin/Global.h"

#if defined(_WIN32)
#define LEXISHIFT_PLUGIN_EXPORT  // exported by name and ordinal 1 through Lexishift.def
#else
#define LEXISHIFT_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace lexishift {

inline constexpr std::uint32_t MsgStartup = 1024;      // 0x400
inline constexpr std::uint32_t MsgDeactivate = 1025;   // 0x401
inline constexpr std::uint32_t MsgNone1026 = 1026;     // 0x402
inline constexpr std::uint32_t MsgDisplayName = 1027;  // 0x403
inline constexpr std::uint32_t MsgOptions = 1028;      // 0x404
inline constexpr std::uint32_t MsgQuery = 1029;        // 0x405
inline constexpr std::uint32_t MsgRename = 1034;       // 0x40A

// The display name, constant data valid while the module is loaded.
inline constexpr char DisplayName[] = "Lexishift";

TPluginWord HandlePluginMessage(std::uint32_t msg, TPluginWord wParam, TPluginWord lParam) noexcept;

}  // namespace lexishift

extern "C" LEXISHIFT_PLUGIN_EXPORT lexishift::TPluginWord LEXISHIFT_STDCALL
PluginMain(std::uint32_t msg, lexishift::TPluginWord wParam, lexishift::TPluginWord lParam);
