// The Win32 toolkit: forms as dialog windows of our own class (so the dialog
// manager gives Tab, Enter, Esc and mnemonics as Windows users know them),
// activation, the modal show with its message loop, and the toolkit session.
// The Tab key follows the order in which the controls were made, as in a
// dialog template; a label's mnemonic moves to the control made after it.
// The rules it keeps are those of platform/ui/Forms.h.
// Covered by tests/win32 (ToolkitWin32Test; OptionsWindowTest through the DLL).
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/win32/ui/Win32UiImpl.h"

namespace lexishift::ui {

// The common part of the records, for ToolkitCommon.cpp.
common::TControlState& common::ControlState(const TControl& control) { return control.Impl(); }
common::TFormState& common::FormState(const TForm& form) { return form.Impl(); }
common::TTreeState& common::TreeState(const TVirtualStringTree& tree) { return TreeImpl(tree); }

namespace win32 {
namespace {

// Head of a chain of guards on the stack: each TEventGuard remembers the one before it and puts it
// back when it goes. Guards must therefore end in the reverse order of their making, as local
// variables do.
TEventGuard* InnermostGuard = nullptr;
// ShowModal appends the form and its TEndModal takes it out by value, so the list stays right even
// if forms do not end in strict reverse order.
std::vector<TForm*> ModalForms;  // innermost last

// The number of sessions held. AcquireSession makes the shared class, font and activation context
// when it leaves 0, and ReleaseSession frees them when it returns to 0.
int SessionCount = 0;
HFONT SessionFont = nullptr;
int SessionDpi = DefaultPixelsPerInch;  // the DPI SessionFont is made for
// INVALID_HANDLE_VALUE means "no context", which is also what CreateActCtxA returns on failure, so
// both cases take the same path in TActivationScope.
HANDLE SessionContext = INVALID_HANDLE_VALUE;
ATOM SessionClass = 0;

// Read once in the TForm constructor, so a change affects the forms made afterwards and not those
// that exist.
TWindowHandle ApplicationOwner = 0;

// Dialog template: no controls, our class, no font (controls get the
// message font themselves), hidden.
std::vector<WORD> FormTemplate() {
    // DLGTEMPLATE is 18 bytes, so the header takes 9 words. The menu, class and title must follow
    // it directly, as zero-terminated UTF-16 strings.
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    // The header pointer is good only until the first push_back, which may move the vector's
    // storage; all header fields are set before that.
    auto* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
    header->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
    // WS_EX_CONTROLPARENT lets the dialog manager go into the window's children when it looks for
    // the next Tab stop.
    header->dwExtendedStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    header->cdit = 0;
    words.push_back(0);  // no menu
    // Widening each char by a plain cast gives correct UTF-16 only while the class name is plain
    // ASCII.
    for (const char* c = FormClassName; *c != 0; ++c) words.push_back(static_cast<WORD>(*c));
    words.push_back(0);  // class name
    words.push_back(0);  // empty title
    return words;
}

// Takes the TForm pointer from the creation call and stores it in the window. Until then FormProc
// finds a null pointer and leaves the messages to DefDlgProcA. All other messages get FALSE, which
// means "not handled here".
INT_PTR CALLBACK FormDialogProc(HWND window, UINT msg, WPARAM, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
        return FALSE;  // the form decides where the focus goes
    }
    return FALSE;
}

// Clears the handles after the window is gone, so that later calls on the form or its controls see
// null and not a handle Windows may use again. The C++ objects themselves stay alive.
void ForgetWindows(TForm::TImpl& d) {
    d.Window = nullptr;
    for (TControl* control : d.Controls) control->Impl().Window = nullptr;
}

// A window message through the form's routing (SendRawMessage).
LRESULT RouteMessage(TForm& form, UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    SendRawMessage(form, message);
    return message.Result;
}

// Handles the messages of a live form. Cases that return have settled the message; those that
// break go on to DefDlgProcA at the end. FormProc calls it inside its try block, so the code here
// and the program's events may throw.
LRESULT HandleFormMessage(TForm& form, HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    TForm::TImpl& d = form.Impl();
    switch (msg) {
    case WM_ACTIVATE: {
        // The low word holds the activation state and the high word the minimized flag, so the
        // test must look at the low word alone.
        d.Active = LOWORD(wParam) != WA_INACTIVE;
        return RouteMessage(form, msg, wParam, lParam);
    }
    case WM_CLOSE:
        // The dialog manager would turn this into IDCANCEL; the close box
        // closes the form and is not the Cancel button.
        form.Close();
        return 0;
    case WM_COMMAND:
        // For a control's notification the low word is the control id, the high word the
        // notification code and lParam the control's window.
        HandleCommand(form, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        TControl* control = ControlById(form, static_cast<int>(header->idFrom));
        if (control != nullptr && control->Kind() == TControlKind::VirtualStringTree) {
            // The tree's answer must be the return value of the window procedure, since the list
            // view reads its result from there.
            return HandleTreeNotify(static_cast<TVirtualStringTree&>(*control), *header);
        }
        break;
    }
    case WM_NOTIFYFORMAT:
        // The tree's cell texts are wide; let the list view ask in UTF-16.
        if (lParam == NF_QUERY) return NFR_UNICODE;
        break;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(FormFont(d));
    case WM_DPICHANGED: {
        // 0x02E0: LOWORD(WParam) the new DPI, LParam the suggested bounds.
        // The controls get the message font made for the new DPI first, so
        // that the form's handler measures texts in it.
        d.Dpi = LOWORD(wParam);
        // Null means "use the session font", so a form that comes back to SessionDpi drops its own
        // font and needs no new one.
        HFONT font = nullptr;
        if (d.Dpi != SessionDpi) {
            NONCLIENTMETRICSA metrics{};
            metrics.cbSize = sizeof metrics;
            if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
                // The metrics are in units of SessionDpi and are scaled to the new DPI: a height
                // of -12 at 96 becomes -18 at 144.
                metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, d.Dpi, SessionDpi);
                font = CreateFontIndirectA(&metrics.lfMessageFont);
            }
        }
        HFONT previous = d.Font;
        d.Font = font;
        for (TControl* control : d.Controls)
            if (control->Impl().Window != nullptr)
                SendMessageA(control->Impl().Window, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont(d)), TRUE);
        // The old font may go only now, when each control window has been given the new one; a
        // control must not keep a deleted font.
        if (previous != nullptr) DeleteObject(previous);
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        const auto handler = d.Handlers.find(msg);
        // A handler registered for this message lays the form out itself. Without one, the bounds
        // Windows suggests are applied below.
        if (handler != d.Handlers.end() && handler->second) return RouteMessage(form, msg, wParam, lParam);
        if (suggested != nullptr)
            form.SetBounds(suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top);
        return 0;
    }
    case WM_GETMINMAXINFO: {
        // The user cannot drag the form smaller than it first showed; the
        // program sets whatever size it likes.
        const LRESULT result = DefDlgProcA(window, msg, wParam, lParam);
        // MinWidth is 0 until the first ShowModal records the size, so there is no limit before
        // that. During SetBounds ProgrammaticSize is above 0, and the program can go below the
        // minimum.
        if (d.ProgrammaticSize == 0 && d.MinWidth > 0) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, d.MinWidth);
            info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, d.MinHeight);
        }
        return result;
    }
    case WM_WINDOWPOSCHANGED: {
        // The default handling comes first, because it sends WM_SIZE and WM_MOVE from this
        // message.
        const LRESULT result = DefDlgProcA(window, msg, wParam, lParam);
        // Hidden by someone else (ShowWindow from the host, say): the form
        // is hidden all the same, with its events, and a modal show ends.
        if ((reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_HIDEWINDOW) != 0 && d.Visible && !d.Hiding) {
            // Hide clears Visible and sets Hiding before it calls ShowWindow, so its own hide does
            // not come back in here.
            form.Hide();
        }
        RECT bounds;
        GetWindowRect(window, &bounds);
        const int width = bounds.right - bounds.left;
        const int height = bounds.bottom - bounds.top;
        // The message also comes for moves and changes of Z order; comparing with the last size
        // keeps OnResize to real changes of size.
        if (width != d.LastWidth || height != d.LastHeight) {
            d.LastWidth = width;
            d.LastHeight = height;
            // While the program sets the size, the event is left to SetBounds, which fires it
            // after SetWindowPos has returned. The new size has been stored above in either case.
            if (d.ProgrammaticSize == 0 && form.OnResize && EventsOn(&form)) form.OnResize();
        }
        return result;
    }
    case MsgRunScript: {
        // The script is moved out before it runs: it may hide the form or show it again, which
        // changes PendingScript, and the running function must not be destroyed under itself.
        auto script = std::move(d.PendingScript);
        d.PendingScript = nullptr;
        // A posted MsgRunScript can still arrive after the show has ended; ShowModal has then
        // cleared the script and nothing runs.
        if (script) script(form);
        return 0;
    }
    case WM_NCDESTROY: {
        const LRESULT result = DefDlgProcA(window, msg, wParam, lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        // This is the last message a window gets. If something other than the form's destructor
        // destroyed it, the TForm lives on with a null Window, which ends the loop in ShowModal.
        ForgetWindows(d);
        return result;
    }
    default: {
        const auto handler = d.Handlers.find(msg);
        if (handler != d.Handlers.end() && handler->second) return RouteMessage(form, msg, wParam, lParam);
        break;
    }
    }
    return DefDlgProcA(window, msg, wParam, lParam);
}

