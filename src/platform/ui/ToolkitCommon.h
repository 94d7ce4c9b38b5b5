// What both implementations of the toolkit layer keep alike: the part of
// their records that holds the same state the same way, and the operations
// whose logic does not depend on a screen (accessors, the tree's row
// bookkeeping, the user's check-box toggle, message routing, and whether a
// form's events may run). Only the implementations include this file;
// programs use Forms.h and its siblings.
//
// Each implementation derives its records from the structs below, defines
// the accessors ControlState, FormState and TreeState over them, and defines
// the rest. ToolkitCommon.cpp defines the members of the toolkit classes that
// are the same in both; it sees the records only through the accessors, so
// it includes no implementation's header and is compiled once
// (lexishift_ui_common in ui.cmake).
// Covered by tests/ui (headless) and tests/win32 (Win32).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/VirtualTrees.h"

namespace lexishift::ui {

// A row: the caller's address and the check, focus and selection state. The
// Win32 toolkit's rows are just this; the headless toolkit's rows extend it
// with what it painted.
struct TVirtualNode {
    virtual ~TVirtualNode() = default;
    void* Data = nullptr;
    TCheckType CheckType = TCheckType::ctNone;
    TCheckState CheckState = TCheckState::csUncheckedNormal;
    bool Selected = false;
};

namespace common {

// A control's state: bounds as set (negative sizes included), the enabled
// state, and the Default and Cancel flags of buttons.
struct TControlState {
    virtual ~TControlState() = default;
    TForm* Parent = nullptr;  // nullptr once the form is gone
    std::string Name;
    TControlKind Kind = TControlKind::Label;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Enabled = true;
    bool Default = false;
    bool Cancel = false;
};

// A tree's columns and rows.
struct TTreeState {
    std::uint32_t MiscOptions = 0;
    struct TColumn {
        std::string Caption;
        int Width = 0;
    };
    std::vector<TColumn> Columns;
    std::vector<std::unique_ptr<TVirtualNode>> Rows;  // in row order
    TVirtualNode* Focused = nullptr;

    // The row's position, or -1 for nullptr and rows of other trees.
    int IndexOf(const TVirtualNode* node) const;
    // The row at this position, or nullptr outside the rows.
    TVirtualNode* RowAt(int index) const;
    // Moves a row of this tree to just before or after another one; false
    // (and nothing moved) unless both are rows of this tree and differ.
    bool MoveRow(TVirtualNode* node, TVirtualNode* target, TVTNodeAttachMode mode);
};

// A form's state as the toolkit layer sees it.
struct TFormState {
    std::string Name;
    bool Visible = false;
    bool Active = false;
    bool Modal = false;
    bool Destroying = false;  // after DoDestroy: no more events
    std::vector<TControl*> Controls;
    // The control that gets the keyboard focus when the form shows (the
    // headless toolkit: the control that has it).
    TControl* PendingFocus = nullptr;
    std::vector<TControl*> TabOrder;  // empty: the creation order
    std::map<std::uint32_t, std::function<void(TMessage&)>> Handlers;
};

// "\"name\"", for error messages.
std::string Quoted(const std::string& name);

// Events run only while the form lives and is not being destroyed.
bool EventsOn(const TForm* form);
bool EventsOn(const TForm& form);

// Stores a new Tab order after checking that it holds every control of the
// form once (EUiError otherwise).
void StoreTabOrder(TForm& form, const std::vector<TControl*>& order);

// Throws EUiError when the form cannot be shown modally: it is being
// destroyed, or it is visible.
void CheckShowModal(const TForm& form);

// The form's message routing: the handler set for msg.Msg, or DefaultHandler.
void SendRawMessage(TForm& form, TMessage& msg);
// Delivers one MsgActivate with this state (the form's Active already
// updated), unless the form's events are off.
void SendActivate(TForm& form, std::uintptr_t state);

// The common part of a control's, a form's and a tree's record. Each
// implementation defines these over its own records.
TControlState& ControlState(const TControl& control);
TFormState& FormState(const TForm& form);
TTreeState& TreeState(const TVirtualStringTree& tree);

// True when the row shows a check box that the user can click.
bool HasCheckBox(const TTreeState& tree, const TVirtualNode& node);
// A user's click on the row's check box, after the implementation has seen
// that the user can reach the tree: checked <-> unchecked (mixed becomes
// checked) through SetCheckState; nothing on a row without a box.
void ToggleCheckBox(TVirtualStringTree& tree, TVirtualNode& node);

// OnFocusChanged and OnChecked, unless the tree's form has its events off.
void RaiseFocusChanged(TVirtualStringTree& tree, TVirtualNode* node);
void RaiseChecked(TVirtualStringTree& tree, TVirtualNode* node);

}  // namespace common
}  // namespace lexishift::ui
