// The Win32 toolkit's records behind the TImpl declarations of the toolkit
// layer, and the pieces its source files share: the toolkit session (window
// class, font, common-controls 6 activation context), the event guard that
// carries exceptions out of window procedures, and message helpers.
//
// Exceptions and window procedures: with the DWARF unwinder of mingw an
// exception cannot pass through the system's frames between a window
// procedure and the code that sent or dispatched the message; it would end
// the process. So every window procedure of ours catches everything and
// hands the exception to the innermost TEventGuard on the stack; the code
// that owns the guard (an operation of the layer that sent messages, the
// modal loop, a user-input helper) rethrows it once the system call has
// returned. With no guard on the stack (a message that the host's own loop
// dispatched) the exception is dropped: there is nobody to report it to.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

#include "platform/ui/ToolkitCommon.h"

namespace lexishift::ui {

struct TControl::TImpl : common::TControlState {
    TControl* Self = nullptr;
    HWND Window = nullptr;
    int Id = 0;
    std::wstring LastText;     // edit boxes: the text OnChange last reported
    int Programmatic = 0;      // > 0 while the layer itself changes the window
    WNDPROC BaseProc = nullptr;  // the system procedure of a subclassed control
    bool Pressed = false;      // speed buttons: the mouse went down on it
};

// Rows are mirrored by the list view, one item per row in row order.
struct TTreeImpl : TControl::TImpl, common::TTreeState {
    bool ImplicitColumn = false;  // the list view's one column while the tree has none
    bool Fitting = false;         // FitLastColumn is running
};

struct TForm::TImpl : common::TFormState {
    TForm* Self = nullptr;
    HWND Window = nullptr;
    HWND Owner = nullptr;
    bool OwnerDisabled = false;  // this form's modal show disabled Owner
    bool Positioned = false;     // the program has placed the form
    bool Hiding = false;         // Hide is taking the window off the screen
    int LastWidth = 0;           // outer size as last reported by OnResize
    int LastHeight = 0;
    int ProgrammaticSize = 0;    // > 0 while SetBounds moves the window
    int MinWidth = 0;            // outer size at the first show: the least the user can drag
    int MinHeight = 0;
    int NextId = 1000;
    int Dpi = 0;                 // the window's DPI: the system's at creation, then WM_DPICHANGED's
    HFONT Font = nullptr;        // the form's own font for a DPI other than the system's (owned)
    std::function<void(TForm&)> PendingScript;
};

// The tree's record.
inline TTreeImpl& TreeImpl(const TVirtualStringTree& tree) { return static_cast<TTreeImpl&>(tree.Impl()); }

namespace win32 {

// The shared helpers (ToolkitCommon.h) are called here as our own.
using namespace common;

// Private message that runs a queued modal script inside the modal loop.
inline constexpr UINT MsgRunScript = WM_APP + 0x4C53;
// Private message to a tree's list view: see whether a row still has the focus.
inline constexpr UINT MsgRecheckFocus = WM_APP + 0x4C54;
// Window property naming a control ("vtList"), an atom; read by
// ControlName() and by test drivers outside the plug-in.
inline constexpr const char* ControlNameProperty = "Lexishift.ControlName";
// Window class of forms.
inline constexpr const char* FormClassName = "LexishiftForm";

// Collects the first exception thrown by a handler inside a window
// procedure while it is the innermost guard; see the top of this file.
class TEventGuard {
public:
    TEventGuard();
    ~TEventGuard();
    TEventGuard(const TEventGuard&) = delete;
    TEventGuard& operator=(const TEventGuard&) = delete;
    bool Failed() const { return static_cast<bool>(FError); }
    // Rethrows the collected exception, if any (and forgets it).
    void Rethrow();

private:
    friend void CatchIntoGuard() noexcept;
    std::exception_ptr FError;
    TEventGuard* FOuter;
};

// For the catch (...) of every window procedure.
void CatchIntoGuard() noexcept;

// The toolkit session: made by the first form, ended with the last one.
void AcquireSession();
void ReleaseSession();
HINSTANCE ModuleInstance();
HFONT DialogFont();
// The font of a form's controls: its own after a DPI change, else DialogFont.
HFONT FormFont(const TForm::TImpl& form);

// Activates the common-controls 6 context of this module for the scope, so
// that windows made in it get the themed control classes.
class TActivationScope {
public:
    TActivationScope();
    ~TActivationScope();
    TActivationScope(const TActivationScope&) = delete;
    TActivationScope& operator=(const TActivationScope&) = delete;

private:
    ULONG_PTR FCookie = 0;
    bool FActive = false;
};

// Takes the first queued modal script (UserInput.h); false when none.
bool TakeQueuedModalScript(std::function<void(TForm&)>& script);

// The form whose modal loop runs innermost, or nullptr.
TForm* InnermostModalForm();

// Processes every message waiting for this thread the way the modal loop
// does (the form's OnKeyDown, then dialog keys), until the queue is empty.
// Messages are taken as Unicode, so that a typed character the ANSI code
// page cannot hold reaches the (Unicode) edit boxes as it is.
void PumpMessages();
// One message of the loop: the innermost modal form's key preview, the
// dialog manager, translation and dispatch.
void ProcessMessage(MSG& message);

// Creates a child window for a control and registers it with the form;
// wide: a Unicode window (edit boxes).
HWND CreateControlWindow(TControl::TImpl& control, const char* className, DWORD style, DWORD exStyle,
                         const char* text, bool wide = false);
// The modifier bits (ssShift ...) as the keyboard state has them now.
std::uint32_t ShiftState();

// Notifications that forms pass to their controls. Each returns the
// window procedure's result.
void HandleCommand(TForm& form, int id, int code, HWND window);
LRESULT HandleTreeNotify(TVirtualStringTree& tree, NMHDR& header);

// The control of the form whose id this is, or nullptr.
TControl* ControlById(const TForm& form, int id);

// Subclass procedures of controls (defined with their kinds).
LRESULT CALLBACK SpeedButtonProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK TreeProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Makes Enter click this button (DM_SETDEFID), or no button.
void UpdateDefaultButton(TForm& form);

// Gives keyboard focus to the next control before this one is disabled.
void MoveFocusOffControl(TControl::TImpl& control);

}  // namespace win32
}  // namespace lexishift::ui
