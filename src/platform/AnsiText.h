// The plug-in's text and the command's: the plug-in keeps its rules as
// bytes of the ANSI code page (the host's names are such bytes), the
// command works on UTF-8. Rules cross between the two here, when the
// command reads or writes the plug-in's store.
//
// Implementations: portable/AnsiTextCp1252.cpp (code page 1252, as the
// portable store's plug-in has it), win32/AnsiTextWin32.cpp (the system's
// ANSI code page).
// Covered by tests/cli/CliTest.cpp (natively and under Wine).
#pragma once

#include <string>
#include <string_view>

namespace lexishift::platform {

// ANSI text as UTF-8; every byte has its character.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 as ANSI text. False when a character has no form in the code page
// (no best fit is taken: "Ж" does not become "?"), or the text is not
// UTF-8; `missing` then receives that character (empty for ill-formed bytes).
bool Utf8ToAnsi(std::string_view utf8, std::string& ansi, std::string* missing = nullptr);

// The code page in words, for messages: "Windows-1252".
std::string AnsiCodePageName();

}  // namespace lexishift::platform
