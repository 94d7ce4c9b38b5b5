// What only the headless toolkit can tell: the state that a screen would
// show, for tests that check more than the program can read back through
// the toolkit layer (painted cells, disabled owner windows, the tree's
// scroll position), and the frame it puts around a form's client area.
// Covered by tests/ui.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "platform/ui/VirtualTrees.h"

namespace lexishift::ui::headless {

// A form's frame: ClientWidth = Width - FrameWidth, and the same for heights
// (caption and borders).
inline constexpr int FrameWidth = 8;
inline constexpr int FrameHeight = 27;
// A tree row and the tree's header (when it has columns), in pixels; the
// tree's border takes 2 pixels on each side.
inline constexpr int RowHeight = 18;
inline constexpr int HeaderHeight = 20;

// The texts that the row shows, one per column (one for NoColumn when the
// tree has no columns), as last painted. A row is painted when it is added,
// moved or repainted while its form is visible, and when its form is shown;
// never painted: empty.
std::vector<std::wstring> PaintedRow(const TVirtualStringTree& tree, PVirtualNode node);
// The mark the row showed when it was last painted.
TRowMark PaintedMark(const TVirtualStringTree& tree, PVirtualNode node);
// The index of the first row in view.
int TopRow(const TVirtualStringTree& tree);
// False while a modal form owned by this window runs.
bool WindowEnabled(TWindowHandle window);
// The number of raw messages that reached DefaultHandler of this form.
int DefaultHandled(const TForm& form);
// Moves the form to a screen of this DPI: PixelsPerInch changes, then the
// form receives MsgDpiChanged, as on Windows.
void SetPixelsPerInch(TForm& form, int dpi);
// The font's model: each character (a mnemonic '&' not counted) is this
// wide, a line this high, at 96 DPI; both scale with the DPI.
inline constexpr int CharWidth = 6;
inline constexpr int LineHeight = 13;

}  // namespace lexishift::ui::headless
