// Applying, recovering and undoing a journalled batch; see Batch.h.
//
// Everything here works on the steps' texts (a folder's text and a name),
// never on a path object per step (but for BatchRenames, which hands paths
// on): at 100,000 steps a path costs more than the step itself. Places are found by their text in open-addressing tables
// of 32-bit numbers (TPlaceTable), entries are renamed and looked up
// relative to their open folder (platform::TFolderEntries), and whether a
// name is taken comes from listing its folder once (TFolderNames).
#include "cli/Batch.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

namespace lexishift::cli {

namespace {

using platform::TFolderEntries;

// A path as the steps hold it: its folder's text (ending in its separator)
// and its name, both held elsewhere; the path's text is the two together.
struct TPlace {
    std::string_view Folder, Name;

    std::string Text() const {
        std::string text(Folder);
        text += Name;
        return text;
    }
};

TPlace FromPlace(const TRenameStep& s) { return {*s.FromFolder, s.FromName}; }
TPlace ToPlace(const TRenameStep& s) { return {*s.ToFolder, s.ToName}; }

std::string Quote(TPlace p) { return QuotedPath(PathFromText(p.Text())); }

// Whether the two places have one text, however it is split.
bool SamePlace(TPlace a, TPlace b) {
    if (a.Folder.size() + a.Name.size() != b.Folder.size() + b.Name.size()) return false;
    if (a.Folder.size() == b.Folder.size() && a.Folder.data() == b.Folder.data()) return a.Name == b.Name;
    const std::string_view pa[2] = {a.Folder, a.Name}, pb[2] = {b.Folder, b.Name};
    std::size_t ia = 0, ib = 0, oa = 0, ob = 0;
    while (ia < 2 && ib < 2) {
        const std::size_t n = std::min(pa[ia].size() - oa, pb[ib].size() - ob);
        if (pa[ia].substr(oa, n) != pb[ib].substr(ob, n)) return false;
        oa += n;
        ob += n;
        if (oa == pa[ia].size()) ++ia, oa = 0;
        if (ob == pb[ib].size()) ++ib, ob = 0;
    }
    return true;
}

// FNV-1a of a place's text, folded to 32 bits. The hash runs through the
// text byte by byte, so the folder's part can be kept and the name's alone
// added: the steps of one folder share its text, which is most of a path.
class TPlaceHash {
public:
    std::uint32_t operator()(TPlace p) const {
        if (p.Folder.data() != FFolder || p.Folder.size() != FFolderSize) {
            FFolderState = Add(Basis, p.Folder);
            FFolder = p.Folder.data();
            FFolderSize = p.Folder.size();
        }
        const std::uint64_t h = Add(FFolderState, p.Name);
        return std::uint32_t(h ^ (h >> 32));
    }

private:
    static constexpr std::uint64_t Basis = 14695981039346656037ull;
    static std::uint64_t Add(std::uint64_t h, std::string_view bytes) {
        for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h;
    }
    mutable const char* FFolder = nullptr;
    mutable std::size_t FFolderSize = 0;
    mutable std::uint64_t FFolderState = Basis;
};

constexpr std::uint32_t None = ~std::uint32_t(0);

// Places with a number each, found by their text: an open-addressing table
// of 32-bit ids whose places `keyOf(id)` gives (the texts stay with the
// caller), 12 bytes a slot, so that a million places cost a few megabytes.
class TPlaceTable {
public:
    using TKeyOf = std::function<TPlace(std::uint32_t)>;

    TPlaceTable(std::size_t expected, TKeyOf keyOf) : FKeyOf(std::move(keyOf)) {
        std::size_t size = 16;
        while (size < 2 * expected) size *= 2;
        FSlots.assign(size, TSlot{});
    }

    // Room for `expected` places without growing.
    void Reserve(std::size_t expected) {
        while (FSlots.size() < 2 * expected) Grow();
    }

    // The number of `place`; None when it has none.
    std::uint32_t Find(TPlace place) const {
        const std::uint32_t hash = FHash(place);
        for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
            const TSlot& s = FSlots[i];
            if (s.Id == None) return None;
            if (s.Hash == hash && SamePlace(FKeyOf(s.Id), place)) return s.Value;
        }
    }

