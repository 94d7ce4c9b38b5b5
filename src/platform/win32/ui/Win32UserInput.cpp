// Playing the user on Win32: mouse and keyboard messages are posted to the
// windows the way the system delivers input (a click is a button-down and a
// button-up at the control's centre, typing is WM_CHAR per character, Enter
// and Esc are key presses that the dialog manager turns into commands), and
// then the thread's queue is run the way the modal loop runs it, so every
// window procedure, notification and handler sees what it sees on screen.
// Only what a person could reach is touched: a visible form, an enabled
// control. An exception that a handler throws while the queue runs leaves
// the helper that ran it.
// Covered by tests/win32/ToolkitWin32Test.cpp.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <deque>
#include <string>

#include "platform/ui/UserInput.h"
#include "platform/win32/ui/Win32UiImpl.h"

namespace lexishift::ui {
namespace win32 {
namespace {

std::deque<user::TModalScript> QueuedScripts;
HWND OtherApplication = nullptr;

bool Reachable(const TControl& control) {
    const TControl::TImpl& c = control.Impl();
    return c.Parent != nullptr && c.Parent->Impl().Visible && c.Enabled && c.Window != nullptr &&
           IsWindowEnabled(c.Window);
}

LPARAM Point(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

POINT Centre(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return POINT{client.right / 2, client.bottom / 2};
}

// Runs the posted input through the queue; rethrows what a handler threw.
void Deliver() {
    TEventGuard guard;
    PumpMessages();
    guard.Rethrow();
}

void PostClick(HWND window, POINT point) {
    PostMessageA(window, WM_MOUSEMOVE, 0, Point(point.x, point.y));
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, Point(point.x, point.y));
    PostMessageA(window, WM_LBUTTONUP, 0, Point(point.x, point.y));
}

void PostKey(HWND window, WPARAM key) {
    const UINT scan = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    PostMessageA(window, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
    PostMessageA(window, WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | (1u << 30) | (1u << 31)));
}

// Where keys go: the focused control of the form, or the form itself.
HWND KeyTarget(TForm& form) {
    HWND window = form.Impl().Window;
    HWND focus = GetFocus();
    return (focus != nullptr && (focus == window || IsChild(window, focus))) ? focus : window;
}

bool FormReachable(TForm& form) { return form.Impl().Visible && form.Impl().Window != nullptr; }

// The row's rectangle part (LVIR_LABEL or LVIR_ICON ...) in client coordinates.
RECT RowRect(HWND list, int index, int part) {
    RECT rect{};
    rect.left = part;
    SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
    return rect;
}

// Scrolls a row of a reachable tree into view for a click: its index, or
// -1 (and nothing done) when the user cannot reach it.
int ShowRow(TVirtualStringTree& tree, PVirtualNode node) {
    const TTreeImpl& t = TreeImpl(tree);
    const int index = t.IndexOf(node);
    if (index < 0 || !Reachable(tree)) return -1;
    SendMessageA(t.Window, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
    return index;
}

}  // namespace

bool TakeQueuedModalScript(std::function<void(TForm&)>& script) {
    if (QueuedScripts.empty()) return false;
    script = std::move(QueuedScripts.front());
    QueuedScripts.pop_front();
    return true;
}

}  // namespace win32

using namespace win32;

namespace user {

void QueueModalScript(TModalScript script) { QueuedScripts.push_back(std::move(script)); }
std::size_t PendingModalScripts() { return QueuedScripts.size(); }
void ClearModalScripts() { QueuedScripts.clear(); }

void Click(TButtonControl& button) {
    if (!Reachable(button)) return;
    PostClick(button.Impl().Window, Centre(button.Impl().Window));
    Deliver();
}

void EnterText(TEdit& edit, std::string_view text) {
    if (!Reachable(edit)) return;
    HWND window = edit.Impl().Window;
    PostClick(window, Centre(window));
    Deliver();
    if (!Reachable(edit)) return;
    SendMessageA(window, EM_SETSEL, 0, -1);
    if (text.empty()) {
        if (GetWindowTextLengthA(window) > 0) PostMessageA(window, WM_CHAR, VK_BACK, 1);
    }
    for (const char c : text) PostMessageA(window, WM_CHAR, static_cast<unsigned char>(c), 1);
    Deliver();
}

void EnterWideText(TEdit& edit, std::wstring_view text) {
    if (!Reachable(edit)) return;
    HWND window = edit.Impl().Window;
    PostClick(window, Centre(window));
    Deliver();
    if (!Reachable(edit)) return;
    SendMessageW(window, EM_SETSEL, 0, -1);
    if (text.empty() && GetWindowTextLengthW(window) > 0) PostMessageW(window, WM_CHAR, VK_BACK, 1);
    for (const wchar_t c : text) PostMessageW(window, WM_CHAR, static_cast<WPARAM>(c), 1);
    Deliver();
}

void PressKey(TForm& form, TKey key, std::uint32_t shift) {
    if (!FormReachable(form)) return;
    // The modifiers as the keyboard state says while the key is handled.
    BYTE saved[256];
    GetKeyboardState(saved);
    BYTE state[256];
    std::copy(saved, saved + 256, state);
    if ((shift & ssShift) != 0) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
    if ((shift & ssCtrl) != 0) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
    if ((shift & ssAlt) != 0) state[VK_MENU] = state[VK_LMENU] = 0x80;
    SetKeyboardState(state);
    struct TRestore {
        BYTE* Saved;
        ~TRestore() { SetKeyboardState(Saved); }
    } restore{saved};
    PostKey(KeyTarget(form), key);
    Deliver();
}

void FocusControl(TControl& control) {
    if (!Reachable(control) || control.Kind() == TControlKind::Label || control.Kind() == TControlKind::SpeedButton)
        return;
    control.SetFocus();
    Deliver();
}

void DoubleClickRow(TVirtualStringTree& tree, PVirtualNode node) {
    TTreeImpl& t = TreeImpl(tree);
    const int index = ShowRow(tree, node);
    if (index < 0) return;
    const RECT label = RowRect(t.Window, index, LVIR_LABEL);
    const LPARAM at = Point(label.left + 4, (label.top + label.bottom) / 2);
    PostMessageA(t.Window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(t.Window, WM_LBUTTONUP, 0, at);
    PostMessageA(t.Window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageA(t.Window, WM_LBUTTONUP, 0, at);
    Deliver();
}

void PressEnter(TForm& form) {
    if (!FormReachable(form)) return;
    PostKey(KeyTarget(form), VK_RETURN);
    Deliver();
}

void PressEscape(TForm& form) {
    if (!FormReachable(form)) return;
    PostKey(KeyTarget(form), VK_ESCAPE);
    Deliver();
}

void ClickRow(TVirtualStringTree& tree, PVirtualNode node) {
    TTreeImpl& t = TreeImpl(tree);
    const int index = ShowRow(tree, node);
    if (index < 0) return;
    const RECT label = RowRect(t.Window, index, LVIR_LABEL);
    PostClick(t.Window, POINT{label.left + 4, (label.top + label.bottom) / 2});
    Deliver();
}

void ClickCheckBox(TVirtualStringTree& tree, PVirtualNode node) {
    TTreeImpl& t = TreeImpl(tree);
    const int index = ShowRow(tree, node);
    if (index < 0) return;
    // The box sits left of the row's icon and label; find it by hit test.
    const RECT bounds = RowRect(t.Window, index, LVIR_BOUNDS);
    const RECT label = RowRect(t.Window, index, LVIR_LABEL);
    const int y = (bounds.top + bounds.bottom) / 2;
    POINT target{bounds.left + 8, y};
    for (int x = bounds.left; x < label.left; ++x) {
        LVHITTESTINFO hit{};
        hit.pt = POINT{x, y};
        if (SendMessageA(t.Window, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == index &&
            (hit.flags & LVHT_ONITEMSTATEICON) != 0) {
            target = hit.pt;
            target.x += 3;
            break;
        }
    }
    PostClick(t.Window, target);
    Deliver();
}

void DragSize(TForm& form, int width, int height) {
    if (!FormReachable(form)) return;
    HWND window = form.Impl().Window;
    TEventGuard guard;
    // What the system's sizing loop does: enter, resize, leave.
    SendMessageA(window, WM_ENTERSIZEMOVE, 0, 0);
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
    PumpMessages();
    guard.Rethrow();
}

void CloseBox(TForm& form) {
    if (!FormReachable(form)) return;
    // A click on the close box ends as this command.
    PostMessageA(form.Impl().Window, WM_SYSCOMMAND, SC_CLOSE, 0);
    Deliver();
}

void SwitchAway(TForm& form) {
    if (!FormReachable(form)) return;
    if (OtherApplication == nullptr || !IsWindow(OtherApplication)) {
        OtherApplication = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "Another application", WS_POPUP | WS_CAPTION,
                                           0, 0, 120, 60, nullptr, nullptr, ModuleInstance(), nullptr);
    }
    TEventGuard guard;
    ShowWindow(OtherApplication, SW_SHOWNORMAL);
    SetForegroundWindow(OtherApplication);
    SetActiveWindow(OtherApplication);
    PumpMessages();
    guard.Rethrow();
}

void SwitchBack(TForm& form) {
    if (!FormReachable(form)) return;
    TEventGuard guard;
    SetForegroundWindow(form.Impl().Window);
    SetActiveWindow(form.Impl().Window);
    if (OtherApplication != nullptr) {
        DestroyWindow(OtherApplication);
        OtherApplication = nullptr;
    }
    PumpMessages();
    guard.Rethrow();
}

}  // namespace user
}  // namespace lexishift::ui
