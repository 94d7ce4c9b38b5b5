// TElastic keeps a row of side-by-side controls (or a column of stacked ones)
// in proportion when their window changes size. The change of the width
// against BaseWidth is shared out equally: with n controls,
//   share = (newWidth - BaseWidth) / n          (a double, not an integer division)
//   left_i  = round(i * share + registered left_i)
//   width_i = round(registered width_i + share)
// so each control grows by one share and moves by the shares of those before
// it: gaps stay, and the last control's far edge follows the window's edge.
// Heights work the same with top and BaseHeight. Every layout starts from the
// bounds registered by AddControl (or re-based by UpdateControls*), never
// from the current ones, so any sequence of size changes ends where a single
// one would. round() goes to the nearest integer, halves to the even one
// (200.5 -> 200, 201.5 -> 202), whatever the floating-point rounding mode;
// results outside the 32-bit range are clamped. No lower bound is applied:
// a share at or below minus a width gives a zero or negative width, passed on
// as it is. A layout with no registered control does nothing.
//
// Example, BaseWidth 400, controls at (left 8, width 180) and (200, 180):
//   new width 500 -> (8, 230) (250, 230);   403 -> (8, 182) (202, 182).
// Covered by tests/rules/ElasticTest.cpp.
#pragma once

#include <cstdint>
#include <vector>

namespace lexishift {

// What TElastic needs of a control; the window toolkit's controls implement it.
// Coordinates are the parent's client coordinates.
class TElasticControl {
public:
    virtual ~TElasticControl() = default;
    virtual int Left() const = 0;
    virtual int Top() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetBounds(int left, int top, int width, int height) = 0;
};

struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;   // Left + width
    std::int32_t Bottom = 0;  // Top + height
};

// One registered control (not owned) and its bounds as registered.
struct TRectHolder {
    TElasticControl* Control = nullptr;
    TRect Bounds;
};

// Rounds to the nearest integer, a half to the even one, independent of the
// floating-point environment; clamped to the 32-bit range.
std::int32_t RoundHalfEven(double value);

class TElastic {
public:
    TElastic() = default;

    // Reference sizes; the owner sets them directly.
    std::int32_t BaseWidth = 0;
    std::int32_t BaseHeight = 0;

    // Registers a control at the end of the row with its current bounds. The
    // control must outlive this object's last layout call.
    void AddControl(TElasticControl& control);
    const std::vector<TRectHolder>& Holders() const { return FHolders; }

    // Lays out every control for the new size; changes no field here.
    void SetNewWidth(std::int32_t newWidth);
    void SetNewHeight(std::int32_t newHeight);
    // Re-bases: the reference size becomes the given one and each holder's
    // Bounds its control's current bounds (all four sides).
    void UpdateControlsWidth(std::int32_t width);
    void UpdateControlsHeight(std::int32_t height);

private:
    void Rebase();
    std::vector<TRectHolder> FHolders;
};

}  // namespace lexishift
