// The members of the toolkit classes that both implementations define the
// same way, over the state of ToolkitCommon.h: control and form accessors,
// the form's close, message routing and create/destroy events, and the
// tree's reading operations and row bookkeeping. What touches a screen
// (bounds of forms, texts of controls, painting, the list view) stays with
// each implementation. This file never sees an implementation's records: it
// reaches their common part through ControlState, FormState and TreeState,
// which each implementation defines. It is compiled once and linked into
// each toolkit (ui.cmake).
// Covered by tests/ui (headless) and tests/win32 (Win32).
#include <algorithm>

#include "platform/ui/ToolkitCommon.h"

namespace lexishift::ui {
namespace common {

// Searches by address from the first row on and never reads through node, so the methods below can
// use it to test a caller's pointer before they dereference it. The cost grows with the row count,
// also for each step of GetNext or GetPrevious.
int TTreeState::IndexOf(const TVirtualNode* node) const {
    if (node == nullptr) return -1;
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        if (Rows[i].get() == node) return static_cast<int>(i);
    }
    return -1;
}

TVirtualNode* TTreeState::RowAt(int index) const {
    // The neighbour and end lookups rely on this check: they pass -1 or the row count without
    // testing for it, and get nullptr.
    if (index < 0 || index >= static_cast<int>(Rows.size())) return nullptr;
    return Rows[static_cast<std::size_t>(index)].get();
}

// The row object itself stays at its address, since only its owning pointer moves; node pointers
// held elsewhere, Focused included, stay valid. Any mode other than amInsertAfter inserts before
// the target.
bool TTreeState::MoveRow(TVirtualNode* node, TVirtualNode* target, TVTNodeAttachMode mode) {
    const int from = IndexOf(node);
    if (from < 0 || IndexOf(target) < 0 || node == target) return false;
    std::unique_ptr<TVirtualNode> row = std::move(Rows[static_cast<std::size_t>(from)]);
    Rows.erase(Rows.begin() + from);
    // The target is looked up again because the erase shifts every row behind the moved one. With
    // rows A B C D, moving A after C leaves B C D; C is now at 1, so A goes in at 2 and the result
    // is B C A D.
    const int to = IndexOf(target) + (mode == TVTNodeAttachMode::amInsertAfter ? 1 : 0);
    Rows.insert(Rows.begin() + to, std::move(row));
    return true;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Accepts nullptr because a control's Parent becomes nullptr once its form is gone; the tree's
// events pass that pointer here unchecked.
bool EventsOn(const TForm* form) { return form != nullptr && !FormState(*form).Destroying; }
bool EventsOn(const TForm& form) { return EventsOn(&form); }

// Compares sorted copies, so the sequence does not matter but a missing, repeated or foreign
// control does: for a form with A and B, the order {A, A} differs from {A, B} and is refused. The
// check comes before the assignment, so a refused order leaves the stored one as it was.
void StoreTabOrder(TForm& form, const std::vector<TControl*>& order) {
    TFormState& d = FormState(form);
    std::vector<TControl*> sorted = order;
    std::vector<TControl*> all = d.Controls;
    std::sort(sorted.begin(), sorted.end());
    std::sort(all.begin(), all.end());
    if (sorted != all) throw EUiError("The Tab order of " + Quoted(d.Name) + " must name each of its controls once.");
    d.TabOrder = order;
}

// Only tests and throws, changing no state, so a refused show leaves the form as it was.
void CheckShowModal(const TForm& form) {
    const TFormState& d = FormState(form);
    if (d.Destroying) throw EUiError("The form " + Quoted(d.Name) + " is being destroyed and cannot be shown.");
    if (d.Visible) throw EUiError("The form " + Quoted(d.Name) + " is visible and cannot be shown modally.");
}

// The message is passed by reference, so a Result set by the handler or by DefaultHandler reaches
// the caller. Just one of the two runs here; a handler that wants the default processing as well
// has to call it.
void SendRawMessage(TForm& form, TMessage& msg) {
    auto& handlers = FormState(form).Handlers;
    const auto found = handlers.find(msg.Msg);
    if (found != handlers.end() && found->second) {
        // Calling the map's own entry would destroy the running function object if the handler
        // called SetMessageHandler for this message; the copy lives until the call returns.
        auto handler = found->second;  // the handler may replace itself
        handler(msg);
    } else {
        form.DefaultHandler(msg);
    }
}

void SendActivate(TForm& form, std::uintptr_t state) {
    // Stops the message before routing, so with events off neither a handler nor DefaultHandler
    // sees it.
    if (!EventsOn(form)) return;
    TMessage msg;
    msg.Msg = MsgActivate;
    msg.WParam = state;
    SendRawMessage(form, msg);
}

// Both conditions are needed: the option switches check boxes on for the whole tree, the type
// gives one to the single row.
bool HasCheckBox(const TTreeState& tree, const TVirtualNode& node) {
    return (tree.MiscOptions & toCheckSupport) != 0 && node.CheckType != TCheckType::ctNone;
}

void ToggleCheckBox(TVirtualStringTree& tree, TVirtualNode& node) {
    if (!HasCheckBox(TreeState(tree), node)) return;
    tree.SetCheckState(&node, node.CheckState == TCheckState::csCheckedNormal ? TCheckState::csUncheckedNormal
                                                                             : TCheckState::csCheckedNormal);
}

void RaiseFocusChanged(TVirtualStringTree& tree, TVirtualNode* node) {
    // Reports column 0 when the tree has columns, and NoColumn when it has none.
    if (tree.OnFocusChanged && EventsOn(ControlState(tree).Parent))
        tree.OnFocusChanged(tree, node, TreeState(tree).Columns.empty() ? NoColumn : 0);
}

void RaiseChecked(TVirtualStringTree& tree, TVirtualNode* node) {
    if (tree.OnChecked && EventsOn(ControlState(tree).Parent)) tree.OnChecked(tree, node);
}

}  // namespace common

using common::ControlState;
using common::EventsOn;
using common::FormState;
using common::Quoted;
using common::TreeState;

// ----- TControl and the standard controls

TForm& TControl::Parent() const { return *ControlState(*this).Parent; }
const std::string& TControl::Name() const { return ControlState(*this).Name; }
TControlKind TControl::Kind() const { return ControlState(*this).Kind; }
int TControl::Left() const { return ControlState(*this).Left; }
int TControl::Top() const { return ControlState(*this).Top; }
int TControl::Width() const { return ControlState(*this).Width; }
int TControl::Height() const { return ControlState(*this).Height; }
// Each single-value setter goes through SetBounds with the other three values read back, so the
// implementation has one place where a control's bounds change.
void TControl::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void TControl::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void TControl::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TControl::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
bool TControl::Enabled() const { return ControlState(*this).Enabled; }

TLabel::TLabel(TForm& parent, std::string_view name) : TControl(parent, name, TControlKind::Label) {}
TEdit::TEdit(TForm& parent, std::string_view name) : TControl(parent, name, TControlKind::Edit) {}

TButtonControl::TButtonControl(TForm& parent, std::string_view name, TControlKind kind)
    : TControl(parent, name, kind) {}
bool TButtonControl::Default() const { return ControlState(*this).Default; }
bool TButtonControl::Cancel() const { return ControlState(*this).Cancel; }
void TButtonControl::SetCancel(bool on) { ControlState(*this).Cancel = on; }

TBitBtn::TBitBtn(TForm& parent, std::string_view name) : TButtonControl(parent, name, TControlKind::BitBtn) {}
TSpeedButton::TSpeedButton(TForm& parent, std::string_view name)
    : TButtonControl(parent, name, TControlKind::SpeedButton) {}

// ----- TForm

const std::string& TForm::Name() const { return FormState(*this).Name; }
// As with controls, SetBounds is the single path for a change of bounds. SetLeft and SetTop pass
// the current size on unchanged, so they give no cause for OnResize.
void TForm::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void TForm::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void TForm::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TForm::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
bool TForm::Visible() const { return FormState(*this).Visible; }
bool TForm::Active() const { return FormState(*this).Active; }
bool TForm::Modal() const { return FormState(*this).Modal; }

// The action starts as caHide, so a form without an OnClose handler, or with its events off, is
// still hidden. A handler keeps the form open by setting caNone.
void TForm::Close() {
    TCloseAction action = TCloseAction::caHide;
    if (OnClose && EventsOn(this)) OnClose(action);
    if (action == TCloseAction::caHide) Hide();
}

// A message has at most one handler: setting another replaces it. Removing erases the entry, so
// the lookup in SendRawMessage fails and the message goes to DefaultHandler.
void TForm::SetMessageHandler(std::uint32_t msg, std::function<void(TMessage&)> handler) {
    if (handler) {
        FormState(*this).Handlers[msg] = std::move(handler);
    } else {
        FormState(*this).Handlers.erase(msg);
    }
}

// An order that was never set is empty, which the size test also catches: with three controls, 0
// differs from 3 and the creation order is returned.
std::vector<TControl*> TForm::TabOrder() const {
    const common::TFormState& d = FormState(*this);
    // Controls made or destroyed since the order was set end it: the order
    // is the creation order again.
    if (d.TabOrder.size() != d.Controls.size()) return d.Controls;
    return d.TabOrder;
}

int TForm::ControlCount() const { return static_cast<int>(FormState(*this).Controls.size()); }

TControl& TForm::Controls(int index) const {
    if (index < 0 || index >= ControlCount()) {
        throw EUiError("The form " + Quoted(FormState(*this).Name) + " has no control number " + std::to_string(index) + ".");
    }
    return *FormState(*this).Controls[static_cast<std::size_t>(index)];
}

// Compares names exactly, case included. If two controls share a name, the one created first is
// found.
TControl* TForm::FindControl(std::string_view name) const {
    for (TControl* control : FormState(*this).Controls) {
        if (control->Name() == name) return control;
    }
    return nullptr;
}

void TForm::DoCreate() {
    // OnCreate must be assigned before the derived constructor calls DoCreate; a handler set later
    // is not called for it.
    if (OnCreate && EventsOn(this)) OnCreate();
}

void TForm::DoDestroy() {
    // A call after the first has finished does nothing, so OnDestroy is not raised again.
    if (FormState(*this).Destroying) return;
    // Whatever OnDestroy does, no handler runs after it.
    struct TStop {
        common::TFormState& Form;
        // Runs on leaving DoDestroy, also when OnDestroy throws. Until then Destroying is false,
        // so events that OnDestroy itself causes still reach their handlers.
        ~TStop() { Form.Destroying = true; }
    } stop{FormState(*this)};
    if (OnDestroy) OnDestroy();
}

// ----- TVirtualStringTree: what reads the rows

std::uint32_t TVirtualStringTree::MiscOptions() const { return TreeState(*this).MiscOptions; }
int TVirtualStringTree::ColumnCount() const { return static_cast<int>(TreeState(*this).Columns.size()); }

// An index outside the columns gives 0 instead of an error; ColumnCaption likewise gives an empty
// string.
int TVirtualStringTree::ColumnWidth(TColumnIndex column) const {
    const auto& columns = TreeState(*this).Columns;
    if (column < 0 || column >= static_cast<int>(columns.size())) return 0;
    return columns[static_cast<std::size_t>(column)].Width;
}

std::string TVirtualStringTree::ColumnCaption(TColumnIndex column) const {
    const auto& columns = TreeState(*this).Columns;
    if (column < 0 || column >= static_cast<int>(columns.size())) return std::string();
    return columns[static_cast<std::size_t>(column)].Caption;
}

// nullptr can mean two things: node is not a row of this tree, or it is a row whose Data is null.
void* TVirtualStringTree::GetNodeData(PVirtualNode node) const {
    return TreeState(*this).IndexOf(node) >= 0 ? node->Data : nullptr;
}

unsigned TVirtualStringTree::RootNodeCount() const { return static_cast<unsigned>(TreeState(*this).Rows.size()); }
unsigned TVirtualStringTree::GetNodeLevel(PVirtualNode) const { return 0; }
PVirtualNode TVirtualStringTree::GetFirst() const { return TreeState(*this).RowAt(0); }

PVirtualNode TVirtualStringTree::GetLast() const {
    const common::TTreeState& t = TreeState(*this);
    // The size becomes an int before 1 is subtracted, so an empty tree asks for row -1 and gets
    // nullptr; an unsigned 0 - 1 would wrap around.
    return t.RowAt(static_cast<int>(t.Rows.size()) - 1);
}

// Rows are flat: the next row is the next sibling.
PVirtualNode TVirtualStringTree::GetNext(PVirtualNode node) const { return GetNextSibling(node); }
PVirtualNode TVirtualStringTree::GetPrevious(PVirtualNode node) const { return GetPreviousSibling(node); }

PVirtualNode TVirtualStringTree::GetNextSibling(PVirtualNode node) const {
    const common::TTreeState& t = TreeState(*this);
    const int index = t.IndexOf(node);
    // The test for a negative index matters here: for a node that is not in the tree, -1 + 1 would
    // be 0 and return the first row. After the last row, RowAt returns nullptr.
    return index < 0 ? nullptr : t.RowAt(index + 1);
}

PVirtualNode TVirtualStringTree::GetPreviousSibling(PVirtualNode node) const {
    const common::TTreeState& t = TreeState(*this);
    const int index = t.IndexOf(node);
    // For the first row this asks for position -1, which RowAt answers with nullptr.
    return index < 0 ? nullptr : t.RowAt(index - 1);
}

// For a node outside this tree, this and CheckState return the values a new row starts with.
TCheckType TVirtualStringTree::CheckType(PVirtualNode node) const {
    return TreeState(*this).IndexOf(node) >= 0 ? node->CheckType : TCheckType::ctNone;
}

TCheckState TVirtualStringTree::CheckState(PVirtualNode node) const {
    return TreeState(*this).IndexOf(node) >= 0 ? node->CheckState : TCheckState::csUncheckedNormal;
}

PVirtualNode TVirtualStringTree::FocusedNode() const { return TreeState(*this).Focused; }

bool TVirtualStringTree::Selected(PVirtualNode node) const {
    return TreeState(*this).IndexOf(node) >= 0 && node->Selected;
}

// The text is fetched from OnGetText on each call and not stored here. It stays empty when node is
// not a row of this tree, no handler is set, or the form is gone or has its events off.
std::wstring TVirtualStringTree::Text(PVirtualNode node, TColumnIndex column) const {
    std::wstring text;
    const common::TTreeState& t = TreeState(*this);
    if (t.IndexOf(node) < 0 || !OnGetText || !EventsOn(ControlState(*this).Parent)) return text;
    // The handler takes a non-const tree, hence the cast in this const method. A handler that
    // leaves text alone yields the empty string.
    OnGetText(const_cast<TVirtualStringTree&>(*this), node, column, TVSTTextType::ttNormal, text);
    return text;
}

}  // namespace lexishift::ui
