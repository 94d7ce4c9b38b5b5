// platform/Files.h and platform/Process.h on POSIX systems: names are the
// bytes the system stores, durable writes go through fsync, locks are flock.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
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
void AddSystemPathProblems(std::string_view, std::string_view, std::vector<std::string>&) {}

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

// "device:inode", made without a string per number.
std::string IdentityText(const struct stat& st) {
    char text[48];
    char* end = std::to_chars(text, text + 20, static_cast<unsigned long long>(st.st_dev)).ptr;
    *end++ = ':';
    end = std::to_chars(end, end + 20, static_cast<unsigned long long>(st.st_ino)).ptr;
    return std::string(text, end);
}

std::string IdentityAt(const char* path) {
    struct stat st {};
    if (::lstat(path, &st) != 0) return {};
    return IdentityText(st);
}

// Closes a folder stream when leaving scope.
struct TFolderStream {
    DIR* Dir;
    ~TFolderStream() {
        if (Dir) ::closedir(Dir);
    }
};

// Calls `each(entry, folder stream)` for every entry of `folder` but "."
// and ".."; 0 when the whole folder was read, else the system's error number.
int ReadEntries(const char* folder, const std::function<void(const dirent&, DIR*)>& each) {
    TFolderStream stream{::opendir(*folder ? folder : ".")};
    if (!stream.Dir) return errno ? errno : EIO;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(stream.Dir);
        if (!e) return errno;
        const std::string_view name(e->d_name);
        if (name != "." && name != "..") each(*e, stream.Dir);
    }
}

}  // namespace

bool ListFolder(const std::filesystem::path& folder, const std::function<void(std::string_view, bool)>& each,
                std::string& error) {
    const int failed = ReadEntries(folder.c_str(), [&](const dirent& e, DIR* dir) {
        bool isFolder = e.d_type == DT_DIR;
        if (e.d_type == DT_UNKNOWN) {  // file systems that keep no type in their folders
            struct stat st {};
            isFolder = ::fstatat(::dirfd(dir), e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        each(e.d_name, isFolder);
    });
    if (failed) error = std::strerror(failed);
    return failed == 0;
}

std::string EntryIdentity(const std::filesystem::path& path) { return IdentityAt(path.c_str()); }

bool SameEntry(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::string ia = EntryIdentity(a);
    return !ia.empty() && ia == EntryIdentity(b);
}

namespace {

// renameat2 without replacing `to`, relative to the folder descriptors (or
// AT_FDCWD for whole paths); the target's path text, `toFolder` + `toName`,
// is quoted in the message.
bool RenameAt(int fromDir, const char* from, int toDir, const char* to, std::string_view toFolder,
              std::string_view toName, std::string& error) {
    auto taken = [&] {
        std::string text(toFolder);
        text += toName;
        return QuotedPath(PathFromText(text)) + " exists";
    };
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return true;
    // File systems without the flag (some network and FUSE ones) say EINVAL;
    // they get the check-then-rename below.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        error = errno == EEXIST ? taken() : std::strerror(errno);
        return false;
    }
#endif
    struct stat st {};
    if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        error = taken();
        return false;
    }
    if (::renameat(fromDir, from, toDir, to) == 0) return true;
    error = std::strerror(errno);
    return false;
}

}  // namespace

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    return RenameAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), to.native(), {}, error);
}

// The open folder and the buffers that make texts into the system's
// NUL-terminated strings, kept between calls.
struct TFolderEntries::TState {
    std::string Folder;  // the text of the open folder
    int Fd = -1;         // its descriptor; -1 when none is open
    std::string From, To;

    ~TState() { Close(); }
    void Close() {
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
        Folder.clear();
    }
    // The descriptor of `folder`, opened unless it is the open one; -1 when
    // it cannot be opened (the call then takes the whole path).
    int Open(std::string_view folder) {
        if (Fd >= 0 && folder == Folder) return Fd;
        Close();
        Folder.assign(folder);
#ifdef O_PATH
        const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no read permission, as a path needs none
#else
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
        Fd = ::open(Folder.c_str(), flags);
        if (Fd < 0) Folder.clear();
        return Fd;
    }
    // `buffer` as the string to pass for folder + name: the name alone
    // relative to the open folder `dir`, else the whole path.
    const char* Text(std::string& buffer, int dir, std::string_view folder, std::string_view name) {
        buffer.clear();
        if (dir < 0) buffer.append(folder);
        buffer.append(name);
        return buffer.c_str();
    }
    int Dir(std::string_view folder, std::string_view name) {
        if (name.empty()) return -1;
        return Open(folder);
    }
};

