// Collecting, checking and ordering a rename batch; see RenamePlan.h.
#include "cli/RenamePlan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "cli/JournalHistory.h"
#include "platform/Process.h"
#include "text/Text.h"

namespace lexishift::cli {

namespace {

fs::path ResolveFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path f = folder.empty() ? fs::path(".") : folder;
    fs::path c = fs::canonical(f, ec);
    if (!ec) return c;
    return fs::absolute(f, ec).lexically_normal();
}

}  // namespace

std::vector<std::string> TRenameItem::Problems() const {
    std::vector<std::string> problems;
    if (FRemarks) problems = FRemarks->Problems;
    if (FClash) {
        // The others by a few examples and their count (old names are
        // distinct in a folder).
        constexpr std::size_t Examples = 3;
        std::string others;
        std::size_t shown = 0;
        for (const std::string& name : FClash->First) {
            if (name == OldName) continue;
            if (shown++ == Examples) break;
            others += (others.empty() ? "\"" : ", \"") + name + "\"";
        }
        const std::size_t count = FClash->Count - 1;
        if (count > Examples) others += " and " + std::to_string(count - Examples) + " more";
        problems.push_back("\"" + NewName + "\" would also be the new name of " + others);
    }
    return problems;
}

bool TRenameItem::HasProblems() const { return FClash || (FRemarks && !FRemarks->Problems.empty()); }

void TRenameItem::SetClash(TClash* clash) {
    DropClash();
    FClash = clash;
    ++FClash->Refs;
}

void TRenameItem::DropClash() {
    if (FClash && --FClash->Refs == 0) delete FClash;
    FClash = nullptr;
}

const std::vector<std::string>& TRenameItem::Notes() const {
    static const std::vector<std::string> none;
    return FRemarks ? FRemarks->Notes : none;
}

TRenameItem::TRenameItem(const TRenameItem& other)
    : Folder(other.Folder), Shown(other.Shown), OldName(other.OldName), NewName(other.NewName),
      Missing(other.Missing), CaseAlias(other.CaseAlias), IsFolder(other.IsFolder), FolderWhole(other.FolderWhole),
      FRemarks(other.FRemarks ? std::make_unique<TRemarks>(*other.FRemarks) : nullptr), FClash(other.FClash) {
    if (FClash) ++FClash->Refs;
}

TRenameItem::TRenameItem(TRenameItem&& other) noexcept
    : Folder(std::move(other.Folder)), Shown(std::move(other.Shown)), OldName(std::move(other.OldName)),
      NewName(std::move(other.NewName)), Missing(other.Missing), CaseAlias(other.CaseAlias),
      IsFolder(other.IsFolder), FolderWhole(other.FolderWhole), FRemarks(std::move(other.FRemarks)),
      FClash(other.FClash) {
    other.FClash = nullptr;
}

TRenameItem& TRenameItem::operator=(const TRenameItem& other) {
    if (this != &other) *this = TRenameItem(other);
    return *this;
}

TRenameItem& TRenameItem::operator=(TRenameItem&& other) noexcept {
    if (this == &other) return *this;
    DropClash();
    Folder = std::move(other.Folder);
    Shown = std::move(other.Shown);
    OldName = std::move(other.OldName);
    NewName = std::move(other.NewName);
    Missing = other.Missing;
    CaseAlias = other.CaseAlias;
    IsFolder = other.IsFolder;
    FolderWhole = other.FolderWhole;
    FRemarks = std::move(other.FRemarks);
    FClash = other.FClash;
    other.FClash = nullptr;
    return *this;
}

TRenameItem::~TRenameItem() { DropClash(); }

TRenameItem::TRemarks& TRenameItem::Remarks() {
    if (!FRemarks) FRemarks = std::make_unique<TRemarks>();
    return *FRemarks;
}

std::string TRenameItem::Given() const {
    if (FRemarks && FRemarks->HasGiven) return FRemarks->Given;
    return Shown ? *Shown + OldName : OldName;
}

void TRenameItem::SetGiven(std::string given) {
    Remarks().HasGiven = true;
    FRemarks->Given = std::move(given);
}

void TRenameItem::AddProblem(std::string problem) { Remarks().Problems.push_back(std::move(problem)); }
void TRenameItem::AddNote(std::string note) { Remarks().Notes.push_back(std::move(note)); }

