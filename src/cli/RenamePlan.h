// A rename batch from names to steps: which entries take part, what the
// rules make of each name, every reason to refuse the batch, and the order of
// single renames (with temporary names for swaps, cycles and case-only
// changes) that carries it out without ever replacing an entry.
//
// Only the last element of a path is ever rewritten; the folder stays.
// Covered by tests/cli/RenamePlanTest.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/FileOps.h"

namespace lexishift::cli {

// One rename of the batch: the entry FromName of the folder FromFolder
// becomes ToName of ToFolder (the same folder in every step a batch
// makes); Identity is the moved entry's EntryIdentity. Folders are path
// texts ending in their separator (FolderText), shared by the steps of one
// folder, so that a step costs little more than its two names.
using TFolderText = std::shared_ptr<const std::string>;

struct TRenameStep {
    TFolderText FromFolder, ToFolder;
    std::string FromName, ToName;
    std::string Identity;

    TRenameStep(TFolderText folder, std::string from, std::string to, std::string identity)
        : FromFolder(folder), ToFolder(std::move(folder)), FromName(std::move(from)), ToName(std::move(to)),
          Identity(std::move(identity)) {}
    TRenameStep(TFolderText fromFolder, std::string from, TFolderText toFolder, std::string to, std::string identity)
        : FromFolder(std::move(fromFolder)), ToFolder(std::move(toFolder)), FromName(std::move(from)),
          ToName(std::move(to)), Identity(std::move(identity)) {}
    // Any two paths, each split into its folder and its name.
    TRenameStep(const fs::path& from, const fs::path& to, std::string identity);

    std::string FromText() const { return *FromFolder + FromName; }
    std::string ToText() const { return *ToFolder + ToName; }
    fs::path From() const { return PathFromText(FromText()); }
    fs::path To() const { return PathFromText(ToText()); }
};

// One entry of the batch. Its folder is shared with the other entries of
// that folder, and the problems and notes that few entries have are kept
// apart, so that an entry costs little more than its two names.
class TRenameItem {
public:
    TFolderText Folder;   // absolute, links resolved (FolderText)
    TFolderText Shown;    // the folder as the user gave it, for display
    std::string OldName;  // the name's bytes as the system gives them (kept exactly, an NFD name too)
    std::string NewName;  // equals OldName when the rules change nothing
    bool Missing = false;   // no entry of that name exists
    bool CaseAlias = false; // the new name names the same entry (a case-only change)
    bool IsFolder = false;  // the entry is a folder (a link to one is not)
    bool FolderWhole = false;  // its folder was listed and every entry of it is an item of the batch

    TRenameItem() = default;
    TRenameItem(TFolderText folder, TFolderText shown, std::string name)
        : Folder(std::move(folder)), Shown(std::move(shown)), OldName(name), NewName(std::move(name)) {}
    TRenameItem(const TRenameItem& other);
    TRenameItem& operator=(const TRenameItem& other);
    TRenameItem(TRenameItem&& other) noexcept;
    TRenameItem& operator=(TRenameItem&& other) noexcept;
    ~TRenameItem();

    bool Changed() const { return NewName != OldName; }
    // The path as the user gave it: the shown folder and the name, unless
    // it was given otherwise ("dir/").
    std::string Given() const;
    void SetGiven(std::string given);
    std::string SourceText() const { return *Folder + OldName; }
    std::string TargetText() const { return *Folder + NewName; }
    fs::path Source() const { return PathFromText(SourceText()); }
    fs::path Target() const { return PathFromText(TargetText()); }

    // Reasons to refuse; empty when fine.
    std::vector<std::string> Problems() const;
    bool HasProblems() const;
    void AddProblem(std::string problem);
    void ClearProblems();

