// The file-system operations the command-line renamer needs, with the
// platform differences kept here: how a file name becomes the 8-bit text the
// rules work on, which names a folder accepts, a rename that never replaces
// an existing entry, and the identity of a directory entry.
//
// Names are byte strings: natively the bytes the system stores; on Windows
// the ANSI code page, as the plug-in sees them.
// Covered by tests/cli/RenamePlanTest.cpp and tests/cli/JournalTest.cpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lexishift::cli {

namespace fs = std::filesystem;

// The last element of a path as the rules see it.
std::string NameBytes(const fs::path& name);
// The reverse of NameBytes.
fs::path PathFromName(std::string_view name);
// False when the name has characters that the 8-bit text cannot hold (only
// on Windows, for characters outside the ANSI code page).
bool NameIsRepresentable(const fs::path& name);

// A path as text for messages and the journal: the native bytes, on Windows
// UTF-8.
std::string PathText(const fs::path& path);
fs::path PathFromText(std::string_view text);
// The path in double quotes, for messages.
std::string QuotedPath(const fs::path& path);

// Reasons why a folder would not accept `name` as the name of an entry, in
// plain words; empty when the name is fine. `nameMax` is the folder's longest
// name in bytes.
std::vector<std::string> NameProblems(std::string_view name, std::size_t nameMax);

// The longest name the file system of `folder` accepts, in bytes (255 where
// it cannot be asked).
std::size_t NameMax(const fs::path& folder);

// Whether an entry of that path exists; a symbolic link counts as itself.
bool EntryExists(const fs::path& path);

// "device:inode" of the entry itself (links not followed); empty when the
// entry is missing or the platform gives no such number.
std::string EntryIdentity(const fs::path& path);

// Whether the two paths name one and the same entry.
bool SameEntry(const fs::path& a, const fs::path& b);

// Renames `from` to `to` unless an entry `to` exists; never replaces one.
// False with a message in plain words when the rename did not happen.
bool RenameNoReplace(const fs::path& from, const fs::path& to, std::string& error);

// Writes the data of an open file to the disk (best effort); the folder too.
void SyncFolder(const fs::path& folder);

// Whether standard error is a terminal (progress is shown only then).
bool StderrIsTerminal();

// The names on this platform's default file systems ignore case.
bool PlatformIgnoresCase();

// ASCII case folding, for comparing names in folders that ignore case.
std::string FoldCase(std::string_view name);

}  // namespace lexishift::cli
