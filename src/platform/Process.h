// What the command-line renamer needs to know of its own process: its
// number, its arguments and its standard streams.
// Implementations: portable/FilesPosix.cpp and portable/ProcessPosix.cpp
// (POSIX), win32/FilesWin32.cpp and win32/ProcessWin32.cpp.
// Covered by tests/cli/RenamePlanTest.cpp (the temporary names of cycles),
// tests/cli/CliTest.cpp (under Wine: the executable with wide arguments) and
// by the executable itself (scripts/main.sh).
#pragma once

#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace lexishift::platform {

// This process's number.
long ProcessId();

// Whether standard error is a terminal (progress is shown only then).
bool StderrIsTerminal();

// The width in columns of the terminal that standard output is; 0 when it
// is none (a pipe or a file: nothing is cut there).
int StdoutColumns();

// The program's arguments after its own name, as the command sees names:
// natively the bytes of argv; on Windows the wide command line
// (CommandLineW) in generalized UTF-8 (platform/WideText.h), never the ANSI
// code page.
std::vector<std::string> CommandArguments(int argc, char** argv);

enum class TStdStream { Out, Err };

// A buffer that shows UTF-8 text on the console where the stream is one
// that takes text in other units (the Windows console: WriteConsoleW).
// Null where the bytes go out as they are: to a pipe or a file, and on
// every POSIX system.
std::unique_ptr<std::streambuf> ConsoleBuffer(TStdStream stream);

}  // namespace lexishift::platform
