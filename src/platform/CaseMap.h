// Single-character case mapping of the ANSI code page. On Windows this is
// the system's CharUpperA/CharLowerA; elsewhere a table that agrees with
// Windows code page 1252.
#pragma once

namespace lexishift::platform {

char UpperChar(char c);
char LowerChar(char c);

}  // namespace lexishift::platform
