// The headless toolkit's user: each input goes through the same operations
// that a program uses, after the checks a screen makes for a person (the form
// is visible, the control enabled), and the queue of modal scripts that
// ShowModal runs in place of a message loop.
// Covered by tests/ui.
#include <deque>

#include "platform/portable/ui/HeadlessImpl.h"
#include "platform/ui/UserInput.h"

namespace lexishift::ui {
namespace {

std::deque<user::TModalScript> ModalScripts;

bool Reachable(const TForm& form) { return form.Visible() && common::EventsOn(form); }
bool Reachable(const TControl& control) { return control.Enabled() && Reachable(control.Parent()); }

// The first enabled bitmap button of the form that answers a key.
TButtonControl* KeyButton(TForm& form, bool cancel) {
    for (int i = 0; i < form.ControlCount(); ++i) {
        TControl& control = form.Controls(i);
        if (control.Kind() != TControlKind::BitBtn || !control.Enabled()) continue;
        auto& button = static_cast<TButtonControl&>(control);
        if (cancel ? button.Cancel() : button.Default()) return &button;
    }
    return nullptr;
}

// The form's OnKeyDown; true when it took the key.
bool Previewed(TForm& form, TKey key, std::uint32_t shift) {
    if (!form.OnKeyDown) return false;
    bool handled = false;
    form.OnKeyDown(form.ActiveControl(), key, shift, handled);
    return handled;
}

}  // namespace

namespace headless {

std::optional<std::function<void(TForm&)>> TakeModalScript() {
    while (!ModalScripts.empty()) {
        user::TModalScript script = std::move(ModalScripts.front());
        ModalScripts.pop_front();
        if (script) return script;
    }
    return std::nullopt;
}

}  // namespace headless

namespace user {

void QueueModalScript(TModalScript script) {
    if (script) ModalScripts.push_back(std::move(script));
}

std::size_t PendingModalScripts() { return ModalScripts.size(); }
void ClearModalScripts() { ModalScripts.clear(); }

void Click(TButtonControl& button) {
    if (!Reachable(button)) return;
    if (button.Kind() == TControlKind::BitBtn) button.SetFocus();  // speed buttons take no focus
    button.Click();
}

void EnterText(TEdit& edit, std::string_view text) { EnterWideText(edit, AnsiToWide(text)); }

void EnterWideText(TEdit& edit, std::wstring_view text) {
    if (!Reachable(edit)) return;
    edit.SetFocus();
    edit.SetWideText(text);
    // Typing leaves the caret after the last character.
    edit.SetSelection(static_cast<int>(text.size()), 0);
}

void PressEnter(TForm& form) {
    if (!Reachable(form) || Previewed(form, KeyReturn, 0)) return;
    TControl* focused = form.ActiveControl();
    if (focused && focused->Kind() == TControlKind::BitBtn && Reachable(*focused)) {
        static_cast<TButtonControl*>(focused)->Click();  // a focused push button takes Enter
        return;
    }
    if (TButtonControl* button = KeyButton(form, false)) button->Click();
}

void PressEscape(TForm& form) {
    if (!Reachable(form) || Previewed(form, 0x1B, 0)) return;
    if (TButtonControl* button = KeyButton(form, true)) button->Click();
}

void PressKey(TForm& form, TKey key, std::uint32_t shift) {
    if (Reachable(form)) Previewed(form, key, shift);
}

void FocusControl(TControl& control) {
    if (Reachable(control) && control.Kind() != TControlKind::Label && control.Kind() != TControlKind::SpeedButton)
        control.SetFocus();
}

void ClickRow(TVirtualStringTree& tree, PVirtualNode node) {
    if (!Reachable(tree) || TreeImpl(tree).IndexOf(node) < 0) return;
    tree.SetFocus();
    tree.SetFocusedNode(node);
    tree.SetSelected(node, true);
}

void DoubleClickRow(TVirtualStringTree& tree, PVirtualNode node) {
    if (!Reachable(tree) || TreeImpl(tree).IndexOf(node) < 0) return;
    ClickRow(tree, node);
    if (tree.OnDblClick && common::EventsOn(tree.Parent()) && TreeImpl(tree).IndexOf(node) >= 0)
        tree.OnDblClick(tree, node);
}

void ClickCheckBox(TVirtualStringTree& tree, PVirtualNode node) {
    if (!Reachable(tree) || TreeImpl(tree).IndexOf(node) < 0) return;
    tree.SetFocus();
    common::ToggleCheckBox(tree, *node);
}

void DragSize(TForm& form, int width, int height) {
    if (Reachable(form)) form.SetBounds(form.Left(), form.Top(), width, height);
}

void CloseBox(TForm& form) {
    if (Reachable(form)) form.Close();
}

void SwitchAway(TForm& form) {
    if (Reachable(form)) headless::Deactivate(form);
}

void SwitchBack(TForm& form) {
    if (Reachable(form)) headless::Activate(form);
}

}  // namespace user
}  // namespace lexishift::ui
