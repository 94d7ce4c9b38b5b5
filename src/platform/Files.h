// The file services that the command-line renamer and the store file need
// of the system: how a file name becomes the 8-bit text the rules work on,
// which names the system refuses, the identity of an entry and a rename that
// never replaces one (also of entries given as their folder's text and their
// name, and a folder's listing), and durable writes: a file replaced
// atomically, an exclusive lock file, flushing a file and a folder to the
// disk.
//
// Names are byte strings: natively the bytes the system stores; on Windows
// the wide names in generalized UTF-8 (platform/WideText.h: an unpaired
// surrogate is kept), over the wide API throughout. Paths shown to people
// (and kept in the journal) are the same bytes.
//
// Implementations: portable/FilesPosix.cpp (POSIX), win32/FilesWin32.cpp;
// portable/FilesCommon.cpp holds what both share.
// Covered by tests/cli (RenamePlanTest, BatchTest, CliTest) and
// tests/settings/RegistryFileTest.cpp (killed and concurrent writers).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lexishift::platform {

// ---------------------------------------------------------------- names

// The last element of a path as the rules see it.
std::string NameBytes(const std::filesystem::path& name);
// The reverse of NameBytes.
std::filesystem::path PathFromName(std::string_view name);

// A path as text for messages and the journal, and back.
std::string PathText(const std::filesystem::path& path);
std::filesystem::path PathFromText(std::string_view text);
// The path in double quotes, for messages.
std::string QuotedPath(const std::filesystem::path& path);

// Appends, in plain words, why this system refuses `name` as the name of an
// entry beyond the rules every system has (not empty, not "." or "..", no
// "/", at most NameMax bytes): on Windows bytes that are not (generalized)
// UTF-8, the forbidden characters, control characters, a final dot or space
// and the reserved device names; nothing elsewhere.
void AddSystemNameProblems(std::string_view name, std::vector<std::string>& problems);
// Appends why the whole path of `name` in `folder` (path text ending in its
// separator) is too long for this system (Windows: MAX_PATH, for programs
// that do not opt into long paths); nothing elsewhere.
void AddSystemPathProblems(std::string_view folder, std::string_view name, std::vector<std::string>& problems);

// The longest name the file system of `folder` accepts, in bytes (255 where
// it cannot be asked).
std::size_t NameMax(const std::filesystem::path& folder);

// The names on this platform's default file systems ignore case.
bool PlatformIgnoresCase();

// ---------------------------------------------------------------- entries

// Calls `each(name, isFolder)` for every entry of `folder` but "." and "..",
// in the system's order, with the entry's name as NameBytes gives it;
// isFolder is true for a folder itself, not for a link to one. The type
// comes with the listing where the file system gives it, so an entry costs
// no look-up of its own. False, with the system's reason in `error`, when
// the folder cannot be read.
bool ListFolder(const std::filesystem::path& folder, const std::function<void(std::string_view, bool)>& each,
                std::string& error);

// Whether an entry of that path exists; a symbolic link counts as itself.
bool EntryExists(const std::filesystem::path& path);

// "device:inode" of the entry itself (links not followed); empty when the
// entry is missing or the platform gives no such number.
std::string EntryIdentity(const std::filesystem::path& path);

// Whether the two paths name one and the same entry.
bool SameEntry(const std::filesystem::path& a, const std::filesystem::path& b);

// Renames `from` to `to` unless an entry `to` exists; never replaces one.
// False with a message in plain words when the rename did not happen.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// Entries given by the text of their folder (a path text ending in its
// separator, as the renamer's batches keep them) and their name, so that
// no path object is built per entry. The folder of the last call stays
// open: natively a descriptor the calls work relative to, so the system
// looks up the name alone instead of walking the whole path each time
// (a tenth of a rename's time in a folder of 100,000 entries); on Windows
// its wide text. Calls of one folder should therefore come together. What
// is kept is the folder named by that text when it was opened: a rename in
// a folder never moves the folder itself, and a call with another text
// opens that folder. A name that is empty goes with its folder as a whole
// path. Messages are made only when a call fails.
class TFolderEntries {
public:
    TFolderEntries();
    ~TFolderEntries();
    TFolderEntries(const TFolderEntries&) = delete;
    TFolderEntries& operator=(const TFolderEntries&) = delete;

