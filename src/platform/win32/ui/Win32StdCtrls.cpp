// The Win32 toolkit's controls: the common base (bounds, enabled state,
// the child window), labels as STATIC, edit boxes as EDIT, bitmap buttons as
// push buttons and speed buttons as push buttons that never take the
// keyboard focus. The rules they keep are those of platform/ui/StdCtrls.h.
// Covered by tests/win32 (ToolkitWin32Test; OptionsWindowTest through the DLL).
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "platform/win32/ui/Win32UiImpl.h"

namespace lexishift::ui {
namespace win32 {
namespace {

// GetWindowTextLengthA leaves out the terminator, so the buffer gets one more character, and the
// final resize cuts the text to what was really copied. For "OK" the length is 2, the buffer 3,
// and the copy returns 2. A null window gives an empty string.
std::string WindowText(HWND window) {
    if (window == nullptr) return std::string();
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring WideWindowText(HWND window) {
    if (window == nullptr) return std::wstring();
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// RaiseClick casts without a check, so HandleCommand asks this before it passes a control on.
bool IsButton(const TControl& control) {
    return control.Kind() == TControlKind::BitBtn || control.Kind() == TControlKind::SpeedButton;
}

void RaiseClick(TControl& control) {
    auto& button = static_cast<TButtonControl&>(control);
    if (button.OnClick && EventsOn(control.Impl().Parent)) button.OnClick();
}

// A user's click reaches only an enabled button on a visible form.
bool UserCanReach(const TControl& control) {
    const TControl::TImpl& c = control.Impl();
    return c.Parent != nullptr && c.Parent->Impl().Visible && c.Enabled;
}

// Reads c.Kind, so the constructor must have filled in the state before calling this.
void MakeWindow(TControl::TImpl& c) {
    switch (c.Kind) {
    case TControlKind::Label:
        // A text too long for its label ends in "..." rather than cut off.
        CreateControlWindow(c, "STATIC", SS_LEFT | SS_ENDELLIPSIS, 0, "");
        break;
    case TControlKind::Edit: {
        // A Unicode window, so that any typed character arrives as it is;
        // the selection stays shown without the focus (marks in the text).
        HWND edit = CreateControlWindow(c, "EDIT", WS_TABSTOP | ES_AUTOHSCROLL | ES_NOHIDESEL, WS_EX_CLIENTEDGE, "", true);
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);  // as long as the system allows
        break;
    }
    case TControlKind::BitBtn:
        CreateControlWindow(c, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, "");
        break;
    case TControlKind::SpeedButton: {
        // Without WS_TABSTOP the Tab key passes the button by; SpeedButtonProc keeps the mouse
        // from giving it the focus.
        HWND button = CreateControlWindow(c, "BUTTON", BS_PUSHBUTTON, 0, "");
        // The state pointer goes in before the procedure is swapped, because SpeedButtonProc looks
        // it up on every message. BaseProc then keeps the button's own procedure, both for
        // forwarding messages and for the destructor to put back.
        SetWindowLongPtrA(button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&c));
        c.BaseProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SpeedButtonProc)));
        break;
    }
    case TControlKind::VirtualStringTree:
        CreateControlWindow(c, WC_LISTVIEWA,
                            WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                            WS_EX_CLIENTEDGE, "");
        break;
    }
}

}  // namespace

void HandleCommand(TForm& form, int id, int code, HWND) {
    TControl* control = ControlById(form, id);
    if (control == nullptr) {
        // Esc arrives as IDCANCEL from the dialog manager.
        if (id == IDCANCEL && code == BN_CLICKED) {
            // Controls stand in the order they were created, so the first reachable Cancel button
            // wins. Return right after the click: its handler may add or destroy controls and so
            // change the list being walked.
            for (TControl* candidate : form.Impl().Controls) {
                if (IsButton(*candidate) && candidate->Impl().Cancel && UserCanReach(*candidate)) {
                    RaiseClick(*candidate);
                    return;
                }
            }
        }
        return;
    }
    TControl::TImpl& c = control->Impl();
    if (control->Kind() == TControlKind::Edit && code == EN_KILLFOCUS) {
        auto& edit = static_cast<TEdit&>(*control);
        if (edit.OnExit && EventsOn(&form)) edit.OnExit();
        return;
    }
    if (control->Kind() == TControlKind::Edit && code == EN_CHANGE) {
        // SetWideText is changing the text and raises OnChange itself afterwards; going on here
        // would raise it twice.
        if (c.Programmatic > 0) return;
        std::wstring text = WideWindowText(c.Window);
        // A notification without a real change, such as "abc" pasted over a selected "abc", raises
        // nothing.
        if (text == c.LastText) return;
        // Stored before OnChange runs, since the handler may set the text again and a later store
        // would overwrite the newer value. It is also stored when events are off, so that change
        // is not reported later.
        c.LastText = std::move(text);
        auto& edit = static_cast<TEdit&>(*control);
        if (edit.OnChange && EventsOn(&form)) edit.OnChange();
        return;
    }
    if (IsButton(*control) && code == BN_CLICKED && UserCanReach(*control)) RaiseClick(*control);
}

