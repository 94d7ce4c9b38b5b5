// The rule lists: see ChangerList.h.
#include "rules/ChangerList.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>

#include "settings/RegistryUtils.h"

namespace lexishift {
namespace {

// Callers test membership before they change anything, so this throw leaves the list as it was.
// Being noreturn, it also keeps an index of -1 from reaching the code after the call.
[[noreturn]] void NotListed(const char* operation) {
    throw std::invalid_argument(std::string("TChangerList::") + operation + ": the rule is not in this list");
}

}  // namespace

TChangerList::TChangerList() = default;
TChangerList::~TChangerList() = default;

TChangerRec* TChangerList::Items(int index) const {
    // For an empty list index 0 is refused too, and the message then reads "outside 0..-1".
    if (index < 0 || index >= Count())
        throw std::out_of_range("TChangerList::Items: index " + std::to_string(index) + " outside 0.." +
                                std::to_string(Count() - 1));
    return FItems[static_cast<std::size_t>(index)].get();
}

// Compares addresses and never reads through rec, so null gives -1. The search is linear, and
// Contains pays the same cost.
int TChangerList::IndexOf(const TChangerRec* rec) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == rec)
            return static_cast<int>(i);
    return -1;
}

// The result is a snapshot: a later Remove, Clear or RebuildList can destroy records whose
// addresses it still holds.
std::vector<TChangerRec*> TChangerList::Records() const {
    std::vector<TChangerRec*> result;
    result.reserve(FItems.size());
    for (const auto& item : FItems) result.push_back(item.get());
    return result;
}

TChangerRec* TChangerList::Add(std::string_view mask, std::string_view value) {
    return Append(TChangerRec{std::string(mask), std::string(value), true});
}

TChangerRec* TChangerList::Append(const TChangerRec& rec) {
    // The copy is complete before the vector changes, so rec may itself be a record of this list.
    // Growth moves only the owning pointers, which keeps the addresses already handed out valid.
    FItems.push_back(std::make_unique<TChangerRec>(rec));
    return FItems.back().get();
}

void TChangerList::Modify(TChangerRec* rec, std::string_view mask, std::string_view value) {
    if (!Contains(rec))
        NotListed("Modify");
    rec->Mask = mask;
    rec->Value = value;
}

void TChangerList::SetEnabled(TChangerRec* rec, bool flag) {
    if (!Contains(rec))
        NotListed("SetEnabled");
    rec->Enabled = flag;
}

void TChangerList::Remove(TChangerRec* rec) {
    int index = IndexOf(rec);
    if (index < 0)
        NotListed("Remove");
    // Erasing the owning pointer destroys the record, so rec must not be used after this.
    FItems.erase(FItems.begin() + index);
}

bool TChangerList::MoveUp(TChangerRec* rec) {
    int index = IndexOf(rec);
    if (index < 0)
        NotListed("MoveUp");
    if (index == 0)
        return false;
    // Swaps the owning pointers, not the records, so rec still points at the same rule, now one
    // position earlier.
    std::swap(FItems[index], FItems[index - 1]);
    return true;
}

bool TChangerList::MoveDown(TChangerRec* rec) {
    int index = IndexOf(rec);
    if (index < 0)
        NotListed("MoveDown");
    if (index + 1 >= Count())
        return false;
    std::swap(FItems[index], FItems[index + 1]);
    return true;
}

void TChangerList::Clear() { FItems.clear(); }

void TChangerList::RebuildList(std::span<TChangerRec* const> order) {
    std::unordered_set<const TChangerRec*> seen;
    for (TChangerRec* rec : order) {
        if (!Contains(rec))
            NotListed("RebuildList");
        // A repeated address has to be refused before anything moves: its entry would be null
        // after the first move, and the second search below would end at FItems.end().
        if (!seen.insert(rec).second)
            throw std::invalid_argument("TChangerList::RebuildList: a rule appears twice in the new order");
    }
    // Release every record into the new order; those left behind are destroyed.
    std::vector<std::unique_ptr<TChangerRec>> rebuilt;
    // With the room reserved, no push_back below can fail on memory while records are split
    // between the two vectors.
    rebuilt.reserve(order.size());
    for (TChangerRec* rec : order) {
        // A moved-out entry stays in FItems as null, so it matches no later search.
        auto it = std::find_if(FItems.begin(), FItems.end(), [rec](const auto& p) { return p.get() == rec; });
        rebuilt.push_back(std::move(*it));
    }
    // With A, B, C listed and the order C, A, FItems becomes C, A and B is destroyed here.
    FItems = std::move(rebuilt);
}

std::string RuleValueName(std::string_view prefix, int index) {
    // An unsigned index of 32 bits takes at most 8 hexadecimal digits, so the buffer has room to
    // spare; %04X sets a minimum width, not a maximum.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(index));
    return std::string(prefix) + digits;
}

void LoadRules(TChangerList& list, TRegistryUtils& store) {
    std::vector<TChangerRec> loaded;
    // One update: the defaults go to the store in one write, and a reader
    // sees one state of it, not a save half done.
    platform::TRegUpdate update(store.Registry(),
                                store.ReadOnly() ? platform::TRegUpdateKind::Read : platform::TRegUpdateKind::Write);
    // Only the upper end is capped; a zero or negative count passes through and the loop below
    // does not run.
    int count = std::min(store.ReadInt("TotChanger", 0), MaxStoredRules);
    for (int i = 1; i <= count; ++i) {
        TChangerRec rec;
        rec.Mask = store.ReadStr(RuleValueName("Mask", i), "");
        rec.Value = store.ReadStr(RuleValueName("Value", i), "");
        rec.Enabled = store.ReadBool(RuleValueName("Enabled", i), true);
        loaded.push_back(std::move(rec));
    }
    try {
        update.Commit();
    } catch (const platform::ERegistry&) {
        // The defaults only spare later loads the work; the rules are read.
    }
    // The old rules go only after every read has succeeded; from here on their addresses are
    // invalid.
    list.Clear();
    for (const TChangerRec& rec : loaded) list.Append(rec);
}

void SaveRules(const TChangerList& list, TRegistryUtils& store) {
    if (list.Count() > MaxStoredRules)
        throw std::length_error("the store holds at most " + std::to_string(MaxStoredRules) + " rules, not " +
                                std::to_string(list.Count()));
    platform::TRegUpdate update(store.Registry());
    store.WriteInt("TotChanger", list.Count());
    for (int i = 1; i <= list.Count(); ++i) {
        // Stored indexes start at 1 and list positions at 0: "Mask0001" belongs to Items(0).
        const TChangerRec* rec = list.Items(i - 1);
        store.WriteStr(RuleValueName("Mask", i), rec->Mask);
        store.WriteStr(RuleValueName("Value", i), rec->Value);
        store.WriteBool(RuleValueName("Enabled", i), rec->Enabled);
    }
    update.Commit();
}

void MakeBackup(const TChangerList& live, TChangerList& backup) {
    if (&live == &backup)
        return;  // a list is its own copy already; clearing first would lose it
    backup.Clear();
    for (int i = 0; i < live.Count(); ++i) backup.Append(*live.Items(i));
}

void RestoreBackup(TChangerList& live, const TChangerList& backup) {
    if (&live == &backup)
        return;
    // Addresses of live's old records end here, which is why TfrmOptions::RestoreBackup clears its
    // rows first and adds them afresh afterwards.
    live.Clear();
    for (int i = 0; i < backup.Count(); ++i) live.Append(*backup.Items(i));
}

}  // namespace lexishift