void TRenameItem::ClearProblems() {
    if (FRemarks) FRemarks->Problems.clear();
    DropClash();
}

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes of one UTF-8 character at name[i] (1 for a stray byte).
std::size_t CharLength(std::string_view name, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    std::size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > name.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

bool GlobFrom(std::string_view g, std::size_t gi, std::string_view n, std::size_t ni, bool ignoreCase, int depth) {
    if (depth > 64) return false;  // "*" runs beyond this are cut short: names are short
    auto same = [&](char a, char b) { return ignoreCase ? Lower(a) == Lower(b) : a == b; };
    while (gi < g.size()) {
        const char c = g[gi];
        if (c == '*') {
            while (gi < g.size() && g[gi] == '*') ++gi;
            if (gi == g.size()) return true;
            for (std::size_t k = ni; k <= n.size(); k += (k < n.size() ? CharLength(n, k) : 1))
                if (GlobFrom(g, gi, n, k, ignoreCase, depth + 1)) return true;
            return false;
        }
        if (ni >= n.size()) return false;
        if (c == '?') {
            ni += CharLength(n, ni);
            ++gi;
        } else if (c == '[' && g.find(']', gi + 2) != std::string_view::npos) {
            std::size_t k = gi + 1;
            const bool negate = g[k] == '!' || g[k] == '^';
            if (negate) ++k;
            bool hit = false;
            const std::size_t close = g.find(']', k + 1);
            for (; k < close; ++k) {
                if (k + 2 < close && g[k + 1] == '-') {
                    char lo = g[k], hi = g[k + 2], x = n[ni];
                    hit = hit || (x >= lo && x <= hi) ||
                          (ignoreCase && Lower(x) >= Lower(lo) && Lower(x) <= Lower(hi));
                    k += 2;
                } else {
                    hit = hit || same(g[k], n[ni]);
                }
            }
            if (hit == negate) return false;
            ++ni;
            gi = close + 1;
        } else {
            const char want = c == '\\' && gi + 1 < g.size() ? g[++gi] : c;
            if (!same(want, n[ni])) return false;
            ++ni;
            ++gi;
        }
    }
    return ni == n.size();
}

bool Selected(const TSelection& selection, std::string_view name, bool isFolder) {
    if (selection.FilesOnly && isFolder) return false;
    if (selection.DirsOnly && !isFolder) return false;
    const bool ignoreCase = PlatformIgnoresCase();
    if (!selection.Include.empty() &&
        std::none_of(selection.Include.begin(), selection.Include.end(),
                     [&](const std::string& g) { return GlobMatch(g, name, ignoreCase); }))
        return false;
    return std::none_of(selection.Exclude.begin(), selection.Exclude.end(),
                        [&](const std::string& g) { return GlobMatch(g, name, ignoreCase); });
}

// Gathers the items; each folder's text is made once and shared.
class TCollector {
public:
    TCollector(const TSelection& selection, std::vector<std::string>& errors)
        : FSelection(selection), FErrors(errors) {}

    std::vector<TRenameItem> Items;

    TFolderText Folder(const std::string& text) {
        TFolderText& f = FFolders[text];
        if (!f) f = std::make_shared<const std::string>(text);
        return f;
    }

    // The entries of `resolved` (shown as `shown`, for messages `shownName`),
    // and with Recursive those of its subfolders, each right after its folder.
    void AddFolder(const TFolderText& shown, const std::string& shownName, const fs::path& resolved,
                   const TFolderText& resolvedText, int depth) {
        std::vector<std::pair<std::string, bool>> names;
        std::string error;
        if (!ListFolder(resolved, [&](std::string_view name, bool isFolder) { names.emplace_back(name, isFolder); },
                        error)) {
            FErrors.push_back("cannot read the folder \"" + shownName + "\": " + error);
            return;
        }
        std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
        // Room for the folder's entries at once: growing by doubling would
        // hold twice the items at the copy.
        if (Items.size() + names.size() > Items.capacity())
            Items.reserve(std::max(Items.size() + names.size(), Items.capacity() + Items.capacity() / 2));
        auto taken = [&](const std::string& name, bool folder) {
            return !(FSelection.SkipHidden && !name.empty() && name[0] == '.') && Selected(FSelection, name, folder);
        };
        // When every entry is taken, the items know the folder's names.
        const bool whole = std::all_of(names.begin(), names.end(), [&](const auto& n) { return taken(n.first, n.second); });
        for (auto& [name, folder] : names) {
            if (FSelection.SkipHidden && !name.empty() && name[0] == '.') continue;
            if (whole || taken(name, folder)) {
                Items.emplace_back(resolvedText, shown, name);
                Items.back().IsFolder = folder;
                Items.back().FolderWhole = whole;
            }
            // 256 levels: deeper than any real tree, short of a loop through mounts.
            if (folder && FSelection.Recursive && depth < 256) {
                const std::string sub = *shown + name;
                AddFolder(Folder(FolderText(PathFromText(sub))), sub, resolved / PathFromName(name),
                          Folder(*resolvedText + name + char(fs::path::preferred_separator)), depth + 1);
            }
        }
    }

    // The entry named by the path `text`.
    void AddPath(const std::string& text) {
        // The folder is resolved as the system resolves it ("link/../x" is
        // beside the link's target, not beside the link), so no lexical
        // shortening before it: only the last element is the name.
        fs::path p = PathFromText(text);
        const bool slash = !p.has_filename() && p.has_relative_path();
        if (slash) p = p.parent_path();  // "dir/"
        const fs::path name = p.filename();
        if (name.empty() || name == "." || name == "..") {
            FErrors.push_back("\"" + text + "\" names no file or folder that can be renamed");
            return;
        }
        const fs::path folder = ResolveFolder(p.parent_path());
        std::error_code ec;
        const fs::file_status entry = fs::symlink_status(folder / name, ec);
        const bool exists = fs::exists(entry), isFolder = fs::is_directory(entry);
        const std::string bytes = NameBytes(name);
        if (exists && !Selected(FSelection, bytes, isFolder)) return;
        const std::size_t start = NameStart(text);
        const bool plain = !slash && std::string_view(text).substr(start) == bytes;
        Items.emplace_back(Folder(FolderText(folder)), plain ? Folder(text.substr(0, start)) : nullptr, bytes);
        TRenameItem& item = Items.back();
        if (!plain) item.SetGiven(text);
        item.IsFolder = isFolder;
        if (!exists) {
            item.Missing = true;
            item.AddProblem("no such file or folder");
            return;
        }
        const std::size_t at = Items.size() - 1;
        if (isFolder && FSelection.Recursive)
            AddFolder(Folder(FolderText(p)), PathText(p), folder / name, Folder(FolderText(folder / name)), 1);
        if (!slash) return;
        // A final slash names a folder: through a link, the link's target.
        TRenameItem& named = Items[at];
        if (fs::is_symlink(entry))
            named.AddProblem("the path ends in a slash, which names the folder the link "
                             "points to; give it without the slash to rename the link");
        else if (!isFolder)
            named.AddProblem("not a folder, though the path ends in a slash");
    }

    // Drops every item after the first of its entry (a path given twice, or
    // given and inside a folder given).
    void DropRepeats() {
        struct TKey {
            const std::string* Folder;
            std::string_view Name;
            bool operator==(const TKey& o) const { return Folder == o.Folder && Name == o.Name; }
        };
        struct THash {
            std::size_t operator()(const TKey& k) const {
                return std::hash<std::string_view>()(k.Name) ^ std::hash<const void*>()(k.Folder);
            }
        };
        std::unordered_set<TKey, THash> seen;
        seen.reserve(Items.size());
        std::vector<bool> repeat(Items.size(), false);
        for (std::size_t i = 0; i < Items.size(); ++i)
            repeat[i] = !seen.insert({Items[i].Folder.get(), Items[i].OldName}).second;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < Items.size(); ++i)
            if (!repeat[i]) {
                if (kept != i) Items[kept] = std::move(Items[i]);
                ++kept;
            }
        Items.resize(kept);
    }

private:
    const TSelection& FSelection;
    std::vector<std::string>& FErrors;
    std::unordered_map<std::string, TFolderText> FFolders;
};

}  // namespace

