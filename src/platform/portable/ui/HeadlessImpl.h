// The headless toolkit's records behind the TImpl declarations of the
// toolkit layer (over the common part in platform/ui/ToolkitCommon.h),
// shared by its source files only. Covered by tests/ui.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ToolkitCommon.h"

namespace lexishift::ui {

struct TControl::TImpl : common::TControlState {
    std::string Text;    // caption of labels and buttons
    std::wstring Wide;   // text of edit boxes
    int SelStart = 0;
    int SelLength = 0;
};

struct TTreeImpl : TControl::TImpl, common::TTreeState {
    int TopRow = 0;
};

struct TForm::TImpl : common::TFormState {
    std::string Caption;
    TWindowHandle Handle = 0;
    TWindowHandle Owner = 0;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int DefaultHandled = 0;
    int PixelsPerInch = DefaultPixelsPerInch;
};

// The tree's record.
inline TTreeImpl& TreeImpl(const TVirtualStringTree& tree) { return static_cast<TTreeImpl&>(tree.Impl()); }

namespace headless {

// A row as the headless toolkit keeps it.
struct TRow : TVirtualNode {
    bool Dirty = true;  // needs painting
    std::vector<std::wstring> Painted;
    TRowMark PaintedMark = TRowMark::rmNone;
};
inline TRow& Row(TVirtualNode& node) { return static_cast<TRow&>(node); }

// Activates a visible form; deactivates an active one.
void Activate(TForm& form);
void Deactivate(TForm& form);
// Paints every row of the form's trees that needs it, if the form is visible.
void PaintForm(TForm& form);
void PaintTree(TVirtualStringTree& tree);

// The first queued modal script, taken off the queue; nullopt when none.
std::optional<std::function<void(TForm&)>> TakeModalScript();

}  // namespace headless
}  // namespace lexishift::ui
