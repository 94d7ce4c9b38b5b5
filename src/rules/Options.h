// TfrmOptions: the plug-in's one window, in which the user keeps the rule
// list: add, modify, remove, move up and down, switch each rule on or off,
// then OK (store the rules, commit them, let the plug-in rename) or Cancel
// (throw away every change since the last load or OK). It also remembers
// its own placement and tells the host about each activation change.
//
// It works on what the plug-in owns and hands over in TOptionsContext: the
// live rule list (edited in place; the rows carry its records), the
// committed copy, the settings store, the accepted flag and the host
// notification. Created once (creating it loads the stored rules), hidden
// between shows, destroyed at unload without being closed.
//
// How a show ends:
//   OK:        rules stored, committed, accepted flag set, placement saved
//   Cancel:    live list rebuilt from the committed copy, flag cleared,
//              placement saved
//   close box: live list keeps the edits, nothing stored, flag unchanged,
//              placement saved
// Only the first show restores the stored placement; until it has ended,
// size changes do not move the captions and edit boxes.
//
// Choices of our own: Modify also checks the row's box (the rule is
// enabled, as after Add); Cancel recomputes the buttons, since no row is
// focused afterwards; a change in either edit box recomputes the buttons;
// OK answers Enter and Cancel answers Esc.
//
// Help for the user, none of which changes what is stored or renamed:
//   - the status line under the edit boxes says what is wrong with the rule
//     being edited (the engine's message and position for a mask that does
//     not compile, a value that refers to a group the mask lacks, a mask
//     that can only match empty text, a character the ANSI code page cannot
//     hold) or that an edit is not applied yet; the list marks rules whose
//     masks do not compile (error) or that would do nothing (warning);
//   - a rule with a broken mask is still stored as typed; the status line
//     says how many enabled rules the rename pass will skip, when it has
//     nothing more pressing to say and when OK is pressed (still there at
//     the next show);
//   - a value may be empty (the match is deleted); a mask may not;
//   - "Try a name": the whole enabled chain's result and the edited rule's
//     alone, live; the name is kept under "TryName" with the placement;
//   - keys: Ctrl+Up/Down move the focused rule, Del removes it, F2 or a
//     double-click goes to the mask box, Enter in a box applies an edit not
//     yet applied (Modify with a focused row, else Add) instead of OK;
//   - leading, trailing and all-space texts show their spaces as U+00B7;
//   - the layout scales with the window's DPI and its font (the pixel
//     numbers in Options.cpp are those of 96 DPI) and is made again when
//     the DPI changes; a restored larger size stretches the captions and
//     boxes at once.
// Covered by tests/ui/OptionsTest.cpp and tests/win32/OptionsWindowTest.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/VirtualTrees.h"
#include "rules/Elastic.h"

namespace lexishift {

class TChangerList;
class TRegistryUtils;
struct TChangerRec;

// What the window works on; everything outlives the window.
struct TOptionsContext {
    TChangerList& ChangerList;
    TChangerList& ChangerBackup;
    TRegistryUtils& Settings;
    bool& OptionsAccepted;
    // Called after each activation message (the host's callback 2053).
    std::function<void()> NotifyActivation;
    // What the rename pass makes of a name with the live list's enabled
    // rules, for the tester; empty: the tester shows no chain result.
    std::function<std::string(std::string_view name)> RenameChain = {};
};

// What is wrong with a rule, as the status line and the list's marks say.
struct TRuleCheck {
    enum class TLevel { Fine, Warning, Error };
    TLevel Level = TLevel::Fine;
    std::string Message;  // empty when fine
    int MaskPos = 0;      // 1-based character of the mask to mark; 0: none
};
// Compiles the mask as the rename pass does (modifiers i and m, backslashes
// rewritten) and looks at the value's group references. Never throws.
TRuleCheck CheckRule(std::string_view mask, std::string_view value);

// A cell's text with leading and trailing spaces (so all of an all-space
// text) shown as U+00B7.
std::wstring VisibleSpaces(std::wstring text);

// "WinTop" read with this default means no placement is stored.
inline constexpr std::int32_t NoStoredPlacement = 2147483647;

class TfrmOptions : public ui::TForm {
public:
    // Builds the controls, then runs FormCreate (loads the rules). Throws
    // what the settings store or the toolkit throws; nothing is kept then.
    explicit TfrmOptions(TOptionsContext context);
    ~TfrmOptions() override;

