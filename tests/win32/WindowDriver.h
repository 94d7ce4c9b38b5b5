// Driving the plug-in's real options window the way a person does, from a
// second thread while the host's thread sits in the modal 1028 call: the
// mouse is moved and clicked and keys are typed through SendInput, so the
// input takes the system's whole path (hit testing, focus, the dialog
// manager, the window procedures). Controls are found by the name that the
// toolkit attaches to their windows. Every wait is bounded; a wait that
// times out throws EDriverError with what it was waiting for.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace lexishift::test {

class EDriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TWindowDriver {
public:
    // owner: the host window that owns the plug-in's windows.
    explicit TWindowDriver(HWND owner, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The visible, active form owned by the owner window.
    HWND WaitForForm();
    void WaitHidden(HWND form);
    // Polls until the condition holds; throws with what otherwise.
    void WaitUntil(const std::function<bool()>& condition, const std::string& what);

    // The form's control of that name ("edMask"); throws if there is none.
    HWND Control(HWND form, const std::string& name) const;

    void Click(HWND control);
    void ClickAt(POINT screen);
    // Clicks into the edit box, selects its text and types the new text over
    // it; waits until the box holds it.
    void TypeInto(HWND edit, const std::string& text);
    // The same with any Unicode text; waits until the box holds it.
    void TypeWideInto(HWND edit, const std::wstring& text);
    void PressKey(WORD key);
    void PressKeyWithAlt(WORD key);
    void PressKeyWithCtrl(WORD key);
    void ClickRow(HWND list, int row);
    void DoubleClickRow(HWND list, int row);
    void ClickCheckBox(HWND list, int row);
    void ClickCloseBox(HWND form);
    // Drags the form's bottom-right corner by (dx, dy).
    void DragCorner(HWND form, int dx, int dy);

    // The list view as it shows itself.
    int RowCount(HWND list) const;
    std::string CellText(HWND list, int row, int column) const;
    bool Checked(HWND list, int row) const;
    int FocusedRow(HWND list) const;
    std::string Text(HWND window) const;
    std::wstring WideText(HWND window) const;
    // The row's image in the list view's small image list (-1: none).
    int RowImage(HWND list, int row) const;

    // A message to a window of the UI thread, answered within the timeout.
    LRESULT Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) const;

private:
    void MouseButton(bool down);
    void MoveTo(POINT screen);
    void Key(WORD key, bool down);
    POINT RowPoint(HWND list, int row) const;

    HWND FOwner;
    std::chrono::milliseconds FTimeout;
    POINT FLastClick{-1, -1};
    DWORD FLastClickTime = 0;
};

// The toolkit's name of a control window ("" if it has none).
std::string ControlName(HWND window);

}  // namespace lexishift::test
