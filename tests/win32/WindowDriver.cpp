// Real input for window tests; see WindowDriver.h.
#include "WindowDriver.h"

#include <commctrl.h>

#include <thread>
#include <vector>

namespace lexishift::test {
namespace {

// Drives a window on another thread with simulated mouse and keyboard input and reads its state
// back through window messages. Clicks go through ClickAt, which remembers the last spot and time
// so that separate clicks do not merge into a double click. Input is queued, not answered, so the
// code pauses briefly after mouse and key events and polls with WaitUntil where a result must be
// seen. Reads go through Send or WideText, which throw when the window does not answer within
// FTimeout. A test first gets the form from WaitForForm, then its controls from Control.
constexpr const char* ControlNameProperty = "Lexishift.ControlName";
constexpr const char* FormClass = "LexishiftForm";

// Carries the wanted name into the EnumChildWindows callback and the match back out; Found stays
// null when nothing matched.
struct TFind {
    std::string Name;
    HWND Found = nullptr;
};

BOOL CALLBACK FindByName(HWND window, LPARAM context) {
    auto* find = reinterpret_cast<TFind*>(context);
    if (ControlName(window) == find->Name) {
        find->Found = window;
        // FALSE ends the enumeration, so the first window with the name wins.
        return FALSE;
    }
    return TRUE;
}

POINT CentreOnScreen(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

}  // namespace

std::string ControlName(HWND window) {
    // The window property holds a global atom, not a pointer to text. A window without the
    // property gives 0, which becomes the empty name.
    const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(GetPropA(window, ControlNameProperty)));
    if (atom == 0) return std::string();
    // A string atom's name has at most 255 characters, so 256 bytes hold it with its terminator.
    char name[256];
    const UINT length = GlobalGetAtomNameA(atom, name, sizeof name);
    return std::string(name, length);
}

TWindowDriver::TWindowDriver(HWND owner, std::chrono::milliseconds timeout) : FOwner(owner), FTimeout(timeout) {}

// The condition is tested before the deadline, so it runs at least once even with a timeout of
// zero. The steady clock keeps the limit unaffected by changes to the system time.
void TWindowDriver::WaitUntil(const std::function<bool()>& condition, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + FTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw EDriverError("timed out after " + std::to_string(FTimeout.count()) + " ms waiting for " + what);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

HWND TWindowDriver::WaitForForm() {
    HWND form = nullptr;
    WaitUntil(
        [&] {
            // Walks the top-level windows of this class, each search starting after the previous
            // candidate. The class alone is not enough, as another process may show such a form
            // too; the owner tells them apart.
            for (HWND candidate = FindWindowExA(nullptr, nullptr, FormClass, nullptr); candidate != nullptr;
                 candidate = FindWindowExA(nullptr, candidate, FormClass, nullptr)) {
                if (GetWindow(candidate, GW_OWNER) == FOwner && IsWindowVisible(candidate)) {
                    form = candidate;
                    // Being visible is not enough: SendInput's keys go to the foreground window,
                    // so the form must be in front before a test types. Until then the poll
                    // continues.
                    return GetForegroundWindow() == candidate;
                }
            }
            return false;
        },
        "the options window to be shown and active");
    return form;
}

void TWindowDriver::WaitHidden(HWND form) {
    WaitUntil([&] { return !IsWindowVisible(form); }, "the options window to be hidden");
}

// Looks once and does not wait, so the form must already have created its controls.
// EnumChildWindows also descends into nested children, which finds controls inside panels or
// pages.
HWND TWindowDriver::Control(HWND form, const std::string& name) const {
    TFind find{name};
    EnumChildWindows(form, FindByName, reinterpret_cast<LPARAM>(&find));
    if (find.Found == nullptr) throw EDriverError("the options window has no control named " + name);
    return find.Found;
}

// Throws only when the message goes unanswered. A result of 0 is handed back, and its meaning
// depends on the message.
LRESULT TWindowDriver::Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) const {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, msg, wParam, lParam, SMTO_NORMAL, static_cast<UINT>(FTimeout.count()), &result)) {
        throw EDriverError("the window did not answer message " + std::to_string(msg));
    }
    return static_cast<LRESULT>(result);
}

void TWindowDriver::MoveTo(POINT screen) {
    SetCursorPos(screen.x, screen.y);
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Absolute mouse input runs from 0 to 65535 across the primary screen. On a screen 1920 pixels
    // wide, x = 960 gives 960 * 65535 / 1919 = 32784, and the last pixel, 1919, gives 65535.
    input.mi.dx = screen.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = screen.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void TWindowDriver::MouseButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof input);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

