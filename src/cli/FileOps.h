// The file-system side of the command-line renamer: the names a folder
// accepts, and the system's file services it uses (platform/Files.h: names
// as 8-bit text, entry identities, the rename that never replaces an entry),
// named here as the renamer's own.
//
// Names are byte strings: natively the bytes the system stores; on Windows
// UTF-8, converted from and to the system's UTF-16 (platform/WideText.h).
// Covered by tests/cli/RenamePlanTest.cpp and tests/cli/BatchTest.cpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace lexishift::cli {

namespace fs = std::filesystem;

using platform::EntryExists;
using platform::EntryIdentity;
using platform::ListFolder;
using platform::NameBytes;
using platform::NameMax;
using platform::PathFromName;
using platform::PathFromText;
using platform::PathText;
using platform::PlatformIgnoresCase;
using platform::QuotedPath;
using platform::RenameNoReplace;
using platform::SameEntry;

// Reasons why a folder would not accept `name` as the name of an entry, in
// plain words; empty when the name is fine. `nameMax` is the folder's longest
// name in bytes.
std::vector<std::string> NameProblems(std::string_view name, std::size_t nameMax);

// ASCII case folding, for comparing names in folders that ignore case.
std::string FoldCase(std::string_view name);

// A folder as path text ending in its separator ("/photos/", "C:\\photos\\"),
// so that the text of an entry of it is the folder's text and the name.
std::string FolderText(const fs::path& folder);

// Where the last element of the path text `text` begins: after its last
// separator, 0 when it has none.
std::size_t NameStart(std::string_view text);

}  // namespace lexishift::cli
