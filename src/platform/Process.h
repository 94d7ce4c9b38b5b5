// What the command-line renamer needs to know of its own process.
// Implementations: portable/FilesPosix.cpp (POSIX), win32/FilesWin32.cpp.
// Covered by tests/cli/RenamePlanTest.cpp (the temporary names of cycles)
// and by the executable itself (scripts/main.sh).
#pragma once

namespace lexishift::platform {

// This process's number.
long ProcessId();

// Whether standard error is a terminal (progress is shown only then).
bool StderrIsTerminal();

}  // namespace lexishift::platform
