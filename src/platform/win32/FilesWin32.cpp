// platform/Files.h and platform/Process.h on Windows: names and paths in
// generalized UTF-8 over the wide API (platform/WideText.h), the names
// Windows forbids, MoveFileExW without replacement, durable
// writes with FlushFileBuffers and write-through renames, locks with
// LockFileEx.
#include <windows.h>

#include <io.h>
#include <process.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>
#include <thread>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/WideText.h"
#include "platform/portable/FilesCommon.h"

namespace lexishift::platform {

namespace {

// Windows' wide names and the generalized UTF-8 the renamer works on.
std::string Utf8FromWide(std::wstring_view wide) {
    return WideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// Copies unit by unit, as both types hold UTF-16 on Windows. `exact`, when given, is where a
// caller learns that the text had bytes that are not UTF-8; without it they pass unreported.
std::wstring WideFromUtf8(std::string_view text, bool* exact = nullptr) {
    const std::u16string wide = Utf8ToWide(text, exact);
    return std::wstring(wide.begin(), wide.end());
}

// Touches only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters stay as
// they are.
std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Closes a handle when leaving scope.
class THandle {
public:
    explicit THandle(HANDLE handle) : FHandle(handle) {}
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so that value stands for
    // "nothing to close".
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
    bool Close() {
        if (!Valid()) return true;
        const BOOL closed = CloseHandle(FHandle);
        // Forgotten even when CloseHandle failed, so that the destructor never closes the same
        // handle a second time.
        FHandle = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }
    // Hands the handle to the caller, who must close it; the destructor then does nothing.
    HANDLE Release() {
        HANDLE handle = FHandle;
        FHandle = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE FHandle;
};

// A new file "<prefix>XXXXXX" in the folder, opened for writing; the
// characters are random, and another name is tried while one exists.
HANDLE CreateTemporary(const std::filesystem::path& folder, const std::string& prefix, std::filesystem::path& temp) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // Both bounds are inclusive and sizeof counts the terminating NUL: 62 letters and digits make
    // 63 bytes, so the last index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tail;
        for (std::size_t i = 0; i < files::TemporaryTailLength; ++i) tail += letters[pick(random)];
        temp = folder / PathFromText(prefix + tail);
        // CREATE_NEW tests for the name and creates the file in one step, so two processes cannot
        // get the same file. Share mode 0 keeps others from opening it while the handle is open.
        HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name already taken is worth another try; any other failure goes back at once,
        // with `temp` naming the file for the error message.
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// ---------------------------------------------------------------- names

// Every wide name has its generalized UTF-8 form, an unpaired surrogate too,
// so no name is outside what the command can rename.
std::string NameBytes(const std::filesystem::path& name) { return Utf8FromWide(name.native()); }
std::filesystem::path PathFromName(std::string_view name) { return std::filesystem::path(WideFromUtf8(name)); }

std::string PathText(const std::filesystem::path& path) { return Utf8FromWide(path.native()); }
std::filesystem::path PathFromText(std::string_view text) { return std::filesystem::path(WideFromUtf8(text)); }

// Appends one text per broken rule, so a single name can collect several; nothing already in
// `problems` is removed.
void AddSystemNameProblems(std::string_view name, std::vector<std::string>& problems) {
    if (name.empty()) return;
    bool exact = true;
    WideFromUtf8(name, &exact);
    if (!exact) problems.push_back("the new name has bytes that are not UTF-8, which Windows cannot store in a name");
    if (name.find('\\') != std::string_view::npos) problems.push_back("the new name contains a path separator \"\\\"");
    std::string forbidden;
    bool control = false;
    for (char c : name) {
        // Each forbidden character is listed once, in order of appearance: "a<b<c?" gives "<?".
        if (std::strchr("<>:\"|?*", c) && forbidden.find(c) == std::string::npos) forbidden += c;
        if (static_cast<unsigned char>(c) < 32) control = true;
    }
    if (!forbidden.empty())
        problems.push_back("the new name contains characters that Windows forbids in names: " + forbidden);
    if (control) problems.push_back("the new name contains control characters");
    if (name.back() == '.' || name.back() == ' ')
        problems.push_back("the new name ends in a dot or a space, which Windows drops");
    // The reserved names count with any extension and in any case: "Con .txt" gives the stem "con
    // " and, without its trailing space, "con". A name without a dot is its own stem.
    std::string stem = AsciiLower(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const char* const reserved[] = {"con", "prn", "aux", "nul"};
    bool isReserved = false;
    for (const char* r : reserved) isReserved = isReserved || stem == r;
    // The size test comes first, so stem[3] exists. "com1" and "lpt9" are caught; "com0" and
    // "com10" pass.
    if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9')
        isReserved = true;
    if (isReserved) problems.push_back("the new name is a device name that Windows reserves");
}

void AddSystemPathProblems(std::string_view folder, std::string_view name, std::vector<std::string>& problems) {
    // Windows takes a whole path of at most MAX_PATH - 1 characters where a
    // program does not opt into long paths.
    std::error_code ec;
    // A relative path counts with the current folder in front, hence absolute(). Folder and name
    // are joined as they stand, so `folder` must bring its own trailing separator. The size is in
    // UTF-16 units.
    const std::size_t pathLength =
        std::filesystem::absolute(PathFromText(std::string(folder) + std::string(name)), ec).wstring().size();
    // MAX_PATH is 260 and includes the terminating NUL: 259 units pass, 260 are reported. When the
    // absolute path cannot be found, nothing is reported.
    if (!ec && pathLength >= MAX_PATH)
        problems.push_back("the new path is " + std::to_string(pathLength) +
                           " characters long; Windows allows at most " + std::to_string(MAX_PATH - 1));
}

std::size_t NameMax(const std::filesystem::path&) { return 255; }

bool PlatformIgnoresCase() { return true; }

// ---------------------------------------------------------------- entries

bool EntryExists(const std::filesystem::path& path) {
    // Asks about the entry itself, so a link whose target is gone still exists. Any failure of the
    // query, not just a missing entry, answers false.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Empty for every path, so equal results say nothing about two paths being one entry; SameEntry
// asks the file system instead.
std::string EntryIdentity(const std::filesystem::path&) { return {}; }

// Calls `each` while reading, so when it returns false with `error` set, the caller may already
// have received part of the entries.
bool ListFolder(const std::filesystem::path& folder, const std::function<void(std::string_view, bool)>& each,
                std::string& error) {
    const std::filesystem::path pattern = (folder.empty() ? std::filesystem::path(L".") : folder) / L"*";
    WIN32_FIND_DATAW data;
    // FindExInfoBasic leaves out the short 8.3 names, which are not used here, and the large fetch
    // reads more entries per call.
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return true;  // a drive's root with no entries
        error = std::system_category().message(int(code));
        return false;
    }
    DWORD code = ERROR_NO_MORE_FILES;
    for (;;) {
        const std::wstring_view wide(data.cFileName);
        // A link or junction to a folder is a reparse point: not a folder here.
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                              !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (wide != L"." && wide != L"..") each(Utf8FromWide(wide), isFolder);
        if (!FindNextFileW(find, &data)) {
            // Read before FindClose, which could overwrite it. ERROR_NO_MORE_FILES is the normal
            // end; anything else means the listing was cut short.
            code = GetLastError();
            break;
        }
    }
    FindClose(find);
    if (code != ERROR_NO_MORE_FILES) {
        error = std::system_category().message(int(code));
        return false;
    }
    return true;
}

bool SameEntry(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    // With `ec` an error, such as a missing entry, gives false instead of an exception. Two
    // spellings that reach the same file, say by case alone, give true.
    return std::filesystem::equivalent(a, b, ec);
}

namespace {

// MoveFileExW without replacing; `toFolder` + `toName` is the target's
// text for the message.
bool MoveNoReplace(const wchar_t* from, const wchar_t* to, std::string_view toFolder, std::string_view toName,
                   std::string& error) {
    // Without flags the system itself refuses an existing target, leaving no gap between a check
    // and the move. It also refuses to move a file to another volume, as copying is not allowed.
    if (MoveFileExW(from, to, 0)) return true;
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
        std::string text(toFolder);
        text += toName;
        error = QuotedPath(PathFromText(text)) + " exists";
    } else {
        error = std::system_category().message(int(code));
    }
    return false;
}

}  // namespace

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    // The whole target goes in as the folder with an empty name, because MoveNoReplace only joins
    // the two for its message.
    return MoveNoReplace(from.c_str(), to.c_str(), PathText(to), {}, error);
}

// The last folder's wide text, converted once, and the buffers of whole
// wide paths.
struct TFolderEntries::TState {
    // The key of the cache: Wide is the conversion of this text once Open is true. Only one folder
    // is remembered, so renames between two different folders convert both each time.
    std::string Folder;
    std::wstring Wide;
    // Two buffers, because Rename needs both paths at once; a pointer from Path lasts only until
    // the next call with the same buffer.
    std::wstring From, To;
    bool Open = false;

    // The wide path of folder + name in `buffer`.
    const wchar_t* Path(std::wstring& buffer, std::string_view folder, std::string_view name) {
        if (!Open || folder != Folder) {
            Folder.assign(folder);
            Wide = WideFromUtf8(folder);
            Open = true;
        }
        // No separator is added, so the folder's text must end in one unless it is empty.
        buffer = Wide;
        buffer += WideFromUtf8(name);
        return buffer.c_str();
    }
};

TFolderEntries::TFolderEntries() : F(std::make_unique<TState>()) {}
// Defined here because destroying the state through its unique_ptr needs the complete TState.
TFolderEntries::~TFolderEntries() = default;

std::string TFolderEntries::Identity(std::string_view, std::string_view) { return {}; }

bool TFolderEntries::Exists(std::string_view folder, std::string_view name) {
    return GetFileAttributesW(F->Path(F->From, folder, name)) != INVALID_FILE_ATTRIBUTES;
}

bool TFolderEntries::Rename(std::string_view fromFolder, std::string_view fromName, std::string_view toFolder,
                            std::string_view toName, std::string& error) {
    const wchar_t* from = F->Path(F->From, fromFolder, fromName);
    const wchar_t* to = F->Path(F->To, toFolder, toName);
    return MoveNoReplace(from, to, toFolder, toName, error);
}

bool TFolderEntries::List(std::string_view folder,
                          const std::function<void(std::string_view name, std::string_view identity)>& each) {
    std::wstring pattern = WideFromUtf8(folder.empty() ? std::string_view(".\\") : folder);
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty drive root
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") each(Utf8FromWide(name), {});
    } while (FindNextFileW(find, &data));
    // The last call before this was the failed FindNextFileW, so the code is still its own;
    // FindClose must come after.
    const bool read = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    return read;
}

// ---------------------------------------------------------------- durable writes

EFileError::EFileError(const std::filesystem::path& file, const std::string& step, int error, bool busy)
    : std::runtime_error(PathText(file) + ": " + step +
                         (error ? ": " + std::system_category().message(error) : std::string())),
      FError(error),
      FBusy(busy) {}

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
    // Widening char by char is enough, since mode strings such as "rb" are ASCII.
    std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
}

void SyncFile(std::FILE* file) {
    // The order matters: fflush passes the C library's buffer to the system, and only then can
    // _commit put those bytes on the disk.
    std::fflush(file);
    _commit(_fileno(file));
}

// Returns the system's error code when the disk is full, otherwise 0, which therefore does not
// prove that the space was reserved.
int ReserveFileSpace(std::FILE* file, std::uint64_t bytes) {
    // Flushed first so that the size asked below includes what was still buffered.
    if (bytes == 0 || std::fflush(file) != 0) return 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) return 0;
    FILE_ALLOCATION_INFO info;
    // The allocation is a total, not an increment: a file of 1000 bytes with 500 to come asks for
    // 1500. The end of the file stays at 1000.
    info.AllocationSize.QuadPart = size.QuadPart + LONGLONG(bytes);
    if (SetFileInformationByHandle(h, FileAllocationInfo, &info, sizeof info)) return 0;
    // Only a full disk counts; a file system (or emulator) without the call
    // leaves the appends to take their space as they go.
    const DWORD error = GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? int(error) : 0;
}