    // The number of `place`, which it then loses.
    std::uint32_t Take(TPlace place) {
        const std::uint32_t hash = FHash(place);
        for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
            TSlot& s = FSlots[i];
            if (s.Id == None) return None;
            if (s.Hash == hash && SamePlace(FKeyOf(s.Id), place)) return std::exchange(s.Value, None);
        }
    }

    // Gives the place of `id` the number `value`.
    void Set(std::uint32_t id, std::uint32_t value) {
        const TPlace place = FKeyOf(id);
        const std::uint32_t hash = FHash(place);
        std::size_t i = hash & Mask();
        for (;; i = (i + 1) & Mask()) {
            TSlot& s = FSlots[i];
            if (s.Id == None) break;
            if (s.Hash == hash && SamePlace(FKeyOf(s.Id), place)) {
                s.Value = value;
                return;
            }
        }
        FSlots[i] = {hash, id, value};
        if (++FCount * 2 > FSlots.size()) Grow();
    }

private:
    struct TSlot {
        std::uint32_t Hash = 0, Id = None, Value = None;
    };

    std::size_t Mask() const { return FSlots.size() - 1; }

    void Grow() {
        std::vector<TSlot> old(FSlots.size() * 2);
        old.swap(FSlots);
        for (const TSlot& s : old) {
            if (s.Id == None) continue;
            std::size_t i = s.Hash & Mask();
            while (FSlots[i].Id != None) i = (i + 1) & Mask();
            FSlots[i] = s;
        }
    }

    TKeyOf FKeyOf;
    TPlaceHash FHash;
    std::vector<TSlot> FSlots;
    std::size_t FCount = 0;
};

// The names of folders' entries and their identities as listed, each
// folder listed once, so that telling whether a name is taken, or still
// the entry it was, costs no lookup per name.
class TFolderNames {
public:
    explicit TFolderNames(TFolderEntries& entries) : FEntries(entries) {}

    // Says that the folder holds at least an entry `name` (of the identity
    // `identity`), before it is listed: its listing is then held without
    // spare room from growing.
    void Expect(std::string_view folder, std::string_view name, std::string_view identity) {
        if (!FExpected || folder != FExpectedFolder) {
            FExpected = &FExpectations[std::string(folder)];
            FExpectedFolder = folder;
        }
        ++FExpected->first;
        FExpected->second += name.size() + identity.size();
    }

    // Whether `name` is exactly one of the entries' names; false too when
    // the folder cannot be listed.
    bool Listed(std::string_view folder, std::string_view name) {
        return Listing(folder).Table.Find({{}, name}) != None;
    }

    // What the listing tells of `name`: No entry takes it, Yes (with the
    // identity listed), or Ask: a folder that ignores case (where "a" takes
    // "A") or that cannot be listed, where only a lookup tells.
    enum class TAnswer { No, Yes, Ask };
    TAnswer Look(std::string_view folder, std::string_view name, std::string_view& identity) {
        const TListing& l = Listing(folder);
        if (!l.Exact) return TAnswer::Ask;
        const std::uint32_t id = l.Table.Find({{}, name});
        if (id == None) return TAnswer::No;
        identity = l.Identity(id);
        return TAnswer::Yes;
    }

    // Whether `name` in `folder` stands for the entry of identity
    // `identity` (any entry, when it is empty).
    bool HasEntry(std::string_view folder, std::string_view name, const std::string& identity) {
        std::string_view listed;
        switch (Look(folder, name, listed)) {
        case TAnswer::No: return false;
        case TAnswer::Yes:
            if (identity.empty() || listed == identity) return true;
            break;
        case TAnswer::Ask:
            if (identity.empty()) return FEntries.Exists(folder, name);
            break;
        }
        return FEntries.Identity(folder, name) == identity;
    }

    // Whether an entry takes the name `name` in `folder`.
    bool Taken(std::string_view folder, std::string_view name) {
        std::string_view listed;
        const TAnswer answer = Look(folder, name, listed);
        return answer == TAnswer::Yes || (answer == TAnswer::Ask && FEntries.Exists(folder, name));
    }

private:
    struct TListing {
        struct TEntry {
            std::uint32_t Start, NameLength, IdentityLength;
        };
        std::string Texts;  // each name followed by its identity, one after the other
        std::vector<TEntry> Entries;
        TPlaceTable Table;
        bool Exact = false;  // the listing alone tells a name taken