    // As EntryIdentity, EntryExists and RenameNoReplace of folder + name.
    std::string Identity(std::string_view folder, std::string_view name);
    bool Exists(std::string_view folder, std::string_view name);
    bool Rename(std::string_view fromFolder, std::string_view fromName, std::string_view toFolder,
                std::string_view toName, std::string& error);

    // Passes the name of every entry of `folder` ("." and ".." left out)
    // to `each`, in the order the system lists them, with its identity as
    // the listing tells it (natively the folder's device and the entry's
    // inode number; empty where the listing has none). A listed identity
    // equal to an entry's EntryIdentity is that entry's; one that differs
    // may still be its (a folder something is mounted on, file systems that
    // number their listings otherwise): ask Identity() then. False when the
    // folder cannot be read.
    bool List(std::string_view folder,
              const std::function<void(std::string_view name, std::string_view identity)>& each);

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// ---------------------------------------------------------------- durable writes

// A failed step of a durable write or of taking a lock. what() is
// "<file>: <step>: <the system's reason>"; Error() is the system's error
// number (errno; on Windows GetLastError()), 0 when the step has none.
// Busy(): the lock is held by another process.
class EFileError : public std::runtime_error {
public:
    EFileError(const std::filesystem::path& file, const std::string& step, int error, bool busy = false);
    int Error() const { return FError; }
    bool Busy() const { return FBusy; }

private:
    int FError;
    bool FBusy;
};

// fopen of a path that may hold any character (on Windows through the wide
// function: the narrow one would take the ANSI code page).
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

// Writes what the stream buffers, then forces the file's data to the disk.
void SyncFile(std::FILE* file);

// Sets aside `bytes` of disk space beyond the end of the open `file` for
// what will be appended to it, without changing its size, so that the
// appends cannot fail for want of space. 0 when done or when the file
// system offers no such reservation (then appends take space as they go);
// else the system's error number (ENOSPC when the space is not there). The
// space stays set aside until the file is cut shorter (on Windows, until
// it is closed).
int ReserveFileSpace(std::FILE* file, std::uint64_t bytes);

// Forces the folder's entries (a rename in it) to the disk; best effort, as
// some file systems refuse. Nothing on Windows, where a rename made with
// write-through is on the disk when it returns.
void SyncFolder(const std::filesystem::path& folder);

// Replaces the content of `file` by `text` so that a crash or a kill leaves
// either the old or the new content: the text goes to a new temporary file
// "<name>.tmp-XXXXXX" in the same folder (on POSIX with the permissions of
// the file it replaces, or the owner's only), is flushed to the disk and
// renamed over `file`, and the folder is flushed. Temporary files that a
// killed writer left are removed first, so call it with the file's lock
// held (TFileLock). The folder must exist. Throws EFileError.
void ReplaceFileAtomically(const std::filesystem::path& file, std::string_view text);

// The same with the content made in pieces, so that a large one is never
// held whole: `produce` passes each piece, in order, to the writer it is
// given (which throws EFileError when a write fails). An exception from
// `produce` leaves `file` as it was, the temporary file removed, and goes
// on to the caller.
using TPieceWriter = std::function<void(std::string_view)>;
void ReplaceFileAtomically(const std::filesystem::path& file, const std::function<void(const TPieceWriter&)>& produce);

// Holds an exclusive lock on `lockFile` (created when missing; its folder
// must exist) while the object lives. Another process holding it is waited
// for at most `patience`, polling, so a process that never lets go cannot
// hang the caller; then EFileError with Busy(). Locks are per process:
// POSIX flock, Windows LockFileEx.
class TFileLock {
public:
    TFileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds patience);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    std::intptr_t FHandle;  // a file descriptor, on Windows a HANDLE
};

// Where a program keeps its state for this user: on Windows
// %LOCALAPPDATA%; else $XDG_STATE_HOME when absolute, else
// ~/.local/state. Empty when none can be told.
std::filesystem::path UserStateFolder();

}  // namespace lexishift::platform