// Entry point for all messages of the form class. No exception may leave it, because the caller is
// Windows itself; errors are kept in the innermost TEventGuard and thrown again once control is
// back in our own code.
LRESULT CALLBACK FormProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    try {
        if (form == nullptr || form->Impl().Destroying) {
            // Without a usable form the close box does nothing; DefDlgProcA would turn the message
            // into an IDCANCEL command.
            if (msg == WM_CLOSE) return 0;
            if (form != nullptr && msg == WM_NCDESTROY) {
                const LRESULT result = DefDlgProcA(window, msg, wParam, lParam);
                SetWindowLongPtrA(window, GWLP_USERDATA, 0);
                ForgetWindows(form->Impl());
                return result;
            }
            return DefDlgProcA(window, msg, wParam, lParam);
        }
        return HandleFormMessage(*form, window, msg, wParam, lParam);
    } catch (...) {
        CatchIntoGuard();
        return 0;
    }
}

// The DPI of a window: GetDpiForWindow where the system has it (Windows 10,
// Wine), else the screen's logical pixels.
int WindowDpi(HWND window) {
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up by name at run time, so that the module still loads on a system whose user32.dll
    // lacks the function. The static keeps the result of the first lookup, null included.
    static const auto getDpi = reinterpret_cast<TGetDpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (getDpi != nullptr) {
        const UINT dpi = getDpi(window);
        if (dpi > 0) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : DefaultPixelsPerInch;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : DefaultPixelsPerInch;
}

// Screen rectangle of the work area that holds the window (or the primary).
RECT WorkAreaNear(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    // rcWork leaves out the taskbar and docked bars; the fallback below is the whole primary
    // screen.
    if (monitor != nullptr && GetMonitorInfoA(monitor, &info)) return info.rcWork;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return area;
}

}  // namespace

