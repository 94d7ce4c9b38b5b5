// The members of the toolkit classes that both implementations define the
// same way, over the state of ToolkitCommon.h: control and form accessors,
// the form's close, message routing and create/destroy events, and the
// tree's reading operations and row bookkeeping. What touches a screen
// (bounds of forms, texts of controls, painting, the list view) stays with
// each implementation. This file is compiled into each implementation, with
// LEXISHIFT_UI_IMPL_HEADER naming the header of that implementation's records.
// Covered by tests/ui (headless) and tests/win32 (Win32).
#include <algorithm>

#include "platform/ui/ToolkitCommon.h"

#ifndef LEXISHIFT_UI_IMPL_HEADER
#error "LEXISHIFT_UI_IMPL_HEADER names the records of the toolkit this file is compiled into"
#endif
#include LEXISHIFT_UI_IMPL_HEADER

namespace lexishift::ui {
namespace common {

int TTreeState::IndexOf(const TVirtualNode* node) const {
    if (node == nullptr) return -1;
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        if (Rows[i].get() == node) return static_cast<int>(i);
    }
    return -1;
}

TVirtualNode* TTreeState::RowAt(int index) const {
    if (index < 0 || index >= static_cast<int>(Rows.size())) return nullptr;
    return Rows[static_cast<std::size_t>(index)].get();
}

bool TTreeState::MoveRow(TVirtualNode* node, TVirtualNode* target, TVTNodeAttachMode mode) {
    const int from = IndexOf(node);
    if (from < 0 || IndexOf(target) < 0 || node == target) return false;
    std::unique_ptr<TVirtualNode> row = std::move(Rows[static_cast<std::size_t>(from)]);
    Rows.erase(Rows.begin() + from);
    const int to = IndexOf(target) + (mode == TVTNodeAttachMode::amInsertAfter ? 1 : 0);
    Rows.insert(Rows.begin() + to, std::move(row));
    return true;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

bool EventsOn(const TForm* form) { return form != nullptr && !form->Impl().Destroying; }
bool EventsOn(const TForm& form) { return EventsOn(&form); }

void CheckShowModal(const TForm& form) {
    const TForm::TImpl& d = form.Impl();
    if (d.Destroying) throw EUiError("The form " + Quoted(d.Name) + " is being destroyed and cannot be shown.");
    if (d.Visible) throw EUiError("The form " + Quoted(d.Name) + " is visible and cannot be shown modally.");
}

void SendRawMessage(TForm& form, TMessage& msg) {
    auto& handlers = form.Impl().Handlers;
    const auto found = handlers.find(msg.Msg);
    if (found != handlers.end() && found->second) {
        auto handler = found->second;  // the handler may replace itself
        handler(msg);
    } else {
        form.DefaultHandler(msg);
    }
}

void SendActivate(TForm& form, std::uintptr_t state) {
    if (!EventsOn(form)) return;
    TMessage msg;
    msg.Msg = MsgActivate;
    msg.WParam = state;
    SendRawMessage(form, msg);
}

TTreeImpl& TreeImpl(const TVirtualStringTree& tree) { return static_cast<TTreeImpl&>(tree.Impl()); }

bool HasCheckBox(const TTreeState& tree, const TVirtualNode& node) {
    return (tree.MiscOptions & toCheckSupport) != 0 && node.CheckType != TCheckType::ctNone;
}

void ToggleCheckBox(TVirtualStringTree& tree, TVirtualNode& node) {
    if (!HasCheckBox(TreeImpl(tree), node)) return;
    tree.SetCheckState(&node, node.CheckState == TCheckState::csCheckedNormal ? TCheckState::csUncheckedNormal
                                                                             : TCheckState::csCheckedNormal);
}

void RaiseFocusChanged(TVirtualStringTree& tree, TVirtualNode* node) {
    const TTreeImpl& t = TreeImpl(tree);
    if (tree.OnFocusChanged && EventsOn(t.Parent)) tree.OnFocusChanged(tree, node, t.Columns.empty() ? NoColumn : 0);
}

void RaiseChecked(TVirtualStringTree& tree, TVirtualNode* node) {
    if (tree.OnChecked && EventsOn(tree.Impl().Parent)) tree.OnChecked(tree, node);
}

}  // namespace common

using common::EventsOn;
using common::Quoted;
using common::TreeImpl;

// ----- TControl and the standard controls

TForm& TControl::Parent() const { return *FImpl->Parent; }
const std::string& TControl::Name() const { return FImpl->Name; }
TControlKind TControl::Kind() const { return FImpl->Kind; }
int TControl::Left() const { return FImpl->Left; }
int TControl::Top() const { return FImpl->Top; }
int TControl::Width() const { return FImpl->Width; }
int TControl::Height() const { return FImpl->Height; }
void TControl::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void TControl::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void TControl::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TControl::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
bool TControl::Enabled() const { return FImpl->Enabled; }

TLabel::TLabel(TForm& parent, std::string_view name) : TControl(parent, name, TControlKind::Label) {}
TEdit::TEdit(TForm& parent, std::string_view name) : TControl(parent, name, TControlKind::Edit) {}

TButtonControl::TButtonControl(TForm& parent, std::string_view name, TControlKind kind)
    : TControl(parent, name, kind) {}
bool TButtonControl::Default() const { return Impl().Default; }
bool TButtonControl::Cancel() const { return Impl().Cancel; }
void TButtonControl::SetCancel(bool on) { Impl().Cancel = on; }

TBitBtn::TBitBtn(TForm& parent, std::string_view name) : TButtonControl(parent, name, TControlKind::BitBtn) {}
TSpeedButton::TSpeedButton(TForm& parent, std::string_view name)
    : TButtonControl(parent, name, TControlKind::SpeedButton) {}

// ----- TForm

const std::string& TForm::Name() const { return FImpl->Name; }
void TForm::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void TForm::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void TForm::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TForm::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
bool TForm::Visible() const { return FImpl->Visible; }
bool TForm::Active() const { return FImpl->Active; }
bool TForm::Modal() const { return FImpl->Modal; }

void TForm::Close() {
    TCloseAction action = TCloseAction::caHide;
    if (OnClose && EventsOn(this)) OnClose(action);
    if (action == TCloseAction::caHide) Hide();
}

void TForm::SetMessageHandler(std::uint32_t msg, std::function<void(TMessage&)> handler) {
    if (handler) {
        FImpl->Handlers[msg] = std::move(handler);
    } else {
        FImpl->Handlers.erase(msg);
    }
}

int TForm::ControlCount() const { return static_cast<int>(FImpl->Controls.size()); }

TControl& TForm::Controls(int index) const {
    if (index < 0 || index >= ControlCount()) {
        throw EUiError("The form " + Quoted(FImpl->Name) + " has no control number " + std::to_string(index) + ".");
    }
    return *FImpl->Controls[static_cast<std::size_t>(index)];
}

TControl* TForm::FindControl(std::string_view name) const {
    for (TControl* control : FImpl->Controls) {
        if (control->Name() == name) return control;
    }
    return nullptr;
}

void TForm::DoCreate() {
    if (OnCreate && EventsOn(this)) OnCreate();
}

void TForm::DoDestroy() {
    if (FImpl->Destroying) return;
    // Whatever OnDestroy does, no handler runs after it.
    struct TStop {
        TImpl& Form;
        ~TStop() { Form.Destroying = true; }
    } stop{*FImpl};
    if (OnDestroy) OnDestroy();
}

// ----- TVirtualStringTree: what reads the rows

std::uint32_t TVirtualStringTree::MiscOptions() const { return TreeImpl(*this).MiscOptions; }
int TVirtualStringTree::ColumnCount() const { return static_cast<int>(TreeImpl(*this).Columns.size()); }

std::string TVirtualStringTree::ColumnCaption(TColumnIndex column) const {
    const auto& columns = TreeImpl(*this).Columns;
    if (column < 0 || column >= static_cast<int>(columns.size())) return std::string();
    return columns[static_cast<std::size_t>(column)].Caption;
}

void* TVirtualStringTree::GetNodeData(PVirtualNode node) const {
    return TreeImpl(*this).IndexOf(node) >= 0 ? node->Data : nullptr;
}

unsigned TVirtualStringTree::RootNodeCount() const { return static_cast<unsigned>(TreeImpl(*this).Rows.size()); }
unsigned TVirtualStringTree::GetNodeLevel(PVirtualNode) const { return 0; }
PVirtualNode TVirtualStringTree::GetFirst() const { return TreeImpl(*this).RowAt(0); }

PVirtualNode TVirtualStringTree::GetLast() const {
    const TTreeImpl& t = TreeImpl(*this);
    return t.RowAt(static_cast<int>(t.Rows.size()) - 1);
}

// Rows are flat: the next row is the next sibling.
PVirtualNode TVirtualStringTree::GetNext(PVirtualNode node) const { return GetNextSibling(node); }
PVirtualNode TVirtualStringTree::GetPrevious(PVirtualNode node) const { return GetPreviousSibling(node); }

PVirtualNode TVirtualStringTree::GetNextSibling(PVirtualNode node) const {
    const TTreeImpl& t = TreeImpl(*this);
    const int index = t.IndexOf(node);
    return index < 0 ? nullptr : t.RowAt(index + 1);
}

PVirtualNode TVirtualStringTree::GetPreviousSibling(PVirtualNode node) const {
    const TTreeImpl& t = TreeImpl(*this);
    const int index = t.IndexOf(node);
    return index < 0 ? nullptr : t.RowAt(index - 1);
}

TCheckType TVirtualStringTree::CheckType(PVirtualNode node) const {
    return TreeImpl(*this).IndexOf(node) >= 0 ? node->CheckType : TCheckType::ctNone;
}

TCheckState TVirtualStringTree::CheckState(PVirtualNode node) const {
    return TreeImpl(*this).IndexOf(node) >= 0 ? node->CheckState : TCheckState::csUncheckedNormal;
}

PVirtualNode TVirtualStringTree::FocusedNode() const { return TreeImpl(*this).Focused; }

bool TVirtualStringTree::Selected(PVirtualNode node) const {
    return TreeImpl(*this).IndexOf(node) >= 0 && node->Selected;
}

std::wstring TVirtualStringTree::Text(PVirtualNode node, TColumnIndex column) const {
    std::wstring text;
    const TTreeImpl& t = TreeImpl(*this);
    if (t.IndexOf(node) < 0 || !OnGetText || !EventsOn(t.Parent)) return text;
    OnGetText(const_cast<TVirtualStringTree&>(*this), node, column, TVSTTextType::ttNormal, text);
    return text;
}

}  // namespace lexishift::ui
