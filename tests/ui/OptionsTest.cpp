// The options window played through the headless toolkit, over an in-memory
// registry: loading, add, modify, remove, moves, check boxes, the three ways
// a show ends, the placement and the layout helpers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/portable/RegistryMemory.h"
#include "platform/portable/ui/Headless.h"
#include "platform/ui/UserInput.h"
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

struct TRule {
    std::string Mask;
    std::string Value;
    bool Enabled = true;
};

std::string Narrow(const std::wstring& wide) {
    std::string text;
    for (wchar_t c : wide) text.push_back(static_cast<char>(c));
    return text;
}

std::string Show(const TChangerRec& rec) { return rec.Mask + "|" + rec.Value + (rec.Enabled ? "|x" : "|-"); }

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override { ui::user::ClearModalScripts(); }
    void TearDown() override { ui::user::ClearModalScripts(); }

    void Put(std::string_view name, const TRegData& data) { test::PutRaw(registry, PluginKeyPath, name, data); }
    std::optional<TRegData> Stored(std::string_view name) { return test::GetRaw(registry, PluginKeyPath, name); }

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
        form = std::make_unique<TfrmOptions>(
            TOptionsContext{live, backup, settings, accepted, [this] {
                ++notified;
                defaultsAtNotify.push_back(ui::headless::DefaultHandled(*form));
            }});
        return *form;
    }

    // One modal show of the window with the user's script.
    void ShowWith(const std::function<void(TfrmOptions&)>& script) {
        ui::user::QueueModalScript([this, script](ui::TForm&) { script(*form); });
        form->ShowModal();
    }

    // The rows as the window shows them: mask|value|box.
    Rows RowTexts() {
        Rows rows;
        auto& vt = form->vtList;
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
        for (ui::TControl* c : {static_cast<ui::TControl*>(&form->butAdd), static_cast<ui::TControl*>(&form->butModify),
                                static_cast<ui::TControl*>(&form->butRemove), static_cast<ui::TControl*>(&form->sbUp),
                                static_cast<ui::TControl*>(&form->sbDn)})
            flags.push_back(c->Enabled() ? '1' : '0');
        return flags;
    }
    PVirtualNode Row(int index) {
        PVirtualNode n = form->vtList.GetFirst();
        while (n && index-- > 0) n = form->vtList.GetNext(n);
        return n;
    }
    // The rules stored under "TotChanger" and the indexes up to it.
    Rows StoredRules() {
        Rows rows;
        auto count = Stored("TotChanger");
        if (!count) return rows;
        TRegistryUtils reader(registry);
        for (int i = 1; i <= reader.ReadInt("TotChanger", 0); ++i) {
            TChangerRec rec{reader.ReadStr(RuleValueName("Mask", i), ""), reader.ReadStr(RuleValueName("Value", i), ""),
                            reader.ReadBool(RuleValueName("Enabled", i), true)};
            rows.push_back(Show(rec));
        }
        return rows;
    }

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
    for (int i = 0; i < live.Count(); ++i) {
        EXPECT_EQ(form->vtList.GetNodeData(Row(i)), live.Items(i));  // rows carry the live records
        EXPECT_NE(backup.Items(i), live.Items(i));
    }
    EXPECT_EQ(Buttons(), "00000");
    EXPECT_TRUE(form->FirstShow());
    EXPECT_FALSE(form->Visible());
}

TEST_F(OptionsTest, CreationWithNothingStoredWritesTheCountDefault) {
    Create();
    EXPECT_EQ(Stored("TotChanger"), Dword(0));
    EXPECT_EQ(form->vtList.RootNodeCount(), 0u);
    EXPECT_TRUE(live.Empty());
}

TEST_F(OptionsTest, MissingValuesOfAnIndexLoadAsAnEmptyEnabledRule) {
    Put("TotChanger", Dword(2));
    Put("Mask0002", Text("m"));
    Create();
    EXPECT_EQ(RowTexts(), (Rows{"||x", "m||x"}));
}