TRenameStep::TRenameStep(const fs::path& from, const fs::path& to, std::string identity) : Identity(std::move(identity)) {
    auto split = [](const fs::path& path, TFolderText& folder, std::string& name) {
        const std::string text = PathText(path);
        const std::size_t start = NameStart(text);
        folder = std::make_shared<const std::string>(text.substr(0, start));
        name = text.substr(start);
    };
    split(from, FromFolder, FromName);
    split(to, ToFolder, ToName);
    if (*ToFolder == *FromFolder) ToFolder = FromFolder;
}

bool NaturalLess(std::string_view a, std::string_view b) {
    // Names of one folder often share a long head ("IMG_2019"): skip what
    // is the same byte for byte, back to the start of a run of digits that
    // goes on past it, as the run is compared by its value.
    std::size_t same = 0;
    const std::size_t shorter = std::min(a.size(), b.size());
    while (same < shorter && a[same] == b[same]) ++same;
    while (same > 0 && IsDigit(a[same - 1])) --same;
    std::size_t i = same, j = same;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && IsDigit(a[ie])) ++ie;
            while (je < b.size() && IsDigit(b[je])) ++je;
            std::size_t iz = i, jz = j;  // past the leading zeros
            while (iz + 1 < ie && a[iz] == '0') ++iz;
            while (jz + 1 < je && b[jz] == '0') ++jz;
            if (ie - iz != je - jz) return ie - iz < je - jz;
            const int c = a.substr(iz, ie - iz).compare(b.substr(jz, je - jz));
            if (c != 0) return c < 0;
            i = ie;
            j = je;
            continue;
        }
        const char x = Lower(a[i]), y = Lower(b[j]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i == a.size();  // a prefix first
    return a < b;
}