// ----- event guard

TEventGuard::TEventGuard() : FOuter(InnermostGuard) { InnermostGuard = this; }

TEventGuard::~TEventGuard() { InnermostGuard = FOuter; }

// Throws the error that CatchIntoGuard kept, if there is one. Call it after each system call that
// may have run events; an error still in the guard when the guard ends is lost.
void TEventGuard::Rethrow() {
    if (!FError) return;
    std::exception_ptr error = FError;
    // Emptied before the throw, so that the same guard can take the next error, as the loop in
    // ShowModal needs.
    FError = nullptr;
    std::rethrow_exception(error);
}

void CatchIntoGuard() noexcept {
    // The first error wins: later ones are often results of it and are dropped until Rethrow
    // empties the guard. Call this from inside a catch block, where current_exception has a value.
    if (InnermostGuard != nullptr && !InnermostGuard->FError) InnermostGuard->FError = std::current_exception();
}

// ----- session

HINSTANCE ModuleInstance() {
    HMODULE module = nullptr;
    // The address of this very function finds the module that holds the code, which in a DLL is
    // not the program's exe. The reference count is left unchanged, so the handle must not be
    // freed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ModuleInstance), &module);
    return module;
}

// The stock font stands in when the system gives no message font. It belongs to Windows, so it is
// not kept in SessionFont, which ReleaseSession deletes.
HFONT DialogFont() { return SessionFont != nullptr ? SessionFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

HFONT FormFont(const TForm::TImpl& form) { return form.Font != nullptr ? form.Font : DialogFont(); }

void AcquireSession() {
    // With three forms alive the count is 3, and the setup below ran for the first of them alone.
    if (SessionCount++ > 0) return;
    // The module's own manifest (resource 2) asks for common controls 6;
    // a module without one keeps the process's controls.
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(ModuleInstance(), path, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut off, and a context made from it would name
    // the wrong file.
    if (length > 0 && length < MAX_PATH && FindResourceA(ModuleInstance(), MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(24))) {
        ACTCTXA context{};
        context.cbSize = sizeof context;
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
        context.lpSource = path;
        context.lpResourceName = MAKEINTRESOURCEA(2);
        context.hModule = ModuleInstance();
        SessionContext = CreateActCtxA(&context);
    }
    {
        // The scope must be open before the common controls are initialised, so that the version
        // named in the manifest is the one loaded.
        TActivationScope scope;
        INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&init);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = FormProc;
        // DefDlgProcA keeps its own data in these extra window bytes; a class used for dialogs
        // must reserve them.
        windowClass.cbWndExtra = DLGWINDOWEXTRA;
        windowClass.hInstance = ModuleInstance();
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = FormClassName;
        // Zero on failure. The error then shows up in the TForm constructor, when the window
        // cannot be created.
        SessionClass = RegisterClassExA(&windowClass);
    }
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        SessionFont = CreateFontIndirectA(&metrics.lfMessageFont);
        HDC screen = GetDC(nullptr);
        if (screen != nullptr) {
            // Never below 1, because SessionDpi is the divisor when WM_DPICHANGED scales the font.
            SessionDpi = std::max(1, GetDeviceCaps(screen, LOGPIXELSY));
            ReleaseDC(nullptr, screen);
        }
    }
}

