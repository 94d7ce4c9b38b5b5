// The names a folder accepts; see FileOps.h. What a system adds to the
// rules every system has comes from the platform layer.
#include "cli/FileOps.h"

namespace lexishift::cli {

std::vector<std::string> NameProblems(std::string_view name, std::size_t nameMax) {
    std::vector<std::string> problems;
    if (name.empty()) {
        problems.push_back("the new name is empty");
        return problems;
    }
    if (name == "." || name == "..") {
        problems.push_back("the new name \"" + std::string(name) + "\" is not a file name");
        return problems;
    }
    if (name.find('/') != std::string_view::npos)
        problems.push_back("the new name contains a path separator \"/\"");
    platform::AddSystemNameProblems(name, problems);
    if (name.size() > nameMax)
        problems.push_back("the new name is " + std::to_string(name.size()) +
                           " bytes long; this file system allows at most " +
                           std::to_string(nameMax));
    return problems;
}

std::string FoldCase(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/' || c == ':';  // "C:name" is the name in C:'s current folder
#else
    return c == '/';
#endif
}

}  // namespace

std::string FolderText(const fs::path& folder) {
    std::string text = PathText(folder);
    if (!text.empty() && !IsSeparator(text.back())) text += char(fs::path::preferred_separator);
    return text;
}

std::size_t NameStart(std::string_view text) {
    for (std::size_t i = text.size(); i > 0; --i)
        if (IsSeparator(text[i - 1])) return i;
    return 0;
}

}  // namespace lexishift::cli