        TListing() : Table(0, [this](std::uint32_t id) { return TPlace{{}, Name(id)}; }) {}
        std::string_view Name(std::uint32_t id) const {
            return std::string_view(Texts).substr(Entries[id].Start, Entries[id].NameLength);
        }
        std::string_view Identity(std::uint32_t id) const {
            return std::string_view(Texts).substr(Entries[id].Start + Entries[id].NameLength,
                                                  Entries[id].IdentityLength);
        }
    };

    const TListing& Listing(std::string_view folder) {
        if (FLast && folder == FLastFolder) return *FLast;
        auto [it, fresh] = FListings.try_emplace(std::string(folder));
        if (fresh) {
            it->second = std::make_unique<TListing>();
            TListing& l = *it->second;
            auto expected = FExpectations.find(it->first);
            if (expected != FExpectations.end()) {
                l.Entries.reserve(expected->second.first);
                l.Texts.reserve(expected->second.second);
                l.Table.Reserve(expected->second.first);
            }
            const bool listed = FEntries.List(folder, [&](std::string_view name, std::string_view identity) {
                if (l.Texts.size() + name.size() + identity.size() >= None || l.Entries.size() >= None / 2) return;
                l.Entries.push_back(
                    {std::uint32_t(l.Texts.size()), std::uint32_t(name.size()), std::uint32_t(identity.size())});
                l.Texts += name;
                l.Texts += identity;
                l.Table.Set(std::uint32_t(l.Entries.size() - 1), std::uint32_t(l.Entries.size() - 1));
            });
            l.Exact = listed && !PlatformIgnoresCase() && !IgnoresCase(folder, l);
        }
        FLastFolder = it->first;
        FLast = it->second.get();
        return *FLast;
    }

    // Probed with one name that has an ASCII letter: its other case names
    // the same entry where the folder ignores case.
    bool IgnoresCase(std::string_view folder, const TListing& l) {
        for (std::uint32_t id = 0; id < l.Entries.size(); ++id) {
            std::string other(l.Name(id));
            bool letter = false;
            for (char& c : other) {
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A'), letter = true;
                else if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a'), letter = true;
            }
            if (!letter) continue;
            return l.Table.Find({{}, other}) == None && FEntries.Exists(folder, other);
        }
        return false;
    }

    TFolderEntries& FEntries;
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> FExpectations;  // names, their bytes
    std::pair<std::size_t, std::size_t>* FExpected = nullptr;
    std::string_view FExpectedFolder;
    std::unordered_map<std::string, std::unique_ptr<TListing>> FListings;
    std::string_view FLastFolder;
    const TListing* FLast = nullptr;
};

// Where a place that step `after` left stands once the whole batch is done:
// a later step that renames a folder above it moves it along (the entries
// of a folder are renamed before the folder). The folders above a place are
// the beginnings of its folder's text; for each folder text that is asked
// for, they are looked up once among the sources of the steps, by the
// folder of each source and then its name.
class TFolderMoves {
public:
    explicit TFolderMoves(const std::vector<TRenameStep>& steps) : FSteps(steps) {
        TGroup* group = nullptr;
        const std::string* folder = nullptr;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            if (steps[k].FromFolder.get() != folder) {
                folder = steps[k].FromFolder.get();
                group = &FGroups[*folder];
            }
            group->Steps.push_back(std::uint32_t(k));
        }
    }

    // The first step after `after` that renames a folder above the places
    // of `folder`, and the length of that folder's text (a beginning of
    // `folder`); false when no step does.
    bool NextMove(std::string_view folder, std::size_t after, std::size_t& step, std::size_t& length) {
        step = None;
        for (const TAncestor& a : Ancestors(folder)) {
            auto later = std::upper_bound(a.Steps->begin(), a.Steps->end(), after);
            if (later != a.Steps->end() && *later < step) {
                step = *later;
                length = a.Length;
            }
        }
        return step != None;
    }

    // Where `place` stands at the end; `store` keeps the text of a place
    // that moved.
    TPlace AtEnd(TPlace place, std::size_t after, std::deque<std::string>& store) {
        std::size_t next = 0, length = 0;
        while (NextMove(place.Folder, after, next, length)) {
            // The moved folder's new text, then the rest from its separator on.
            std::string text = ToPlace(FSteps[next]).Text();
            text.append(place.Folder.substr(length));
            text.append(place.Name);
            const std::string& t = store.emplace_back(std::move(text));
            const std::size_t nameStart = t.size() - place.Name.size();
            place = {std::string_view(t).substr(0, nameStart), std::string_view(t).substr(nameStart)};
            after = next;
        }
        return place;
    }

