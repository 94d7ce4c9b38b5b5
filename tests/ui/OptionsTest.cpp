// The options window played through the headless toolkit, over an in-memory
// registry: loading, add, modify, remove, moves, check boxes, the three ways
// a show ends, the placement and the layout helpers; then the help it gives:
// the rule check and status line, the list's marks, the keys, the tester,
// Unicode input and the layout for the DPI.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/portable/RegistryMemory.h"
#include "platform/portable/ui/Headless.h"
#include "platform/ui/UserInput.h"
#include "plugin/RenamePass.h"
#include "rules/ChangerList.h"
#include "rules/Options.h"
#include "settings/RegistryUtils.h"
#include "support/RegistryFixtures.h"

namespace lexishift {
namespace {

using platform::TRegData;
using test::Dword;
using test::Text;
using ui::PVirtualNode;
using Rows = std::vector<std::string>;

// Plays user actions against the options window and compares what the window, the rule lists and
// the registry then hold. A test usually seeds raw registry values, creates the window over the
// fixture's lists and settings, and runs a script inside a modal show; each script ends its show
// itself, by a button, a key, the close box or Hide. Rules from every source are turned into the
// same short strings, so that a mismatch prints as a whole list. The lists and the registry belong
// to the fixture and outlive the window, which lets a test open a second window on what the first
// one left.
struct TRule {
    std::string Mask;
    std::string Value;
    bool Enabled = true;
};

// Cuts each character to its low byte, so only characters up to U+00FF keep their value: the euro
// sign U+20AC would become 0xAC. Tests that care about other characters compare wide strings
// instead.
std::string Narrow(const std::wstring& wide) {
    std::string text;
    for (wchar_t c : wide) text.push_back(static_cast<char>(c));
    return text;
}

// Must give the same format as RowTexts, because tests compare the two directly. A disabled rule
// with mask c and no value reads "c||-".
std::string Show(const TChangerRec& rec) { return rec.Mask + "|" + rec.Value + (rec.Enabled ? "|x" : "|-"); }

// The fixture plays the host: it owns what the window works on and records what the window reports
// back.
class OptionsTest : public ::testing::Test {
protected:
    // The queue of scripts lives outside the fixture. Clearing it before and after keeps a script
    // that was never played from running in another test's show.
    void SetUp() override { ui::user::ClearModalScripts(); }
    void TearDown() override { ui::user::ClearModalScripts(); }

    // Writes below the settings layer, so a test can store values that the window itself would not
    // write.
    void Put(std::string_view name, const TRegData& data) { test::PutRaw(registry, PluginKeyPath, name, data); }
    std::optional<TRegData> Stored(std::string_view name) { return test::GetRaw(registry, PluginKeyPath, name); }

    // Stores the count and the three values of each rule under indexes from 1, so rules[0] goes to
    // "Mask0001". Values of higher indexes from an earlier call are not removed.
    void Seed(const std::vector<TRule>& rules) {
        Put("TotChanger", Dword(static_cast<std::uint32_t>(rules.size())));
        for (std::size_t i = 0; i < rules.size(); ++i) {
            int index = static_cast<int>(i) + 1;
            Put(RuleValueName("Mask", index), Text(rules[i].Mask));
            Put(RuleValueName("Value", index), Text(rules[i].Value));
            Put(RuleValueName("Enabled", index), Dword(rules[i].Enabled ? 1 : 0));
        }
    }

    TfrmOptions& Create() {
        // The new window is built before the assignment destroys an old one. A test that wants a
        // second window resets form and clears both lists before it calls this again.
        form = std::make_unique<TfrmOptions>(
            TOptionsContext{live, backup, settings, accepted,
                            [this] {
                                ++notified;
                                // Reads form, which is set only once the constructor has returned,
                                // so this callback works for notifications sent during a show but
                                // not for one sent during construction.
                                defaultsAtNotify.push_back(ui::headless::DefaultHandled(*form));
                            },
                            [this](std::string_view name) { return RenameThroughRules(live, name); }});
        return *form;
    }

    // One modal show of the window with the user's script.
    void ShowWith(const std::function<void(TfrmOptions&)>& script) {
        // Queued first because ShowModal returns only when the show is over. The script is
        // captured by value, and it gets the window as TfrmOptions, not as the base class that the
        // queue passes.
        ui::user::QueueModalScript([this, script](ui::TForm&) { script(*form); });
        form->ShowModal();
    }

    // The rows as the window shows them: mask|value|box.
    Rows RowTexts() {
        Rows rows;
        auto& vt = form->vtList;
        // Texts and boxes are read from the list control, not from the records behind it, so
        // comparing the result with Rules(live) finds a row that lags behind its rule.
        for (PVirtualNode n = vt.GetFirst(); n; n = vt.GetNextSibling(n))
            rows.push_back(Narrow(vt.Text(n, 0)) + "|" + Narrow(vt.Text(n, 1)) +
                           (vt.CheckState(n) == ui::TCheckState::csCheckedNormal ? "|x" : "|-"));
        return rows;
    }
    static Rows Rules(const TChangerList& list) {
        Rows rows;
        for (TChangerRec* rec : list.Records()) rows.push_back(Show(*rec));
        return rows;
    }
    // Enabled states of Add, Modify, Remove, Up, Down.
    std::string Buttons() {
        std::string flags;
        // The casts give the list one element type, since the buttons are of different classes.
        // With several rules, "11101" means that the first row is focused and can only move down,
        // "11110" that the last one is.
        for (ui::TControl* c : {static_cast<ui::TControl*>(&form->butAdd), static_cast<ui::TControl*>(&form->butModify),
                                static_cast<ui::TControl*>(&form->butRemove), static_cast<ui::TControl*>(&form->sbUp),
                                static_cast<ui::TControl*>(&form->sbDn)})
            flags.push_back(c->Enabled() ? '1' : '0');
        return flags;
    }
    PVirtualNode Row(int index) {
        // The index counts from 0 and an index past the end gives null. A negative index would
        // give the first row, so a caller that means "no row" has to test for it.
        PVirtualNode n = form->vtList.GetFirst();
        while (n && index-- > 0) n = form->vtList.GetNext(n);
        return n;
    }
    // The rules stored under "TotChanger" and the indexes up to it.
    Rows StoredRules() {
        Rows rows;
        auto count = Stored("TotChanger");
        // Without a count there are no rules, whatever other values the key holds.
        if (!count) return rows;
        TRegistryUtils reader(registry);
        for (int i = 1; i <= reader.ReadInt("TotChanger", 0); ++i) {
            // The defaults match what the window loads for missing values: empty texts and an
            // enabled rule.
            TChangerRec rec{reader.ReadStr(RuleValueName("Mask", i), ""), reader.ReadStr(RuleValueName("Value", i), ""),
                            reader.ReadBool(RuleValueName("Enabled", i), true)};
            rows.push_back(Show(rec));
        }
        return rows;
    }