bool GlobMatch(std::string_view glob, std::string_view name, bool ignoreCase) {
    return GlobFrom(glob, 0, name, 0, ignoreCase, 0);
}

std::vector<TRenameItem> CollectItems(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& folders,
                                      std::vector<std::string>& errors, const TSelection& selection) {
    TCollector collector(selection, errors);
    // In natural order, as a folder's entries: a shell's "*" sorts
    // "page10" before "page2".
    std::vector<std::string> sorted = paths;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    for (const std::string& text : sorted) collector.AddPath(text);
    for (const std::string& text : folders) {
        fs::path folder = PathFromText(text);
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            errors.push_back("\"" + text + "\" is not a folder");
            continue;
        }
        collector.AddFolder(collector.Folder(FolderText(folder)), PathText(folder), ResolveFolder(folder),
                            collector.Folder(FolderText(ResolveFolder(folder))), 1);
    }
    // The entries of one folder are distinct; only more sources can repeat one.
    if (!paths.empty() || folders.size() > 1) collector.DropRepeats();
    return std::move(collector.Items);
}

void RefuseJournalFiles(std::vector<TRenameItem>& items, const fs::path& journal) {
    std::error_code ec;
    fs::path file = fs::weakly_canonical(journal, ec);
    if (ec) file = fs::absolute(journal, ec).lexically_normal();
    const std::string own = NameBytes(file.filename());
    const std::string home = FolderText(file.parent_path());
    std::unordered_set<std::string> holders;  // the folders above the journal
    for (fs::path up = file.parent_path(); up.has_relative_path(); up = up.parent_path())
        holders.insert(PathText(up));
    for (TRenameItem& item : items) {
        if (item.Missing || !item.Changed()) continue;
        const std::string& name = item.OldName;
        if (*item.Folder == home &&
            (name == own || name == own + ".lock" || name.rfind(own + ".tmp-", 0) == 0 ||
             TJournalHistory::IsHistoryName(name, own)))
            item.AddProblem("this is lexishift's rename journal (or its lock), which is never renamed");
        else if (item.IsFolder && holders.count(item.SourceText()))
            item.AddProblem("this folder holds lexishift's rename journal, which must stay where it is");
    }
}

void ComputeNewNames(std::vector<TRenameItem>& items,
                     const std::function<std::string(std::string_view)>& rename,
                     const std::function<void(std::size_t, std::size_t)>& progress) {
    const std::size_t total = items.size();
    for (std::size_t i = 0; i < total; ++i) {
        items[i].NewName = rename(items[i].OldName);
        if (progress && (i % 1024 == 0)) progress(i, total);
    }
    if (progress) progress(total, total);
}

