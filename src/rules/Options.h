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
// Covered by tests/ui/OptionsTest.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
};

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
    void SavePlacement();
    void RebuildList();
    void MakeBackup();
    void RestoreBackup();
    // Adds a row at the end for a rule of the live list, its box as Enabled says.
    ui::PVirtualNode AddRow(TChangerRec* rec);
    TChangerRec* RuleOf(ui::PVirtualNode node) const;

    TOptionsContext FContext;
    bool FFirstShow = true;
    TElasticView FLabel1View{Label1};
    TElasticView FLabel2View{Label2};
    TElasticView FEdMaskView{edMask};
    TElasticView FEdChangeView{edChange};
    std::unique_ptr<TElastic> FElasticLabels;
    std::unique_ptr<TElastic> FElasticEdits;
};

}  // namespace lexishift
