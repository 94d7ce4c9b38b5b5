// The headless toolkit: forms, the standard controls, activation and the
// modal show, with the whole state in memory and no screen. It raises the
// events of the toolkit layer in the order that Forms.h lays down, so the
// same form code behaves here as on Windows. A modal show runs the user
// script that a test queued (UserInput.h) in place of a message loop.
// Covered by tests/ui/ToolkitTest.cpp and tests/ui/OptionsTest.cpp.
#include <algorithm>
#include <exception>
#include <map>

#include "platform/portable/ui/Headless.h"
#include "platform/portable/ui/HeadlessImpl.h"

namespace lexishift::ui {
namespace {

// Each form copies this value when it is constructed, so a later change affects only forms made
// afterwards.
TWindowHandle ApplicationOwner = 0;
// Grows by 4 with each form and is not wound back when a form is destroyed: 0x10000, 0x10004, and
// so on.
TWindowHandle NextHandle = 0x10000;
// At most one form is active. The pointer owns nothing, so Deactivate and the form's destructor
// must clear it.
TForm* ActiveForm = nullptr;
// A count rather than a flag, because nested shows may share an owner: two shows give 2, and the
// window stays disabled until both have ended. An entry is erased at zero, since WindowEnabled
// tests only whether one is present.
std::map<TWindowHandle, int> DisabledWindows;  // window -> modal shows that disabled it

// Code page 1252 at 0x80-0x9F; every other byte is its own code point. The
// five unassigned bytes map to the C1 control of the same number, as Windows
// does.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Ends a modal show's hold on its owner window, whatever way the show ends.
class TModalState {
public:
    // The form must outlive this object, and its Owner must stay the same meanwhile, because the
    // destructor looks the count up again by that handle.
    explicit TModalState(TForm::TImpl& form) : FForm(form) {
        FForm.Modal = true;
        ++DisabledWindows[FForm.Owner];
    }
    ~TModalState() {
        FForm.Modal = false;
        auto it = DisabledWindows.find(FForm.Owner);
        if (it != DisabledWindows.end() && --it->second <= 0) DisabledWindows.erase(it);
    }
    // A copy would release the owner window a second time.
    TModalState(const TModalState&) = delete;
    TModalState& operator=(const TModalState&) = delete;

private:
    TForm::TImpl& FForm;
};

}  // namespace

// The common part of the records, for ToolkitCommon.cpp.
common::TControlState& common::ControlState(const TControl& control) { return control.Impl(); }
common::TFormState& common::FormState(const TForm& form) { return form.Impl(); }
common::TTreeState& common::TreeState(const TVirtualStringTree& tree) { return TreeImpl(tree); }

void SetApplicationHandle(TWindowHandle owner) { ApplicationOwner = owner; }
TWindowHandle ApplicationHandle() { return ApplicationOwner; }

// Gives one wide character per byte, so positions match in both strings. Byte 0x80 takes entry 0
// of the table, U+20AC; byte 0xE9 stays U+00E9.
std::wstring AnsiToWide(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the table range,
        // hence the cast.
        auto byte = static_cast<unsigned char>(c);
        wide.push_back(byte >= 0x80 && byte < 0xA0 ? static_cast<wchar_t>(Cp1252High[byte - 0x80])
                                                   : static_cast<wchar_t>(byte));
    }
    return wide;
}

// Gives one byte per wide character, with '?' for what the code page lacks. firstLost may be null;
// otherwise it receives the index of the first character replaced, or npos when none was.
std::string WideToAnsi(std::wstring_view text, std::size_t* firstLost) {
    if (firstLost) *firstLost = std::wstring_view::npos;
    std::string ansi;
    ansi.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        int byte = -1;
        // U+0080 to U+009F are left to the table, which holds only five of them: U+0081 becomes
        // byte 0x81, but U+0080 is not found and counts as lost.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            byte = static_cast<int>(c);
        } else {
            for (int k = 0; k < 32; ++k)
                if (Cp1252High[k] == c) byte = 0x80 + k;
        }
        if (byte < 0) {
            if (firstLost && *firstLost == std::wstring_view::npos) *firstLost = i;
            byte = '?';
        }
        ansi.push_back(static_cast<char>(byte));
    }
    return ansi;
}

// ----- activation