namespace {

// Names as keys of hash tables, with or without regard to ASCII case.
struct TNameHash {
    bool Fold = false;
    std::size_t operator()(std::string_view n) const {
        if (!Fold) return std::hash<std::string_view>()(n);
        std::size_t h = 14695981039346656037ull & std::size_t(-1);
        for (char c : n) h = (h ^ static_cast<unsigned char>(Lower(c))) * (1099511628211ull & std::size_t(-1));
        return h;
    }
};
struct TNameEqual {
    bool Fold = false;
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        if (!Fold) return a == b;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (Lower(a[i]) != Lower(b[i])) return false;
        return true;
    }
};
template <class T>
using TNameMap = std::unordered_map<std::string_view, T, TNameHash, TNameEqual>;
using TNameSet = std::unordered_set<std::string_view, TNameHash, TNameEqual>;

template <class T>
TNameMap<T> NameMap(bool fold, std::size_t size) {
    return TNameMap<T>(size, TNameHash{fold}, TNameEqual{fold});
}
TNameSet NameSet(bool fold, std::size_t size) { return TNameSet(size, TNameHash{fold}, TNameEqual{fold}); }

// The items of the batch that change, by folder, in the order of first
// appearance; `skipped` items take no part.
struct TFolderGroup {
    TFolderText Folder;
    std::vector<std::uint32_t> Members;
    std::vector<std::uint32_t> Others;  // the folder's other entries in the batch (not missing)
    bool Whole = false;               // the batch's entries are all the folder's entries
};

std::vector<TFolderGroup> ChangingByFolder(const std::vector<TRenameItem>& items, const std::vector<bool>* skipped) {
    std::vector<TFolderGroup> groups;
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TRenameItem& item = items[i];
        if (!item.Changed() || item.Missing || (skipped && (*skipped)[i])) continue;
        auto [it, fresh] = index.try_emplace(*item.Folder, groups.size());
        if (fresh) groups.push_back({item.Folder, {}, {}});
        groups[it->second].Members.push_back(std::uint32_t(i));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TRenameItem& item = items[i];
        auto it = index.find(*item.Folder);
        if (it == index.end()) continue;
        TFolderGroup& group = groups[it->second];
        group.Whole = group.Whole || item.FolderWhole;
        if (item.Missing || (item.Changed() && !(skipped && (*skipped)[i]))) continue;
        group.Others.push_back(std::uint32_t(i));
    }
    return groups;
}