// Undoes AcquireSession when the last holder lets go. A class cannot be unregistered while a
// window of it exists, so a form must destroy its window before it calls this.
void ReleaseSession() {
    if (SessionCount <= 0 || --SessionCount > 0) return;
    if (SessionClass != 0) UnregisterClassA(FormClassName, ModuleInstance());
    SessionClass = 0;
    if (SessionFont != nullptr) DeleteObject(SessionFont);
    SessionFont = nullptr;
    if (SessionContext != INVALID_HANDLE_VALUE) ReleaseActCtx(SessionContext);
    SessionContext = INVALID_HANDLE_VALUE;
}

TActivationScope::TActivationScope() {
    // FCookie belongs to this one activation. Activations form a stack on the thread, so scopes
    // must be closed in reverse order, which local variables ensure.
    if (SessionContext != INVALID_HANDLE_VALUE) FActive = ActivateActCtx(SessionContext, &FCookie) != FALSE;
}

TActivationScope::~TActivationScope() {
    if (FActive) DeactivateActCtx(0, FCookie);
}

// ----- message loop and controls

TForm* InnermostModalForm() { return ModalForms.empty() ? nullptr : ModalForms.back(); }

std::uint32_t ShiftState() {
    std::uint32_t shift = 0;
    // A negative value means the high bit is set: the key is down. GetKeyState gives the state as
    // of the message being processed, which fits the key event even if the user has let go since.
    if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
    return shift;
}

namespace {

// The form's OnKeyDown for a key meant for it or one of its controls;
// true when the handler took the key.
bool PreviewKey(TForm& form, const MSG& message) {
    // WM_KEYDOWN repeats while a key is held, so the handler can be called many times. Alt with a
    // key comes as WM_SYSKEYDOWN and is not offered; Ctrl+Alt with a key is.
    if (message.message != WM_KEYDOWN || !form.OnKeyDown || !EventsOn(&form)) return false;
    HWND window = form.Impl().Window;
    if (window == nullptr || (message.hwnd != window && !IsChild(window, message.hwnd))) return false;
    TControl* focused = nullptr;
    for (TControl* control : form.Impl().Controls) {
        HWND c = control->Impl().Window;
        // IsChild covers windows inside a control, such as an edit field within a list; the key
        // then counts as the outer control's.
        if (c != nullptr && (c == message.hwnd || IsChild(c, message.hwnd))) focused = control;
    }
    bool handled = false;
    form.OnKeyDown(focused, static_cast<TKey>(message.wParam), ShiftState(), handled);
    return handled;
}

}  // namespace

// Order matters. The form's OnKeyDown sees a key first, then the dialog manager takes Tab, Enter,
// Esc and mnemonics, and the rest goes the usual way. A key the handler took is neither translated
// nor dispatched, so no WM_CHAR follows.
void ProcessMessage(MSG& message) {
    TForm* modal = InnermostModalForm();
    if (modal != nullptr && modal->Impl().Window != nullptr) {
        if (PreviewKey(*modal, message)) return;
        // IsDialogMessageW translates and dispatches what it accepts, so going on after TRUE would
        // deliver the message twice.
        if (IsDialogMessageW(modal->Impl().Window, &message)) return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

// Empties the queue without waiting. ProcessMessage can run events of the program, so the caller
// must be ready for changes to its forms.
void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // PeekMessageW has removed the quit message; it is posted again so that the loop
            // around this call sees it and ends too.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        ProcessMessage(message);
    }
}

TControl* ControlById(const TForm& form, int id) {
    for (TControl* control : form.Impl().Controls) {
        if (control->Impl().Id == id) return control;
    }
    return nullptr;
}

HWND CreateControlWindow(TControl::TImpl& control, const char* className, DWORD style, DWORD exStyle,
                         const char* text, bool wide) {
    TForm::TImpl& form = control.Parent->Impl();
    if (form.Window == nullptr) throw EUiError("The form of control " + Quoted(control.Name) + " has no window.");
    // Set before the window exists, so that ControlById can already find the control for
    // notifications sent during creation.
    control.Id = form.NextId++;
    HWND window = nullptr;
    {
        TActivationScope scope;
        const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.Id));
        // A wide window takes its texts in UTF-16. Class and text come in as code page strings and
        // are converted first.
        if (wide) {
            const std::wstring wideClass = AnsiToWide(className);
            const std::wstring wideText = AnsiToWide(text);
            window = CreateWindowExW(exStyle, wideClass.c_str(), wideText.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0,
                                     0, 0, form.Window, id, ModuleInstance(), nullptr);
        } else {
            window = CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, form.Window,
                                     id, ModuleInstance(), nullptr);
        }
    }
    if (window == nullptr) {
        throw EUiError("The window of control " + Quoted(control.Name) + " cannot be created (error " +
                       std::to_string(GetLastError()) + ").");
    }
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont(form)), FALSE);
    const ATOM name = GlobalAddAtomA(control.Name.c_str());
    // The property holds a global atom, not a pointer, so the name can be read from another
    // process as well. If no atom can be made, the control simply has no such property.
    if (name != 0) SetPropA(window, ControlNameProperty, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(name)));
    control.Window = window;
    return window;
}

