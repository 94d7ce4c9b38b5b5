// File-system operations of the command-line renamer; see FileOps.h.
// The Windows parts are small #ifdef blocks: the ANSI code page for names,
// the characters Windows forbids, and MoveFileExW without replacement.
#include "cli/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lexishift::cli {

#ifdef _WIN32

namespace {

std::string WideToAnsi(const std::wstring& wide, bool* lossy) {
    if (wide.empty()) return {};
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                                nullptr, 0, nullptr, &usedDefault);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                            out.data(), n, nullptr, &usedDefault);
    if (lossy) *lossy = usedDefault != FALSE;
    return out;
}

std::wstring AnsiToWide(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

}  // namespace

std::string NameBytes(const fs::path& name) { return WideToAnsi(name.native(), nullptr); }
fs::path PathFromName(std::string_view name) { return fs::path(AnsiToWide(name)); }

bool NameIsRepresentable(const fs::path& name) {
    bool lossy = false;
    std::string ansi = WideToAnsi(name.native(), &lossy);
    return !lossy && AnsiToWide(ansi) == name.native();
}

std::string PathText(const fs::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

fs::path PathFromText(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

#else

std::string NameBytes(const fs::path& name) { return name.native(); }
fs::path PathFromName(std::string_view name) { return fs::path(std::string(name)); }
bool NameIsRepresentable(const fs::path&) { return true; }
std::string PathText(const fs::path& path) { return path.native(); }
fs::path PathFromText(std::string_view text) { return fs::path(std::string(text)); }

#endif

std::string QuotedPath(const fs::path& path) {
    // Appended piece by piece: GCC 12 warns (wrongly) about "x" + std::string&&.
    std::string out;
    out += '"';
    out += PathText(path);
    out += '"';
    return out;
}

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
#ifdef _WIN32
    if (name.find('\\') != std::string_view::npos)
        problems.push_back("the new name contains a path separator \"\\\"");
    std::string forbidden;
    bool control = false;
    for (char c : name) {
        if (std::strchr("<>:\"|?*", c) && forbidden.find(c) == std::string::npos) forbidden += c;
        if (static_cast<unsigned char>(c) < 32) control = true;
    }
    if (!forbidden.empty())
        problems.push_back("the new name contains characters that Windows forbids in names: " +
                           forbidden);
    if (control) problems.push_back("the new name contains control characters");
    if (name.back() == '.' || name.back() == ' ')
        problems.push_back("the new name ends in a dot or a space, which Windows drops");
    std::string stem = FoldCase(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const char* const reserved[] = {"con", "prn", "aux", "nul"};
    bool isReserved = false;
    for (const char* r : reserved) isReserved = isReserved || stem == r;
    if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
        stem[3] >= '1' && stem[3] <= '9')
        isReserved = true;
    if (isReserved) problems.push_back("the new name is a device name that Windows reserves");
#endif
    if (name.size() > nameMax)
        problems.push_back("the new name is " + std::to_string(name.size()) +
                           " bytes long; this file system allows at most " +
                           std::to_string(nameMax));
    return problems;
}

std::size_t NameMax(const fs::path& folder) {
#ifdef _WIN32
    (void)folder;
    return 255;
#else
    errno = 0;
    long n = pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? std::size_t(n) : 255;
#endif
}

bool EntryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::string EntryIdentity(const fs::path& path) {
#ifdef _WIN32
    (void)path;
    return {};
#else
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
#endif
}

bool SameEntry(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
    std::error_code ec;
    return fs::equivalent(a, b, ec);
#else
    std::string ia = EntryIdentity(a);
    return !ia.empty() && ia == EntryIdentity(b);
#endif
}

bool RenameNoReplace(const fs::path& from, const fs::path& to, std::string& error) {
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), 0)) return true;
    DWORD code = GetLastError();
    error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                ? QuotedPath(to) + " exists"
                : std::system_category().message(int(code));
    return false;
#else
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // File systems without the flag (some network and FUSE ones) say EINVAL;
    // they get the check-then-rename below.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        error = errno == EEXIST ? QuotedPath(to) + " exists" : std::strerror(errno);
        return false;
    }
#endif
    if (EntryExists(to)) {
        error = QuotedPath(to) + " exists";
        return false;
    }
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::strerror(errno);
    return false;
#endif
}

void SyncFolder(const fs::path& folder) {
#ifdef _WIN32
    (void)folder;
#else
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
#endif
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

bool PlatformIgnoresCase() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    return false;
#endif
}

std::string FoldCase(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace lexishift::cli