// Whether the folder ignores case, probed with a name that has letters:
// "Photo.JPG" is looked up as "pHOTO.jpg"; finding the same entry means the
// folder ignores case. Nothing when no name has letters.
std::optional<bool> ProbeCase(const std::vector<TRenameItem>& items, const std::vector<std::uint32_t>& members) {
    for (const std::size_t i : members) {
        const TRenameItem& item = items[i];
        if (item.Missing) continue;
        std::string flipped = item.OldName;
        for (char& c : flipped) {
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        if (flipped == item.OldName) continue;
        const fs::path probe = PathFromText(*item.Folder + flipped);
        if (!EntryExists(probe)) return false;
        return SameEntry(probe, item.Source());
    }
    return std::nullopt;
}

bool ProbeIgnoresCase(const std::vector<TRenameItem>& items, const std::vector<std::uint32_t>& members) {
    return ProbeCase(items, members).value_or(PlatformIgnoresCase());
}

// The names one check of a folder asks about, each once: the old names of
// the batch's entries there (freed by the batch), their new names (with how
// many entries take each) and, where the folder is listed, every entry's
// name (taken). One open-addressed table of indices, so that a name costs a
// few words and a look-up one probe or two, at any size.
class TNameTable {
public:
    enum : std::uint8_t { Leaving = 1, Listed = 2, OneTarget = 4, MoreTargets = 8 };

    TNameTable(bool fold, std::size_t expected) : FHash{fold}, FEqual{fold} {
        std::size_t size = 16;
        while (size < expected * 2) size *= 2;
        FSlots.assign(size, TSlot{});
        FNames.reserve(expected);
        FFlags.reserve(expected);
    }

    // The flags of `name`, which is entered when new; the view must stay
    // valid while the table lives.
    std::uint8_t& Flags(std::string_view name) {
        const std::uint32_t hash = std::uint32_t(FHash(name));
        std::size_t at = Probe(name, hash);
        if (FSlots[at].Entry == 0) {
            FNames.push_back(name);
            FFlags.push_back(0);
            FSlots[at] = {hash, std::uint32_t(FNames.size())};
            if (FNames.size() * 2 > FSlots.size()) {
                Grow();
                at = Probe(name, hash);
            }
        }
        return FFlags[FSlots[at].Entry - 1];
    }

    // Every entry's name, from the system; false when it cannot be read.
    bool ReadFolder(const std::string& folder) {
        std::string error;
        std::vector<std::uint32_t> ends;
        if (!ListFolder(PathFromText(folder), [&](std::string_view name, bool) {
                FListing += name;
                ends.push_back(std::uint32_t(FListing.size()));
            }, error))
            return false;
        for (std::size_t k = 0, start = 0; k < ends.size(); start = ends[k++])
            Flags(std::string_view(FListing).substr(start, ends[k] - start)) |= Listed;
        return true;
    }

private:
    struct TSlot {
        std::uint32_t Hash = 0;
        std::uint32_t Entry = 0;  // 1 + the index in FNames; 0: free
    };

    std::size_t Probe(std::string_view name, std::uint32_t hash) const {
        const std::size_t mask = FSlots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const TSlot& slot = FSlots[at];
            if (slot.Entry == 0 || (slot.Hash == hash && FEqual(FNames[slot.Entry - 1], name))) return at;
        }
    }

    void Grow() {
        std::vector<TSlot> old(FSlots.size() * 2, TSlot{});
        old.swap(FSlots);
        const std::size_t mask = FSlots.size() - 1;
        for (const TSlot& slot : old) {
            if (slot.Entry == 0) continue;
            std::size_t at = slot.Hash & mask;
            while (FSlots[at].Entry != 0) at = (at + 1) & mask;
            FSlots[at] = slot;
        }
    }

    TNameHash FHash;
    TNameEqual FEqual;
    std::vector<TSlot> FSlots;
    std::vector<std::string_view> FNames;
    std::vector<std::uint8_t> FFlags;
    std::string FListing;  // the listed names one after another
};

// The changing items of a folder by their old names: an open-addressed
// table of item numbers, the names read from the items themselves.
class TOldNames {
public:
    TOldNames(const std::vector<TRenameItem>& items, const std::vector<std::uint32_t>& members, bool fold)
        : FItems(items), FHash{fold}, FEqual{fold} {
        std::size_t size = 16;
        while (size < members.size() * 2) size *= 2;
        FSlots.assign(size, TSlot{});
        for (std::uint32_t i : members) {
            const std::uint32_t hash = std::uint32_t(FHash(items[i].OldName));
            FSlots[Probe(items[i].OldName, hash)] = {hash, i + 1};
        }
    }

    // The item whose old name is `name`; -1 when none.
    long Find(std::string_view name) const {
        const TSlot& slot = FSlots[Probe(name, std::uint32_t(FHash(name)))];
        return slot.Item == 0 ? -1 : long(slot.Item - 1);
    }

private:
    struct TSlot {
        std::uint32_t Hash = 0;
        std::uint32_t Item = 0;  // 1 + the item's number; 0: free
    };
    std::size_t Probe(std::string_view name, std::uint32_t hash) const {
        const std::size_t mask = FSlots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const TSlot& slot = FSlots[at];
            if (slot.Item == 0 || (slot.Hash == hash && FEqual(FItems[slot.Item - 1].OldName, name))) return at;
        }
    }

    const std::vector<TRenameItem>& FItems;
    TNameHash FHash;
    TNameEqual FEqual;
    std::vector<TSlot> FSlots;
};

}  // namespace

bool FolderIgnoresCase(const fs::path& folder, const std::vector<TRenameItem>& items) {
    const std::string text = FolderText(folder);
    std::vector<std::uint32_t> members;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (*items[i].Folder == text) members.push_back(std::uint32_t(i));
    return ProbeIgnoresCase(items, members);
}