// A speed button tracks the mouse itself, so a click leaves the keyboard
// focus where it was (a system push button would take it).
LRESULT CALLBACK SpeedButtonProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Until BaseProc is set there is no button procedure to forward to, so messages get the
    // default handling.
    auto* c = reinterpret_cast<TControl::TImpl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (c == nullptr || c->BaseProc == nullptr) return DefWindowProcA(window, msg, wParam, lParam);
    try {
        switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // The press is not forwarded, because the system button would take the focus on it.
            // Capture keeps the mouse messages coming when the pointer leaves the button, and
            // BM_SETSTATE only draws it as pushed. A double click counts as another press, so
            // quick clicking loses none.
            c->Pressed = true;
            SetCapture(window);
            CallWindowProcA(c->BaseProc, window, BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_MOUSEMOVE:
            if (c->Pressed && GetCapture() == window) {
                RECT client;
                GetClientRect(window, &client);
                // With the mouse captured the position can lie left of or above the button, so the
                // words must be read as signed: 0xFFFB is -5, not 65531.
                const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                CallWindowProcA(c->BaseProc, window, BM_SETSTATE, PtInRect(&client, point), 0);
                return 0;
            }
            break;
        case WM_LBUTTONUP:
            if (c->Pressed) {
                // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case
                // then finds no press left to cancel.
                c->Pressed = false;
                RECT client;
                GetClientRect(window, &client);
                const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                CallWindowProcA(c->BaseProc, window, BM_SETSTATE, FALSE, 0);
                if (GetCapture() == window) ReleaseCapture();
                // Letting go outside the button abandons the click. Do not read c after the send,
                // as the click's handler may have destroyed the button.
                if (PtInRect(&client, point) && IsWindowEnabled(window)) {
                    SendMessageA(GetParent(window), WM_COMMAND, MAKEWPARAM(c->Id, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(window));
                }
                return 0;
            }
            break;
        case WM_CAPTURECHANGED:
            // Another window took the capture in the middle of a press: the button comes up again
            // and no click follows.
            if (c->Pressed && reinterpret_cast<HWND>(lParam) != window) {
                c->Pressed = false;
                CallWindowProcA(c->BaseProc, window, BM_SETSTATE, FALSE, 0);
            }
            break;
        case WM_GETDLGCODE:
            // Not a default push button candidate: Enter keeps its meaning.
            return DLGC_BUTTON;
        }
        return CallWindowProcA(c->BaseProc, window, msg, wParam, lParam);
    } catch (...) {
        // An exception must not leave a window procedure, where it would unwind through system
        // code. CatchIntoGuard has to be called inside the catch block, while the exception is
        // still current.
        CatchIntoGuard();
        return 0;
    }
}

}  // namespace win32

using namespace win32;

// ----- TControl

TControl::TControl(TForm& parent, std::string_view name, TControlKind kind) {
    if (kind == TControlKind::VirtualStringTree) {
        FImpl = std::make_unique<TTreeImpl>();
    } else {
        FImpl = std::make_unique<TImpl>();
    }
    FImpl->Self = this;
    FImpl->Parent = &parent;
    FImpl->Name = std::string(name);
    FImpl->Kind = kind;
    MakeWindow(*FImpl);
    // The control joins the form's list last, so if MakeWindow throws, the form keeps no pointer
    // to a half-built control.
    parent.Impl().Controls.push_back(this);
}

