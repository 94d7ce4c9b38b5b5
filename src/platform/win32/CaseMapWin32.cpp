// Single-character case mapping on Windows: CharUpperA/CharLowerA of the
// ANSI code page. Both take one character in the low word of their pointer
// argument when the high word is zero, and return the mapped character the
// same way. Covered by tests/win32 (CaseMapWin32Test).
#include "platform/CaseMap.h"

#include <windows.h>

#include <cstdint>

namespace lexishift::platform {

namespace {

// The byte must be widened as unsigned: a signed char such as 0xE9 would
// sign-extend to 0xFFFFFFE9, which the API would take for a string address.
LPSTR AsCharArgument(char c) {
  return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(static_cast<unsigned char>(c)));
}

char FromCharResult(LPSTR result) {
  return static_cast<char>(static_cast<unsigned char>(reinterpret_cast<std::uintptr_t>(result) & 0xFF));
}

}  // namespace

char UpperChar(char c) { return FromCharResult(CharUpperA(AsCharArgument(c))); }

char LowerChar(char c) { return FromCharResult(CharLowerA(AsCharArgument(c))); }

}  // namespace lexishift::platform