std::size_t CheckItems(std::vector<TRenameItem>& items, const std::vector<bool>* skipped) {
    // A folder with this many changing names is listed once rather than
    // asked for each new name.
    constexpr std::size_t ListAtLeast = 32;
    for (const TFolderGroup& group : ChangingByFolder(items, skipped)) {
        const std::vector<std::uint32_t>& members = group.Members;
        const std::optional<bool> probed = ProbeCase(items, members);
        const bool ignoreCase = probed.value_or(PlatformIgnoresCase());
        const std::size_t nameMax = NameMax(PathFromText(*group.Folder));
        // Where names are shown to be told apart by their bytes, the listing
        // answers whether a name is taken; elsewhere the system does, as it
        // may fold letters beyond ASCII ("É" and "é").
        // A folder listed whole for the batch is not listed again.
        const bool list = probed == false && (group.Whole || members.size() >= ListAtLeast);
        TNameTable names(ignoreCase, members.size() * 2 + (group.Whole ? group.Others.size() : 0));
        bool listed = list && group.Whole;
        if (listed) {
            for (std::size_t i : group.Others) names.Flags(items[i].OldName) |= TNameTable::Listed;
            for (std::size_t i : members) names.Flags(items[i].OldName) |= TNameTable::Listed;
        } else if (list) {
            listed = names.ReadFolder(*group.Folder);
        }
        for (std::size_t i : members) names.Flags(items[i].OldName) |= TNameTable::Leaving;
        const TNameEqual same{ignoreCase};

        bool clashes = false;
        for (std::size_t i : members) {
            TRenameItem& item = items[i];
            // "あいう.txt" with a byte-mode rule on the lead byte of "あ".
            if (text::IsWellFormedUtf8(item.OldName) && !text::IsWellFormedUtf8(item.NewName))
                item.AddProblem("the new name is not well-formed UTF-8: a rule split a character");
            for (std::string& p : NameProblems(item.NewName, nameMax)) item.AddProblem(std::move(p));
            std::vector<std::string> pathProblems;
            platform::AddSystemPathProblems(*item.Folder, item.NewName, pathProblems);
            for (std::string& p : pathProblems) item.AddProblem(std::move(p));
            std::uint8_t& flags = names.Flags(item.NewName);
            if (flags & (TNameTable::OneTarget | TNameTable::MoreTargets)) {
                flags |= TNameTable::MoreTargets;
                clashes = true;
            }
            flags |= TNameTable::OneTarget;
            if (flags & TNameTable::Leaving) {
                item.CaseAlias = same(item.NewName, item.OldName);
                continue;
            }
            if (listed ? (flags & TNameTable::Listed) != 0 : EntryExists(item.Target())) {
                // A folder that ignores case in letters beyond ASCII: "É" and
                // "é" are one entry, which the ASCII fold cannot see.
                if (ignoreCase && SameEntry(item.Target(), item.Source()))
                    item.CaseAlias = true;
                else
                    item.AddProblem("\"" + item.NewName + "\" exists already");
            }
        }
        if (!clashes) continue;
        // The entries that share a new name refer to one record of them.
        TNameMap<TRenameItem::TClash*> byTarget = NameMap<TRenameItem::TClash*>(ignoreCase, 0);
        for (std::size_t i : members) {
            if (!(names.Flags(items[i].NewName) & TNameTable::MoreTargets)) continue;
            TRenameItem::TClash*& clash = byTarget[items[i].NewName];
            if (!clash) {
                clash = new TRenameItem::TClash;
                clash->NewName = items[i].NewName;
            }
            if (clash->First.size() < 4) clash->First.push_back(items[i].OldName);
            ++clash->Count;
            items[i].SetClash(clash);  // owned by its entries from here on
        }
    }
    std::size_t refused = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].HasProblems() && !(skipped && (*skipped)[i])) ++refused;
    return refused;
}

