// The standard controls of the window toolkit: labels, edit boxes, bitmap
// buttons and speed buttons. The rules of Forms.h hold; in addition:
//   TEdit: OnChange after every change of the text, by SetText or by the
//     user; setting the text it already has raises nothing. OnExit after
//     the box lost the keyboard focus. The selection stays visible while
//     the box has no focus.
//   Buttons: OnClick when the user clicks an enabled button of a visible
//     form, presses Enter while an enabled Default button is on it, or Esc
//     while an enabled Cancel button is on it; Click() raises OnClick always.
// Covered by tests/ui/ToolkitTest.cpp (headless) and
// tests/win32/ToolkitWin32Test.cpp (Win32).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/Forms.h"

namespace lexishift::ui {

class TLabel : public TControl {
public:
    TLabel(TForm& parent, std::string_view name);
    std::string Caption() const;
    void SetCaption(std::string_view caption);
};

// The text is Unicode: the user may type any character. Text() is the
// ANSI code page's form of it (see WideToAnsi); WideText() what is shown.
class TEdit : public TControl {
public:
    TEdit(TForm& parent, std::string_view name);
    std::string Text() const;
    void SetText(std::string_view text);
    std::wstring WideText() const;
    void SetWideText(std::wstring_view text);
    // The selection, in characters of WideText(); the caret is at its end.
    int SelStart() const;
    int SelLength() const;
    void SetSelection(int start, int length);

    std::function<void()> OnChange;
    // After the box has lost the keyboard focus.
    std::function<void()> OnExit;
};

// What bitmap and speed buttons share.
class TButtonControl : public TControl {
public:
    std::string Caption() const;
    void SetCaption(std::string_view caption);
    // The button that Enter (Default) or Esc (Cancel) clicks on its form.
    bool Default() const;
    void SetDefault(bool on);
    bool Cancel() const;
    void SetCancel(bool on);
    // Raises OnClick, whatever the enabled state.
    void Click();

    std::function<void()> OnClick;

protected:
    TButtonControl(TForm& parent, std::string_view name, TControlKind kind);
};

// A push button that can carry a glyph.
class TBitBtn : public TButtonControl {
public:
    TBitBtn(TForm& parent, std::string_view name);
};

// A flat button that takes no keyboard focus.
class TSpeedButton : public TButtonControl {
public:
    TSpeedButton(TForm& parent, std::string_view name);
};

}  // namespace lexishift::ui