TEST_F(OptionsTest, CellTextsOnlyForNormalTextOfTheTwoColumns) {
    Seed({{"\x80\xe9", "v"}});
    Create();
    PVirtualNode node = Row(0);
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
        ui::user::EnterText(f.edMask, "x+");
        EXPECT_EQ(Buttons(), "00000");  // one box still empty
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
    EXPECT_EQ(Buttons(), "11110");
    EXPECT_EQ(Rules(backup), (Rows{"a|b|x"}));
}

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
        EXPECT_EQ(Buttons(), "11101");
        ui::user::CloseBox(f);
    });
}

TEST_F(OptionsTest, ModifyChangesTheFocusedRuleInPlaceAndEnablesIt) {
    Seed({{"a", "b"}, {"c", "d", false}, {"e", "f"}});
    Create();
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
    EXPECT_EQ(RowTexts(), Rules(live));  // box and flag agree
    EXPECT_EQ(form->vtList.FocusedNode(), Row(1));
}

struct TRemoveCase {
    const char* Name;
    int Rules;
    int Removed;
    int FocusedAfter;  // -1: none
    Rows Left;
    std::string EditsAfter;
    std::string ButtonsAfter;
};

class OptionsRemoveTest : public OptionsTest, public ::testing::WithParamInterface<TRemoveCase> {};

TEST_P(OptionsRemoveTest, FocusMovesToTheNextRowElseThePreviousElseNone) {
    const TRemoveCase& c = GetParam();
    std::vector<TRule> rules;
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
    EXPECT_EQ(form->vtList.FocusedNode(), c.FocusedAfter < 0 ? nullptr : Row(c.FocusedAfter));
    EXPECT_EQ(form->edMask.Text() + form->edChange.Text(), c.EditsAfter);
    EXPECT_EQ(Buttons(), c.ButtonsAfter);
}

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
    EXPECT_EQ(form->vtList.GetNodeData(form->vtList.FocusedNode()), live.Items(1));
}

TEST_F(OptionsTest, OneRowCanMoveNeitherWay) {
    Seed({{"a", "1"}});
    Create();
    ShowWith([this](TfrmOptions& f) {
        ui::user::ClickRow(f.vtList, Row(0));
        EXPECT_EQ(Buttons(), "11100");
        f.sbUp.Click();  // even clicked by program, nothing moves
        f.sbDn.Click();
        ui::user::CloseBox(f);
    });
    EXPECT_EQ(Rules(live), (Rows{"a|1|x"}));
}

TEST_F(OptionsTest, AMovedRowIsScrolledIntoView) {
    std::vector<TRule> rules;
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
    EXPECT_EQ(form->vtList.GetNodeData(Row(0)), live.Items(0));
    // No row focused; the edit boxes keep their texts; the buttons say so.
    EXPECT_EQ(form->vtList.FocusedNode(), nullptr);
    EXPECT_EQ(form->edMask.Text(), "c");
    EXPECT_EQ(Buttons(), "10000");
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(form->Visible());
}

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
    EXPECT_FALSE(accepted);
    EXPECT_EQ(Rules(live), (Rows{"a|b|x"}));
    EXPECT_EQ(StoredRules(), (Rows{"a|b|x"}));
}

TEST_F(OptionsTest, OkStoresCommitsAndAccepts) {
    std::vector<TRule> rules;
    for (int i = 1; i <= 11; ++i) rules.push_back({"m" + std::to_string(i), "v" + std::to_string(i), i % 2 == 0});
    Seed(rules);
    Create();
    ShowWith([this](TfrmOptions& f) {
        ui::user::ClickRow(f.vtList, Row(0));
        ui::user::Click(f.butRemove);
        ui::user::ClickCheckBox(f.vtList, Row(0));
        ui::user::PressEnter(f);  // OK
    });
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(Stored("TotChanger"), Dword(10));
    EXPECT_EQ(Stored("Mask0001"), Text("m2"));
    EXPECT_EQ(Stored("Enabled0001"), Dword(0));  // rule 2 was on; its box was clicked
    EXPECT_EQ(Stored("Mask000A"), Text("m11"));
    EXPECT_EQ(Stored("Value000A"), Text("v11"));
    EXPECT_EQ(Stored("Enabled000A"), Dword(0));
    // The eleventh index of the old list stays, and is ignored.
    EXPECT_EQ(Stored("Mask000B"), Text("m11"));
    EXPECT_EQ(StoredRules(), Rules(live));
    EXPECT_EQ(Rules(backup), Rules(live));
    EXPECT_NE(backup.Items(0), live.Items(0));

    // After OK, edits of the live list leave the committed copy alone.
    live.Items(0)->Mask = "changed";
    EXPECT_EQ(backup.Items(0)->Mask, "m2");
}