private:
    struct TAncestor {
        std::size_t Length;                       // of the folder's text, without its separator
        const std::vector<std::uint32_t>* Steps;  // the steps that rename it, in order
    };
    struct TGroup {
        std::vector<std::uint32_t> Steps;  // the steps renaming an entry of the folder
        bool Indexed = false;
        std::unordered_map<std::string_view, std::vector<std::uint32_t>> ByName;
    };

    const std::vector<TAncestor>& Ancestors(std::string_view folder) {
        if (FLast && folder == FLastFolder) return *FLast;
        auto [it, fresh] = FAncestors.try_emplace(std::string(folder));
        if (fresh) {
            // "/s/f/" has "/s/f" and "/s" above its places; "/" and "C:\" are
            // no folders a step renames.
            std::string_view up = folder;
            if (!up.empty() && NameStart(up) == up.size()) up.remove_suffix(1);
            while (!up.empty()) {
                const std::size_t nameStart = NameStart(up);
                if (nameStart == up.size()) break;
                if (const auto* steps = Renaming(up.substr(0, nameStart), up.substr(nameStart)))
                    it->second.push_back({up.size(), steps});
                up = up.substr(0, nameStart);
                if (!up.empty()) up.remove_suffix(1);
            }
        }
        FLastFolder = it->first;
        FLast = &it->second;
        return *FLast;
    }

    // The steps that rename `name` of the folder `parent`; null for none.
    const std::vector<std::uint32_t>* Renaming(std::string_view parent, std::string_view name) {
        auto group = FGroups.find(parent);
        if (group == FGroups.end()) return nullptr;
        TGroup& g = group->second;
        if (!g.Indexed) {
            for (std::uint32_t k : g.Steps) g.ByName[FSteps[k].FromName].push_back(k);
            g.Indexed = true;
        }
        auto steps = g.ByName.find(name);
        return steps == g.ByName.end() ? nullptr : &steps->second;
    }

    const std::vector<TRenameStep>& FSteps;
    std::unordered_map<std::string_view, TGroup> FGroups;  // by the text of the sources' folder
    std::unordered_map<std::string, std::vector<TAncestor>> FAncestors;
    std::string_view FLastFolder;
    const std::vector<TAncestor>* FLast = nullptr;
};

// Each entry's way through the steps: a -> temporary -> b is one entry
// from a to b. The table holds where each entry stands now (by the target
// of its last step) and its number.
std::vector<TEntryRename> Chains(const std::vector<TRenameStep>& steps) {
    TPlaceTable at(steps.size(), [&steps](std::uint32_t id) {
        const TRenameStep& s = steps[id >> 1];
        return id & 1 ? ToPlace(s) : FromPlace(s);
    });
    std::vector<TEntryRename> chains;
    for (std::uint32_t k = 0; k < steps.size(); ++k) {
        const std::uint32_t c = at.Take(FromPlace(steps[k]));
        if (c != None) {
            chains[c].Last = k;
            at.Set(2 * k + 1, c);
        } else {
            at.Set(2 * k + 1, std::uint32_t(chains.size()));
            chains.push_back({k, k});
        }
    }
    return chains;
}

