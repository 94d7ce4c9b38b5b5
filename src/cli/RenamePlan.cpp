// Collecting, checking and ordering a rename batch; see RenamePlan.h.
#include "cli/RenamePlan.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>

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

void AddItem(std::vector<TRenameItem>& items, std::set<std::string>& seen, std::string given,
             const fs::path& folder, const fs::path& name) {
    TRenameItem item;
    item.Given = std::move(given);
    item.Folder = folder;
    item.OldName = NameBytes(name);
    item.NewName = item.OldName;
    if (!seen.insert(PathText(item.Source())).second) return;
    if (!EntryExists(item.Source())) {
        item.Missing = true;
        item.Problems.push_back("no such file or folder");
    }
    items.push_back(std::move(item));
}

int Depth(const fs::path& p) {
    int n = 0;
    for (auto it = p.begin(); it != p.end(); ++it) ++n;
    return n;
}

}  // namespace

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

bool Selected(const TSelection& selection, const std::string& name, bool isFolder) {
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

bool IsFolderEntry(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

// The entries of `resolved` (shown as `shown`), and with Recursive those of
// its subfolders, each right after its folder.
void AddFolder(std::vector<TRenameItem>& items, std::set<std::string>& seen, const fs::path& shown,
               const fs::path& resolved, const TSelection& selection, const std::string& text,
               std::vector<std::string>& errors, int depth) {
    std::error_code ec;
    std::vector<std::pair<std::string, fs::path>> names;
    for (fs::directory_iterator it(resolved, ec), end; !ec && it != end; it.increment(ec))
        names.emplace_back(NameBytes(it->path().filename()), it->path().filename());
    if (ec) {
        errors.push_back("cannot read the folder \"" + PathText(shown) + "\": " + ec.message());
        return;
    }
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
    for (const auto& [bytes, name] : names) {
        if (selection.SkipHidden && !bytes.empty() && bytes[0] == '.') continue;
        const bool folder = IsFolderEntry(resolved / name);
        if (Selected(selection, bytes, folder)) AddItem(items, seen, PathText(shown / name), resolved, name);
        // 256 levels: deeper than any real tree, short of a loop through mounts.
        if (folder && selection.Recursive && depth < 256)
            AddFolder(items, seen, shown / name, resolved / name, selection, text, errors, depth + 1);
    }
}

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
    std::size_t i = 0, j = 0;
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
    std::vector<TRenameItem> items;
    std::set<std::string> seen;
    // In natural order, as a folder's entries: a shell's "*" sorts
    // "page10" before "page2".
    std::vector<std::string> sorted = paths;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    for (const std::string& text : sorted) {
        // The folder is resolved as the system resolves it ("link/../x" is
        // beside the link's target, not beside the link), so no lexical
        // shortening before it: only the last element is the name.
        fs::path p = PathFromText(text);
        const bool slash = !p.has_filename() && p.has_relative_path();
        if (slash) p = p.parent_path();  // "dir/"
        fs::path name = p.filename();
        if (name.empty() || name == "." || name == "..") {
            errors.push_back("\"" + text + "\" names no file or folder that can be renamed");
            continue;
        }
        const fs::path folder = ResolveFolder(p.parent_path());
        const bool isFolder = IsFolderEntry(folder / name);
        if (EntryExists(folder / name) && !Selected(selection, NameBytes(name), isFolder)) continue;
        const std::size_t before = items.size();
        AddItem(items, seen, text, folder, name);
        if (isFolder && selection.Recursive && items.size() > before)
            AddFolder(items, seen, p, folder / name, selection, text, errors, 1);
        if (!slash || items.size() == before || items[before].Missing) continue;
        // A final slash names a folder: through a link, the link's target.
        std::error_code ec;
        const fs::file_status entry = fs::symlink_status(items[before].Source(), ec);
        if (fs::is_symlink(entry))
            items[before].Problems.push_back("the path ends in a slash, which names the folder the link "
                                            "points to; give it without the slash to rename the link");
        else if (!fs::is_directory(entry))
            items[before].Problems.push_back("not a folder, though the path ends in a slash");
    }
    for (const std::string& text : folders) {
        fs::path folder = PathFromText(text);
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            errors.push_back("\"" + text + "\" is not a folder");
            continue;
        }
        AddFolder(items, seen, folder, ResolveFolder(folder), selection, text, errors, 1);
    }
    return items;
}