    // The entries of one folder that would get one new name: the old names
    // of the first few and how many in all. Each of them refers to it, and
    // its problem is worded when asked for, so that a hundred thousand names
    // going to one target keep one record, not a sentence each.
    struct TClash {
        std::string NewName;
        std::vector<std::string> First;
        std::size_t Count = 0;
        std::size_t Refs = 0;  // the entries that refer to it
    };
    // The last problem: this entry shares its new name with the other
    // entries of `clash` (new, or shared with them already).
    void SetClash(TClash* clash);
    // Remarks that refuse nothing, shown under the name.
    const std::vector<std::string>& Notes() const;
    void AddNote(std::string note);

private:
    struct TRemarks {
        bool HasGiven = false;
        std::string Given;
        std::vector<std::string> Problems, Notes;
    };
    TRemarks& Remarks();
    void DropClash();
    std::unique_ptr<TRemarks> FRemarks;
    TClash* FClash = nullptr;  // shared by the entries of the clash, counted
};

// Which entries take part. The default takes every entry named and every
// entry of each folder, not those of its subfolders.
struct TSelection {
    bool Recursive = false;   // the entries of subfolders too, at every depth; links to folders are not followed
    bool FilesOnly = false;   // only entries that are not folders (a link is not a folder)
    bool DirsOnly = false;    // only folders
    bool SkipHidden = false;  // leave out entries of folders whose names start with "." (and do not descend into them)
    std::vector<std::string> Include;  // globs on names: an entry must match one of them (when any are given)
    std::vector<std::string> Exclude;  // ... and none of these
};

// The entries named by `paths` (each by its own name) and the entries of
// each folder in `folders`, without duplicates, as `selection` picks them.
// Everything is listed in natural order (NaturalLess): the paths by their
// text, each folder's entries by their names, a subfolder's entries (with
// Recursive) right after the subfolder. A path that is no name of an
// entry (".", "/") is an error in `errors`; a missing entry is kept as an
// item with a problem, so that a preview can show it.
std::vector<TRenameItem> CollectItems(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& folders,
                                      std::vector<std::string>& errors, const TSelection& selection = {});

// The natural order of names: runs of digits compare by their value
// ("page2" before "page10"), other characters by their bytes without
// regard to ASCII case; names equal so ("a01", "A1") by their bytes.
bool NaturalLess(std::string_view a, std::string_view b);

// Whether `name` matches the glob `glob`: "*" any run of characters, "?"
// one character (of UTF-8), "[abc]", "[a-z]" and "[!abc]" (or "[^abc]") one
// byte of (or not of) a set, "\" the next character as it is. With
// `ignoreCase` ASCII letters match either case.
bool GlobMatch(std::string_view glob, std::string_view name, bool ignoreCase);

// Refuses to rename the rename journal `journal`, the batches kept before it
// ("journal.1", JournalHistory.h), its lock and its temporary files, and
// every folder that holds it: a batch that moved them
// could not be undone. Call it once the new names are known.
void RefuseJournalFiles(std::vector<TRenameItem>& items, const fs::path& journal);

// Runs every item's name through `rename`; `progress(done, total)` is called
// now and then.
void ComputeNewNames(std::vector<TRenameItem>& items,
                     const std::function<std::string(std::string_view)>& rename,
                     const std::function<void(std::size_t, std::size_t)>& progress = {});

// Records every reason to refuse in the items' Problems and returns the
// number of items refused. Only items whose name changes are checked, except
// that a missing entry is always a problem. A new name that is not
// well-formed UTF-8 where the old one is (a rule split a character) is
// refused on every system: no name is ever written broken. The items that
// `skipped` marks (when given) count as unchanged and are not counted.
std::size_t CheckItems(std::vector<TRenameItem>& items, const std::vector<bool>* skipped = nullptr);

// Whether names in `folder` compare without regard to case: probed with the
// names of `items` in that folder, else the platform's default. (The
// batch's own checks probe each folder with its own members.)
bool FolderIgnoresCase(const fs::path& folder, const std::vector<TRenameItem>& items);

// The renames that carry out the changed items, which CheckItems passed:
// deeper folders first (so a renamed folder's entries move before it), and in
// each folder a chain a->b, b->c in the order c first; a cycle (or a
// case-only change where case is ignored) goes through a temporary name.
// The items `skipped` marks take no part.
std::vector<TRenameStep> BuildSteps(const std::vector<TRenameItem>& items, const std::vector<bool>* skipped = nullptr);

}  // namespace lexishift::cli