// Where an interrupted batch stands, told from the journal and the
// directory entries: the directory holds the state after the first m steps
// of the plan for one m, and RunForward / RunBackward move m up or down one
// step at a time, each marked after its rename. The marks give m up to the
// renames whose marks were lost (a group with a kill, about a second's
// when the whole system crashed); the scan compares the state that each m
// nearby leaves with the entries on the disk and keeps the m that matches.
//
// A place (a path that a step renames from or to) is compared by its exact
// name among its folder's entries, so that a folder that ignores case does
// not show "a" where only "A" is, and by the entry's identity where the
// system gives one; an identity alone never decides, since two hard links of
// one file share it. A place inside a folder that a later step renames is
// not compared once that folder has moved: the folder's own place tells.
class TStateScan {
public:
    TStateScan(const TJournal& journal, std::size_t lo, std::size_t hi, TFolderEntries& entries)
        : FSteps(journal.Steps()), FIndex(2 * (hi - lo), [this](std::uint32_t id) { return Side(id); }) {
        // The places of steps lo to hi, each once.
        for (std::size_t k = lo; k < hi; ++k)
            for (std::uint32_t id : {std::uint32_t(2 * k), std::uint32_t(2 * k + 1)})
                if (FIndex.Find(Side(id)) == None) {
                    FIndex.Set(id, std::uint32_t(FPlaces.size()));
                    FPlaces.emplace_back().Id = id;
                }
        // The steps touching each place, in order: counted, then laid out
        // place after place.
        std::vector<std::uint32_t> touched(2 * FSteps.size());
        for (std::size_t id = 0; id < touched.size(); ++id) {
            touched[id] = FIndex.Find(Side(std::uint32_t(id)));
            if (touched[id] != None) ++FPlaces[touched[id]].TouchEnd;
        }
        std::uint32_t sum = 0;
        for (TPlaceState& p : FPlaces) {
            p.TouchBegin = sum;
            sum += p.TouchEnd;
            p.TouchEnd = p.TouchBegin;
        }
        FTouches.resize(sum);
        for (std::size_t id = 0; id < touched.size(); ++id)
            if (touched[id] != None) FTouches[FPlaces[touched[id]].TouchEnd++] = std::uint32_t(id);
        touched = {};
        for (const TRenameStep& s : FSteps)
            if (s.Identity.empty()) FAllIdentities = false;
        // The first step that moves a folder above each place after its
        // last step.
        TFolderMoves moves(FSteps);
        for (std::uint32_t p = 0; p < FPlaces.size(); ++p) {
            TPlaceState& place = FPlaces[p];
            std::size_t step = 0, length = 0;
            if (moves.NextMove(Side(place.Id).Folder, FTouches[place.TouchEnd - 1] >> 1, step, length)) {
                place.MovedAt = std::uint32_t(step);
                FMovedAt[step].push_back(p);
            }
        }
        TFolderNames names(entries);
        for (TPlaceState& place : FPlaces) {
            const TPlace at = Side(place.Id);
            place.Exists = names.Listed(at.Folder, at.Name);
            if (place.Exists) place.Identity = entries.Identity(at.Folder, at.Name);
        }
    }

    bool AllIdentities() const { return FAllIdentities; }

    // The number of places where the state after `m` steps differs from
    // the disk; the first `m` asked must be the scan's start, each next one
    // a step away from the one before.
    std::size_t Mismatches(std::size_t m) {
        if (!FStarted) {
            FStarted = true;
            for (std::uint32_t p = 0; p < FPlaces.size(); ++p) FMismatch += Differs(p, m) ? 1 : 0;
        } else {
            const std::size_t k = m > FAt ? FAt : m;  // the step taken or reversed
            auto change = [&](std::uint32_t p) {
                if (Differs(p, FAt)) --FMismatch;
                if (Differs(p, m)) ++FMismatch;
            };
            const std::uint32_t from = FIndex.Find(FromPlace(FSteps[k])), to = FIndex.Find(ToPlace(FSteps[k]));
            if (from != None) change(from);
            if (to != None && to != from) change(to);
            auto moved = FMovedAt.find(k);
            if (moved != FMovedAt.end())
                for (std::uint32_t p : moved->second) change(p);
        }
        FAt = m;
        return FMismatch;
    }

    // The places that differ after `m` steps, for a message.
    std::vector<std::string> Differences(std::size_t m, std::size_t most) const {
        std::vector<std::string> out;
        for (std::uint32_t p = 0; p < FPlaces.size() && out.size() < most; ++p) {
            if (!Differs(p, m)) continue;
            out.push_back(Quote(Side(FPlaces[p].Id)) + (FPlaces[p].Exists ? " is there" : " is missing"));
        }
        return out;
    }

private:
    // A touch or a place's id: 2k for the source of step k, 2k + 1 for its
    // target.
    struct TPlaceState {
        std::uint32_t Id;
        std::uint32_t TouchBegin = 0, TouchEnd = 0;  // its touches in FTouches
        std::uint32_t MovedAt = None;  // the first step that moves a folder above it
        bool Exists = false;
        std::string Identity;
    };