// Does nothing; ReplaceFileAtomically has its rename written through by a flag of MoveFileExW
// instead.
void SyncFolder(const std::filesystem::path&) {}

void ReplaceFileAtomically(const std::filesystem::path& file, std::string_view text) {
    ReplaceFileAtomically(file, [text](const TPieceWriter& write) { write(text); });
}

// Writes a temporary file in the target's own folder, so that the final rename stays on one
// volume, then flushes, closes and renames it. Until the rename the old file is untouched. An
// exception from `produce` passes through after the temporary is removed.
void ReplaceFileAtomically(const std::filesystem::path& file, const std::function<void(const TPieceWriter&)>& produce) {
    const std::filesystem::path folder = file.parent_path();
    const std::string prefix = files::TemporaryPrefix(file);
    // Done before the new temporary exists, so this cleanup cannot meet it.
    files::RemoveStaleTemporaries(folder, prefix);
    std::filesystem::path temp;
    THandle out(CreateTemporary(folder, prefix, temp));
    if (!out.Valid()) throw EFileError(temp, "cannot create a temporary file", int(GetLastError()));
    // Removed again unless it replaced the file, whatever stopped the write.
    struct TRemove {
        THandle& Out;
        const std::filesystem::path& Temp;
        bool Keep = false;
        ~TRemove() {
            if (Keep) return;
            // Closed first: the file was opened without sharing, so DeleteFileW would fail while
            // the handle is open.
            Out.Close();
            DeleteFileW(Temp.c_str());
        }
    } remove{out, temp};
    // GetLastError is read while the exception is being built, before unwinding runs the cleanup
    // calls that could change it.
    auto fail = [&](const char* step) { throw EFileError(temp, step, int(GetLastError())); };
    produce([&](std::string_view piece) {
        std::size_t done = 0;
        while (done < piece.size()) {
            // WriteFile takes a 32-bit count, so large pieces are cut at 1 MiB: 2500000 bytes go
            // as 1048576, 1048576 and 402848. `done` advances by what was really written.
            const DWORD chunk = DWORD(std::min<std::size_t>(piece.size() - done, 1u << 20));
            DWORD wrote = 0;
            if (!WriteFile(out.Get(), piece.data() + done, chunk, &wrote, nullptr)) fail("cannot write");
            done += wrote;
        }
    });
    // The data must be on disk before the rename, or a power loss could leave the file's name on
    // incomplete contents.
    if (!FlushFileBuffers(out.Get())) fail("cannot flush");
    // The rename needs the handle closed, since it was opened without delete sharing.
    if (!out.Close()) fail("cannot close");
    if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("cannot replace the file");
    remove.Keep = true;
}

