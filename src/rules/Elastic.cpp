// The elastic layout helper: see Elastic.h.
#include "rules/Elastic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lexishift {
namespace {

// The bounds of a control; far edges beyond the 32-bit range are clamped.
TRect BoundsOf(const TElasticControl& c) {
    // The sum is formed in 64 bits before clamping: left 2147483000 with width 1000 gives
    // 2147484000, stored as 2147483647.
    auto clamp = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(v, INT32_MIN), INT32_MAX));
    };
    return {c.Left(), c.Top(), clamp(std::int64_t{c.Left()} + c.Width()), clamp(std::int64_t{c.Top()} + c.Height())};
}

}  // namespace

std::int32_t RoundHalfEven(double value) {
    // NaN fails both range comparisons below and would reach the integer cast, which is undefined
    // for it.
    if (std::isnan(value))
        return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (value <= lo)
        return std::numeric_limits<std::int32_t>::min();
    if (value >= hi)
        return std::numeric_limits<std::int32_t>::max();
    // floor() and the comparisons are exact for doubles in this range, so
    // the result does not depend on the current rounding mode.
    double whole = std::floor(value);
    // floor() keeps the fraction in 0 to below 1 for negative values too: -2.5 gives whole -3 and
    // fraction 0.5, and as -3 is odd the result is -2.
    double fraction = value - whole;
    auto result = static_cast<std::int64_t>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0))
        ++result;
    return static_cast<std::int32_t>(result);
}

void TElastic::AddControl(TElasticControl& control) {
    TRectHolder holder;
    holder.Control = &control;
    FHolders.push_back(holder);
    FHolders.back().Bounds = BoundsOf(control);
}

void TElastic::SetNewWidth(std::int32_t newWidth) {
    if (FHolders.empty())
        return;
    // Converting first keeps the subtraction from overflowing. With base 400, new width 403 and
    // two controls the share is 1.5: the second control's left 200 becomes 201.5, rounded to 202,
    // and its width 180 becomes 181.5, rounded to 182.
    double share = (static_cast<double>(newWidth) - BaseWidth) / static_cast<double>(FHolders.size());
    for (std::size_t i = 0; i < FHolders.size(); ++i) {
        const TRectHolder& h = FHolders[i];
        TElasticControl& c = *h.Control;
        std::int32_t left = RoundHalfEven(static_cast<double>(i) * share + h.Bounds.Left);
        std::int32_t width = RoundHalfEven(static_cast<double>(h.Bounds.Right) - h.Bounds.Left + share);
        // Top and height are the control's current ones, so vertical moves made elsewhere survive
        // a width layout.
        c.SetBounds(left, c.Top(), width, c.Height());
    }
}

void TElastic::SetNewHeight(std::int32_t newHeight) {
    if (FHolders.empty())
        return;
    double share = (static_cast<double>(newHeight) - BaseHeight) / static_cast<double>(FHolders.size());
    for (std::size_t i = 0; i < FHolders.size(); ++i) {
        const TRectHolder& h = FHolders[i];
        TElasticControl& c = *h.Control;
        std::int32_t top = RoundHalfEven(static_cast<double>(i) * share + h.Bounds.Top);
        std::int32_t height = RoundHalfEven(static_cast<double>(h.Bounds.Bottom) - h.Bounds.Top + share);
        c.SetBounds(c.Left(), top, c.Width(), height);
    }
}

void TElastic::Rebase() {
    // Takes over positions already rounded, so re-basing after each resize would let rounding
    // errors add up.
    for (TRectHolder& h : FHolders) h.Bounds = BoundsOf(*h.Control);
}

void TElastic::UpdateControlsWidth(std::int32_t width) {
    // The base and the bounds must change together, as each share is measured between them.
    BaseWidth = width;
    Rebase();
}

void TElastic::UpdateControlsHeight(std::int32_t height) {
    // BaseWidth stays while Left and Right are renewed, so an object that also lays out widths
    // needs its controls at BaseWidth now.
    BaseHeight = height;
    Rebase();
}

}  // namespace lexishift