    TPlace Side(std::uint32_t id) const {
        const TRenameStep& s = FSteps[id >> 1];
        return id & 1 ? ToPlace(s) : FromPlace(s);
    }

    // What the place holds after `m` steps: false for nothing; `identity`
    // is the entry's identity when the journal has it.
    bool Expected(const TPlaceState& place, std::size_t m, const std::string*& identity) const {
        const std::uint32_t* begin = FTouches.data() + place.TouchBegin;
        const std::uint32_t* end = FTouches.data() + place.TouchEnd;
        // The last touch by one of the first m steps.
        const std::uint32_t* after = std::partition_point(begin, end, [m](std::uint32_t t) { return (t >> 1) < m; });
        if (after == begin) {
            // Before its first step: the entry that step moves away is there.
            identity = &FSteps[*begin >> 1].Identity;
            return (*begin & 1) == 0;
        }
        identity = &FSteps[after[-1] >> 1].Identity;
        return (after[-1] & 1) != 0;
    }

    bool Differs(std::uint32_t p, std::size_t m) const {
        const TPlaceState& place = FPlaces[p];
        if (place.MovedAt != None && place.MovedAt < m) return false;  // compared where its folder stands
        const std::string* identity = nullptr;
        const bool there = Expected(place, m, identity);
        if (there != place.Exists) return true;
        return there && !identity->empty() && !place.Identity.empty() && *identity != place.Identity;
    }

    const std::vector<TRenameStep>& FSteps;
    std::vector<TPlaceState> FPlaces;
    TPlaceTable FIndex;                 // place -> its index in FPlaces
    std::vector<std::uint32_t> FTouches;
    std::unordered_map<std::size_t, std::vector<std::uint32_t>> FMovedAt;
    bool FAllIdentities = true;
    bool FStarted = false;
    std::size_t FAt = 0;
    std::size_t FMismatch = 0;
};

// How many steps of the plan the directory shows done, searched from the
// marks' `marked` upward (forward) or downward; false when no state near
// the marks matches the disk (something else changed the names). Without
// identities only the step next to the marks is tried: a cycle's names
// would look alike before and after it.
bool FindStepsDone(const TJournal& journal, std::size_t marked, bool forward, std::size_t& done,
                   std::vector<std::string>& differences) {
    const std::size_t n = journal.Steps().size();
    TFolderEntries entries;
    TStateScan scan(journal, forward ? marked : 0, forward ? n : marked, entries);
    std::size_t reach = forward ? n - marked : marked;
    if (!scan.AllIdentities()) reach = std::min<std::size_t>(reach, 1);
    for (std::size_t d = 0; d <= reach; ++d) {
        const std::size_t m = forward ? marked + d : marked - d;
        if (scan.Mismatches(m) == 0) {
            done = m;
            return true;
        }
    }
    differences = scan.Differences(marked, 5);  // Differences reads no scan position
    return false;
}

// The steps done form a prefix of the plan (marks are written in order);
// its length, or false when the marks say otherwise.
bool DonePrefix(const TJournal& journal, std::size_t& length) {
    const std::size_t n = journal.Steps().size();
    length = 0;
    while (length < n && journal.IsDone(length)) ++length;
    return journal.DoneCount() == length;
}

void Progress(const TBatchHooks& hooks, std::size_t done, std::size_t total) {
    if (hooks.Progress && (done % 256 == 0 || done == total)) hooks.Progress(done, total);
}

// A mark that cannot be written stops the run like a failed rename; the
// journal keeps its last whole record, so the step is told from the disk.
template <class TMark>
bool Marked(TBatchReport& report, TMark mark) {
    try {
        mark();
        return true;
    } catch (const EJournal& e) {
        report.Messages.push_back(e.what());
        return false;
    }
}

