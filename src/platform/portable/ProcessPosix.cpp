// platform/Process.h on POSIX systems: the arguments are argv's bytes, and
// the standard streams take UTF-8 as it is.
#include "platform/Process.h"

namespace lexishift::platform {

std::vector<std::string> CommandArguments(int argc, char** argv) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::unique_ptr<std::streambuf> ConsoleBuffer(TStdStream) { return nullptr; }

}  // namespace lexishift::platform