// Holds an exclusive lock on the first byte of the file, which is created if missing and left in
// place afterwards. Running out of patience throws with the busy mark and error 0; other failures
// carry the system's code.
TFileLock::TFileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds patience) {
    // Full sharing lets every contender open the file, so that they compete at LockFileEx and not
    // at the open.
    THandle file(CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) throw EFileError(lockFile, "cannot open the lock file", int(GetLastError()));
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::microseconds(200);
    while (true) {
        OVERLAPPED at = {};
        if (LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION) throw EFileError(lockFile, "cannot lock", int(error));
        // Tested after an attempt, so a patience of zero still tries once.
        if (std::chrono::steady_clock::now() >= deadline)
            throw EFileError(lockFile, "held by another process", 0, true);
        std::this_thread::sleep_for(pause);
        // The waits grow 200, 400, 800 and then stay at 1000 microseconds.
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
    // Without Release the local THandle would close the file on return and so drop the lock.
    FHandle = reinterpret_cast<std::intptr_t>(file.Release());
}

// Closing the handle releases the lock.
TFileLock::~TFileLock() { CloseHandle(reinterpret_cast<HANDLE>(FHandle)); }

// An unset or empty variable gives an empty path, which the caller must be ready for.
std::filesystem::path UserStateFolder() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local != nullptr && *local != L'\0') return std::filesystem::path(local);
    return {};
}

// ---------------------------------------------------------------- process

long ProcessId() { return long(_getpid()); }

// _isatty is true for any character device, so also when stderr goes to NUL.
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int StdoutColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Fails when the output is a file or a pipe; 0 tells the caller that there is no console
    // width.
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    // Both edges are inclusive: Left 0 and Right 119 make 120 columns. The visible window counts,
    // not the wider scroll buffer.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 80;
}

}  // namespace lexishift::platform