std::vector<TRenameStep> BuildSteps(const std::vector<TRenameItem>& items, const std::vector<bool>* skipped) {
    std::vector<TFolderGroup> groups = ChangingByFolder(items, skipped);
    // Deeper folders first, so that a renamed folder's entries move before
    // it; folders of one depth in the order of their paths.
    struct TOrder {
        fs::path Path;
        std::size_t Depth = 0;
        std::size_t Group = 0;
    };
    std::vector<TOrder> order;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        TOrder o{PathFromText(*groups[g].Folder).parent_path(), 0, g};
        for (auto it = o.Path.begin(); it != o.Path.end(); ++it) ++o.Depth;
        order.push_back(std::move(o));
    }
    std::sort(order.begin(), order.end(), [](const TOrder& a, const TOrder& b) {
        return a.Depth != b.Depth ? a.Depth > b.Depth : a.Path < b.Path;
    });

    std::vector<TRenameStep> steps;
    std::size_t count = 0;
    for (const TFolderGroup& g : groups) count += g.Members.size();
    steps.reserve(count + count / 64 + 8);
    // The identities are looked up relative to the open folder: the system
    // looks up the name alone, not the whole path each time.
    platform::TFolderEntries entries;
    std::vector<bool> moved(items.size(), false);
    std::vector<std::uint32_t> inChain(items.size(), std::uint32_t(-1));  // the chain's start, while it is walked
    int tempCounter = 0;
    for (const TOrder& o : order) {
        const TFolderGroup& group = groups[o.Group];
        const std::vector<std::uint32_t>& members = group.Members;
        const bool ignoreCase = ProbeIgnoresCase(items, members);
        const TOldNames byOldName(items, members, ignoreCase);
        // Temporary names stay clear of every name of the batch and of the
        // folder's entries.
        std::vector<std::string> temps;
        std::optional<TNameSet> newNames;
        auto tempName = [&]() {
            if (!newNames) {
                newNames = NameSet(ignoreCase, members.size());
                for (std::size_t i : members) newNames->insert(items[i].NewName);
            }
            const TNameEqual same{ignoreCase};
            for (;;) {
                std::string name = ".lexishift-" + std::to_string(platform::ProcessId()) + "-" +
                                   std::to_string(++tempCounter) + ".tmp";
                if (byOldName.Find(name) >= 0 || newNames->count(name) ||
                    std::any_of(temps.begin(), temps.end(), [&](const std::string& t) { return same(t, name); }) ||
                    EntryExists(PathFromText(*group.Folder + name)))
                    continue;
                temps.push_back(name);
                return name;
            }
        };
        // The item whose present name is the target of `i`: it must move first.
        auto blocker = [&](std::size_t i) -> long {
            if (items[i].CaseAlias) return long(i);
            return byOldName.Find(items[i].NewName);
        };
        auto step = [&](const std::string& from, const std::string& to, std::string id) {
            steps.emplace_back(group.Folder, from, to, std::move(id));
        };

        std::vector<std::size_t> chain;
        std::vector<std::string> ids;
        for (std::size_t start : members) {
            if (moved[start]) continue;
            // Follow a -> b -> c while each target is still occupied by an
            // item that has not moved yet. Every name is the target of at
            // most one item, so the walk ends at a free name or comes back to
            // `start` (a cycle).
            chain.assign(1, start);
            inChain[start] = std::uint32_t(start);
            bool cycle = false;
            for (;;) {
                long b = blocker(chain.back());
                if (b < 0 || moved[std::size_t(b)]) break;
                if (std::size_t(b) == start) {
                    cycle = true;
                    break;
                }
                // Two items with one target were refused by CheckItems; stop
                // rather than walk round a cycle that `start` is not part of.
                if (inChain[std::size_t(b)] == start) break;
                inChain[std::size_t(b)] = std::uint32_t(start);
                chain.push_back(std::size_t(b));
            }
            ids.clear();
            for (std::size_t i : chain) ids.push_back(entries.Identity(*items[i].Folder, items[i].OldName));
            if (!cycle) {
                for (std::size_t k = chain.size(); k-- > 0;)
                    step(items[chain[k]].OldName, items[chain[k]].NewName, std::move(ids[k]));
            } else {
                // a->b, b->c, c->a: a goes aside, then c and b move, then a.
                std::string temp = tempName();
                step(items[start].OldName, temp, ids[0]);
                for (std::size_t k = chain.size(); k-- > 1;)
                    step(items[chain[k]].OldName, items[chain[k]].NewName, std::move(ids[k]));
                step(temp, items[start].NewName, std::move(ids[0]));
            }
            for (std::size_t i : chain) moved[i] = true;
        }
    }
    return steps;
}

}  // namespace lexishift::cli
