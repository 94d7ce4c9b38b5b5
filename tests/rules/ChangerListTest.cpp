// The rule lists: list operations, the live/backup invariants over load, OK
// and Cancel, and the stored form of the rules.
#include <gtest/gtest.h>

#include <set>

#include "platform/portable/RegistryMemory.h"
#include "rules/ChangerList.h"
#include "settings/RegistryUtils.h"
#include "support/RegistryFixtures.h"
#include "support/TempDir.h"
#ifndef _WIN32
#include "platform/portable/RegistryFile.h"
#endif

namespace lexishift {
namespace {

using test::Dword;
using test::GetRaw;
using test::PutRaw;
using test::Text;

// Checks rule lists and their stored form by comparing snapshots. Rules copies a list into TRule
// rows, so lists with different records can be compared by content, while comparisons of Records()
// check the identity and order of the record pointers. The store tests put raw values into an
// in-memory registry and then run LoadRules, MakeBackup, RestoreBackup and SaveRules on a live and
// a backup list. MakeBackup follows a load or a save, and RestoreBackup brings the live list back
// to that state.
struct TRule {
    std::string Mask, Value;
    bool Enabled;
    bool operator==(const TRule&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a rule as text in a
// failure message.
void PrintTo(const TRule& r, std::ostream* out) { *out << "{" << r.Mask << ", " << r.Value << ", " << r.Enabled << "}"; }

std::vector<TRule> Rules(const TChangerList& list) {
    std::vector<TRule> rules;
    for (int i = 0; i < list.Count(); ++i) rules.push_back({list.Items(i)->Mask, list.Items(i)->Value, list.Items(i)->Enabled});
    return rules;
}

// Invariant: no record twice in a list, none in both lists.
void ExpectNoSharing(const TChangerList& live, const TChangerList& backup) {
    // One set serves both lists, so a pointer met a second time fails the insert whether it
    // repeats within a list or across the two.
    std::set<const TChangerRec*> seen;
    for (const TChangerList* list : {&live, &backup})
        for (TChangerRec* rec : list->Records()) EXPECT_TRUE(seen.insert(rec).second) << "record shared";
}

// ---------------------------------------------------------------- operations

TEST(ChangerListTest, EditingOperationsKeepAddressesAndOrder) {
    TChangerList list;
    TChangerRec* a = list.Add("a", "1");
    TChangerRec* b = list.Add("b", "2");
    TChangerRec* twin = list.Add("a", "1");  // duplicates are kept
    for (int i = 0; i < 100; ++i) list.Add("x", "y");  // growth moves no record
    EXPECT_EQ(list.Items(0), a);
    EXPECT_EQ(list.Items(1), b);
    EXPECT_EQ(list.Items(2), twin);
    EXPECT_TRUE(a->Enabled);
    while (list.Count() > 3) list.Remove(list.Items(3));

    EXPECT_FALSE(list.MoveUp(a));      // the first rule does not move
    EXPECT_FALSE(list.MoveDown(twin));  // nor does the last
    // Comparing the whole pointer vector shows that the two refused moves also left the order
    // alone.
    EXPECT_EQ(list.Records(), (std::vector<TChangerRec*>{a, b, twin}));
    EXPECT_TRUE(list.MoveDown(a));
    EXPECT_EQ(list.Records(), (std::vector<TChangerRec*>{b, a, twin}));
    EXPECT_TRUE(list.MoveUp(twin));
    EXPECT_EQ(list.Records(), (std::vector<TChangerRec*>{b, twin, a}));

    // Add sets Enabled to true, so the flag is cleared first: a Modify that reset it to the
    // default would then show in the comparison below.
    list.SetEnabled(a, false);
    list.Modify(a, "m", "v");  // keeps position and flag
    EXPECT_EQ(list.IndexOf(a), 2);
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // values into macro arguments at their commas.
    EXPECT_EQ((TRule{a->Mask, a->Value, a->Enabled}), (TRule{"m", "v", false}));

    list.Remove(twin);
    EXPECT_EQ(list.Records(), (std::vector<TChangerRec*>{b, a}));
    list.Remove(b);
    list.Remove(a);
    EXPECT_TRUE(list.Empty());
    EXPECT_THROW(list.Items(0), std::out_of_range);
}

TEST(ChangerListTest, ForeignRecordsAreRefusedAndChangeNothing) {
    TChangerList list, other;
    TChangerRec* a = list.Add("a", "1");
    TChangerRec* b = list.Add("b", "2");
    TChangerRec* foreign = other.Add("f", "3");
    TChangerRec outside{"o", "4", true};
    // Three kinds of record that are not in the list: one owned by another list, one on the stack
    // that no list owns, and null.
    for (TChangerRec* rec : {foreign, &outside, static_cast<TChangerRec*>(nullptr)}) {
        EXPECT_THROW(list.Remove(rec), std::invalid_argument);
        EXPECT_THROW(list.MoveUp(rec), std::invalid_argument);
        EXPECT_THROW(list.MoveDown(rec), std::invalid_argument);
        EXPECT_THROW(list.Modify(rec, "x", "y"), std::invalid_argument);
        EXPECT_THROW(list.SetEnabled(rec, false), std::invalid_argument);
        // The valid record comes first, so a RebuildList that applied entries while still checking
        // them would leave a changed order for the comparison after the loop to catch.
        TChangerRec* order[] = {b, rec};
        EXPECT_THROW(list.RebuildList(order), std::invalid_argument);
    }
    // Both entries belong to the list, but accepting them would put one record in it twice.
    TChangerRec* twice[] = {a, a};
    EXPECT_THROW(list.RebuildList(twice), std::invalid_argument);
    // Checked once after all the refused calls, so a partial change made by one of them shows
    // here. The foreign record's mask shows that the refused Modify did not write through the
    // pointer either.
    EXPECT_EQ(list.Records(), (std::vector<TChangerRec*>{a, b}));
    EXPECT_EQ(foreign->Mask, "f");
    EXPECT_EQ(other.Count(), 1);
}

TEST(ChangerListTest, RebuildListReordersWithoutDestroying) {
    TChangerList list;
    TChangerRec* a = list.Add("a", "1");
    TChangerRec* b = list.Add("b", "2");
    TChangerRec* c = list.Add("c", "3");
    TChangerRec* order[] = {c, a, b};  // rows after a move
    list.RebuildList(order);
    EXPECT_EQ(list.Records(), (std::vector<TChangerRec*>{c, a, b}));
    EXPECT_EQ(a->Mask, "a");  // still alive, still the same record
    // This order drops a and also swaps the other two, from c, b to b, c. The pointer a must not
    // be used after the call.
    TChangerRec* fewer[] = {b, c};  // a row removed: its record leaves for good
    list.RebuildList(fewer);
    EXPECT_EQ(list.Records(), (std::vector<TChangerRec*>{b, c}));
    // An empty order is valid input and empties the list.
    list.RebuildList({});
    EXPECT_TRUE(list.Empty());
}

TEST(ChangerListTest, IndexNamesUseAtLeastFourUppercaseHexDigits) {
    // The rows sit on the edges: 10 becomes 000A and not 0010, 65535 still fits four digits, and
    // 65536 takes five, so four is a minimum width and larger indexes are not cut.
    const std::pair<int, const char*> rows[] = {
        {1, "Mask0001"}, {9, "Mask0009"}, {10, "Mask000A"}, {255, "Mask00FF"},
        {4096, "Mask1000"}, {65535, "MaskFFFF"}, {65536, "Mask10000"}, {0x7FFFFFFF, "Mask7FFFFFFF"},
    };
    for (auto [index, name] : rows) EXPECT_EQ(RuleValueName("Mask", index), name);
    EXPECT_EQ(RuleValueName("Enabled", 10), "Enabled000A");
}

// ---------------------------------------------------------------- load, OK, Cancel

class ChangerStoreTest : public testing::Test {
protected:
    std::optional<platform::TRegData> Get(std::string_view name) { return GetRaw(FRegistry, std::string(PluginKeyPath), name); }
    void Put(std::string_view name, const platform::TRegData& data) { PutRaw(FRegistry, std::string(PluginKeyPath), name, data); }
    // Writes the three values of a rule directly, so load tests do not depend on SaveRules. It
    // does not touch TotChanger; a test must put the count itself.
    void StoreRule(int index, const char* mask, const char* value, bool enabled) {
        Put(RuleValueName("Mask", index), Text(mask));
        Put(RuleValueName("Value", index), Text(value));
        Put(RuleValueName("Enabled", index), Dword(enabled ? 1 : 0));
    }

    // Declared before FStore, which is constructed with a reference to it; members are constructed
    // in the order of their declaration.
    platform::TRegistryMemory FRegistry;
    TRegistryUtils FStore{FRegistry};
    TChangerList FLive, FBackup;
};

TEST_F(ChangerStoreTest, CountsOfZeroOrLessOrNoneLoadNothing) {
    // A complete rule waits at index 1, so a load that ignored the count would find something to
    // add.
    StoreRule(1, "a", "b", true);
    LoadRules(FLive, FStore);  // no count stored
    EXPECT_TRUE(FLive.Empty());
    // Reading the missing count stored its default, so the value now exists as 0.
    EXPECT_EQ(Get("TotChanger"), Dword(0));
    // The count is read as a signed number: 0xFFFFFFFF is -1 and 0x80000000 is the lowest int.
    // Treated as unsigned, either would start a load of billions of rules.
    for (std::uint32_t count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
        Put("TotChanger", Dword(count));
        LoadRules(FLive, FStore);
        EXPECT_TRUE(FLive.Empty()) << count;
    }
}

TEST_F(ChangerStoreTest, MissingIndexesLoadAsDefaultsAndStoreThem) {
    Put("TotChanger", Dword(3));
    StoreRule(1, "a", "1", false);
    StoreRule(3, "c", "3", true);
    // Replaces the number that StoreRule has just written under the same name.
    Put("Enabled0003", Text("True"));  // text flags read once and become numbers
    LoadRules(FLive, FStore);
    MakeBackup(FLive, FBackup);
    EXPECT_EQ(Rules(FLive), (std::vector<TRule>{{"a", "1", false}, {"", "", true}, {"c", "3", true}}));
    // Index 2 lies within the count but had no values, so the load supplied an empty mask, an
    // empty value and a set flag, and wrote all three back.
    EXPECT_EQ(Get("Mask0002"), Text(""));
    EXPECT_EQ(Get("Value0002"), Text(""));
    EXPECT_EQ(Get("Enabled0002"), Dword(1));
    EXPECT_EQ(Get("Enabled0003"), Dword(1));
    EXPECT_EQ(Rules(FBackup), Rules(FLive));
    ExpectNoSharing(FLive, FBackup);
}

// The store holds MaxStoredRules rules: a longer list is refused whole, not
// cut (tests/cli/RulesStoreTest loads a larger stored count on the file).
TEST_F(ChangerStoreTest, SaveRefusesMoreRulesThanTheStoreHolds) {
    // The loop runs up to and including MaxStoredRules, which makes one rule too many.
    for (int i = 0; i <= MaxStoredRules; ++i) FLive.Add("m", "v");
    EXPECT_THROW(SaveRules(FLive, FStore), std::length_error);
    // No value was written at all, so the length is checked before the first write and no partial
    // rule set can be left in the store.
    EXPECT_EQ(FRegistry.SetValueCount(), 0u);
    EXPECT_FALSE(Get("TotChanger"));
}

TEST_F(ChangerStoreTest, FailedLoadLeavesTheListAsItWas) {
    FLive.Add("kept", "x");
    Put("TotChanger", Dword(2));
    StoreRule(1, "a", "1", true);
    // Rule 1 is sound, so the load fails only at rule 2. A load that filled the live list as it
    // went would already have lost the kept rule.
    Put("Mask0002", Dword(5));  // a number where text belongs
    EXPECT_THROW(LoadRules(FLive, FStore), ESettings);
    EXPECT_EQ(Rules(FLive), (std::vector<TRule>{{"kept", "x", true}}));
}

TEST_F(ChangerStoreTest, ShorterSaveLeavesHigherIndexesAndUsesHexNames) {
    // Eleven rules carry the indexes past 9: the tenth, m10, is stored under 000A and the eleventh
    // under 000B.
    for (int i = 0; i < 11; ++i) FLive.Add("m" + std::to_string(i + 1), "v");
    SaveRules(FLive, FStore);
    EXPECT_EQ(Get("TotChanger"), Dword(11));
    EXPECT_EQ(Get("Mask000A"), Text("m10"));
    EXPECT_EQ(Get("Enabled000B"), Dword(1));
    EXPECT_FALSE(Get("Mask0010")) << "no decimal index";

    while (FLive.Count() > 2) FLive.Remove(FLive.Items(FLive.Count() - 1));
    FLive.SetEnabled(FLive.Items(1), false);
    SaveRules(FLive, FStore);
    EXPECT_EQ(Get("TotChanger"), Dword(2));
    EXPECT_EQ(Get("Enabled0002"), Dword(0));
    EXPECT_EQ(Get("Mask0003"), Text("m3"));  // left in place, ignored on load
    EXPECT_EQ(Get("Value0003"), Text("v"));
    EXPECT_EQ(Get("Enabled0003"), Dword(1));
    TChangerList reloaded;
    LoadRules(reloaded, FStore);
    // Two rules come back although values for index 3 and above are still stored, because the
    // count decides where the load stops.
    EXPECT_EQ(Rules(reloaded), Rules(FLive));
}

// The window's life in list calls: load, edit, Cancel, edit, OK, edit, Cancel.
TEST_F(ChangerStoreTest, BackupIsTheCommittedCopyAndCancelGivesNewCopies) {
    Put("TotChanger", Dword(3));
    StoreRule(1, "a", "1", true);
    StoreRule(2, "b", "2", false);
    StoreRule(3, "c", "3", true);
    LoadRules(FLive, FStore);
    MakeBackup(FLive, FBackup);
    // A copy by value, so it stays usable after edits and restores have replaced the records it
    // was taken from.
    const std::vector<TRule> loaded = Rules(FLive);
    EXPECT_EQ(Rules(FBackup), loaded);
    ExpectNoSharing(FLive, FBackup);

    // Add, Remove, a move and a check-box click, then Cancel.
    TChangerRec* added = FLive.Add("new", "n");
    FLive.Remove(FLive.Items(0));
    FLive.MoveUp(added);
    // The list was a, b, c. Without a and with the new rule moved up it is b, new, c, so this sets
    // the flag of b, which was loaded as false.
    FLive.SetEnabled(FLive.Items(0), true);  // takes effect at once
    EXPECT_TRUE(FLive.Items(0)->Enabled);
    EXPECT_EQ(Rules(FBackup), loaded);  // the backup did not follow
    // The backup's pointers are taken before the restore, so that a restore which handed these
    // very records to the live list would be noticed.
    const std::vector<TChangerRec*> backupList = FBackup.Records();
    const std::set<TChangerRec*> backupRecords(backupList.begin(), backupList.end());
    RestoreBackup(FLive, FBackup);
    EXPECT_EQ(Rules(FLive), loaded);
    EXPECT_EQ(Rules(FBackup), loaded);
    for (TChangerRec* rec : FLive.Records()) EXPECT_EQ(backupRecords.count(rec), 0u) << "Cancel must copy";
    ExpectNoSharing(FLive, FBackup);

    // OK: save, commit; both agree, and later edits touch only the live list.
    FLive.Modify(FLive.Items(2), "C", "33");
    SaveRules(FLive, FStore);
    MakeBackup(FLive, FBackup);
    const std::vector<TRule> committed = Rules(FLive);
    EXPECT_EQ(Rules(FBackup), committed);
    ExpectNoSharing(FLive, FBackup);
    FLive.Modify(FLive.Items(0), "edited", "e");
    FLive.SetEnabled(FLive.Items(1), true);
    EXPECT_EQ(Rules(FBackup), committed);
    RestoreBackup(FLive, FBackup);
    EXPECT_EQ(Rules(FLive), committed);

    // What was saved is what loads.
    TChangerList reloaded;
    LoadRules(reloaded, FStore);
    // The last save came before the uncommitted edits, so the store still holds a and not the
    // edited mask.
    EXPECT_EQ(Rules(reloaded), committed);
}

#ifndef _WIN32
TEST(ChangerListFileTest, RulesRoundTripThroughTheStoreFile) {
    test::TTempDir dir;
    platform::TRegistryFile file(dir / "registry.reg");
    TRegistryUtils store(file);
    TChangerList live;
    // Backslashes and quotes have to be escaped in the file's quoted strings, so this rule tests
    // that both directions agree.
    live.Add("^(\\d+)\\s*\"(.*)\"$", "$2 [\\1]");
    // Three bytes above 0x7F, then characters that have a meaning of their own in the file format,
    // with an empty value.
    live.Add("\xC4\xD6\xDC;=@[]", "");
    live.SetEnabled(live.Add("", "x"), false);
    SaveRules(live, store);
    TChangerList reloaded;
    LoadRules(reloaded, store);
    EXPECT_EQ(Rules(reloaded), Rules(live));
}
#endif

}  // namespace
}  // namespace lexishift
