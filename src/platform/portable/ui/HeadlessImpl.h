// The headless toolkit's records behind the TImpl declarations of the
// toolkit layer, shared by its source files only. Covered by tests/ui.
#pragma once

#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/VirtualTrees.h"

namespace lexishift::ui {

struct TVirtualNode {
    void* Data = nullptr;
    TCheckType CheckType = TCheckType::ctNone;
    TCheckState CheckState = TCheckState::csUncheckedNormal;
    bool Selected = false;
    bool Dirty = true;  // needs painting
    std::vector<std::wstring> Painted;
};

struct TControl::TImpl {
    virtual ~TImpl() = default;
    TForm* Parent = nullptr;
    std::string Name;
    TControlKind Kind = TControlKind::Label;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Enabled = true;
    std::string Text;  // caption of labels and buttons, text of edit boxes
    bool Default = false;
    bool Cancel = false;
};

struct TTreeImpl : TControl::TImpl {
    std::uint32_t MiscOptions = 0;
    struct TColumn {
        std::string Caption;
        int Width = 0;
    };
    std::vector<TColumn> Columns;
    std::vector<std::unique_ptr<TVirtualNode>> Rows;  // in row order
    TVirtualNode* Focused = nullptr;
    int TopRow = 0;

    // The row's position, or -1 for nullptr and rows of other trees.
    int IndexOf(const TVirtualNode* node) const;
};

struct TForm::TImpl {
    std::string Name;
    std::string Caption;
    TWindowHandle Handle = 0;
    TWindowHandle Owner = 0;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Visible = false;
    bool Active = false;
    bool Modal = false;
    bool Destroying = false;  // after DoDestroy: no more events
    int DefaultHandled = 0;
    std::vector<TControl*> Controls;
    std::map<std::uint32_t, std::function<void(TMessage&)>> Handlers;
};

namespace headless {

// Raises an event unless its form is being destroyed.
inline bool EventsOn(const TForm& form) { return !form.Impl().Destroying; }

// Delivers one activation message (the form's Active already updated).
void SendActivate(TForm& form, std::uintptr_t state);
// Activates a visible form; deactivates an active one.
void Activate(TForm& form);
void Deactivate(TForm& form);
// Paints every row of the form's trees that needs it, if the form is visible.
void PaintForm(TForm& form);
void PaintTree(TVirtualStringTree& tree);

TTreeImpl& TreeImpl(const TVirtualStringTree& tree);

// The first queued modal script, taken off the queue; nullopt when none.
std::optional<std::function<void(TForm&)>> TakeModalScript();

}  // namespace headless
}  // namespace lexishift::ui
