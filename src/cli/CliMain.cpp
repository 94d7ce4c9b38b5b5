// The lexishift executable: the command line, standard streams and Ctrl-C.
// While renames run, a stop request (Ctrl-C, SIGTERM, SIGHUP) lets the
// current rename finish and rolls back the ones done; at any other time it
// ends the program as usual (nothing is being changed then).
#include <atomic>
#include <csignal>
#include <iostream>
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
    std::vector<std::string> args(argv + 1, argv + argc);
    lexishift::cli::TCliContext context;
    context.Out = &std::cout;
    context.Err = &std::cerr;
    context.ShowProgress = lexishift::platform::StderrIsTerminal();
    context.ShouldStop = [] { return StopRequested.load(); };
    context.Renaming = CatchStops;
    int code = lexishift::cli::RunCli(args, context);
    std::cout.flush();
    return code;
}
