// Renaming the files of one folder through the plug-in: list the files with
// the names the plug-in gives them (message 1034, one name at a time), then
// carry out the renames that are safe. A rename is refused when its new name
// is not a plain file name, when a file of that name already exists (other
// than the file itself, for a change of case only), or when two files of the
// folder would end up with the same name; names compare without regard to
// case, as the file system does. Used by the host's window and script mode,
// covered by tests/win32 (FolderRenameTest).
#pragma once

#include <string>
#include <vector>

#include "PluginHost.h"

namespace lexishift::host {

struct TRenameEntry {
    std::string OldName;
    std::string NewName;  // equals OldName when the plug-in changed nothing
    std::string Problem;  // why the rename is refused; empty when it can go ahead
    bool Done = false;    // set by ApplyRenames once MoveFile succeeded
};

// The files (not folders) directly in folder, sorted by name, each with the
// plug-in's new name and the check above. Throws EHostError when the folder
// cannot be listed.
std::vector<TRenameEntry> PlanRenames(TPluginHost& host, const std::string& folder);

// Renames every entry that changes and has no problem; a failing MoveFile
// records its error in Problem. Returns the number of files renamed.
int ApplyRenames(const std::string& folder, std::vector<TRenameEntry>& entries);

// Whether text can be used as the name of a file in a folder: not empty, no
// path separators or characters that Windows forbids in names, no device
// name (CON, NUL.txt, COM1 ...), not "." or "..", no trailing space or dot.
// Empty when it can, else the reason.
std::string CheckFileName(const std::string& name);

}  // namespace lexishift::host