namespace headless {

// The form that was active hears of its loss before this one hears of its gain. The state is
// stored before the event, so a handler that calls Activate again returns at once.
void Activate(TForm& form) {
    auto& d = form.Impl();
    if (!d.Visible || d.Active) return;
    if (ActiveForm && ActiveForm != &form) Deactivate(*ActiveForm);
    d.Active = true;
    ActiveForm = &form;
    common::SendActivate(form, ActivateActive);
}

void Deactivate(TForm& form) {
    auto& d = form.Impl();
    if (!d.Active) return;
    d.Active = false;
    if (ActiveForm == &form) ActiveForm = nullptr;
    common::SendActivate(form, ActivateInactive);
}

void PaintForm(TForm& form) {
    for (TControl* control : form.Impl().Controls)
        if (control->Kind() == TControlKind::VirtualStringTree)
            PaintTree(static_cast<TVirtualStringTree&>(*control));
}

// Relies on TModalState erasing an entry when its count reaches zero.
bool WindowEnabled(TWindowHandle window) { return DisabledWindows.find(window) == DisabledWindows.end(); }

int DefaultHandled(const TForm& form) { return form.Impl().DefaultHandled; }

void SetPixelsPerInch(TForm& form, int dpi) {
    if (dpi <= 0 || form.Impl().PixelsPerInch == dpi) return;
    // Stored before the message goes out, so a handler that measures text already gets the new
    // scale.
    form.Impl().PixelsPerInch = dpi;
    TMessage msg;
    msg.Msg = MsgDpiChanged;
    // The DPI goes into both the low and the high word: 144 (0x90) gives 0x900090.
    msg.WParam = static_cast<std::uintptr_t>(dpi) | (static_cast<std::uintptr_t>(dpi) << 16);
    if (common::EventsOn(form)) common::SendRawMessage(form, msg);
}

}  // namespace headless

// ----- TControl

TControl::TControl(TForm& parent, std::string_view name, TControlKind kind) {
    // The record's type must match the kind, because TreeImpl casts a tree's record to TTreeImpl
    // without a check.
    if (kind == TControlKind::VirtualStringTree)
        FImpl = std::make_unique<TTreeImpl>();
    else
        FImpl = std::make_unique<TImpl>();
    FImpl->Parent = &parent;
    FImpl->Name = std::string(name);
    FImpl->Kind = kind;
    parent.Impl().Controls.push_back(this);
}

// The parent is null when the form was destroyed first. The focus is dropped without MoveFocus:
// the derived part of the control is already gone here, so its OnExit can no longer be called.
TControl::~TControl() {
    if (!FImpl->Parent) return;
    if (FImpl->Parent->Impl().PendingFocus == this) FImpl->Parent->Impl().PendingFocus = nullptr;
    auto& list = FImpl->Parent->Impl().Controls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TControl::SetBounds(int left, int top, int width, int height) {
    FImpl->Left = left;
    FImpl->Top = top;
    FImpl->Width = width;
    FImpl->Height = height;
}

namespace {

// Moves the form's focus; an edit box that loses it hears OnExit.
void MoveFocus(TForm& form, TControl* to) {
    TControl* from = form.Impl().PendingFocus;
    if (from == to) return;
    // Stored before OnExit runs, so the handler sees the new focus and a move it makes itself is
    // not overwritten.
    form.Impl().PendingFocus = to;
    if (from && from->Kind() == TControlKind::Edit) {
        auto& edit = static_cast<TEdit&>(*from);
        if (edit.OnExit && common::EventsOn(form)) edit.OnExit();
    }
}

}  // namespace

void TControl::SetEnabled(bool enabled) {
    FImpl->Enabled = enabled;
    // A disabled control loses the focus (to no control: there is no Tab
    // order here).
    if (!enabled && FImpl->Parent && FImpl->Parent->Impl().PendingFocus == this) MoveFocus(*FImpl->Parent, nullptr);
}

void TControl::SetFocus() {
    if (FImpl->Parent && FImpl->Enabled) MoveFocus(*FImpl->Parent, this);
}

// Tells whether the form would give this control the focus; the form itself need not be active.
bool TControl::Focused() const { return FImpl->Parent && FImpl->Parent->Impl().PendingFocus == this; }

// ----- standard controls

std::string TLabel::Caption() const { return Impl().Text; }
void TLabel::SetCaption(std::string_view caption) { Impl().Text = std::string(caption); }

// Characters outside code page 1252 come back as '?'; WideText returns them unchanged.
std::string TEdit::Text() const { return WideToAnsi(Impl().Wide); }
void TEdit::SetText(std::string_view text) { SetWideText(AnsiToWide(text)); }
std::wstring TEdit::WideText() const { return Impl().Wide; }

void TEdit::SetWideText(std::wstring_view text) {
    // Setting the same text is no change: OnChange stays silent and the caret keeps its place.
    if (Impl().Wide == text) return;
    Impl().Wide = std::wstring(text);
    // As an edit box does: the caret goes to the start, nothing selected.
    Impl().SelStart = 0;
    Impl().SelLength = 0;
    if (OnChange && common::EventsOn(Parent())) OnChange();
}

int TEdit::SelStart() const { return Impl().SelStart; }
int TEdit::SelLength() const { return Impl().SelLength; }

// The length is limited by what remains after the clamped start. In a text of 5 characters, (3, 9)
// becomes (3, 2) and (9, 1) becomes (5, 0).
void TEdit::SetSelection(int start, int length) {
    const int size = static_cast<int>(Impl().Wide.size());
    start = std::clamp(start, 0, size);
    Impl().SelStart = start;
    Impl().SelLength = std::clamp(length, 0, size - start);
}

std::string TButtonControl::Caption() const { return Impl().Text; }
void TButtonControl::SetCaption(std::string_view caption) { Impl().Text = std::string(caption); }
void TButtonControl::SetDefault(bool on) { Impl().Default = on; }

// Does not look at Enabled or Visible; those checks belong to the simulated user in
// HeadlessUserInput.cpp.
void TButtonControl::Click() {
    if (OnClick && common::EventsOn(Parent())) OnClick();
}

// ----- TForm

TForm::TForm(std::string_view name) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Name = std::string(name);
    FImpl->Handle = NextHandle;
    NextHandle += 4;
    FImpl->Owner = ApplicationOwner;
    FImpl->Width = 320;
    FImpl->Height = 240;
}

