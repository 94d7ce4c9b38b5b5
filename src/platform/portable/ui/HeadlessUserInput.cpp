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
    if (Reachable(button)) button.Click();
}

void EnterText(TEdit& edit, std::string_view text) {
    if (Reachable(edit)) edit.SetText(text);
}

void PressEnter(TForm& form) {
    if (!Reachable(form)) return;
    if (TButtonControl* button = KeyButton(form, false)) button->Click();
}

void PressEscape(TForm& form) {
    if (!Reachable(form)) return;
    if (TButtonControl* button = KeyButton(form, true)) button->Click();
}

void ClickRow(TVirtualStringTree& tree, PVirtualNode node) {
    if (!Reachable(tree) || TreeImpl(tree).IndexOf(node) < 0) return;
    tree.SetFocusedNode(node);
    tree.SetSelected(node, true);
}

void ClickCheckBox(TVirtualStringTree& tree, PVirtualNode node) {
    if (!Reachable(tree) || TreeImpl(tree).IndexOf(node) < 0) return;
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