// Works out the default button afresh from the controls' Default flags, so it must be called again
// whenever a flag changes or such a button is made.
void UpdateDefaultButton(TForm& form) {
    HWND window = form.Impl().Window;
    if (window == nullptr) return;
    // Enter clicks the first Default button in creation order.
    int id = 0;
    for (TControl* control : form.Impl().Controls) {
        if ((control->Kind() == TControlKind::BitBtn || control->Kind() == TControlKind::SpeedButton) &&
            control->Impl().Default) {
            id = control->Impl().Id;
            break;
        }
    }
    // IDOK stands for "no default button": no control has that id.
    SendMessageA(window, DM_SETDEFID, id != 0 ? id : IDOK, 0);
}

// For a control about to be hidden, disabled or removed while it has the focus: without the move,
// keys would go to a window that cannot use them.
void MoveFocusOffControl(TControl::TImpl& control) {
    if (control.Window == nullptr || GetFocus() != control.Window || control.Parent == nullptr) return;
    HWND form = control.Parent->Impl().Window;
    HWND next = GetNextDlgTabItem(form, control.Window, FALSE);
    if (next != nullptr && next != control.Window) {
        // WM_NEXTDLGCTL rather than SetFocus, so that the dialog manager also updates the default
        // button and selects the text of an edit field.
        SendMessageA(form, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
    } else {
        SetFocus(form);
    }
}

}  // namespace win32

using namespace win32;

void SetApplicationHandle(TWindowHandle owner) { ApplicationOwner = owner; }
TWindowHandle ApplicationHandle() { return ApplicationOwner; }

// Converts to the process code page with '?' for each character it cannot hold. On code page 1252,
// "aΩb" gives "a?b" and firstLost 1. The index counts UTF-16 units; npos means nothing was lost.
std::string WideToAnsi(std::wstring_view text, std::size_t* firstLost) {
    if (firstLost != nullptr) *firstLost = std::wstring_view::npos;
    std::string ansi;
    ansi.reserve(text.size());
    // One character at a time (a surrogate pair is one), so that the first
    // one the code page cannot hold is known; no best-fit ("O" for omega).
    for (std::size_t i = 0; i < text.size();) {
        // A high surrogate with its low one counts as 2 units and is converted together; a half
        // without its partner goes alone.
        const std::size_t units =
            (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) ? 2 : 1;
        char bytes[8];
        BOOL lost = FALSE;
        const int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data() + i, static_cast<int>(units),
                                                bytes, sizeof bytes, nullptr, &lost);
        if (written <= 0 || lost) {
            if (firstLost != nullptr && *firstLost == std::wstring_view::npos) *firstLost = i;
            ansi.push_back('?');
        } else {
            ansi.append(bytes, static_cast<std::size_t>(written));
        }
        i += units;
    }
    return ansi;
}