TFolderEntries::TFolderEntries() : F(std::make_unique<TState>()) {}
TFolderEntries::~TFolderEntries() = default;

std::string TFolderEntries::Identity(std::string_view folder, std::string_view name) {
    const int dir = F->Dir(folder, name);
    struct stat st {};
    if (::fstatat(dir < 0 ? AT_FDCWD : dir, F->Text(F->From, dir, folder, name), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return IdentityText(st);
}

bool TFolderEntries::Exists(std::string_view folder, std::string_view name) {
    const int dir = F->Dir(folder, name);
    struct stat st {};
    return ::fstatat(dir < 0 ? AT_FDCWD : dir, F->Text(F->From, dir, folder, name), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TFolderEntries::Rename(std::string_view fromFolder, std::string_view fromName, std::string_view toFolder,
                            std::string_view toName, std::string& error) {
    int dir = -1;
    if (fromFolder == toFolder && !fromName.empty() && !toName.empty()) dir = F->Open(fromFolder);
    const char* from = F->Text(F->From, dir, fromFolder, fromName);
    const char* to = F->Text(F->To, dir, toFolder, toName);
    if (dir < 0) dir = AT_FDCWD;
    return RenameAt(dir, from, dir, to, toFolder, toName, error);
}

bool TFolderEntries::List(std::string_view folder,
                          const std::function<void(std::string_view name, std::string_view identity)>& each) {
    // "device:" once, the inode number of each entry after it.
    char identity[48];
    std::size_t device = 0;
    bool asked = false;
    return ReadEntries(std::string(folder).c_str(), [&](const dirent& e, DIR* dir) {
        if (!asked) {
            asked = true;
            struct stat st {};
            if (::fstat(::dirfd(dir), &st) == 0) {
                char* end = std::to_chars(identity, identity + 20, static_cast<unsigned long long>(st.st_dev)).ptr;
                *end++ = ':';
                device = std::size_t(end - identity);
            }
        }
        const char* end = device == 0 ? identity
                                      : std::to_chars(identity + device, identity + sizeof identity,
                                                      static_cast<unsigned long long>(e.d_ino)).ptr;
        each(e.d_name, std::string_view(identity, std::size_t(end - identity)));
    }) == 0;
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
    ReplaceFileAtomically(file, [text](const TPieceWriter& write) { write(text); });
}

void ReplaceFileAtomically(const std::filesystem::path& file, const std::function<void(const TPieceWriter&)>& produce) {
    const std::filesystem::path folder = file.parent_path();
    const std::string prefix = files::TemporaryPrefix(file);
    files::RemoveStaleTemporaries(folder, prefix);
    std::string pattern = (folder / (prefix + std::string(files::TemporaryTailLength, 'X'))).string();
    TFd fd(::mkstemp(pattern.data()));
    if (fd.Get() < 0) throw EFileError(pattern, "cannot create a temporary file", errno);
    const std::filesystem::path temp = pattern;
    // Removed again unless it replaced the file, whatever stopped the write.
    struct TRemove {
        const std::filesystem::path& Temp;
        bool Keep = false;
        ~TRemove() {
            if (!Keep) ::unlink(Temp.c_str());
        }
    } remove{temp};
    auto fail = [&](const char* step) { throw EFileError(temp, step, errno); };
    ::fcntl(fd.Get(), F_SETFD, FD_CLOEXEC);
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) ::fchmod(fd.Get(), st.st_mode & 07777);  // keep the user's permissions
    produce([&](std::string_view piece) {
        std::size_t done = 0;
        while (done < piece.size()) {
            ssize_t wrote = ::write(fd.Get(), piece.data() + done, piece.size() - done);
            if (wrote < 0) {
                if (errno == EINTR) continue;
                fail("cannot write");
            }
            done += static_cast<std::size_t>(wrote);
        }
    });
    if (::fsync(fd.Get()) != 0) fail("cannot flush");
    if (::close(fd.Release()) != 0) fail("cannot close");
    if (::rename(temp.c_str(), file.c_str()) != 0) fail("cannot replace the file");
    remove.Keep = true;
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
