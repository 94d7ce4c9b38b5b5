// The lexishift executable: the command line, standard streams and Ctrl-C.
// A stop request (Ctrl-C, SIGTERM, SIGHUP) during a batch lets the current
// rename finish and rolls back the ones done; a second Ctrl-C is not needed.
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace {

std::atomic<bool> StopRequested{false};

extern "C" void OnStopSignal(int) { StopRequested = true; }

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#ifdef SIGHUP
    std::signal(SIGHUP, OnStopSignal);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    lexishift::cli::TCliContext context;
    context.Out = &std::cout;
    context.Err = &std::cerr;
    context.ShowProgress = lexishift::cli::StderrIsTerminal();
    context.ShouldStop = [] { return StopRequested.load(); };
    int code = lexishift::cli::RunCli(args, context);
    std::cout.flush();
    return code;
}