std::wstring AnsiToWide(std::string_view text) {
    if (text.empty()) return std::wstring();
    // The first call asks for the length, the second fills the string. With the size given
    // explicitly, no terminating zero is counted or written.
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// ----- TForm

TForm::TForm(std::string_view name) : FImpl(std::make_unique<TImpl>()) {
    // Set before the window is created, since messages can reach the form as soon as WM_INITDIALOG
    // has stored its pointer.
    FImpl->Self = this;
    FImpl->Name = std::string(name);
    AcquireSession();
    HWND owner = reinterpret_cast<HWND>(ApplicationOwner);
    // A handle that names no window cannot own one; the form is then
    // unowned rather than not made at all.
    if (owner != nullptr && !IsWindow(owner)) owner = nullptr;
    FImpl->Owner = owner;
    const std::vector<WORD> dialog = FormTemplate();
    {
        TActivationScope scope;
        // The pointer passed last reaches FormDialogProc as the lParam of WM_INITDIALOG and ties
        // the window to this object.
        FImpl->Window = CreateDialogIndirectParamA(ModuleInstance(), reinterpret_cast<LPCDLGTEMPLATEA>(dialog.data()),
                                                   owner, FormDialogProc, reinterpret_cast<LPARAM>(this));
    }
    if (FImpl->Window == nullptr) {
        // Read at once, because the calls in ReleaseSession can overwrite the error code.
        const DWORD error = GetLastError();
        // The destructor does not run for an object whose constructor throws, so the session must
        // be given back here.
        ReleaseSession();
        throw EUiError("The window of form " + Quoted(FImpl->Name) + " cannot be created (error " +
                       std::to_string(error) + ").");
    }
    SetWindowTextA(FImpl->Window, "");
    FImpl->Dpi = WindowDpi(FImpl->Window);
    // A counter and not a flag, so that nested size changes by the program do not end each other's
    // protection.
    ++FImpl->ProgrammaticSize;
    SetWindowPos(FImpl->Window, nullptr, 0, 0, 320, 240, SWP_NOZORDER | SWP_NOACTIVATE);
    --FImpl->ProgrammaticSize;
    RECT bounds;
    GetWindowRect(FImpl->Window, &bounds);
    FImpl->LastWidth = bounds.right - bounds.left;
    FImpl->LastHeight = bounds.bottom - bounds.top;
}

// Order matters: the owner is enabled before the window goes, the window is destroyed before its
// font, and the session is released last because the window uses its class.
TForm::~TForm() {
    TImpl& d = *FImpl;
    // From here on FormProc passes messages to the default handling and calls no more events.
    d.Destroying = true;
    if (d.OwnerDisabled && d.Owner != nullptr) EnableWindow(d.Owner, TRUE);
    d.OwnerDisabled = false;
    ModalForms.erase(std::remove(ModalForms.begin(), ModalForms.end(), this), ModalForms.end());
    for (TControl* control : d.Controls) {
        control->Impl().Parent = nullptr;
        control->Impl().Window = nullptr;  // children go with the form's window
    }
    if (d.Window != nullptr) {
        HWND window = d.Window;
        d.Window = nullptr;
        // Cuts the link to the object, so the messages sent during DestroyWindow find no form.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    if (d.Font != nullptr) DeleteObject(d.Font);
    d.Font = nullptr;
    ReleaseSession();
}

std::string TForm::Caption() const {
    if (FImpl->Window == nullptr) return std::string();
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(FImpl->Window)) + 1, '\0');
    // GetWindowTextLengthA may report more than the real length, so the string is cut to the count
    // that was really copied. The extra character above is room for the terminating zero.
    text.resize(static_cast<std::size_t>(GetWindowTextA(FImpl->Window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void TForm::SetCaption(std::string_view caption) {
    // The copy gives a terminating zero, which a string_view does not promise.
    if (FImpl->Window != nullptr) SetWindowTextA(FImpl->Window, std::string(caption).c_str());
}

TWindowHandle TForm::Handle() const { return reinterpret_cast<TWindowHandle>(FImpl->Window); }

TControl* TForm::ActiveControl() const {
    const TImpl& d = *FImpl;
    // A hidden form cannot hold the focus, so the answer is the control ShowModal will give it to.
    if (!d.Visible || d.Window == nullptr) return d.PendingFocus;
    HWND focus = GetFocus();
    for (TControl* control : d.Controls)
        if (control->Impl().Window != nullptr && control->Impl().Window == focus) return control;
    return nullptr;
}

void TForm::SetTabOrder(const std::vector<TControl*>& order) {
    StoreTabOrder(*this, order);
    // The dialog manager follows the order of the child windows.
    HWND previous = HWND_TOP;
    for (TControl* control : order) {
        HWND window = control->Impl().Window;
        if (window == nullptr) continue;
        // Each window is placed directly behind the one before it: for A, B, C, A goes to the top,
        // B behind A and C behind B. Controls not in the list end up after them.
        SetWindowPos(window, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = window;
    }
}

int TForm::PixelsPerInch() const { return FImpl->Dpi > 0 ? FImpl->Dpi : DefaultPixelsPerInch; }

int TForm::TextWidth(std::string_view text) const {
    // If the window is gone, the null handle gives the DC of the screen, and texts can still be
    // measured.
    HDC dc = GetDC(FImpl->Window);
    if (dc == nullptr) return 0;
    HGDIOBJ old = SelectObject(dc, FormFont(*FImpl));
    RECT bounds{0, 0, 0, 0};
    const std::wstring wide = AnsiToWide(text);
    // DrawTextW treats "&" as a mnemonic mark, so "&Open" is measured as "Open", the way a label
    // shows it.
    if (!wide.empty()) DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &bounds, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(FImpl->Window, dc);
    return bounds.right - bounds.left;
}

int TForm::TextHeight() const {
    HDC dc = GetDC(FImpl->Window);
    if (dc == nullptr) return 0;
    HGDIOBJ old = SelectObject(dc, FormFont(*FImpl));
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(FImpl->Window, dc);
    return metrics.tmHeight;
}
TWindowHandle TForm::OwnerHandle() const { return reinterpret_cast<TWindowHandle>(FImpl->Owner); }

namespace {
RECT OuterBounds(const TForm::TImpl& d) {
    RECT bounds{0, 0, 0, 0};
    if (d.Window != nullptr) GetWindowRect(d.Window, &bounds);
    return bounds;
}
// A form that the program never placed opens centred on its owner (or on
// the screen), inside the work area.
void CenterOnOwner(TForm::TImpl& d) {
    RECT bounds = OuterBounds(d);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    const RECT area = WorkAreaNear(d.Owner != nullptr ? d.Owner : d.Window);
    RECT around = area;
    // A hidden or minimized owner has no useful place on the screen; the form is then centred in
    // the work area.
    if (d.Owner != nullptr && IsWindowVisible(d.Owner) && !IsIconic(d.Owner)) GetWindowRect(d.Owner, &around);
    // An owner from 100 to 900 and a form 320 wide give 100 + (800 - 320) / 2 = 340.
    int left = around.left + (around.right - around.left - width) / 2;
    int top = around.top + (around.bottom - around.top - height) / 2;
    // The max is applied last, so a form wider than the work area starts at its left edge and the
    // caption's beginning stays in view. The next line does the same for the top.
    left = std::max<int>(area.left, std::min<int>(left, area.right - width));
    top = std::max<int>(area.top, std::min<int>(top, area.bottom - height));
    SetWindowPos(d.Window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    d.Positioned = true;
}

}  // namespace

int TForm::Left() const { return OuterBounds(*FImpl).left; }
int TForm::Top() const { return OuterBounds(*FImpl).top; }
int TForm::Width() const {
    const RECT r = OuterBounds(*FImpl);
    return r.right - r.left;
}
int TForm::Height() const {
    const RECT r = OuterBounds(*FImpl);
    return r.bottom - r.top;
}

void TForm::SetBounds(int left, int top, int width, int height) {
    TImpl& d = *FImpl;
    if (d.Window == nullptr) return;
    // A call that changes the size alone, as SetClientSize makes, does not count as placing the
    // form, and ShowModal still centres it.
    if (left != Left() || top != Top()) d.Positioned = true;
    // Kept now, because the messages sent during SetWindowPos already update LastWidth and
    // LastHeight.
    const int oldWidth = d.LastWidth;
    const int oldHeight = d.LastHeight;
    {
        TEventGuard guard;
        ++d.ProgrammaticSize;
        SetWindowPos(d.Window, nullptr, left, top, std::max(width, 0), std::max(height, 0),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        --d.ProgrammaticSize;
        // Errors from events that ran inside SetWindowPos are thrown here, after the counter is
        // back to its old value.
        guard.Rethrow();
    }
    RECT bounds;
    // The real size is read back, since Windows may not grant the one asked for. OnResize fires
    // once for the call, and not at all if the size stayed the same.
    GetWindowRect(d.Window, &bounds);
    d.LastWidth = bounds.right - bounds.left;
    d.LastHeight = bounds.bottom - bounds.top;
    if ((d.LastWidth != oldWidth || d.LastHeight != oldHeight) && OnResize && EventsOn(this)) OnResize();
}

int TForm::ClientWidth() const {
    RECT client{0, 0, 0, 0};
    if (FImpl->Window != nullptr) GetClientRect(FImpl->Window, &client);
    return client.right;
}

int TForm::ClientHeight() const {
    RECT client{0, 0, 0, 0};
    if (FImpl->Window != nullptr) GetClientRect(FImpl->Window, &client);
    return client.bottom;
}

void TForm::SetClientSize(int clientWidth, int clientHeight) {
    if (FImpl->Window == nullptr) return;
    // The frame that this window's styles put around a client area.
    RECT frame{0, 0, 0, 0};
    // From an empty rectangle the frame's left and top come out negative: with -8 and 8 at the
    // sides, 16 is added to the client width.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(FImpl->Window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(FImpl->Window, GWL_EXSTYLE)));
    SetBounds(Left(), Top(), clientWidth + frame.right - frame.left, clientHeight + frame.bottom - frame.top);
}

// Shows the form and runs its own message loop until Visible goes false, the window is lost or
// WM_QUIT arrives. Each way out, by return or by exception, passes through TEndModal.
void TForm::ShowModal() {
    TImpl& d = *FImpl;
    CheckShowModal(*this);
    if (d.Window == nullptr) throw EUiError("The form " + Quoted(d.Name) + " has no window any more.");

    TEventGuard guard;
    d.Modal = true;
    ModalForms.push_back(this);
    struct TEndModal {
        TForm* Form;
        // The form stays in ModalForms until this runs, so it is still the innermost modal form
        // while OnHide is called. The owner is enabled here only if Hide has not done it already.
        ~TEndModal() {
            TImpl& f = Form->Impl();
            f.Modal = false;
            ModalForms.erase(std::remove(ModalForms.begin(), ModalForms.end(), Form), ModalForms.end());
            if (f.OwnerDisabled && f.Owner != nullptr) EnableWindow(f.Owner, TRUE);
            f.OwnerDisabled = false;
        }
    } endModal{this};

    bool quit = false;
    WPARAM quitCode = 0;
    try {
        // Recorded at the first show alone, before OnShow, and kept for later shows as the
        // smallest size for dragging.
        if (d.MinWidth == 0) {
            d.MinWidth = Width();
            d.MinHeight = Height();
        }
        d.Visible = true;
        // Runs while the window is still hidden, so the form can be filled and laid out without
        // flicker. Being placed in OnShow also prevents the centring below.
        if (OnShow && EventsOn(this)) OnShow();
        if (d.Window == nullptr) throw EUiError("The window of form " + Quoted(d.Name) + " was destroyed.");
        if (!d.Positioned) CenterOnOwner(d);
        // OwnerDisabled is set only if the owner was enabled before. An owner that something else
        // had disabled, such as an outer modal form, is left as it was.
        if (d.Owner != nullptr && IsWindowEnabled(d.Owner)) {
            EnableWindow(d.Owner, FALSE);
            d.OwnerDisabled = true;
        }
        ShowWindow(d.Window, SW_SHOWNORMAL);
        guard.Rethrow();
        // ShowWindow normally activates the window and WM_ACTIVATE has then set Active; this is
        // for the case where it did not.
        if (!d.Active && d.Visible) {
            SetForegroundWindow(d.Window);
            SetActiveWindow(d.Window);
            guard.Rethrow();
        }
        // The control the form chose while hidden, else the first one.
        TControl* pending = d.PendingFocus;
        // Cleared before use, so that the choice counts for this show and not for the next one.
        d.PendingFocus = nullptr;
        if (d.Visible && pending != nullptr && pending->Impl().Window != nullptr && pending->Enabled()) {
            SendMessageA(d.Window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pending->Impl().Window), TRUE);
        } else if (d.Visible && GetFocus() == nullptr) {
            HWND first = GetNextDlgTabItem(d.Window, nullptr, FALSE);
            if (first != nullptr) SendMessageA(d.Window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
        }
        std::function<void(TForm&)> script;
        if (d.Visible && TakeQueuedModalScript(script)) {
            d.PendingScript = std::move(script);
            // Posted and not called, so that the script runs from the message loop, when the form
            // is fully shown.
            PostMessageA(d.Window, MsgRunScript, 0, 0);
        }
        while (d.Visible && d.Window != nullptr) {
            MSG message;
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            // GetMessageW returns 0 for WM_QUIT and -1 for an error; BOOL must therefore not be
            // tested as true or false.
            if (got == 0) {
                quit = true;
                quitCode = message.wParam;
                break;
            }
            if (got < 0) break;
            ProcessMessage(message);
            // An error from an event in the message just handled leaves the loop here, through the
            // catch block that hides the form.
            guard.Rethrow();
        }
        if (d.Visible) Hide();  // the loop ended without a hide: WM_QUIT or a lost window
    } catch (...) {
        d.PendingScript = nullptr;
        try {
            Hide();
        } catch (...) {
            d.Visible = false;  // the first error is the one to report
        }
        // The quit message was taken from the queue by this loop; it is posted again so that the
        // program's outer loop ends as well.
        if (quit) PostQuitMessage(static_cast<int>(quitCode));
        throw;
    }
    d.PendingScript = nullptr;
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

// Ends a show, from whatever side it comes. Visible is cleared first, so a second call, even from
// an event raised in here, returns at once and OnHide fires once per show.
void TForm::Hide() {
    TImpl& d = *FImpl;
    if (!d.Visible) return;
    d.Visible = false;
    // The owner comes back first, so that the system can activate it when
    // this window disappears (and not some other application's window).
    if (d.OwnerDisabled && d.Owner != nullptr) EnableWindow(d.Owner, TRUE);
    d.OwnerDisabled = false;
    {
        TEventGuard guard;
        d.Hiding = true;
        if (d.Window != nullptr) ShowWindow(d.Window, SW_HIDE);
        d.Hiding = false;
        // A modal loop waiting in GetMessage wakes up and sees the form gone.
        if (d.Modal) PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
        // Thrown after Hiding is reset. The events below are then skipped, but the form already
        // counts as hidden.
        guard.Rethrow();
    }
    if (d.Active) {
        // Hidden without the system deactivating it (no window could take
        // over): the form still hears that it is no longer active.
        d.Active = false;
        // Active is cleared before the call, so the handler already sees the form as inactive and
        // a nested Hide does not send it twice.
        SendActivate(*this, ActivateInactive);
    }
    if (OnHide && EventsOn(this)) OnHide();
}

void TForm::DefaultHandler(TMessage& msg) {
    // Goes straight to DefDlgProcA and not through FormProc, so a message handler can call it for
    // its own message without being entered again. With no window the result is 0.
    msg.Result = FImpl->Window != nullptr
                     ? DefDlgProcA(FImpl->Window, msg.Msg, static_cast<WPARAM>(msg.WParam), static_cast<LPARAM>(msg.LParam))
                     : 0;
}

}  // namespace lexishift::ui
