// Folder listing and safe renames; see FolderRename.h.
#include "FolderRename.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace lexishift::host {

namespace {

// Plans and carries out the renaming of a folder's files in two phases. PlanRenames lists the
// files, asks the plug-in for each new name and records in Problem why an entry must not go ahead;
// ApplyRenames moves the entries that change and have no problem, checking the target again first.
// Names are compared in the upper-case form made here, so a change of case alone counts as the
// same file.
std::string Folded(const std::string& text) {
    std::string folded = text;
    if (!folded.empty()) CharUpperBuffA(folded.data(), static_cast<DWORD>(folded.size()));
    return folded;
}

// Adds a backslash only where one is needed: "C:\data" and "a.txt" give "C:\data\a.txt", while
// "C:" gives "C:a.txt", which stays relative to that drive's current folder.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return (last == '\\' || last == '/' || last == ':') ? folder + name : folder + "\\" + name;
}

// Folders count as well, since they also occupy the name.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::string CheckFileName(const std::string& name) {
    if (name.empty()) return "the new name is empty";
    if (name == "." || name == "..") return "the new name is not a file name";
    for (const char c : name) {
        // A plain char may be signed: byte 0xE4 would be -28 and pass for a control character
        // below 32.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
            return "the new name contains a character that file names cannot hold";
        }
    }
    if (name.back() == ' ' || name.back() == '.') return "the new name ends in a space or a dot";
    // CON, NUL, COM1 ... name devices, with any extension ("nul.txt" too).
    std::string stem = Folded(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
    bool device = std::find(std::begin(devices), std::end(devices), stem) != std::end(devices);
    // Exactly four characters with a digit from 1 to 9, so "COM1" is refused but "COM0" and
    // "COM10" are not.
    if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' && stem[3] <= '9') {
        device = true;
    }
    if (device) return "the new name is reserved for a device";
    return std::string();
}

std::vector<TRenameEntry> PlanRenames(TPluginHost& host, const std::string& folder) {
    std::vector<TRenameEntry> entries;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(JoinPath(folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // An empty drive root has no "." entry to find, so this error means no files, not a
        // failure.
        if (error == ERROR_FILE_NOT_FOUND) return entries;
        throw EHostError("cannot list " + folder + ": " + LastErrorText(error));
    }
    do {
        // In a do-while loop, continue goes to the condition, so the next entry is still fetched.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        TRenameEntry entry;
        entry.OldName = found.cFileName;
        entries.push_back(entry);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // FindNextFileA promises no order; sorting first also fixes the order in which the plug-in
    // sees the names.
    std::sort(entries.begin(), entries.end(),
              [](const TRenameEntry& a, const TRenameEntry& b) { return Folded(a.OldName) < Folded(b.OldName); });

    for (TRenameEntry& entry : entries) {
        const TRenameResult result = host.Rename(entry.OldName);
        entry.NewName = result.Name;
        if (!result.NameTerminated || !result.GuardIntact) entry.Problem = "the plug-in overran the name buffer";
    }

    // Who ends up with which name: a target claimed twice is refused for
    // every file that claims it, including one that keeps its name.
    std::map<std::string, int> claims;
    // Counts every file, also those that keep their name. If a.txt and c.txt both become x.txt,
    // the count for X.TXT is 2 and both are refused.
    for (const TRenameEntry& entry : entries) ++claims[Folded(entry.NewName)];
    for (TRenameEntry& entry : entries) {
        if (!entry.Problem.empty() || entry.NewName == entry.OldName) continue;
        entry.Problem = CheckFileName(entry.NewName);
        if (!entry.Problem.empty()) continue;
        const bool caseOnly = Folded(entry.NewName) == Folded(entry.OldName);
        // Looks at the folder as it is now: if a.txt becomes b.txt while b.txt becomes c.txt,
        // a.txt is refused, although b.txt is due to move away. A change of case skips this test,
        // as it would find the file itself.
        if (!caseOnly && Exists(JoinPath(folder, entry.NewName))) {
            entry.Problem = "a file of that name exists";
        } else if (claims[Folded(entry.NewName)] > 1) {
            entry.Problem = "another file would get the same name";
        }
    }
    return entries;
}

int ApplyRenames(const std::string& folder, std::vector<TRenameEntry>& entries) {
    int renamed = 0;
    for (TRenameEntry& entry : entries) {
        // Skipping finished entries lets the same list be passed in again without moving a file
        // twice.
        if (!entry.Problem.empty() || entry.Done || entry.NewName == entry.OldName) continue;
        const std::string from = JoinPath(folder, entry.OldName);
        const std::string to = JoinPath(folder, entry.NewName);
        // Checked once more right before the move: the folder may have
        // changed since the plan was made. MoveFileA itself refuses to
        // replace an existing file.
        const bool caseOnly = Folded(entry.NewName) == Folded(entry.OldName);
        if (!caseOnly && Exists(to)) {
            entry.Problem = "a file of that name exists";
            continue;
        }
        if (MoveFileA(from.c_str(), to.c_str())) {
            entry.Done = true;
            ++renamed;
        } else {
            entry.Problem = "rename failed: " + LastErrorText(GetLastError());
        }
    }
    return renamed;
}

}  // namespace lexishift::host
