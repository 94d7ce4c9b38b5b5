// The window toolkit layer: forms, controls and the application owner
// window, exactly as much as the options window needs. The standard controls
// are in StdCtrls.h, the rule list's tree view in VirtualTrees.h, and the
// functions that play a user (for tests) in UserInput.h.
//
// Two implementations sit under these declarations, chosen at link time; each
// defines the TImpl records and every member function declared here, the
// ones that do not depend on a screen through the shared
// platform/ui/ToolkitCommon.cpp:
//   platform/portable/ui/   headless: the whole state in memory, no screen
//   platform/win32/ui/      Win32 windows and common controls
// The same form code runs on both, so both must keep these rules:
//
// Threads: everything runs on one user-interface thread; nothing is locked.
//
// Events are raised synchronously, once per change, in this order:
//   ShowModal() on a hidden form: Visible() turns true, OnShow, the window
//     appears, the form is activated (MsgActivate with ActivateActive, Active()
//     already true). Then the modal loop runs, with the owner window disabled,
//     until the form is hidden by any means (Hide, Close, the close box).
//     The owner is enabled again and ShowModal returns.
//     Refused with EUiError, changing nothing, when the form is visible.
//   Hide() on a visible form: the window disappears and Visible() turns false;
//     if the form was active it is deactivated (MsgActivate with
//     ActivateInactive, Active() already false); then OnHide. Hide on a hidden
//     form does nothing.
//   Close(): OnClose with the action caHide; if the action is still caHide,
//     Hide(). The title bar's close box runs Close(). On a hidden form OnClose
//     runs and the Hide does nothing.
//   OnResize after every change of the form's width or height, by program or
//     by the user, shown or hidden; never when the size stays the same.
//   Raw messages: every MsgActivate that the form receives goes to the handler
//     set with SetMessageHandler, or to DefaultHandler when there is none; a
//     handler calls DefaultHandler itself for the default processing.
//   A handler that throws during a modal show ends the show: the form is
//     hidden (Hide) and ShowModal rethrows the exception. Elsewhere the
//     exception reaches the caller of the operation that raised the event.
//   DoCreate and DoDestroy: a derived form calls DoCreate at the end of its
//     constructor (raising OnCreate, once its controls exist) and DoDestroy at
//     the start of its destructor (raising OnDestroy); after DoDestroy no event
//     or message handler of the form runs. Destroying a form never closes or
//     hides it through events: nothing is saved, no MsgActivate is handled.
//
// Controls belong to one form, are created after it, and must be destroyed
// before it (members of the derived form do this by themselves). They keep
// their creation order (Controls()). Control bounds are in the form's client
// coordinates and are kept as set, negative sizes included; a form's bounds
// are its outer bounds in screen pixels, and its client area is the outer
// size less the frame.
//
// Texts are 8-bit in the ANSI code page, except the tree view's cell texts
// and the Unicode text of edit boxes (TEdit::WideText).
// Keys: a key pressed on an active form goes to its OnKeyDown first (with
// the focused control), then to the dialog keys (Enter, Esc, Tab,
// mnemonics) and the control. The focus: SetFocus on a hidden form's
// control takes effect when the form shows.
// DPI: PixelsPerInch is the window's; MsgDpiChanged goes to the handler set
// for it, after the controls got a font for the new DPI (Win32).
// Errors of the layer are EUiError; no implementation shows a message.
// Covered by tests/ui/ToolkitTest.cpp (headless) and
// tests/win32/ToolkitWin32Test.cpp (Win32).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lexishift::ui {

class TForm;

// A native window handle (HWND on Windows); 0 is none.
using TWindowHandle = std::uintptr_t;

// A failure of the toolkit: a refused operation or a missing resource.
class EUiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A raw window message, as the form's window procedure receives it.
struct TMessage {
    std::uint32_t Msg = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
};

// WM_ACTIVATE and the low word of its WParam. PascalCase names, so they never
// clash with the macros of windows.h.
inline constexpr std::uint32_t MsgActivate = 0x0006;
inline constexpr std::uintptr_t ActivateInactive = 0;     // WA_INACTIVE
inline constexpr std::uintptr_t ActivateActive = 1;       // WA_ACTIVE
inline constexpr std::uintptr_t ActivateClickActive = 2;  // WA_CLICKACTIVE

// The application's owner window: every form created while it is set is
// owned by that window (a host's window, for a plug-in). 0: no owner.
void SetApplicationHandle(TWindowHandle owner);
TWindowHandle ApplicationHandle();

