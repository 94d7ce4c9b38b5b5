// Playing the user, for tests: each function does what a person does with
// mouse and keyboard, through the same path as real input, so the same
// events arrive in the same order as they would on screen. Input reaches
// only what a person could reach: a visible form, an enabled control; any
// other call does nothing.
//
// Modal scripts: a test queues one script per ShowModal it expects. When a
// ShowModal has shown its form, the implementation runs the first queued
// script inside the modal loop, with the form as argument; the show ends
// when the form is hidden.
//   Headless: ShowModal with no queued script throws EUiError and changes
//     nothing; a script that returns while its form is still visible is an
//     error too: the form is hidden (Hide) and ShowModal throws EUiError.
//   Win32: with no queued script the loop waits for real input; a script
//     that returns with the form visible leaves it to real input as well.
// Covered by tests/ui.
#pragma once

#include <cstddef>
#include <functional>
#include <cstdint>
#include <string_view>

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/VirtualTrees.h"

namespace lexishift::ui::user {

using TModalScript = std::function<void(TForm& form)>;

void QueueModalScript(TModalScript script);
std::size_t PendingModalScripts();
void ClearModalScripts();

// A mouse click on a bitmap or speed button.
void Click(TButtonControl& button);
// Selects the whole text of the box and types the new one over it.
void EnterText(TEdit& edit, std::string_view text);
// Types Unicode text over the whole text of the box.
void EnterWideText(TEdit& edit, std::wstring_view text);
// Enter (the form's Default button) and Esc (its Cancel button), each going
// to the form's OnKeyDown first; PressKey any other key with modifiers
// (ssCtrl ...), to the focused control.
void PressEnter(TForm& form);
void PressEscape(TForm& form);
void PressKey(TForm& form, TKey key, std::uint32_t shift = 0);
// Moves the keyboard focus to a control, as a click or Tab does.
void FocusControl(TControl& control);
// A click on a row's text (focus, then selection) and on its check box.
void ClickRow(TVirtualStringTree& tree, PVirtualNode node);
void ClickCheckBox(TVirtualStringTree& tree, PVirtualNode node);
void DoubleClickRow(TVirtualStringTree& tree, PVirtualNode node);
// Drags the frame of a visible form to a new outer size.
void DragSize(TForm& form, int width, int height);
// The close box of the title bar.
void CloseBox(TForm& form);
// Another application's window is activated, then the form again.
void SwitchAway(TForm& form);
void SwitchBack(TForm& form);

}  // namespace lexishift::ui::user