void TWindowDriver::ClickAt(POINT screen) {
    // Two clicks on the same spot in quick succession would be a double click.
    if (screen.x == FLastClick.x && screen.y == FLastClick.y) {
        // Unsigned subtraction stays right when the tick count wraps to zero. With a double-click
        // time of 500 ms and 120 ms gone, the pause is 500 - 120 + 50 = 430 ms.
        const DWORD since = GetTickCount() - FLastClickTime;
        if (since <= GetDoubleClickTime()) std::this_thread::sleep_for(std::chrono::milliseconds(GetDoubleClickTime() - since + 50));
    }
    MoveTo(screen);
    MouseButton(true);
    MouseButton(false);
    FLastClick = screen;
    FLastClickTime = GetTickCount();
}

void TWindowDriver::Click(HWND control) {
    // A disabled control would ignore the click, and the test would only fail later at some
    // unrelated wait.
    if (!IsWindowEnabled(control)) throw EDriverError("clicking " + ControlName(control) + ", which is disabled");
    ClickAt(CentreOnScreen(control));
}

void TWindowDriver::Key(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void TWindowDriver::PressKey(WORD key) {
    Key(key, true);
    Key(key, false);
}

// The modifier goes down first and comes up last, so the key's own press and release both fall
// inside it. Without the final release, Ctrl would stay down for all later input.
void TWindowDriver::PressKeyWithCtrl(WORD key) {
    Key(VK_CONTROL, true);
    PressKey(key);
    Key(VK_CONTROL, false);
}

void TWindowDriver::PressKeyWithAlt(WORD key) {
    Key(VK_MENU, true);
    PressKey(key);
    Key(VK_MENU, false);
}

void TWindowDriver::TypeInto(HWND edit, const std::string& text) {
    // The text in the ANSI code page, typed as the characters it stands for.
    std::wstring wide(text.size(), L'\0');
    const int length = text.empty() ? 0
                                    : MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(),
                                                          int(wide.size()));
    wide.resize(std::size_t(length));
    TypeWideInto(edit, wide);
}

void TWindowDriver::TypeWideInto(HWND edit, const std::wstring& text) {
    Click(edit);
    // The click is handled by the edit box's own thread some time later. Keys sent before the
    // focus arrives would land in another control.
    WaitUntil(
        [&] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(GetWindowThreadProcessId(edit, nullptr), &info) && info.hwndFocus == edit;
        },
        "the keyboard focus in " + ControlName(edit));
    // End, then Shift+Home, selects the line from its end to its start, so the first typed
    // character replaces the old text.
    PressKey(VK_END);
    Key(VK_SHIFT, true);
    PressKey(VK_HOME);
    Key(VK_SHIFT, false);
    // With no character to replace the selection, it has to be deleted explicitly.
    if (text.empty()) PressKey(VK_DELETE);
    for (const wchar_t c : text) {
        // The zeroed wVk is required with KEYEVENTF_UNICODE, where wScan carries the UTF-16 unit
        // itself. This makes typing independent of the keyboard layout; a character outside the
        // basic plane goes as two units.
        INPUT input[2]{};
        input[0].type = input[1].type = INPUT_KEYBOARD;
        input[0].ki.wScan = input[1].ki.wScan = c;
        input[0].ki.dwFlags = KEYEVENTF_UNICODE;
        input[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        SendInput(2, input, sizeof input[0]);
    }
    WaitUntil([&] { return WideText(edit) == text; }, ControlName(edit) + " to hold the typed Unicode text");
}

std::wstring TWindowDriver::WideText(HWND window) const {
    // The 1024 counts the terminator, so at most 1023 characters come back.
    wchar_t buffer[1024] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL,
                             static_cast<UINT>(FTimeout.count()), &copied)) {
        throw EDriverError("the window did not answer WM_GETTEXT");
    }
    return std::wstring(buffer, static_cast<std::size_t>(copied));
}

