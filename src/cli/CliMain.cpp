// The lexishift executable: the command line, standard streams and Ctrl-C.
// The arguments come from the platform layer (on Windows the wide command
// line in UTF-8), and so does the console: text goes out as UTF-8, which a
// Windows console is given as Unicode.
// While renames run, a stop request (Ctrl-C, SIGTERM, SIGHUP) lets the
// current rename finish and rolls back the ones done; at any other time it
// ends the program as usual (nothing is being changed then).
#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "platform/Process.h"

namespace {

std::atomic<bool> StopRequested{false};

extern "C" void OnStopSignal(int) { StopRequested = true; }

void CatchStops(bool on) {
    auto handler = on ? OnStopSignal : SIG_DFL;
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
#ifdef SIGHUP
    std::signal(SIGHUP, handler);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    namespace platform = lexishift::platform;
    std::vector<std::string> args = platform::CommandArguments(argc, argv);
    std::unique_ptr<std::streambuf> outConsole = platform::ConsoleBuffer(platform::TStdStream::Out);
    std::unique_ptr<std::streambuf> errConsole = platform::ConsoleBuffer(platform::TStdStream::Err);
    std::ostream consoleOut(outConsole.get());
    std::ostream consoleErr(errConsole.get());
    consoleErr.setf(std::ios::unitbuf);
    lexishift::cli::TCliContext context;
    context.Out = outConsole ? &consoleOut : &std::cout;
    context.Err = errConsole ? &consoleErr : &std::cerr;
    context.Err->tie(context.Out);  // as std::cerr is tied to std::cout
    context.ShowProgress = lexishift::platform::StderrIsTerminal();
    context.Columns = lexishift::platform::StdoutColumns();
#ifndef _WIN32
    // --color auto: when standard output is a terminal (it has columns). A
    // Windows console shows the escape sequences as text unless told
    // otherwise, so there only --color always colours.
    context.ColorTerminal = context.Columns > 0;
#endif
    context.ShouldStop = [] { return StopRequested.load(); };
    context.Renaming = CatchStops;
    int code = lexishift::cli::RunCli(args, context);
    context.Out->flush();
    context.Err->flush();
    return code;
}