    // The order of these members matters: settings is built on registry, and form comes last so
    // that it is destroyed first, while the lists, the flag and the counters it was given still
    // exist.
    platform::TRegistryMemory registry;
    TRegistryUtils settings{registry};
    TChangerList live;
    TChangerList backup;
    bool accepted = false;
    int notified = 0;
    std::vector<int> defaultsAtNotify;  // default handlings done when the host heard
    std::unique_ptr<TfrmOptions> form;
};

TEST_F(OptionsTest, CreationLoadsTheStoredRulesIntoRowsAndBackup) {
    Seed({{"a", "b", true}, {"c", "", false}, {"", "d", true}});
    Create();
    EXPECT_EQ(RowTexts(), (Rows{"a|b|x", "c||-", "|d|x"}));
    EXPECT_EQ(Rules(live), (Rows{"a|b|x", "c||-", "|d|x"}));
    EXPECT_EQ(Rules(backup), Rules(live));
    // Each row points at the record in the live list, while the backup holds copies of its own. If
    // the two lists shared records, an edit would change the backup as well and Cancel could not
    // undo it.
    for (int i = 0; i < live.Count(); ++i) {
        EXPECT_EQ(form->vtList.GetNodeData(Row(i)), live.Items(i));  // rows carry the live records
        EXPECT_NE(backup.Items(i), live.Items(i));
    }
    // No row is focused and the mask box is empty, so there is nothing to add, change or move.
    EXPECT_EQ(Buttons(), "00000");
    EXPECT_TRUE(form->FirstShow());
    EXPECT_FALSE(form->Visible());
}

TEST_F(OptionsTest, CreationWithNothingStoredWritesTheCountDefault) {
    Create();
    // Creating the window is enough to store a count of 0; no show and no OK are needed.
    EXPECT_EQ(Stored("TotChanger"), Dword(0));
    EXPECT_EQ(form->vtList.RootNodeCount(), 0u);
    EXPECT_TRUE(live.Empty());
}

// The count alone decides how many rows there are. Index 1 has no values at all and becomes "||x";
// index 2 has only a mask and becomes "m||x".
TEST_F(OptionsTest, MissingValuesOfAnIndexLoadAsAnEmptyEnabledRule) {
    Put("TotChanger", Dword(2));
    Put("Mask0002", Text("m"));
    Create();
    EXPECT_EQ(RowTexts(), (Rows{"||x", "m||x"}));
}

TEST_F(OptionsTest, CellTextsOnlyForNormalTextOfTheTwoColumns) {
    // The two bytes are Windows-1252: 0x80 is the euro sign U+20AC and 0xE9 is U+00E9. Taken as
    // Latin-1, the first would come out as U+0080.
    Seed({{"\x80\xe9", "v"}});
    Create();
    PVirtualNode node = Row(0);
    // Calls the handler directly with a text already in the cell, so that "untouched" proves the
    // handler left it alone and did not set it to empty.
    auto text = [&](ui::TColumnIndex column, ui::TVSTTextType type) {
        std::wstring cell = L"untouched";
        form->vtList.OnGetText(form->vtList, node, column, type, cell);
        return cell;
    };
    EXPECT_EQ(text(0, ui::TVSTTextType::ttNormal), L"\u20ac\u00e9");
    EXPECT_EQ(text(1, ui::TVSTTextType::ttNormal), L"v");
    EXPECT_EQ(text(0, ui::TVSTTextType::ttStatic), L"untouched");
    EXPECT_EQ(text(2, ui::TVSTTextType::ttNormal), L"untouched");
    EXPECT_EQ(text(ui::NoColumn, ui::TVSTTextType::ttNormal), L"untouched");
}

TEST_F(OptionsTest, AddAppendsAFocusedCheckedRule) {
    Seed({{"a", "b"}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        EXPECT_EQ(Buttons(), "00000");  // no mask yet
        ui::user::EnterText(f.edMask, "x+");
        EXPECT_EQ(Buttons(), "10000");  // an empty value deletes the match
        ui::user::EnterText(f.edChange, "y");
        EXPECT_EQ(Buttons(), "10000");  // no row focused: Add, not Modify
        ui::user::Click(f.butAdd);
        ui::user::CloseBox(f);
    });
    EXPECT_EQ(RowTexts(), (Rows{"a|b|x", "x+|y|x"}));
    EXPECT_EQ(Rules(live), (Rows{"a|b|x", "x+|y|x"}));
    EXPECT_EQ(form->vtList.FocusedNode(), Row(1));
    EXPECT_TRUE(form->vtList.Selected(Row(1)));
    EXPECT_EQ(form->edMask.Text(), "x+");
    // The new rule is the last of two, so it can move up but not down.
    EXPECT_EQ(Buttons(), "11110");
    // Add changes only the live list. The backup must still hold the single old rule, since it is
    // what Cancel goes back to.
    EXPECT_EQ(Rules(backup), (Rows{"a|b|x"}));
}

// Rules are not compared when one is added: the same texts make a second record at the end of the
// list.
TEST_F(OptionsTest, AddingAnEqualRuleKeepsBoth) {
    Seed({{"a", "b"}});
    Create();
    ShowWith([](TfrmOptions& f) {
        ui::user::EnterText(f.edMask, "a");
        ui::user::EnterText(f.edChange, "b");
        ui::user::Click(f.butAdd);
        ui::user::CloseBox(f);
    });
    EXPECT_EQ(Rules(live), (Rows{"a|b|x", "a|b|x"}));
}

TEST_F(OptionsTest, FocusingARowLoadsItsTextsIntoTheEditBoxes) {
    Seed({{"a", "b"}, {"c", "d"}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        ui::user::ClickRow(f.vtList, Row(1));
        EXPECT_EQ(f.edMask.Text(), "c");
        EXPECT_EQ(f.edChange.Text(), "d");
        EXPECT_EQ(Buttons(), "11110");
        ui::user::ClickRow(f.vtList, Row(0));
        // The first row can go down but not up, the reverse of the last row above.
        EXPECT_EQ(Buttons(), "11101");
        ui::user::CloseBox(f);
    });
}

TEST_F(OptionsTest, ModifyChangesTheFocusedRuleInPlaceAndEnablesIt) {
    Seed({{"a", "b"}, {"c", "d", false}, {"e", "f"}});
    Create();
    // Kept to show below that Modify changes this very record. Replacing it with a new one would
    // leave the row's data pointer on the old record.
    TChangerRec* second = live.Items(1);
    ShowWith([this](TfrmOptions& f) {
        ui::user::ClickRow(f.vtList, Row(1));
        ui::user::EnterText(f.edMask, "C");
        ui::user::EnterText(f.edChange, "D");
        ui::user::Click(f.butModify);
        // The row shows the new texts at once: it was repainted.
        EXPECT_EQ(ui::headless::PaintedRow(f.vtList, Row(1)), (std::vector<std::wstring>{L"C", L"D"}));
        ui::user::CloseBox(f);
    });
    EXPECT_EQ(live.Items(1), second);
    EXPECT_EQ(Rules(live), (Rows{"a|b|x", "C|D|x", "e|f|x"}));
    // The second rule was seeded as disabled. Modify has to switch on both the record's flag and
    // the row's box, and a change to only one of them would show up here.
    EXPECT_EQ(RowTexts(), Rules(live));  // box and flag agree
    EXPECT_EQ(form->vtList.FocusedNode(), Row(1));
}

struct TRemoveCase {
    const char* Name;
    int Rules;
    // Both this and FocusedAfter count rows from 0, but FocusedAfter counts in the list as it is
    // after the removal: in the "middle" case row 1 goes and its follower takes index 1.
    int Removed;
    int FocusedAfter;  // -1: none
    Rows Left;
    // The mask and the value run together, so "cC" means mask c and value C.
    std::string EditsAfter;
    std::string ButtonsAfter;
};

class OptionsRemoveTest : public OptionsTest, public ::testing::WithParamInterface<TRemoveCase> {};

TEST_P(OptionsRemoveTest, FocusMovesToTheNextRowElseThePreviousElseNone) {
    const TRemoveCase& c = GetParam();
    std::vector<TRule> rules;
    // Rule i gets the i-th small letter as mask and the capital as value: a|A, b|B, c|C.
    for (int i = 0; i < c.Rules; ++i) rules.push_back({std::string(1, char('a' + i)), std::string(1, char('A' + i))});
    Seed(rules);
    Create();
    ShowWith([&](TfrmOptions& f) {
        ui::user::ClickRow(f.vtList, Row(c.Removed));
        ui::user::Click(f.butRemove);
        ui::user::CloseBox(f);
    });
    EXPECT_EQ(Rules(live), c.Left);
    EXPECT_EQ(RowTexts(), c.Left);
    // The case of no focus is handled apart, because Row(-1) would return the first row.
    EXPECT_EQ(form->vtList.FocusedNode(), c.FocusedAfter < 0 ? nullptr : Row(c.FocusedAfter));
    EXPECT_EQ(form->edMask.Text() + form->edChange.Text(), c.EditsAfter);
    EXPECT_EQ(Buttons(), c.ButtonsAfter);
}

// Removing the last of three leaves no next row, so focus goes back to row 1, the boxes show "bB"
// and Down is off. When the only rule goes, the boxes are emptied too, which also switches Add
// off.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsRemoveTest,
    ::testing::Values(TRemoveCase{"middle", 3, 1, 1, {"a|A|x", "c|C|x"}, "cC", "11110"},
                      TRemoveCase{"first", 3, 0, 0, {"b|B|x", "c|C|x"}, "bB", "11101"},
                      TRemoveCase{"last", 3, 2, 1, {"a|A|x", "b|B|x"}, "bB", "11110"},
                      TRemoveCase{"only", 1, 0, -1, {}, "", "00000"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OptionsTest, MovesFollowTheButtonsAndKeepTheFocus) {
    Seed({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    Create();
    // Rule a goes from row 0 to 1 and 2, then back to 1. The clicks on disabled buttons must count
    // for nothing: if the last one on Down had any effect, the final order would differ.
    ShowWith([this](TfrmOptions& f) {
        ui::user::ClickRow(f.vtList, Row(0));
        EXPECT_EQ(Buttons(), "11101");
        ui::user::Click(f.sbUp);  // disabled on the first row
        ui::user::Click(f.sbDn);
        EXPECT_EQ(Rules(live), (Rows{"b|2|x", "a|1|x", "c|3|x"}));
        EXPECT_EQ(Buttons(), "11111");
        ui::user::Click(f.sbDn);
        EXPECT_EQ(Rules(live), (Rows{"b|2|x", "c|3|x", "a|1|x"}));
        EXPECT_EQ(Buttons(), "11110");
        ui::user::Click(f.sbDn);  // disabled on the last row
        ui::user::Click(f.sbUp);
        ui::user::CloseBox(f);
    });
    EXPECT_EQ(Rules(live), (Rows{"b|2|x", "a|1|x", "c|3|x"}));
    EXPECT_EQ(RowTexts(), Rules(live));
    EXPECT_EQ(form->edMask.Text(), "a");
    // The focus has to follow the rule and not the position: the focused row carries the record
    // that is now second in the live list.
    EXPECT_EQ(form->vtList.GetNodeData(form->vtList.FocusedNode()), live.Items(1));
}

TEST_F(OptionsTest, OneRowCanMoveNeitherWay) {
    Seed({{"a", "1"}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        ui::user::ClickRow(f.vtList, Row(0));
        EXPECT_EQ(Buttons(), "11100");
        // Click called by program goes past the disabled state, so the handlers themselves must
        // stop at the ends of the list.
        f.sbUp.Click();  // even clicked by program, nothing moves
        f.sbDn.Click();
        ui::user::CloseBox(f);
    });
    EXPECT_EQ(Rules(live), (Rows{"a|1|x"}));
}

TEST_F(OptionsTest, AMovedRowIsScrolledIntoView) {
    std::vector<TRule> rules;
    // Thirty rows are more than the list can show at once. The first check in the script makes
    // sure of that, as the test would prove nothing if the last row were in view from the start.
    for (int i = 0; i < 30; ++i) rules.push_back({"m" + std::to_string(i), "v"});
    Seed(rules);
    Create();
    ShowWith([this](TfrmOptions& f) {
        PVirtualNode last = Row(29);
        EXPECT_FALSE(f.vtList.InView(last));
        ui::user::ClickRow(f.vtList, last);
        ui::user::Click(f.sbUp);
        EXPECT_TRUE(f.vtList.InView(last));
        ui::user::CloseBox(f);
    });
}

TEST_F(OptionsTest, CheckBoxChangesTheLiveFlagAtOnceAndCancelRestoresIt) {
    Seed({{"a", "b"}, {"c", "d"}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        // The box writes straight to the live record, without waiting for Modify or OK, so Cancel
        // has to restore the rule from the backup.
        ui::user::ClickCheckBox(f.vtList, Row(1));
        EXPECT_EQ(Rules(live), (Rows{"a|b|x", "c|d|-"}));
        ui::user::ClickRow(f.vtList, Row(1));
        ui::user::Click(f.butCancel);
    });
    EXPECT_EQ(Rules(live), (Rows{"a|b|x", "c|d|x"}));
    EXPECT_EQ(RowTexts(), Rules(live));
    // New copies of the backup's records, never the backup's own. (Whether
    // they differ from the edited ones cannot be seen by address: the heap
    // may well give a freed record's place to its copy, as Windows' does.)
    EXPECT_NE(live.Items(0), backup.Items(0));
    EXPECT_NE(live.Items(1), backup.Items(1));
    // After Cancel the rows must carry the new records. A row that kept its old pointer would
    // refer to a record that has been replaced.
    EXPECT_EQ(form->vtList.GetNodeData(Row(0)), live.Items(0));
    // No row focused; the edit boxes keep their texts; the buttons say so.
    EXPECT_EQ(form->vtList.FocusedNode(), nullptr);
    EXPECT_EQ(form->edMask.Text(), "c");
    // Add stays on because the mask box still holds "c". The other four need a focused row.
    EXPECT_EQ(Buttons(), "10000");
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(form->Visible());
}

// The close box is neither OK nor Cancel: it leaves accepted as it was and the live list edited,
// but commits nothing to the backup or the registry. A Cancel in a later show therefore undoes the
// edits of both shows.
TEST_F(OptionsTest, TitleBarCloseKeepsEditsUntilALaterCancel) {
    Seed({{"a", "b"}});
    Create();
    accepted = true;  // active before the show
    ShowWith([](TfrmOptions& f) {
        ui::user::EnterText(f.edMask, "n");
        ui::user::EnterText(f.edChange, "m");
        ui::user::Click(f.butAdd);
        ui::user::CloseBox(f);
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(Rules(live), (Rows{"a|b|x", "n|m|x"}));
    EXPECT_EQ(Rules(backup), (Rows{"a|b|x"}));
    EXPECT_EQ(StoredRules(), (Rows{"a|b|x"}));

    ShowWith([this](TfrmOptions& f) {
        // Between shows the window keeps its rows, focus and texts.
        EXPECT_EQ(RowTexts(), (Rows{"a|b|x", "n|m|x"}));
        EXPECT_EQ(f.vtList.FocusedNode(), Row(1));
        EXPECT_EQ(f.edMask.Text(), "n");
        ui::user::Click(f.butCancel);
    });
    // It was true before, so Cancel switches the rules off and does not merely leave the flag
    // alone.
    EXPECT_FALSE(accepted);
    EXPECT_EQ(Rules(live), (Rows{"a|b|x"}));
    EXPECT_EQ(StoredRules(), (Rows{"a|b|x"}));
}

TEST_F(OptionsTest, OkStoresCommitsAndAccepts) {
    std::vector<TRule> rules;
    // Eleven rules, so that ten remain after one is removed and the last index is the first that
    // differs between hexadecimal and decimal: 000A. Rules with an even number start enabled.
    for (int i = 1; i <= 11; ++i) rules.push_back({"m" + std::to_string(i), "v" + std::to_string(i), i % 2 == 0});
    Seed(rules);
    Create();
    ShowWith([this](TfrmOptions& f) {
        ui::user::ClickRow(f.vtList, Row(0));
        ui::user::Click(f.butRemove);
        // With m1 removed, row 0 is m2, which was enabled, so this click switches it off.
        ui::user::ClickCheckBox(f.vtList, Row(0));
        ui::user::PressEnter(f);  // OK
    });
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(Stored("TotChanger"), Dword(10));
    EXPECT_EQ(Stored("Mask0001"), Text("m2"));
    EXPECT_EQ(Stored("Enabled0001"), Dword(0));  // rule 2 was on; its box was clicked
    // m2 to m11 move down to the indexes 1 to 10, so m11 lands at 000A. Its number is odd, hence
    // the 0 for its flag below.
    EXPECT_EQ(Stored("Mask000A"), Text("m11"));
    EXPECT_EQ(Stored("Value000A"), Text("v11"));
    EXPECT_EQ(Stored("Enabled000A"), Dword(0));
    // The eleventh index of the old list stays, and is ignored.
    EXPECT_EQ(Stored("Mask000B"), Text("m11"));
    EXPECT_EQ(StoredRules(), Rules(live));
    EXPECT_EQ(Rules(backup), Rules(live));
    // OK copies the records into the backup; equal texts with different addresses show that
    // nothing is shared.
    EXPECT_NE(backup.Items(0), live.Items(0));

    // After OK, edits of the live list leave the committed copy alone.
    live.Items(0)->Mask = "changed";
    EXPECT_EQ(backup.Items(0)->Mask, "m2");
}

TEST_F(OptionsTest, EscCancels) {
    Create();
    // Starts as true so that the check below can tell a cancel from a show that changed nothing.
    accepted = true;
    ShowWith([](TfrmOptions& f) { ui::user::PressEscape(f); });
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(form->Visible());
}

TEST_F(OptionsTest, PlacementIsSavedOnCloseAndOnHide) {
    Create();
    ShowWith([](TfrmOptions& f) {
        f.SetBounds(11, 22, 600, 450);
        ui::user::CloseBox(f);
    });
    EXPECT_EQ(Stored("WinTop"), Dword(22));
    EXPECT_EQ(Stored("WinLeft"), Dword(11));
    EXPECT_EQ(Stored("WinWidth"), Dword(600));
    EXPECT_EQ(Stored("WinHeight"), Dword(450));

    // Hidden without closing (as the host may do): saved as well.
    ShowWith([](TfrmOptions& f) {
        f.SetBounds(-30, 40, 610, 460);
        f.Hide();
    });
    // Negative positions are stored as the 32-bit two's complement, so -30 is kept as 0xFFFFFFE2.
    // A window left of the main screen depends on this.
    EXPECT_EQ(Stored("WinLeft"), Dword(static_cast<std::uint32_t>(-30)));
    EXPECT_EQ(Stored("WinHeight"), Dword(460));
}

TEST_F(OptionsTest, CloseSavesThePlacementTwiceWithTheSameValues) {
    Create();
    ShowWith([this](TfrmOptions& f) {
        // Counted from inside the show, so that only the writes made by closing are seen. Closing
        // also hides the window and each of the two saves, which makes five values twice.
        std::size_t writes = registry.SetValueCount();
        ui::user::CloseBox(f);
        EXPECT_EQ(registry.SetValueCount() - writes, 10u);  // four bounds and "TryName", twice
    });
}

TEST_F(OptionsTest, FirstShowRestoresTheStoredPlacementUnchecked) {
    Put("WinTop", Dword(static_cast<std::uint32_t>(-5000)));  // off the screen
    Put("WinLeft", Dword(70));
    Put("WinWidth", Dword(640));
    Put("WinHeight", Dword(480));
    Create();
    ShowWith([](TfrmOptions& f) {
        EXPECT_EQ(f.Top(), -5000);
        EXPECT_EQ(f.Left(), 70);
        EXPECT_EQ(f.Width(), 640);
        EXPECT_EQ(f.Height(), 480);
        // The placement is restored before the script runs, so the first show is already over as
        // far as the flag is concerned.
        EXPECT_FALSE(f.FirstShow());
        f.SetBounds(1, 2, 500, 400);
        ui::user::CloseBox(f);
    });
    // Replaces the 2 that closing has just saved. If a later show restored the placement again,
    // Top would be 300 there.
    Put("WinTop", Dword(300));  // later shows restore nothing
    ShowWith([](TfrmOptions& f) {
        EXPECT_EQ(f.Top(), 2);
        EXPECT_EQ(f.Width(), 500);
        ui::user::CloseBox(f);
    });
}

// The top alone decides: with this value in it, the stored left and width are ignored although
// they are present. The flag for the first show is cleared all the same.
TEST_F(OptionsTest, TheLargestIntegerAsTopMeansNoStoredPlacement) {
    Put("WinTop", Dword(2147483647));
    Put("WinLeft", Dword(70));
    Put("WinWidth", Dword(640));
    Create();
    int left = form->Left();
    int width = form->Width();
    ShowWith([&](TfrmOptions& f) {
        EXPECT_EQ(f.Left(), left);
        EXPECT_EQ(f.Width(), width);
        EXPECT_FALSE(f.FirstShow());
        ui::user::CloseBox(f);
    });
}

TEST_F(OptionsTest, LayoutFollowsTheWidthFromTheEndOfTheFirstShow) {
    Put("WinTop", Dword(10));
    Put("WinWidth", Dword(900));
    Create();
    // Taken before the window is widened, since the layout measures every change of width from the
    // size at creation.
    const int baseClient = form->ClientWidth();
    auto bounds = [](const ui::TControl& c) {
        return std::to_string(c.Left()) + "," + std::to_string(c.Width());
    };
    const std::string label2 = bounds(form->Label2);
    const std::string edit1 = bounds(form->edMask);
    form->SetWidth(form->Width() + 200);  // before the first show: nothing moves
    EXPECT_EQ(bounds(form->Label2), label2);
    ShowWith([&](TfrmOptions& f) {
        // The restored size is laid out at once, for the full difference
        // from the width at creation: 900 - 8 - 520 = 372 over two boxes.
        EXPECT_EQ(f.Width(), 900);
        EXPECT_EQ(f.edMask.Left(), 8);
        EXPECT_EQ(f.edMask.Width(), 248 + 186);
        EXPECT_EQ(f.Label2.Left(), 264 + 186);
        // The right box moves by 186 and also grows by 186, so its right edge moves by the full
        // 372.
        EXPECT_EQ(f.edChange.Left() + f.edChange.Width(), 264 + 248 + 372);
        // The rows below follow the boxes.
        EXPECT_EQ(bounds(f.edTry), bounds(f.edMask));
        EXPECT_EQ(bounds(f.lblRuleResult), bounds(f.edChange));
        // DragSize takes the outer width, so the frame is added to the wanted client width. 100
        // more than at creation gives each box 50, although the window was far wider a moment ago:
        // the result does not depend on the previous size.
        ui::user::DragSize(f, baseClient + 100 + ui::headless::FrameWidth, f.Height());
        EXPECT_EQ(f.edMask.Width(), 248 + 50);
        EXPECT_EQ(f.Label2.Left(), 264 + 50);
        // Back to the width at creation: the bounds as registered.
        ui::user::DragSize(f, baseClient + ui::headless::FrameWidth, f.Height());
        EXPECT_EQ(bounds(f.Label2), label2);
        EXPECT_EQ(bounds(f.edMask), edit1);
        ui::user::CloseBox(f);
    });
}

TEST_F(OptionsTest, EachActivationChangeNotifiesTheHostAfterTheDefaultHandling) {
    Create();
    ShowWith([&](TfrmOptions& f) {
        // Showing the window activates it, which is the first change. Switching away and back
        // makes three, and closing with OK makes the fourth.
        EXPECT_EQ(notified, 1);
        ui::user::SwitchAway(f);
        ui::user::SwitchBack(f);
        EXPECT_EQ(notified, 3);
        ui::user::Click(f.butOK);
    });
    EXPECT_EQ(notified, 4);
    // At the n-th notification the default handling had already run n times. A call made before it
    // would have recorded 0, 1, 2, 3.
    EXPECT_EQ(defaultsAtNotify, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(OptionsTest, AFailedLoadLeavesTheListsEmpty) {
    Seed({{"a", "b"}});
    // Makes reading a value fail, so the constructor throws part of the way through. The lists
    // belong to the caller and survive it, so they must not be left partly filled.
    registry.FailOn(platform::TRegistryMemory::TFailOp::QueryValue, platform::RegErrorCantRead);
    EXPECT_THROW(Create(), platform::ERegistry);
    EXPECT_TRUE(live.Empty());
    EXPECT_TRUE(backup.Empty());
}

TEST_F(OptionsTest, DestroyingTheWindowSavesNothing) {
    Seed({{"a", "b"}});
    Create();
    ShowWith([](TfrmOptions& f) { ui::user::CloseBox(f); });
    // Both counters are read after the show has ended, so that the saves and notifications of
    // closing are not put down to the destructor.
    std::size_t writes = registry.SetValueCount();
    int calls = notified;
    form.reset();
    EXPECT_EQ(registry.SetValueCount(), writes);
    EXPECT_EQ(notified, calls);
}

// ----- the rule check, the status line and the list's marks

struct TCheckCase {
    const char* Name;
    // Wide, because some cases type characters that Windows-1252 does not have.
    std::wstring Mask;
    std::wstring Value;
    std::string Status;  // a part of the status line; "" for an empty one
    std::string Buttons;
    int MarkStart;  // the mask box's selection after the focus left it; -1: none
};

class OptionsCheckTest : public OptionsTest, public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(OptionsCheckTest, TheStatusLineSaysWhatIsWrongWithTheEditedRule) {
    const TCheckCase& c = GetParam();
    Create();
    ShowWith([&](TfrmOptions& f) {
        ui::user::EnterWideText(f.edMask, c.Mask);
        // Typing in the second box takes the focus from the mask box, and only then may the window
        // select the place of the error.
        ui::user::EnterWideText(f.edChange, c.Value);  // the mask box has no focus now
        const std::string status = f.lblStatus.Caption();
        // Compared as a whole, because searching for an empty string succeeds in any text.
        if (c.Status.empty())
            EXPECT_EQ(status, "");
        else
            EXPECT_NE(status.find(c.Status), std::string::npos) << status;
        EXPECT_EQ(Buttons(), c.Buttons);
        if (c.MarkStart >= 0) {
            EXPECT_EQ(f.edMask.SelStart(), c.MarkStart);
            EXPECT_EQ(f.edMask.SelLength(), 1);
        }
        ui::user::CloseBox(f);
    });
}

// Messages count positions from 1 and the selection counts from 0, so the error at position 4 of
// "(abc" is marked at 3. A mask that does not compile, one that can never match and a reference to
// a missing group only bring a message: Add stays on. A character outside Windows-1252, such as
// U+03A9 or U+0142, switches Add off, while the euro sign is in that code page and passes. Escaped
// parentheses are plain characters, so "\(a\)" has no group for ${1} to refer to.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsCheckTest,
    ::testing::Values(
        TCheckCase{"unmatched_paren", L"(abc", L"x", "Unmatched () at position 4 of the mask", "10000", 3},
        TCheckCase{"bad_range", L"[z-a]", L"x", "Invalid [] Range at position 3", "10000", 2},
        TCheckCase{"caret_alone", L"^", L"x", "can never match", "10000", -1},
        TCheckCase{"dollar_in_group", L"($)", L"x", "can never match", "10000", -1},
        TCheckCase{"missing_group", L"a(b)", L"$2", "refers to group 2, but the mask has 1 group", "10000", -1},
        TCheckCase{"backslash_reference", L"ab", L"\\1", "refers to group 1, but the mask has no group", "10000", -1},
        TCheckCase{"escaped_paren_is_no_group", L"\\(a\\)", L"${1}", "refers to group 1", "10000", -1},
        TCheckCase{"good_reference", L"a(b)", L"$1$&", "Not applied yet", "10000", -1},
        TCheckCase{"empty_value", L"\\.bak$", L"", "Not applied yet", "10000", -1},
        TCheckCase{"omega_in_mask", L"a\u03a9", L"x", "U+03A9 at position 2 of the mask cannot be used", "00000", -1},
        TCheckCase{"l_stroke_in_value", L"l", L"\u0142", "U+0142 at position 1 of the value", "00000", -1},
        TCheckCase{"cp1252_is_fine", L"\u20ac", L"\u00e9", "Not applied yet", "10000", -1},
        TCheckCase{"nothing_typed", L"", L"", "", "00000", -1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OptionsTest, MarksWaitUntilTheUserLeavesTheBox) {
    Seed({{"\\.tmp$", ""}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        ui::user::EnterText(f.edMask, "(abc");
        EXPECT_EQ(f.edMask.SelStart(), 4);  // the caret stays where the user types
        ui::user::EnterText(f.edTry, "a.tmp");
        EXPECT_EQ(f.edMask.SelStart(), 3);  // left: the error's place is marked
        EXPECT_EQ(f.edMask.SelLength(), 1);
        ui::user::ClickRow(f.vtList, Row(0));
        // The mask "\.tmp$" matches ".tmp" in "a.tmp": four characters starting at index 1.
        EXPECT_EQ(f.edTry.SelStart(), 1);  // the name box, left, selects the match
        EXPECT_EQ(f.edTry.SelLength(), 4);
        ui::user::CloseBox(f);
    });
}

TEST_F(OptionsTest, BrokenMasksAreMarkedInTheListAndStoredAsTyped) {
    Seed({{"(abc", "x"}, {"^", "y"}, {"a", "$3"}, {"b", "c"}, {"[z-a]", "d", false}, {"", "e"}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        using ui::TRowMark;
        std::vector<TRowMark> marks;
        for (int i = 0; i < 6; ++i) marks.push_back(ui::headless::PaintedMark(f.vtList, Row(i)));
        // "(abc" and "[z-a]" do not compile and are errors, the latter even though its rule is
        // disabled. "^", the reference $3 without a group and the empty mask do compile, but get a
        // warning. Only "b" is unmarked.
        EXPECT_EQ(marks, (std::vector<TRowMark>{TRowMark::rmError, TRowMark::rmWarning, TRowMark::rmWarning,
                                                TRowMark::rmNone, TRowMark::rmError, TRowMark::rmWarning}));
        // Focusing a broken rule marks the error's place in the mask box.
        ui::user::ClickRow(f.vtList, Row(4));
        EXPECT_EQ(f.edMask.SelStart(), 2);
        EXPECT_NE(f.lblStatus.Caption().find("Invalid [] Range at position 3"), std::string::npos);
        // With nothing else to say, the status line counts the enabled
        // rules that the rename pass will skip; OK says it again.
        ui::user::ClickRow(f.vtList, Row(3));
        EXPECT_EQ(f.lblStatus.Caption(),
                  "1 enabled rule will be skipped: its mask does not compile");
        // Two masks do not compile, but rule 5 was disabled and so not counted. Its box takes the
        // count from 1 to 2, and the click on it below takes it back to 1.
        ui::user::ClickCheckBox(f.vtList, Row(4));
        EXPECT_EQ(f.lblStatus.Caption(), "2 enabled rules will be skipped: their masks do not compile");
        ui::user::ClickCheckBox(f.vtList, Row(4));
        ui::user::EnterText(f.edMask, "c");  // something to do first
        // Clicking OK does not apply what is still in the edit boxes: the stored list keeps
        // "b|c|x" although the mask box says "c". Enter differs, as it applies a pending edit
        // first.
        ui::user::Click(f.butOK);
    });
    EXPECT_EQ(form->lblStatus.Caption().substr(0, 14), "1 enabled rule");
    EXPECT_TRUE(accepted);
    EXPECT_EQ(StoredRules(), (Rows{"(abc|x|x", "^|y|x", "a|$3|x", "b|c|x", "[z-a]|d|-", "|e|x"}));
}

TEST_F(OptionsTest, AnEmptyValueMakesARuleThatDeletesTheMatch) {
    Create();
    ShowWith([](TfrmOptions& f) {
        ui::user::EnterText(f.edMask, "\\.bak$");
        // The value box is never touched: an empty value is a complete rule, and its match is
        // replaced by nothing.
        ui::user::Click(f.butAdd);
        ui::user::Click(f.butOK);
    });
    EXPECT_EQ(StoredRules(), (Rows{"\\.bak$||x"}));
    EXPECT_EQ(RenameThroughRules(live, "notes.txt.bak"), "notes.txt");
}

TEST_F(OptionsTest, SpacesAtTheEdgesOfACellAreShown) {
    Seed({{"   ", " a b "}, {"x", ""}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        // Only spaces at the edges become middle dots. A cell of three spaces shows three dots,
        // while the space inside " a b " stays a space.
        EXPECT_EQ(ui::headless::PaintedRow(f.vtList, Row(0)), (std::vector<std::wstring>{L"\u00b7\u00b7\u00b7", L"\u00b7a b\u00b7"}));
        EXPECT_EQ(ui::headless::PaintedRow(f.vtList, Row(1)), (std::vector<std::wstring>{L"x", L""}));
        // The boxes hold the texts themselves.
        ui::user::ClickRow(f.vtList, Row(0));
        EXPECT_EQ(f.edMask.Text(), "   ");
        ui::user::CloseBox(f);
    });
}

TEST_F(OptionsTest, UnicodeInputIsKeptInTheBoxButNeverStored) {
    Seed({{"a", "b"}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        ui::user::ClickRow(f.vtList, Row(0));
        ui::user::EnterWideText(f.edChange, L"\u03a9");
        EXPECT_EQ(f.edChange.WideText(), L"\u03a9");  // not turned into "O"
        // The typed character does not exist in Windows-1252, so neither Add nor Modify may store
        // the texts. Remove needs only the focused row and stays on.
        EXPECT_EQ(Buttons(), "00100");
        f.butModify.Click();  // even clicked by program it would store '?', so
        ui::user::EnterWideText(f.edChange, L"\u00e9");
        // U+00E9 fits the code page, so both buttons come back. The two moves stay off because
        // there is only one row.
        EXPECT_EQ(Buttons(), "11100");
        ui::user::CloseBox(f);
    });
}

// ----- focus and keys

TEST_F(OptionsTest, NewControlsComeAfterTheDesignedOnesButTabGoesDownTheWindow) {
    Create();
    std::vector<std::string> made, tab;
    for (int i = 0; i < form->ControlCount(); ++i) made.push_back(form->Controls(i).Name());
    for (ui::TControl* c : form->TabOrder()) tab.push_back(c->Name());
    // The order of creation, with the status line and the tester's controls after OK and Cancel.
    EXPECT_EQ(made, (std::vector<std::string>{"butAdd", "butModify", "butRemove", "sbUp", "sbDn", "vtList", "Label1",
                                              "edMask", "Label2", "edChange", "butOK", "butCancel", "lblStatus",
                                              "lblTry", "edTry", "lblChainResult", "lblRuleResult"}));
    // In the tab order those added controls come before OK and Cancel, so the two buttons are
    // reached last. A new control has to be placed in both lists.
    EXPECT_EQ(tab, (std::vector<std::string>{"butAdd", "butModify", "butRemove", "sbUp", "sbDn", "vtList", "Label1",
                                             "edMask", "Label2", "edChange", "lblStatus", "lblTry", "edTry",
                                             "lblChainResult", "lblRuleResult", "butOK", "butCancel"}));
}

TEST_F(OptionsTest, TheMaskBoxHasTheFocusWhenThereIsNoRule) {
    Create();
    ShowWith([](TfrmOptions& f) {
        EXPECT_EQ(f.ActiveControl(), &f.edMask);
        ui::user::CloseBox(f);
    });
    Seed({{"a", "b"}});
    // The lists outlive the window, so they are emptied by hand and the second window starts from
    // what the registry holds.
    live.Clear();
    backup.Clear();
    form.reset();
    Create();
    ShowWith([](TfrmOptions& f) {
        EXPECT_NE(f.ActiveControl(), &f.edMask);
        ui::user::CloseBox(f);
    });
}

TEST_F(OptionsTest, KeysInTheListMoveRemoveAndGoToTheMaskBox) {
    Seed({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        EXPECT_EQ(f.sbUp.Caption(), "&Up");
        EXPECT_EQ(f.sbDn.Caption(), "&Down");
        ui::user::ClickRow(f.vtList, Row(0));
        // Rule a goes from row 0 to 1 and then to 2; the third press finds it at the end and must
        // change nothing.
        ui::user::PressKey(f, ui::KeyDown, ui::ssCtrl);
        ui::user::PressKey(f, ui::KeyDown, ui::ssCtrl);
        ui::user::PressKey(f, ui::KeyDown, ui::ssCtrl);  // already last
        EXPECT_EQ(Rules(live), (Rows{"b|2|x", "c|3|x", "a|1|x"}));
        ui::user::PressKey(f, ui::KeyUp, ui::ssCtrl);
        EXPECT_EQ(Rules(live), (Rows{"b|2|x", "a|1|x", "c|3|x"}));
        EXPECT_EQ(f.edMask.Text(), "a");  // the moved rule kept the focus
        ui::user::PressKey(f, ui::KeyDown);  // no Ctrl: not ours
        EXPECT_EQ(Rules(live), (Rows{"b|2|x", "a|1|x", "c|3|x"}));
        // Removes a, which shows that the plain Down key before it had not moved the focus either.
        // The next row, c, then gets the focus and its mask appears in the box.
        ui::user::PressKey(f, ui::KeyDelete);
        EXPECT_EQ(Rules(live), (Rows{"b|2|x", "c|3|x"}));
        EXPECT_EQ(f.edMask.Text(), "c");
        ui::user::PressKey(f, ui::KeyF2);
        EXPECT_EQ(f.ActiveControl(), &f.edMask);
        EXPECT_EQ(f.edMask.SelLength(), 1);  // all of "c"
        // Delete removes a rule only while the list has the focus. The count of 2 shows that the
        // same key in the mask box left the rules alone.
        ui::user::PressKey(f, ui::KeyDelete);  // in the box the key is the box's
        EXPECT_EQ(live.Count(), 2);
        ui::user::DoubleClickRow(f.vtList, Row(0));
        EXPECT_EQ(f.ActiveControl(), &f.edMask);
        EXPECT_EQ(f.edMask.Text(), "b");
        ui::user::CloseBox(f);
    });
}

TEST_F(OptionsTest, EnterAppliesAPendingEditAndElseIsOk) {
    Seed({{"a", "1"}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        ui::user::EnterText(f.edMask, "n");
        EXPECT_NE(f.lblStatus.Caption().find("Not applied yet"), std::string::npos);
        // Enter has three meanings, tried in turn here: with a pending edit it adds when no row is
        // focused and modifies when one is, and with nothing pending it is OK. The first two must
        // keep the window open.
        ui::user::PressEnter(f);  // no row focused: Add
        EXPECT_TRUE(f.Visible());
        EXPECT_EQ(Rules(live), (Rows{"a|1|x", "n||x"}));
        EXPECT_EQ(f.lblStatus.Caption(), "");
        ui::user::EnterText(f.edChange, "m");
        ui::user::PressEnter(f);  // the new row is focused: Modify
        EXPECT_EQ(Rules(live), (Rows{"a|1|x", "n|m|x"}));
        EXPECT_TRUE(f.Visible());
        ui::user::PressEnter(f);  // nothing pending: OK
    });
    EXPECT_FALSE(form->Visible());
    EXPECT_TRUE(accepted);
    EXPECT_EQ(StoredRules(), (Rows{"a|1|x", "n|m|x"}));
}

// ----- the tester

TEST_F(OptionsTest, TheTesterShowsTheChainAndTheEditedRuleLive) {
    // For "Draft-notes.txt" rule 1 gives "Draft-notes.md" and rule 2 then gives "notes.md", as
    // masks match without regard to case. Rule 3 is disabled and the mask of rule 4 does not
    // compile, so neither takes part.
    Seed({{"\\.txt$", ".md"}, {"^draft-", ""}, {"(x)", "y", false}, {"[", "z"}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        ui::user::EnterText(f.edTry, "Draft-notes.txt");
        // Rule 2 deletes its match; the broken and the disabled one do nothing.
        EXPECT_EQ(f.lblChainResult.Caption(), "All enabled rules: \"notes.md\"");
        // The mask box is still empty, so there is no single rule to try.
        EXPECT_EQ(f.lblRuleResult.Caption(), "This rule: -");
        ui::user::ClickRow(f.vtList, Row(1));
        // The single rule is tried on the typed name and not on the chain's result, so ".txt" is
        // still there. The brackets show what the mask matched.
        EXPECT_EQ(f.lblRuleResult.Caption(), "This rule: \"notes.txt\", match \"[Draft-]notes.txt\"");
        ui::user::ClickRow(f.vtList, Row(3));
        EXPECT_EQ(f.lblRuleResult.Caption(), "This rule: skipped, the mask does not compile");
        ui::user::EnterText(f.edMask, "z");
        // The line follows the text in the mask box, not the stored rule: the focused row still
        // holds the mask that does not compile.
        EXPECT_EQ(f.lblRuleResult.Caption(), "This rule: no match, \"Draft-notes.txt\" stays");
        // Switching a rule off changes the chain's result at once.
        ui::user::ClickCheckBox(f.vtList, Row(0));
        // A mask that is only typed does not enter the chain. With rule 1 off, rule 2 alone makes
        // "notes.txt".
        ui::user::EnterText(f.edMask, "^");
        EXPECT_EQ(f.lblChainResult.Caption(), "All enabled rules: \"notes.txt\"");
        // A name the host could never pass: said, and tried as the host would get it.
        ui::user::EnterWideText(f.edTry, L"\u03a9.txt");
        EXPECT_NE(f.lblStatus.Caption().find("U+03A9 at position 1 of the name"), std::string::npos);
        // The character has no place in Windows-1252 and is tried as "?". Rule 1 is off and rule 2
        // does not match, so the name passes unchanged.
        EXPECT_EQ(f.lblChainResult.Caption(), "All enabled rules: \"?.txt\"");
        // Such a character in the name box must not block editing, since the name is no part of a
        // rule.
        EXPECT_TRUE(f.butAdd.Enabled());
        // Closing stores the name in the box, so the plain name is put back for the check that
        // follows.
        ui::user::EnterText(f.edTry, "Draft-notes.txt");
        ui::user::CloseBox(f);
    });
    EXPECT_EQ(Stored("TryName"), Text("Draft-notes.txt"));
    // The name comes back with the placement, in a new window.
    form.reset();
    live.Clear();
    backup.Clear();
    Create();
    ShowWith([](TfrmOptions& f) {
        EXPECT_EQ(f.edTry.Text(), "Draft-notes.txt");
        ui::user::CloseBox(f);
    });
}

TEST_F(OptionsTest, TheTesterSelectsTheMatchInTheNameBox) {
    Seed({{"o+", "0"}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        ui::user::EnterText(f.edTry, "foo.txt");
        ui::user::ClickRow(f.vtList, Row(0));
        // Clicking the row took the focus from the name box, which then selects "oo": two
        // characters from index 1. The whole run is one match, so the chain gives a single 0.
        EXPECT_EQ(f.edTry.SelStart(), 1);
        EXPECT_EQ(f.edTry.SelLength(), 2);
        EXPECT_EQ(f.lblChainResult.Caption(), "All enabled rules: \"f0.txt\"");
        ui::user::CloseBox(f);
    });
}

// ----- the layout for the window's DPI

TEST_F(OptionsTest, TheLayoutScalesWithTheDpiAndFitsEveryCaption) {
    Create();
    ShowWith([](TfrmOptions& f) {
        const int client96 = f.ClientWidth();
        const int edit96 = f.edMask.Height();
        EXPECT_EQ(client96, 520);
        EXPECT_EQ(f.ClientHeight(), 393);
        // The last step goes back to 96, so sizes that had drifted through repeated scaling would
        // fail there.
        for (int dpi : {120, 144, 192, 96}) {
            SCOPED_TRACE(dpi);
            ui::headless::SetPixelsPerInch(f, dpi);
            // Adding 48, half of 96, rounds to the nearest pixel: 120 gives 650, 144 gives 780 and
            // 192 gives 1040.
            EXPECT_EQ(f.ClientWidth(), std::max(client96, (520 * dpi + 48) / 96));
            EXPECT_EQ(f.edMask.Height(), (edit96 * dpi + 48) / 96);
            EXPECT_EQ(f.vtList.ColumnWidth(0), f.edMask.Width());  // the first column goes with the box
            for (int i = 0; i < f.ControlCount(); ++i) {
                ui::TControl& c = f.Controls(i);
                std::string caption;
                // The kind is checked before each cast because the caption belongs to the derived
                // classes. Other controls keep an empty caption here, and only their height is
                // really tested.
                if (c.Kind() == ui::TControlKind::Label) caption = static_cast<ui::TLabel&>(c).Caption();
                if (c.Kind() == ui::TControlKind::BitBtn || c.Kind() == ui::TControlKind::SpeedButton)
                    caption = static_cast<ui::TButtonControl&>(c).Caption();
                if (c.Name() == "lblStatus" || c.Name().find("Result") != std::string::npos) continue;  // texts of any length
                EXPECT_LE(f.TextWidth(caption), c.Width()) << c.Name();
                EXPECT_LE(f.TextHeight(), c.Height()) << c.Name();
            }
            // Nothing overlaps below the list: each row starts under the last.
            EXPECT_LT(f.edMask.Top() + f.edMask.Height(), f.lblStatus.Top());
            EXPECT_LT(f.lblStatus.Top() + f.lblStatus.Height(), f.lblTry.Top());
            EXPECT_LT(f.edTry.Top() + f.edTry.Height(), f.butOK.Top());
            EXPECT_LE(f.butOK.Top() + f.butOK.Height(), f.ClientHeight());
        }
        ui::user::CloseBox(f);
    });
}

}  // namespace
}  // namespace lexishift