int TWindowDriver::RowImage(HWND list, int row) const {
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    // Preset so that a row the list cannot describe reads as having no image.
    item.iImage = -1;
    Send(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

std::string TWindowDriver::Text(HWND window) const {
    const auto length = static_cast<int>(Send(window, WM_GETTEXTLENGTH, 0, 0));
    // One more byte for the terminator, which WM_GETTEXT writes but does not count. The reported
    // length may exceed the real one, so the text is cut to what was copied.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const auto copied = static_cast<int>(Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

int TWindowDriver::RowCount(HWND list) const { return static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0)); }

std::string TWindowDriver::CellText(HWND list, int row, int column) const {
    char buffer[1024] = {};
    // List view messages pass this address unchanged, so the list must belong to the same process
    // as the driver.
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    Send(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

bool TWindowDriver::Checked(HWND list, int row) const {
    const auto state = static_cast<UINT>(Send(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
    // Bits 12 to 15 hold the state image's index: 1 is an empty box, 2 a ticked one. A state of
    // 0x2000 shifts down to 2, while a list without check boxes gives 0.
    return (state >> 12) == 2;
}

int TWindowDriver::FocusedRow(HWND list) const {
    // Starting from -1 searches from the first row; the result is -1 when no row has the focus.
    return static_cast<int>(Send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

POINT TWindowDriver::RowPoint(HWND list, int row) const {
    RECT label{};
    // The field is input and output: it names the wanted part of the row, then the reply
    // overwrites it with the rectangle's left edge.
    label.left = LVIR_LABEL;
    if (!Send(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&label))) {
        throw EDriverError("row " + std::to_string(row) + " has no rectangle");
    }
    POINT point{label.left + 12, (label.top + label.bottom) / 2};
    ClientToScreen(list, &point);
    return point;
}

void TWindowDriver::ClickRow(HWND list, int row) { ClickAt(RowPoint(list, row)); }

void TWindowDriver::DoubleClickRow(HWND list, int row) {
    // Taken once, so that both clicks hit the same pixel even if the first one changes the list.
    const POINT point = RowPoint(list, row);
    ClickAt(point);
    // The second click at once, on the same spot: a double click.
    MouseButton(true);
    MouseButton(false);
    // ClickAt stamped only the first click. Without the newer time, a following click on this spot
    // could be joined to the second one.
    FLastClickTime = GetTickCount();
}

void TWindowDriver::ClickCheckBox(HWND list, int row) {
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    Send(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
    const int y = (bounds.top + bounds.bottom) / 2;
    // Asks the list itself where the box is by probing the row's middle line pixel by pixel. The
    // first hit is the box's left edge, so the click goes 4 pixels further in.
    for (int x = bounds.left; x < bounds.left + 40; ++x) {
        LVHITTESTINFO hit{};
        hit.pt = POINT{x, y};
        if (static_cast<int>(Send(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))) == row &&
            (hit.flags & LVHT_ONITEMSTATEICON) != 0) {
            POINT point{x + 4, y};
            ClientToScreen(list, &point);
            ClickAt(point);
            return;
        }
    }
    throw EDriverError("row " + std::to_string(row) + " shows no check box");
}

void TWindowDriver::ClickCloseBox(HWND form) {
    RECT rect;
    GetWindowRect(form, &rect);
    // Scans down from the top edge and leftwards from the right edge until the window reports its
    // close button. The first hit is near the button's upper right corner, hence the step 4 pixels
    // left and down.
    for (int y = rect.top + 2; y < rect.top + 40; ++y) {
        for (int x = rect.right - 2; x > rect.right - 100; --x) {
            if (Send(form, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
                ClickAt(POINT{x - 4, y + 4});
                return;
            }
        }
    }
    throw EDriverError("the options window shows no close box");
}

void TWindowDriver::DragCorner(HWND form, int dx, int dy) {
    RECT rect;
    GetWindowRect(form, &rect);
    POINT corner{-1, -1};
    // Tries points 1 to 7 pixels in from the corner along the diagonal; a negative x means that
    // none has matched yet.
    for (int inset = 1; inset < 8 && corner.x < 0; ++inset) {
        if (Send(form, WM_NCHITTEST, 0, MAKELPARAM(rect.right - inset, rect.bottom - inset)) == HTBOTTOMRIGHT) {
            corner = POINT{rect.right - inset, rect.bottom - inset};
        }
    }
    if (corner.x < 0) throw EDriverError("the options window has no sizing corner");
    MoveTo(corner);
    MouseButton(true);
    // Moves in five steps, as a real drag sends several moves. Multiplying before dividing makes
    // the last step exact: dx = 52 gives 10, 20, 31, 41, 52.
    for (int step = 1; step <= 5; ++step) MoveTo(POINT{corner.x + dx * step / 5, corner.y + dy * step / 5});
    MouseButton(false);
    // WM_NULL changes nothing; its answer shows that the window's thread is taking messages.
    Send(form, WM_NULL, 0, 0);
}

}  // namespace lexishift::test
