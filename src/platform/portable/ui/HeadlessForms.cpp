// The headless toolkit: forms, the standard controls, activation and the
// modal show, with the whole state in memory and no screen. It raises the
// events of the toolkit layer in the order that Forms.h lays down, so the
// same form code behaves here as on Windows. A modal show runs the user
// script that a test queued (UserInput.h) in place of a message loop.
// Covered by tests/ui (UiFormTest, UiControlsTest).
#include <algorithm>
#include <exception>
#include <map>

#include "platform/portable/ui/Headless.h"
#include "platform/portable/ui/HeadlessImpl.h"

namespace lexishift::ui {
namespace {

TWindowHandle ApplicationOwner = 0;
TWindowHandle NextHandle = 0x10000;
TForm* ActiveForm = nullptr;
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

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Ends a modal show's hold on its owner window, whatever way the show ends.
class TModalState {
public:
    explicit TModalState(TForm::TImpl& form) : FForm(form) {
        FForm.Modal = true;
        ++DisabledWindows[FForm.Owner];
    }
    ~TModalState() {
        FForm.Modal = false;
        auto it = DisabledWindows.find(FForm.Owner);
        if (it != DisabledWindows.end() && --it->second <= 0) DisabledWindows.erase(it);
    }
    TModalState(const TModalState&) = delete;
    TModalState& operator=(const TModalState&) = delete;

private:
    TForm::TImpl& FForm;
};

}  // namespace

void SetApplicationHandle(TWindowHandle owner) { ApplicationOwner = owner; }
TWindowHandle ApplicationHandle() { return ApplicationOwner; }

std::wstring AnsiToWide(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        wide.push_back(byte >= 0x80 && byte < 0xA0 ? static_cast<wchar_t>(Cp1252High[byte - 0x80])
                                                   : static_cast<wchar_t>(byte));
    }
    return wide;
}

// ----- activation

namespace headless {

void SendActivate(TForm& form, std::uintptr_t state) {
    if (!EventsOn(form)) return;
    TMessage msg;
    msg.Msg = MsgActivate;
    msg.WParam = state;
    auto& handlers = form.Impl().Handlers;
    auto it = handlers.find(MsgActivate);
    if (it != handlers.end() && it->second) {
        auto handler = it->second;  // the handler may replace itself
        handler(msg);
    } else {
        form.DefaultHandler(msg);
    }
}

void Activate(TForm& form) {
    auto& d = form.Impl();
    if (!d.Visible || d.Active) return;
    if (ActiveForm && ActiveForm != &form) Deactivate(*ActiveForm);
    d.Active = true;
    ActiveForm = &form;
    SendActivate(form, ActivateActive);
}

void Deactivate(TForm& form) {
    auto& d = form.Impl();
    if (!d.Active) return;
    d.Active = false;
    if (ActiveForm == &form) ActiveForm = nullptr;
    SendActivate(form, ActivateInactive);
}

void PaintForm(TForm& form) {
    for (TControl* control : form.Impl().Controls)
        if (control->Kind() == TControlKind::VirtualStringTree)
            PaintTree(static_cast<TVirtualStringTree&>(*control));
}

bool WindowEnabled(TWindowHandle window) { return DisabledWindows.find(window) == DisabledWindows.end(); }

int DefaultHandled(const TForm& form) { return form.Impl().DefaultHandled; }

}  // namespace headless

// ----- TControl

TControl::TControl(TForm& parent, std::string_view name, TControlKind kind) {
    if (kind == TControlKind::VirtualStringTree)
        FImpl = std::make_unique<TTreeImpl>();
    else
        FImpl = std::make_unique<TImpl>();
    FImpl->Parent = &parent;
    FImpl->Name = std::string(name);
    FImpl->Kind = kind;
    parent.Impl().Controls.push_back(this);
}

TControl::~TControl() {
    if (!FImpl->Parent) return;
    auto& list = FImpl->Parent->Impl().Controls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TForm& TControl::Parent() const { return *FImpl->Parent; }
const std::string& TControl::Name() const { return FImpl->Name; }
TControlKind TControl::Kind() const { return FImpl->Kind; }
int TControl::Left() const { return FImpl->Left; }
int TControl::Top() const { return FImpl->Top; }
int TControl::Width() const { return FImpl->Width; }
int TControl::Height() const { return FImpl->Height; }

void TControl::SetBounds(int left, int top, int width, int height) {
    FImpl->Left = left;
    FImpl->Top = top;
    FImpl->Width = width;
    FImpl->Height = height;
}

void TControl::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void TControl::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void TControl::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TControl::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
bool TControl::Enabled() const { return FImpl->Enabled; }
void TControl::SetEnabled(bool enabled) { FImpl->Enabled = enabled; }

// ----- standard controls

TLabel::TLabel(TForm& parent, std::string_view name) : TControl(parent, name, TControlKind::Label) {}
std::string TLabel::Caption() const { return Impl().Text; }
void TLabel::SetCaption(std::string_view caption) { Impl().Text = std::string(caption); }

TEdit::TEdit(TForm& parent, std::string_view name) : TControl(parent, name, TControlKind::Edit) {}
std::string TEdit::Text() const { return Impl().Text; }

void TEdit::SetText(std::string_view text) {
    if (Impl().Text == text) return;
    Impl().Text = std::string(text);
    if (OnChange && headless::EventsOn(Parent())) OnChange();
}

TButtonControl::TButtonControl(TForm& parent, std::string_view name, TControlKind kind)
    : TControl(parent, name, kind) {}
std::string TButtonControl::Caption() const { return Impl().Text; }
void TButtonControl::SetCaption(std::string_view caption) { Impl().Text = std::string(caption); }
bool TButtonControl::Default() const { return Impl().Default; }
void TButtonControl::SetDefault(bool on) { Impl().Default = on; }
bool TButtonControl::Cancel() const { return Impl().Cancel; }
void TButtonControl::SetCancel(bool on) { Impl().Cancel = on; }

void TButtonControl::Click() {
    if (OnClick && headless::EventsOn(Parent())) OnClick();
}

TBitBtn::TBitBtn(TForm& parent, std::string_view name) : TButtonControl(parent, name, TControlKind::BitBtn) {}
TSpeedButton::TSpeedButton(TForm& parent, std::string_view name)
    : TButtonControl(parent, name, TControlKind::SpeedButton) {}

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
    for (TControl* control : FImpl->Controls) control->Impl().Parent = nullptr;
}