// Reverses every done step, newest first.
bool RunBackward(TJournal& journal, const TBatchHooks& hooks, TBatchReport& report) {
    if (!journal.RollingBack() && !Marked(report, [&] { journal.MarkRollback(); })) return false;
    const auto& steps = journal.Steps();
    TFolderEntries entries;
    std::size_t total = journal.DoneCount(), count = 0;
    std::string error;
    for (std::size_t k = steps.size(); k-- > 0;) {
        if (!journal.IsDone(k)) continue;
        const TRenameStep& s = steps[k];
        if (!entries.Rename(*s.ToFolder, s.ToName, *s.FromFolder, s.FromName, error)) {
            report.Messages.push_back("cannot rename " + Quote(ToPlace(s)) + " back to " + Quote(FromPlace(s)) +
                                      ": " + error);
            return false;
        }
        if (hooks.AfterRename) hooks.AfterRename(k);
        if (!Marked(report, [&] { journal.MarkUndone(k); })) return false;
        Progress(hooks, ++count, total);
    }
    return Marked(report, [&] { journal.MarkRolledBack(); });
}

// Carries out every step not done yet, in order. False (after a message)
// when a rename fails, a mark cannot be written or the user stops the run.
bool RunForward(TJournal& journal, const TBatchHooks& hooks, TBatchReport& report) {
    const auto& steps = journal.Steps();
    TFolderEntries entries;
    std::size_t total = steps.size(), count = journal.DoneCount();
    std::string error;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (journal.IsDone(k)) continue;
        if (hooks.ShouldStop && hooks.ShouldStop()) {
            report.Messages.push_back("stopped before all files were renamed");
            return false;
        }
        const TRenameStep& s = steps[k];
        if (!entries.Rename(*s.FromFolder, s.FromName, *s.ToFolder, s.ToName, error)) {
            report.Messages.push_back("cannot rename " + Quote(FromPlace(s)) + " to " + Quote(ToPlace(s)) + ": " +
                                      error);
            return false;
        }
        if (hooks.AfterRename) hooks.AfterRename(k);
        if (!Marked(report, [&] { journal.MarkDone(k); })) return false;
        Progress(hooks, ++count, total);
    }
    return Marked(report, [&] { journal.MarkCommit(); });
}

// Entries that carry their new name: those whose last step is done
// (a temporary name is no new name).
std::size_t CountRenamed(const TJournal& journal) {
    std::size_t n = 0;
    for (const TEntryRename& c : Chains(journal.Steps())) n += journal.IsDone(c.Last) ? 1 : 0;
    return n;
}

TBatchReport Forward(TJournal& journal, const TBatchHooks& hooks, TBatchReport report) {
    if (RunForward(journal, hooks, report)) {
        report.Outcome = TBatchOutcome::Applied;
    } else {
        // Rolling back must not be cut short by the same stop request.
        TBatchHooks back = hooks;
        back.ShouldStop = nullptr;
        report.Outcome = RunBackward(journal, back, report) ? TBatchOutcome::RolledBack
                                                           : TBatchOutcome::Stuck;
    }
    report.Renamed = CountRenamed(journal);
    return report;
}

}  // namespace

TBatchReport ApplyBatch(TJournal& journal, std::vector<TRenameStep> steps, const TBatchHooks& hooks) {
    journal.Begin(std::move(steps));
    return Forward(journal, hooks, {});
}

TBatchReport RecoverBatch(TJournal& journal, const TBatchHooks& hooks) {
    TBatchReport report;
    const bool forward = !journal.RollingBack();
    std::size_t marked = 0, done = 0;
    std::vector<std::string> differences;
    if (!DonePrefix(journal, marked)) {
        report.Messages.push_back("the journal's marks are out of order: the steps done cannot be told");
        report.Outcome = TBatchOutcome::Stuck;
        return report;
    }
    if (!FindStepsDone(journal, marked, forward, done, differences)) {
        std::string what;
        for (const std::string& d : differences) what += (what.empty() ? "" : "; ") + d;
        report.Messages.push_back("cannot tell how far the last batch got: the names are not as any step of it "
                                  "left them (" + what + ")");
        report.Outcome = TBatchOutcome::Stuck;
        return report;
    }
    journal.ReserveMarks(2);
    TBatchHooks back = hooks;
    back.ShouldStop = nullptr;
    try {
        for (std::size_t k = marked; k < done; ++k) journal.MarkDone(k);
        for (std::size_t k = marked; k-- > done;) journal.MarkUndone(k);
    } catch (const EJournal& e) {
        report.Messages.push_back(e.what());
        report.Outcome = TBatchOutcome::Stuck;
        return report;
    }
    if (forward) return Forward(journal, hooks, std::move(report));
    report.Outcome = RunBackward(journal, back, report) ? TBatchOutcome::RolledBack
                                                       : TBatchOutcome::Stuck;
    report.Renamed = CountRenamed(journal);
    return report;
}