    // The controls, in their order. (The theme manager of the window is, on
    // Windows, the visual-style manifest of the module; nothing refers to it.)
    ui::TBitBtn butAdd{*this, "butAdd"};
    ui::TBitBtn butModify{*this, "butModify"};
    ui::TBitBtn butRemove{*this, "butRemove"};
    ui::TSpeedButton sbUp{*this, "sbUp"};
    ui::TSpeedButton sbDn{*this, "sbDn"};
    ui::TVirtualStringTree vtList{*this, "vtList"};
    ui::TLabel Label1{*this, "Label1"};
    ui::TEdit edMask{*this, "edMask"};
    ui::TLabel Label2{*this, "Label2"};
    ui::TEdit edChange{*this, "edChange"};
    ui::TBitBtn butOK{*this, "butOK"};
    ui::TBitBtn butCancel{*this, "butCancel"};
    // Created after the designed controls, so their order stays.
    ui::TLabel lblStatus{*this, "lblStatus"};
    ui::TLabel lblTry{*this, "lblTry"};
    ui::TEdit edTry{*this, "edTry"};
    ui::TLabel lblChainResult{*this, "lblChainResult"};
    ui::TLabel lblRuleResult{*this, "lblRuleResult"};

    // True from creation until the end of the first show.
    bool FirstShow() const { return FFirstShow; }
    // The layout helpers: captions and edit boxes; null after FormDestroy.
    const TElastic* ElasticLabels() const { return FElasticLabels.get(); }
    const TElastic* ElasticEdits() const { return FElasticEdits.get(); }

    // Handlers, bound to the events their names give.
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormClose(ui::TCloseAction& action);
    void FormHide();
    void FormDestroy();
    void WMACTIVATE(ui::TMessage& msg);
    void butAddClick();
    void butModifyClick();
    void butRemoveClick();
    void sbUpClick();
    void sbDnClick();
    void vtListGetText(ui::TVirtualStringTree& sender, ui::PVirtualNode node, ui::TColumnIndex column,
                       ui::TVSTTextType textType, std::wstring& cellText);
    void vtListFocusChanged(ui::TVirtualStringTree& sender, ui::PVirtualNode node, ui::TColumnIndex column);
    void vtListChecked(ui::TVirtualStringTree& sender, ui::PVirtualNode node);
    void butOKClick();
    void butCancelClick();
    void edMaskChange();
    void edTryChange();
    void edMaskExit();
    void edTryExit();
    void FormKeyDown(ui::TControl* focused, ui::TKey key, std::uint32_t shift, bool& handled);
    void vtListGetMark(ui::TVirtualStringTree& sender, ui::PVirtualNode node, ui::TRowMark& mark);
    void vtListDblClick(ui::TVirtualStringTree& sender, ui::PVirtualNode node);
    void WMDPICHANGED(ui::TMessage& msg);

    // True while the edit boxes hold texts that no rule has: the focused
    // rule's differ, or no row is focused and the mask box is not empty.
    bool EditPending() const;

private:
    // TElastic lays out through this view of a toolkit control.
    class TElasticView final : public TElasticControl {
    public:
        explicit TElasticView(ui::TControl& control) : FControl(control) {}
        int Left() const override { return FControl.Left(); }
        int Top() const override { return FControl.Top(); }
        int Width() const override { return FControl.Width(); }
        int Height() const override { return FControl.Height(); }
        void SetBounds(int left, int top, int width, int height) override {
            FControl.SetBounds(left, top, width, height);
        }

    private:
        ui::TControl& FControl;
    };

    void UpdateButtons();
    void UpdateStatus();
    void UpdateTester();
    // Places every control for the form's DPI and font at the base client
    // size, then follows the current size (see FollowClientSize).
    void LayOut();
    void FollowClientSize();
    // Enabled rules of the live list whose masks do not compile.
    int BrokenEnabledRules() const;
    void SavePlacement();
    void RebuildList();
    void MakeBackup();
    void RestoreBackup();
    // Adds a row at the end for a rule of the live list, its box as Enabled says.
    ui::PVirtualNode AddRow(TChangerRec* rec);
    TChangerRec* RuleOf(ui::PVirtualNode node) const;

    // Base geometry for the current DPI: the client size the controls were
    // placed for, and the tops and heights that FollowClientSize moves.
    struct TGeometry {
        int Dpi = 0, ClientW = 0, ClientH = 0, Margin = 0, Gap = 0;
        int ListTop = 0, ListH = 0, LabelTop = 0, LabelH = 0, EditTop = 0, EditH = 0;
        int StatusTop = 0, TryLabelTop = 0, TryTop = 0, RuleResultTop = 0;
        int ButtonTop = 0, ButtonW = 0, ButtonH = 0, ButtonGap = 0, OkW = 0, CancelW = 0;
    };

    TOptionsContext FContext;
    bool FFirstShow = true;
    bool FLayingOut = false;
    TGeometry FGeometry;
    TElasticView FLabel1View{Label1};
    TElasticView FLabel2View{Label2};
    TElasticView FEdMaskView{edMask};
    TElasticView FEdChangeView{edChange};
    std::unique_ptr<TElastic> FElasticLabels;
    std::unique_ptr<TElastic> FElasticEdits;
};

}  // namespace lexishift
