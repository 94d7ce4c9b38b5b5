// platform/Files.h and platform/Process.h on POSIX systems: names are the
// bytes the system stores, durable writes go through fsync, locks are flock.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/portable/FilesCommon.h"

namespace lexishift::platform {

namespace {

// Closes a file descriptor when leaving scope.
class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    int Release() {
        int fd = FFd;
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

std::string EnvText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

// ---------------------------------------------------------------- names

std::string NameBytes(const std::filesystem::path& name) { return name.native(); }
std::filesystem::path PathFromName(std::string_view name) { return std::filesystem::path(std::string(name)); }
std::string PathText(const std::filesystem::path& path) { return path.native(); }
std::filesystem::path PathFromText(std::string_view text) { return std::filesystem::path(std::string(text)); }

void AddSystemNameProblems(std::string_view, std::vector<std::string>&) {}
void AddSystemPathProblems(std::string_view, std::vector<std::string>&) {}

std::size_t NameMax(const std::filesystem::path& folder) {
    errno = 0;
    long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? std::size_t(n) : 255;
}

bool PlatformIgnoresCase() {
#if defined(__APPLE__)
    return true;
#else
    return false;
#endif
}

// ---------------------------------------------------------------- entries

bool EntryExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

namespace {

std::string IdentityAt(const char* path) {
    struct stat st {};
    if (::lstat(path, &st) != 0) return {};
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// Closes a folder stream when leaving scope.
struct TFolderStream {
    DIR* Dir;
    ~TFolderStream() {
        if (Dir) ::closedir(Dir);
    }
};

}  // namespace

bool ListFolder(const std::filesystem::path& folder, const std::function<void(std::string_view, bool)>& each,
                std::string& error) {
    TFolderStream stream{::opendir(folder.empty() ? "." : folder.c_str())};
    if (!stream.Dir) {
        error = std::strerror(errno);
        return false;
    }
    for (;;) {
        errno = 0;
        const struct dirent* e = ::readdir(stream.Dir);
        if (!e) break;
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {  // file systems that keep no type in their folders
            struct stat st {};
            isFolder = ::fstatat(::dirfd(stream.Dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        each(name, isFolder);
    }
    if (errno != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::string EntryIdentity(const std::filesystem::path& path) { return IdentityAt(path.c_str()); }
std::string EntryIdentityAt(const std::string& text) { return IdentityAt(text.c_str()); }

bool SameEntry(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::string ia = EntryIdentity(a);
    return !ia.empty() && ia == EntryIdentity(b);
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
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
}

// ---------------------------------------------------------------- durable writes

EFileError::EFileError(const std::filesystem::path& file, const std::string& step, int error, bool busy)
    : std::runtime_error(PathText(file) + ": " + step + (error ? std::string(": ") + std::strerror(error) : "")),
      FError(error),
      FBusy(busy) {}

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

void SyncFile(std::FILE* file) {
    std::fflush(file);
    ::fsync(::fileno(file));
}

int ReserveFileSpace(std::FILE* file, std::uint64_t bytes) {
#ifdef __linux__
    if (bytes == 0 || std::fflush(file) != 0) return 0;
    const int fd = ::fileno(file);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, off_t(bytes)) == 0) return 0;
    return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL ? 0 : errno;
#else
    (void)file;
    (void)bytes;
    return 0;
#endif
}

void SyncFolder(const std::filesystem::path& folder) {
    TFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
}

void ReplaceFileAtomically(const std::filesystem::path& file, std::string_view text) {
    const std::filesystem::path folder = file.parent_path();
    const std::string prefix = files::TemporaryPrefix(file);
    files::RemoveStaleTemporaries(folder, prefix);
    std::string pattern = (folder / (prefix + std::string(files::TemporaryTailLength, 'X'))).string();
    TFd fd(::mkstemp(pattern.data()));
    if (fd.Get() < 0) throw EFileError(pattern, "cannot create a temporary file", errno);
    const std::filesystem::path temp = pattern;
    auto fail = [&](const char* step) {
        int error = errno;
        ::unlink(temp.c_str());
        throw EFileError(temp, step, error);
    };
    ::fcntl(fd.Get(), F_SETFD, FD_CLOEXEC);
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) ::fchmod(fd.Get(), st.st_mode & 07777);  // keep the user's permissions
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd.Get(), text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            fail("cannot write");
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(fd.Get()) != 0) fail("cannot flush");
    if (::close(fd.Release()) != 0) fail("cannot close");
    if (::rename(temp.c_str(), file.c_str()) != 0) fail("cannot replace the file");
    // The new name is in place. A folder that cannot be flushed does not
    // undo that, so that failure is not reported.
    SyncFolder(folder);
}

TFileLock::TFileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds patience)
    : FHandle(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (FHandle < 0) throw EFileError(lockFile, "cannot open the lock file", errno);
    TFd fd(static_cast<int>(FHandle));  // closed again unless the lock is taken
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::microseconds(200);
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) throw EFileError(lockFile, "cannot lock", errno);
        if (std::chrono::steady_clock::now() >= deadline)
            throw EFileError(lockFile, "held by another process", 0, true);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
    fd.Release();
}

TFileLock::~TFileLock() { ::close(static_cast<int>(FHandle)); }

std::filesystem::path UserStateFolder() {
    const std::string state = EnvText("XDG_STATE_HOME");
    if (!state.empty() && state[0] == '/') return state;
    const std::string home = EnvText("HOME");
    if (!home.empty()) return std::filesystem::path(home) / ".local" / "state";
    return {};
}

// ---------------------------------------------------------------- process

long ProcessId() { return long(::getpid()); }

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

int StdoutColumns() {
    if (!::isatty(STDOUT_FILENO)) return 0;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    const std::string columns = EnvText("COLUMNS");
    const int n = std::atoi(columns.c_str());
    return n > 0 ? n : 80;
}

}  // namespace lexishift::platform
