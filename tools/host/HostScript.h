// The host's headless mode: runs a protocol script against a plug-in and
// prints one line per command, so tests can drive the real DLL without a
// user. A line is a command, optionally followed by " => " and the result
// it must give; a result that differs is reported as FAIL and makes the run
// fail. Blank lines and lines starting with '#' are skipped.
//
//   load <path>            load a plug-in DLL (also --dll on the command line)
//   unload                 FreeLibrary
//   version                the plug-in's version record: "<product> <version>: <description>"
//   start [hostdata]       1024 with the host's callback; prints the result
//   send <msg> [w] [l]     any message, numbers in decimal or 0x hex
//   name                   1027; prints the text (and checks the address is stable)
//   query                  1029
//   deactivate             1025
//   close                  1028 with 0
//   rename <name>          1034 with 32,768-byte buffers; prints the new name,
//                          followed by " [untouched]" when neither buffer changed;
//                          an overrun or a stray write into the output buffer fails
//   callbacks              "2048 xN, 2053 xM" as received so far
//   activations            the Param of every 2053, comma-separated
//   reg <value>            a value under the plug-in's key: "REG_DWORD 3",
//                          "REG_SZ "text"", "missing", ...
//   regset <value> dword <n> | sz <text>   store a value under that key
//   regclear               delete the plug-in's key with everything below it
//   list <folder>          "old -> new" (or "old -> new: refused, why") per file
//   apply <folder>         rename the folder's files; prints how many were renamed
//   mkfile <path>          create an empty file (and its folder)
//   exit [code]            end the process at once, the plug-in still loaded
//
// The options window (1028 with 1) needs a user and is not a script command.
// Covered by the win32_host_script and win32_host_exit tests (tests/win32).
#pragma once

#include <iosfwd>
#include <string>

namespace lexishift::host {

// The registry key under HKEY_CURRENT_USER where the plug-in keeps its values.
inline constexpr const char* PluginKeyPath = "Software\\Pemrose\\Kelvane\\v4\\Plugins\\Lexishift";

// Runs the script; dllPath (may be empty) is loaded first. Returns 0 when
// every command ran and every expectation held, 1 otherwise.
int RunScript(std::istream& script, std::ostream& out, const std::string& dllPath);

}  // namespace lexishift::host