TForm::~TForm() {
    FImpl->Destroying = true;
    if (ActiveForm == this) ActiveForm = nullptr;
    // Controls that outlive the form must not reach into its freed record; their methods and
    // destructor test for this null.
    for (TControl* control : FImpl->Controls) control->Impl().Parent = nullptr;
}

std::string TForm::Caption() const { return FImpl->Caption; }
void TForm::SetCaption(std::string_view caption) { FImpl->Caption = std::string(caption); }
TWindowHandle TForm::Handle() const { return FImpl->Handle; }
TWindowHandle TForm::OwnerHandle() const { return FImpl->Owner; }
int TForm::Left() const { return FImpl->Left; }
int TForm::Top() const { return FImpl->Top; }
int TForm::Width() const { return FImpl->Width; }
int TForm::Height() const { return FImpl->Height; }

// A move alone raises no OnResize. All four values are stored first, so the handler reads the new
// bounds.
void TForm::SetBounds(int left, int top, int width, int height) {
    bool resized = width != FImpl->Width || height != FImpl->Height;
    FImpl->Left = left;
    FImpl->Top = top;
    FImpl->Width = width;
    FImpl->Height = height;
    if (resized && OnResize && common::EventsOn(*this)) OnResize();
}

TControl* TForm::ActiveControl() const { return FImpl->PendingFocus; }
void TForm::SetTabOrder(const std::vector<TControl*>& order) { common::StoreTabOrder(*this, order); }
int TForm::PixelsPerInch() const { return FImpl->PixelsPerInch; }

// At 96 DPI "&Save" counts 4 characters and is 24 pixels wide; at 144 DPI it is 36. An '&' at the
// very end counts as a character.
int TForm::TextWidth(std::string_view text) const {
    int chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;  // "&x" draws x, "&&" one '&'
        ++chars;
    }
    return chars * headless::CharWidth * FImpl->PixelsPerInch / DefaultPixelsPerInch;
}

// The division truncates: at 144 DPI, 13 * 144 / 96 gives 19.
int TForm::TextHeight() const { return headless::LineHeight * FImpl->PixelsPerInch / DefaultPixelsPerInch; }

int TForm::ClientWidth() const { return FImpl->Width - headless::FrameWidth; }
int TForm::ClientHeight() const { return FImpl->Height - headless::FrameHeight; }

// The frame does not scale with the DPI: a client area of 300 by 200 makes a form of 308 by 227 at
// any setting. OnResize follows from SetBounds.
void TForm::SetClientSize(int clientWidth, int clientHeight) {
    SetBounds(Left(), Top(), clientWidth + headless::FrameWidth, clientHeight + headless::FrameHeight);
}

// The script stands in for the user and must hide the form before it returns. It is taken off the
// queue before any state changes, so a show without one throws with the form still hidden and its
// owner enabled.
void TForm::ShowModal() {
    TImpl& d = *FImpl;
    common::CheckShowModal(*this);
    auto script = headless::TakeModalScript();
    if (!script) throw EUiError("No user script is queued for the modal show of " + common::Quoted(d.Name) + ".");

    // Declared outside the try block, so it is released last: when OnHide runs from the cleanup
    // below, the form is still modal and its owner still disabled.
    TModalState modal(d);
    d.Visible = true;
    try {
        // Visible is already set, so rows that OnShow adds are painted at once; PaintForm then
        // catches those left dirty while the form was hidden.
        if (OnShow && common::EventsOn(*this)) OnShow();
        headless::PaintForm(*this);
        headless::Activate(*this);
        (*script)(*this);
    } catch (...) {
        // OnHide may throw too; that second error is swallowed here so that the rethrow below
        // passes on the first.
        try {
            Hide();
        } catch (...) {
            d.Visible = false;  // the first error is the one to report
        }
        throw;
    }
    // A real modal loop would go on waiting here. The form is hidden first, so the error leaves
    // nothing showing.
    if (d.Visible) {
        Hide();
        throw EUiError("The user script of " + common::Quoted(d.Name) + " ended while the form was still showing.");
    }
}

// Visible is cleared before any event, so a handler that calls Hide again does nothing. The
// deactivation event comes before OnHide.
void TForm::Hide() {
    if (!FImpl->Visible) return;
    FImpl->Visible = false;
    headless::Deactivate(*this);
    if (OnHide && common::EventsOn(*this)) OnHide();
}

void TForm::DefaultHandler(TMessage& msg) {
    ++FImpl->DefaultHandled;
    msg.Result = 0;
}

}  // namespace lexishift::ui