// Text of the ANSI code page as UTF-16 (Windows) or UTF-32 (elsewhere).
std::wstring AnsiToWide(std::string_view text);
// The other way: each character the code page cannot hold becomes '?', and
// *firstLost (when given) receives the index of the first such character in
// text, or npos when every one was kept.
std::string WideToAnsi(std::wstring_view text, std::size_t* firstLost = nullptr);

// Keys that forms see before their controls do (OnKeyDown), as virtual key
// codes of Windows, and the modifier bits that come with them.
using TKey = std::uint16_t;
inline constexpr TKey KeyReturn = 0x0D;
inline constexpr TKey KeyUp = 0x26;
inline constexpr TKey KeyDown = 0x28;
inline constexpr TKey KeyDelete = 0x2E;
inline constexpr TKey KeyF2 = 0x71;
enum TShiftBits : std::uint32_t { ssShift = 0x1, ssCtrl = 0x2, ssAlt = 0x4 };

// The pixels per logical inch of a window at 100 %.
inline constexpr int DefaultPixelsPerInch = 96;
// WM_DPICHANGED: WParam's low word is the window's new DPI.
inline constexpr std::uint32_t MsgDpiChanged = 0x02E0;

enum class TControlKind { Label, Edit, BitBtn, SpeedButton, VirtualStringTree };

// What a form does when it is closed.
enum class TCloseAction { caNone, caHide };

// A control on a form. Also the bounds interface for layout helpers.
class TControl {
public:
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    TForm& Parent() const;
    const std::string& Name() const;
    TControlKind Kind() const;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);

    // A disabled control takes no user input; programs may still use it.
    bool Enabled() const;
    void SetEnabled(bool enabled);

    // The keyboard focus: SetFocus on a hidden form's control makes it the
    // control that has the focus when the form next shows.
    void SetFocus();
    bool Focused() const;

    // The implementation's state of this control.
    struct TImpl;
    TImpl& Impl() const { return *FImpl; }

protected:
    TControl(TForm& parent, std::string_view name, TControlKind kind);

private:
    std::unique_ptr<TImpl> FImpl;
};

class TForm {
public:
    // Creates the form hidden, owned by ApplicationHandle(). Throws EUiError
    // when the window cannot be created.
    explicit TForm(std::string_view name);
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    const std::string& Name() const;
    std::string Caption() const;
    void SetCaption(std::string_view caption);
    TWindowHandle Handle() const;
    // The owner window the form was created with.
    TWindowHandle OwnerHandle() const;

    // Outer bounds in screen pixels.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);
    // The client area: the outer size less the frame.
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int clientWidth, int clientHeight);

    bool Visible() const;
    bool Active() const;
    // True while a ShowModal of this form runs.
    bool Modal() const;

    // See the rules at the top of this file.
    void ShowModal();
    void Hide();
    void Close();

    // Routes one raw message number to a handler (an empty one removes it).
    void SetMessageHandler(std::uint32_t msg, std::function<void(TMessage&)> handler);
    // The toolkit's own processing of a raw message.
    void DefaultHandler(TMessage& msg);

    // The control that has (or, hidden, will get) the keyboard focus, or nullptr.
    TControl* ActiveControl() const;
    // The window's DPI (DefaultPixelsPerInch at 100 %); it changes when the
    // window moves to a screen of another scale (MsgDpiChanged).
    int PixelsPerInch() const;
    // The extent of a text in the form's font, in pixels: width and height
    // of one line (mnemonic ampersands count as drawn: "&&" is one '&').
    int TextWidth(std::string_view text) const;
    int TextHeight() const;

    // The order of the Tab key (and of a label's mnemonic, which goes to the
    // control after the label): the creation order until set. SetTabOrder
    // takes every control of the form once; anything else is EUiError.
    std::vector<TControl*> TabOrder() const;
    void SetTabOrder(const std::vector<TControl*>& order);

    // The form's controls in creation order; FindControl by name, or nullptr.
    int ControlCount() const;
    TControl& Controls(int index) const;
    TControl* FindControl(std::string_view name) const;

    std::function<void()> OnCreate;
    std::function<void()> OnShow;
    std::function<void()> OnResize;
    std::function<void(TCloseAction&)> OnClose;
    std::function<void()> OnHide;
    std::function<void()> OnDestroy;
    // A key pressed while the form is active, before the focused control
    // (focused may be nullptr) or the dialog keys see it; a handler that sets
    // handled keeps it from them. Enter and Esc come here too.
    std::function<void(TControl* focused, TKey key, std::uint32_t shift, bool& handled)> OnKeyDown;

    struct TImpl;
    TImpl& Impl() const { return *FImpl; }

protected:
    void DoCreate();
    void DoDestroy();

private:
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace lexishift::ui