TControl::~TControl() {
    TImpl& c = *FImpl;
    // The form must forget this control before it goes, or a pending focus would point at freed
    // memory.
    if (c.Parent != nullptr && c.Parent->Impl().PendingFocus == this) c.Parent->Impl().PendingFocus = nullptr;
    if (c.Parent != nullptr) {
        auto& list = c.Parent->Impl().Controls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    if (c.Window != nullptr) {
        // The window property holds a global atom. Such atoms are not freed with the window, so it
        // is deleted here.
        const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(RemovePropA(c.Window, ControlNameProperty)));
        if (atom != 0) GlobalDeleteAtom(atom);
        // The button gets its own procedure back first, so the messages sent during destruction no
        // longer reach SpeedButtonProc.
        if (c.BaseProc != nullptr) {
            SetWindowLongPtrA(c.Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(c.BaseProc));
            SetWindowLongPtrA(c.Window, GWLP_USERDATA, 0);
        }
        HWND window = c.Window;
        // DestroyWindow sends messages before it returns. Code they run finds no window here, and
        // the raised Programmatic keeps an EN_CHANGE from counting as typing.
        c.Window = nullptr;
        ++c.Programmatic;
        DestroyWindow(window);
        --c.Programmatic;
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    FImpl->Left = left;
    FImpl->Top = top;
    FImpl->Width = width;
    FImpl->Height = height;
    if (FImpl->Window != nullptr) {
        // The window cannot have a negative size; the bounds keep what was set.
        SetWindowPos(FImpl->Window, nullptr, left, top, std::max(width, 0), std::max(height, 0),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TControl::SetFocus() {
    TImpl& c = *FImpl;
    // A request on a disabled control is dropped, not remembered for later.
    if (c.Parent == nullptr || c.Window == nullptr || !c.Enabled) return;
    TForm::TImpl& form = c.Parent->Impl();
    if (!form.Visible || form.Window == nullptr) {
        form.PendingFocus = this;  // given when the form shows
        return;
    }
    // As Tab does: an edit box's text is selected, the default button moves.
    SendMessageA(form.Window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c.Window), TRUE);
}

// While the form is hidden, the control that waits for the focus counts as focused, so SetFocus
// shows its effect at once.
bool TControl::Focused() const {
    const TImpl& c = *FImpl;
    if (c.Parent == nullptr) return false;
    const TForm::TImpl& form = c.Parent->Impl();
    if (!form.Visible) return form.PendingFocus == this;
    return c.Window != nullptr && GetFocus() == c.Window;
}

void TControl::SetEnabled(bool enabled) {
    if (FImpl->Enabled == enabled) return;
    FImpl->Enabled = enabled;
    if (FImpl->Window == nullptr) return;
    // Done before EnableWindow, because Windows leaves the focus on a window that is disabled and
    // keystrokes would then go nowhere.
    if (!enabled) MoveFocusOffControl(*FImpl);
    EnableWindow(FImpl->Window, enabled ? TRUE : FALSE);
}

// ----- standard controls

std::string TLabel::Caption() const { return WindowText(Impl().Window); }

void TLabel::SetCaption(std::string_view caption) {
    // A string_view need not end in a null character, hence the copy.
    if (Impl().Window != nullptr) SetWindowTextA(Impl().Window, std::string(caption).c_str());
}

std::string TEdit::Text() const { return WideToAnsi(WideText()); }
void TEdit::SetText(std::string_view text) { SetWideText(AnsiToWide(text)); }
std::wstring TEdit::WideText() const { return WideWindowText(Impl().Window); }

void TEdit::SetWideText(std::wstring_view text) {
    TImpl& c = Impl();
    // Setting the text already shown does nothing: no OnChange, and the caret stays where it is.
    if (c.Window == nullptr || WideText() == text) return;
    ++c.Programmatic;
    SetWindowTextW(c.Window, std::wstring(text).c_str());
    --c.Programmatic;
    // Read back from the window rather than copied from the argument, since the two can differ:
    // text with an embedded null ends there.
    c.LastText = WideText();
    // Programmatic is down again by now, so a handler may call SetText; the nesting ends once the
    // text stops changing.
    if (OnChange && EventsOn(c.Parent)) OnChange();
}

// The positions come back through pointers because the message's return value has only 16 bits for
// each.
int TEdit::SelStart() const {
    DWORD start = 0, end = 0;
    if (Impl().Window != nullptr)
        SendMessageW(Impl().Window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return static_cast<int>(start);
}

int TEdit::SelLength() const {
    DWORD start = 0, end = 0;
    if (Impl().Window != nullptr)
        SendMessageW(Impl().Window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return static_cast<int>(end - start);
}

void TEdit::SetSelection(int start, int length) {
    if (Impl().Window == nullptr) return;
    const int size = GetWindowTextLengthW(Impl().Window);
    // Start is clamped first so that size - start cannot be negative. With 5 characters, start 3
    // and length 10 select 3 to 5; start 9 puts the caret at 5. A start of -1 becomes 0, where
    // EM_SETSEL itself would take it as "remove the selection".
    start = std::clamp(start, 0, size);
    length = std::clamp(length, 0, size - start);
    SendMessageW(Impl().Window, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(start + length));
}

std::string TButtonControl::Caption() const { return WindowText(Impl().Window); }

void TButtonControl::SetCaption(std::string_view caption) {
    if (Impl().Window != nullptr) SetWindowTextA(Impl().Window, std::string(caption).c_str());
}

void TButtonControl::SetDefault(bool on) {
    if (Impl().Default == on) return;
    Impl().Default = on;
    // Only this button's flag changes here; the form works out again which button is the default.
    if (Impl().Parent != nullptr) UpdateDefaultButton(*Impl().Parent);
}

// Skips UserCanReach, so unlike a user's click it does not ask whether the button is enabled or
// the form visible; only EventsOn can hold it back.
void TButtonControl::Click() { RaiseClick(*this); }

}  // namespace lexishift::ui