std::vector<TEntryRename> EntryRenames(const TJournal& journal) { return Chains(journal.Steps()); }

std::vector<std::pair<fs::path, fs::path>> BatchRenames(const TJournal& journal) {
    return BatchRenames(journal, EntryRenames(journal));
}

std::vector<std::pair<fs::path, fs::path>> BatchRenames(const TJournal& journal,
                                                        const std::vector<TEntryRename>& entries) {
    const auto& steps = journal.Steps();
    std::vector<std::pair<fs::path, fs::path>> out;
    out.reserve(entries.size());
    for (const TEntryRename& c : entries)
        out.emplace_back(PathFromText(FromPlace(steps[c.First]).Text()), PathFromText(ToPlace(steps[c.Last]).Text()));
    return out;
}

std::vector<std::string> UndoProblems(const TJournal& journal) { return UndoProblems(journal, EntryRenames(journal)); }

std::vector<std::string> UndoProblems(const TJournal& journal, const std::vector<TEntryRename>& chains) {
    // Each entry must stand at its last place now, and its first place must
    // be free (or be the same entry, when only the case of its name changed),
    // both where they are now: a folder renamed after its entries carries
    // them along.
    const auto& steps = journal.Steps();
    TFolderMoves moves(steps);
    std::deque<std::string> moved;
    // Where each entry stands now; only the places that moved are held.
    std::unordered_map<std::uint32_t, TPlace> movedFinals;
    auto finalOf = [&](std::uint32_t c) {
        auto it = movedFinals.find(c);
        return it != movedFinals.end() ? it->second : ToPlace(steps[chains[c].Last]);
    };
    for (std::uint32_t c = 0; c < chains.size(); ++c) {
        const TPlace last = ToPlace(steps[chains[c].Last]);
        const TPlace now = moves.AtEnd(last, chains[c].Last, moved);
        if (now.Name.data() != last.Name.data()) movedFinals.emplace(c, now);
    }
    // An old name that another entry of the batch takes now is left by the
    // undo: asked only for the old names taken (swaps, cycles).
    std::unique_ptr<TPlaceTable> finals;
    auto isFinal = [&](TPlace place) {
        if (!finals) {
            finals = std::make_unique<TPlaceTable>(chains.size(), finalOf);
            for (std::uint32_t c = 0; c < chains.size(); ++c) finals->Set(c, c);
        }
        return finals->Find(place) != None;
    };
    TFolderEntries entries;
    TFolderNames names(entries);
    for (std::uint32_t c = 0; c < chains.size(); ++c) {
        const TPlace final = finalOf(c);
        names.Expect(final.Folder, final.Name, steps[chains[c].First].Identity);
    }
    std::vector<std::string> problems;
    for (std::uint32_t c = 0; c < chains.size(); ++c) {
        const TPlace final = finalOf(c);
        if (!names.HasEntry(final.Folder, final.Name, steps[chains[c].First].Identity)) {
            problems.push_back(Quote(final) + " is no longer there (renamed or removed since)");
            continue;
        }
        const TPlace origin = moves.AtEnd(FromPlace(steps[chains[c].First]), chains[c].Last, moved);
        if (names.Taken(origin.Folder, origin.Name) && !isFinal(origin) &&
            !SameEntry(PathFromText(origin.Text()), PathFromText(final.Text())))
            problems.push_back(Quote(origin) + " exists now");
    }
    return problems;
}

TBatchReport UndoBatch(TJournal& journal, const TBatchHooks& hooks) {
    TBatchReport report;
    journal.ReserveMarks(2);
    TBatchHooks back = hooks;
    back.ShouldStop = nullptr;
    if (RunBackward(journal, back, report)) {
        report.Outcome = TBatchOutcome::RolledBack;
        report.Renamed = 0;
        return report;
    }
    // Put the batch back as it was applied.
    if (!Marked(report, [&] { journal.MarkResume(); })) {
        report.Outcome = TBatchOutcome::Stuck;
        return report;
    }
    report.Outcome = RunForward(journal, back, report) ? TBatchOutcome::Applied : TBatchOutcome::Stuck;
    report.Renamed = CountRenamed(journal);
    return report;
}

}  // namespace lexishift::cli
