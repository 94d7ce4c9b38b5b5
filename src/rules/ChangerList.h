// The rule record TChangerRec and the owning rule list TChangerList, of which
// the plug-in keeps two: ChangerList, the live rules in the order they are
// applied, and ChangerBackup, the committed copy (as last loaded or
// confirmed with OK) that Cancel restores.
//
// Rules that hold everywhere:
//   - a list owns its records; a record that leaves a list for good is destroyed;
//   - records are allocated one by one and keep their address while listed:
//     reordering moves addresses, never records (window rows carry them);
//   - a list never holds a record twice, and every transfer between lists
//     copies records, so no record is in two lists.
// Operations that name a record not in the list throw std::invalid_argument
// and change nothing.
//
// Stored form (under the plug-in key, see settings/RegistryUtils.h):
//   "TotChanger"            REG_DWORD  number of rules
//   "Mask" + index          REG_SZ     Mask of the rule at index (from 1)
//   "Value" + index         REG_SZ     its Value
//   "Enabled" + index       REG_DWORD  its Enabled, 1 or 0
// index: at least four uppercase hexadecimal digits: 0001, 000A, 00FF, 10000.
// Saving fewer rules than stored leaves the higher indexes in place; loading
// reads only indexes 1 to "TotChanger", and at most MaxStoredRules of them.
// Covered by tests/rules/ChangerListTest.cpp.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lexishift {

class TRegistryUtils;

struct TChangerRec {
    std::string Mask;   // regular expression searched for in a name
    std::string Value;  // replacement template
    bool Enabled = true;
};

class TChangerList {
public:
    TChangerList();
    ~TChangerList();
    TChangerList(const TChangerList&) = delete;
    TChangerList& operator=(const TChangerList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    // The rule at a position counting from 0; throws std::out_of_range.
    TChangerRec* Items(int index) const;
    // The position of a rule, or -1 when it is not in this list.
    int IndexOf(const TChangerRec* rec) const;
    bool Contains(const TChangerRec* rec) const { return IndexOf(rec) >= 0; }
    // The addresses in list order.
    std::vector<TChangerRec*> Records() const;

    // Appends a new rule {mask, value, Enabled true}; returns its address.
    TChangerRec* Add(std::string_view mask, std::string_view value);
    // Appends a new record with the fields of rec (a copy, never rec itself).
    TChangerRec* Append(const TChangerRec& rec);
    // Replaces Mask and Value in place; position and Enabled stay as they are.
    void Modify(TChangerRec* rec, std::string_view mask, std::string_view value);
    void SetEnabled(TChangerRec* rec, bool flag);
    // Takes the rule out of the list and destroys it; the others keep their order.
    void Remove(TChangerRec* rec);
    // Exchanges the rule with its predecessor (successor); returns false, and
    // changes nothing, for the first (last) rule.
    bool MoveUp(TChangerRec* rec);
    bool MoveDown(TChangerRec* rec);
    // Destroys every record.
    void Clear();
    // Refills the list in the given order without destroying the records
    // listed there: order must hold records of this list, each at most once.
    // Records of this list that order leaves out leave the list for good and
    // are destroyed. On a foreign or repeated address: std::invalid_argument,
    // nothing changed.
    void RebuildList(std::span<TChangerRec* const> order);

private:
    std::vector<std::unique_ptr<TChangerRec>> FItems;
};

// The most rules the store holds: every index that four hexadecimal digits
// name. A stored count above it ("TotChanger"=dword:7fffffff from a damaged
// store) loads this many and no more; a list longer than it is not saved.
inline constexpr int MaxStoredRules = 0xFFFF;

// "Mask" + index: RuleValueName("Mask", 10) == "Mask000A".
std::string RuleValueName(std::string_view prefix, int index);

// Replaces the list's rules by those stored: "TotChanger" (default 0), then
// for each index from 1 to it (at most MaxStoredRules), Mask (default ""),
// Value (default "") and Enabled (default true), reading each with its
// default as the store does. A count of 0 or less loads nothing. If a read
// throws, the list is unchanged.
// The whole load is one update of the store (one write of all the defaults
// it fills in, under the store's lock). A store that cannot take that write
// (a read-only file) still loads: the defaults are then not stored.
void LoadRules(TChangerList& list, TRegistryUtils& store);

// Writes "TotChanger" = Count(), then for each rule from index 1 its Mask,
// Value and Enabled, in this order, as one update of the store (one write
// under its lock). More than MaxStoredRules rules: std::length_error, nothing
// written.
void SaveRules(const TChangerList& list, TRegistryUtils& store);

// Commit: destroys backup's records, then appends a copy of each rule of live.
void MakeBackup(const TChangerList& live, TChangerList& backup);

// Revert: destroys live's records, then appends a copy of each rule of backup
// (new records, never the ones edited before). backup is unchanged.
void RestoreBackup(TChangerList& live, const TChangerList& backup);

}  // namespace lexishift