const std::string& TForm::Name() const { return FImpl->Name; }
std::string TForm::Caption() const { return FImpl->Caption; }
void TForm::SetCaption(std::string_view caption) { FImpl->Caption = std::string(caption); }
TWindowHandle TForm::Handle() const { return FImpl->Handle; }
TWindowHandle TForm::OwnerHandle() const { return FImpl->Owner; }
int TForm::Left() const { return FImpl->Left; }
int TForm::Top() const { return FImpl->Top; }
int TForm::Width() const { return FImpl->Width; }
int TForm::Height() const { return FImpl->Height; }

void TForm::SetBounds(int left, int top, int width, int height) {
    bool resized = width != FImpl->Width || height != FImpl->Height;
    FImpl->Left = left;
    FImpl->Top = top;
    FImpl->Width = width;
    FImpl->Height = height;
    if (resized && OnResize && headless::EventsOn(*this)) OnResize();
}

void TForm::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void TForm::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void TForm::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void TForm::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
int TForm::ClientWidth() const { return FImpl->Width - headless::FrameWidth; }
int TForm::ClientHeight() const { return FImpl->Height - headless::FrameHeight; }

void TForm::SetClientSize(int clientWidth, int clientHeight) {
    SetBounds(Left(), Top(), clientWidth + headless::FrameWidth, clientHeight + headless::FrameHeight);
}

bool TForm::Visible() const { return FImpl->Visible; }
bool TForm::Active() const { return FImpl->Active; }
bool TForm::Modal() const { return FImpl->Modal; }

void TForm::ShowModal() {
    TImpl& d = *FImpl;
    if (d.Destroying) throw EUiError("The form " + Quoted(d.Name) + " is being destroyed and cannot be shown.");
    if (d.Visible) throw EUiError("The form " + Quoted(d.Name) + " is visible and cannot be shown modally.");
    auto script = headless::TakeModalScript();
    if (!script) throw EUiError("No user script is queued for the modal show of " + Quoted(d.Name) + ".");

    TModalState modal(d);
    d.Visible = true;
    try {
        if (OnShow && headless::EventsOn(*this)) OnShow();
        headless::PaintForm(*this);
        headless::Activate(*this);
        (*script)(*this);
    } catch (...) {
        try {
            Hide();
        } catch (...) {
            d.Visible = false;  // the first error is the one to report
        }
        throw;
    }
    if (d.Visible) {
        Hide();
        throw EUiError("The user script of " + Quoted(d.Name) + " ended while the form was still showing.");
    }
}

void TForm::Hide() {
    if (!FImpl->Visible) return;
    FImpl->Visible = false;
    headless::Deactivate(*this);
    if (OnHide && headless::EventsOn(*this)) OnHide();
}

void TForm::Close() {
    TCloseAction action = TCloseAction::caHide;
    if (OnClose && headless::EventsOn(*this)) OnClose(action);
    if (action == TCloseAction::caHide) Hide();
}

void TForm::SetMessageHandler(std::uint32_t msg, std::function<void(TMessage&)> handler) {
    if (handler)
        FImpl->Handlers[msg] = std::move(handler);
    else
        FImpl->Handlers.erase(msg);
}

void TForm::DefaultHandler(TMessage& msg) {
    ++FImpl->DefaultHandled;
    msg.Result = 0;
}

int TForm::ControlCount() const { return static_cast<int>(FImpl->Controls.size()); }

TControl& TForm::Controls(int index) const {
    if (index < 0 || index >= ControlCount())
        throw EUiError("The form " + Quoted(FImpl->Name) + " has no control number " + std::to_string(index) + ".");
    return *FImpl->Controls[static_cast<std::size_t>(index)];
}

TControl* TForm::FindControl(std::string_view name) const {
    for (TControl* control : FImpl->Controls)
        if (control->Name() == name) return control;
    return nullptr;
}

void TForm::DoCreate() {
    if (OnCreate && headless::EventsOn(*this)) OnCreate();
}

void TForm::DoDestroy() {
    if (FImpl->Destroying) return;
    // Whatever OnDestroy does, no handler runs after it.
    struct TStop {
        TImpl& Form;
        ~TStop() { Form.Destroying = true; }
    } stop{*FImpl};
    if (OnDestroy) OnDestroy();
}

}  // namespace lexishift::ui