void RefuseJournalFiles(std::vector<TRenameItem>& items, const fs::path& journal) {
    std::error_code ec;
    fs::path file = fs::weakly_canonical(journal, ec);
    if (ec) file = fs::absolute(journal, ec).lexically_normal();
    const std::string own = NameBytes(file.filename());
    std::set<std::string> holders;  // the folders above the journal
    for (fs::path up = file.parent_path(); up.has_relative_path(); up = up.parent_path())
        holders.insert(PathText(up));
    for (TRenameItem& item : items) {
        if (item.Missing || !item.Changed()) continue;
        const std::string& name = item.OldName;
        if (item.Folder == file.parent_path() &&
            (name == own || name == own + ".lock" || name.rfind(own + ".tmp-", 0) == 0 ||
             TJournalHistory::IsHistoryName(name, own)))
            item.Problems.push_back("this is lexishift's rename journal (or its lock), which is never renamed");
        else if (holders.count(PathText(item.Source())))
            item.Problems.push_back("this folder holds lexishift's rename journal, which must stay where it is");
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

bool FolderIgnoresCase(const fs::path& folder, const std::vector<TRenameItem>& items) {
    // Probe with a name that has letters: "Photo.JPG" is looked up as
    // "pHOTO.jpg"; finding the same entry means the folder ignores case.
    for (const TRenameItem& item : items) {
        if (item.Missing || item.Folder != folder) continue;
        std::string flipped = item.OldName;
        for (char& c : flipped) {
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        if (flipped == item.OldName) continue;
        fs::path probe = folder / PathFromName(flipped);
        if (!EntryExists(probe)) return false;
        return SameEntry(probe, item.Source());
    }
    return PlatformIgnoresCase();
}

std::size_t CheckItems(std::vector<TRenameItem>& items) {
    std::map<fs::path, std::vector<std::size_t>> byFolder;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].Changed() && !items[i].Missing) byFolder[items[i].Folder].push_back(i);

    for (const auto& [folder, members] : byFolder) {
        const bool ignoreCase = FolderIgnoresCase(folder, items);
        auto key = [&](const std::string& n) { return ignoreCase ? FoldCase(n) : n; };
        const std::size_t nameMax = NameMax(folder);
        std::set<std::string> leaving;  // names that this batch frees in the folder
        for (std::size_t i : members) leaving.insert(key(items[i].OldName));
        std::map<std::string, std::vector<std::size_t>> byTarget;

        for (std::size_t i : members) {
            TRenameItem& item = items[i];
            // "あいう.txt" with a byte-mode rule on the lead byte of "あ".
            if (text::IsWellFormedUtf8(item.OldName) && !text::IsWellFormedUtf8(item.NewName))
                item.Problems.push_back("the new name is not well-formed UTF-8: a rule split a character");
            for (std::string& p : NameProblems(item.NewName, nameMax))
                item.Problems.push_back(std::move(p));
            platform::AddSystemPathProblems(item.Target(), item.Problems);
            byTarget[key(item.NewName)].push_back(i);
            if (leaving.count(key(item.NewName))) {
                item.CaseAlias = key(item.NewName) == key(item.OldName);
                continue;
            }
            if (EntryExists(item.Target())) {
                // A folder that ignores case in letters beyond ASCII: "É" and
                // "é" are one entry, which the ASCII fold cannot see.
                if (ignoreCase && SameEntry(item.Target(), item.Source()))
                    item.CaseAlias = true;
                else
                    item.Problems.push_back("\"" + item.NewName + "\" exists already");
            }
        }
        // Each entry names the others by a few examples and their count, so
        // that thousands of names going to one target cost a line each.
        constexpr std::size_t Examples = 3;
        for (const auto& [target, sources] : byTarget) {
            if (sources.size() < 2) continue;
            for (std::size_t i : sources) {
                std::string others;
                std::size_t shown = 0;
                for (std::size_t j : sources) {
                    if (j == i) continue;
                    if (shown++ == Examples) break;
                    others += (others.empty() ? "\"" : ", \"") + items[j].OldName + "\"";
                }
                const std::size_t count = sources.size() - 1;
                if (count > Examples) others += " and " + std::to_string(count - Examples) + " more";
                items[i].Problems.push_back("\"" + items[i].NewName +
                                            "\" would also be the new name of " + others);
            }
        }
    }
    std::size_t refused = 0;
    for (const TRenameItem& item : items)
        if (!item.Problems.empty()) ++refused;
    return refused;
}

std::vector<TRenameStep> BuildSteps(const std::vector<TRenameItem>& items) {
    std::map<fs::path, std::vector<std::size_t>> byFolder;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].Changed() && !items[i].Missing) byFolder[items[i].Folder].push_back(i);

    std::vector<fs::path> folders;
    for (const auto& entry : byFolder) folders.push_back(entry.first);
    std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return Depth(a) > Depth(b);
    });

    std::vector<TRenameStep> steps;
    int tempCounter = 0;
    for (const fs::path& folder : folders) {
        const std::vector<std::size_t>& members = byFolder[folder];
        const bool ignoreCase = FolderIgnoresCase(folder, items);
        auto key = [&](const std::string& n) { return ignoreCase ? FoldCase(n) : n; };

        std::unordered_map<std::string, std::size_t> byOldName;
        std::set<std::string> taken;
        for (std::size_t i : members) {
            byOldName[key(items[i].OldName)] = i;
            taken.insert(key(items[i].OldName));
            taken.insert(key(items[i].NewName));
        }
        auto tempName = [&]() {
            for (;;) {
                std::string name = ".lexishift-" + std::to_string(platform::ProcessId()) + "-" +
                                   std::to_string(++tempCounter) + ".tmp";
                if (!taken.count(key(name)) && !EntryExists(folder / PathFromName(name))) {
                    taken.insert(key(name));
                    return name;
                }
            }
        };
        // The item whose present name is the target of `i`: it must move first.
        auto blocker = [&](std::size_t i) -> long {
            if (items[i].CaseAlias) return long(i);
            auto it = byOldName.find(key(items[i].NewName));
            return it == byOldName.end() ? -1 : long(it->second);
        };
        std::map<std::size_t, bool> moved;
        const TFolderText folderText = std::make_shared<const std::string>(FolderText(folder));
        auto step = [&](const std::string& from, const std::string& to, const std::string& id) {
            steps.emplace_back(folderText, from, to, id);
        };

        for (std::size_t start : members) {
            if (moved[start]) continue;
            // Follow a -> b -> c while each target is still occupied by an
            // item that has not moved yet. Every name is the target of at
            // most one item, so the walk ends at a free name or comes back to
            // `start` (a cycle).
            std::vector<std::size_t> chain{start};
            std::set<std::size_t> inChain{start};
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
                if (!inChain.insert(std::size_t(b)).second) break;
                chain.push_back(std::size_t(b));
            }
            std::vector<std::string> ids;
            for (std::size_t i : chain) ids.push_back(EntryIdentity(items[i].Source()));
            if (!cycle) {
                for (std::size_t k = chain.size(); k-- > 0;)
                    step(items[chain[k]].OldName, items[chain[k]].NewName, ids[k]);
            } else {
                // a->b, b->c, c->a: a goes aside, then c and b move, then a.
                std::string temp = tempName();
                step(items[start].OldName, temp, ids[0]);
                for (std::size_t k = chain.size(); k-- > 1;)
                    step(items[chain[k]].OldName, items[chain[k]].NewName, ids[k]);
                step(temp, items[start].NewName, ids[0]);
            }
            for (std::size_t i : chain) moved[i] = true;
        }
    }
    return steps;
}

}  // namespace lexishift::cli