TEST_F(OptionsTest, EscCancels) {
    Create();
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
    EXPECT_EQ(Stored("WinLeft"), Dword(static_cast<std::uint32_t>(-30)));
    EXPECT_EQ(Stored("WinHeight"), Dword(460));
}

TEST_F(OptionsTest, CloseSavesThePlacementTwiceWithTheSameValues) {
    Create();
    ShowWith([this](TfrmOptions& f) {
        std::size_t writes = registry.SetValueCount();
        ui::user::CloseBox(f);
        EXPECT_EQ(registry.SetValueCount() - writes, 8u);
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
        EXPECT_FALSE(f.FirstShow());
        f.SetBounds(1, 2, 500, 400);
        ui::user::CloseBox(f);
    });
    Put("WinTop", Dword(300));  // later shows restore nothing
    ShowWith([](TfrmOptions& f) {
        EXPECT_EQ(f.Top(), 2);
        EXPECT_EQ(f.Width(), 500);
        ui::user::CloseBox(f);
    });
}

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

TEST_F(OptionsTest, LayoutFollowsTheWidthOnlyAfterTheFirstShow) {
    Put("WinTop", Dword(10));
    Put("WinWidth", Dword(900));  // the restore changes the size: nothing moves
    Create();
    const int baseClient = form->ClientWidth();
    auto bounds = [](const ui::TControl& c) {
        return std::to_string(c.Left()) + "," + std::to_string(c.Width());
    };
    const std::string label2 = bounds(form->Label2);
    const std::string edit1 = bounds(form->edMask);
    form->SetWidth(form->Width() + 200);  // before the first show: nothing moves
    EXPECT_EQ(bounds(form->Label2), label2);
    ShowWith([&](TfrmOptions& f) {
        EXPECT_EQ(f.Width(), 900);
        EXPECT_EQ(bounds(f.Label2), label2);
        EXPECT_EQ(bounds(f.edMask), edit1);
        // The first size change after the show lays out for the full
        // difference from the width at creation: 100 pixels over two boxes.
        ui::user::DragSize(f, baseClient + 100 + ui::headless::FrameWidth, f.Height());
        EXPECT_EQ(f.edMask.Width(), f.edChange.Width());
        EXPECT_EQ(f.edMask.Left(), 8);
        EXPECT_EQ(f.edMask.Width(), 248 + 50);
        EXPECT_EQ(f.Label2.Left(), 264 + 50);
        EXPECT_EQ(f.edChange.Left() + f.edChange.Width(), 264 + 248 + 100);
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
        EXPECT_EQ(notified, 1);
        ui::user::SwitchAway(f);
        ui::user::SwitchBack(f);
        EXPECT_EQ(notified, 3);
        ui::user::Click(f.butOK);
    });
    EXPECT_EQ(notified, 4);
    EXPECT_EQ(defaultsAtNotify, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(OptionsTest, AFailedLoadLeavesTheListsEmpty) {
    Seed({{"a", "b"}});
    registry.FailOn(platform::TRegistryMemory::TFailOp::QueryValue, platform::RegErrorCantRead);
    EXPECT_THROW(Create(), platform::ERegistry);
    EXPECT_TRUE(live.Empty());
    EXPECT_TRUE(backup.Empty());
}

TEST_F(OptionsTest, DestroyingTheWindowSavesNothing) {
    Seed({{"a", "b"}});
    Create();
    ShowWith([](TfrmOptions& f) { ui::user::CloseBox(f); });
    std::size_t writes = registry.SetValueCount();
    int calls = notified;
    form.reset();
    EXPECT_EQ(registry.SetValueCount(), writes);
    EXPECT_EQ(notified, calls);
}

}  // namespace
}  // namespace lexishift
