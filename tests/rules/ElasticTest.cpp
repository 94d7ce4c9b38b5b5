// TElastic: the layout table, rounding, re-basing and the edge cases.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>

#include "rules/Elastic.h"

namespace lexishift {
namespace {

// Checks how TElastic divides a change of size among its controls, against positions worked out by
// hand. The new size less BaseWidth or BaseHeight is split evenly; each control grows by one share
// and is shifted by one share for each control registered before it. Layouts start from the bounds
// taken at registration, not from the last layout. UpdateControlsWidth makes the current bounds
// and the given width the new reference. TFakeControl keeps its bounds in plain fields, where the
// tests read what SetBounds wrote.
struct TFakeControl : TElasticControl {
    TFakeControl(int l, int t, int w, int h) : L(l), T(t), W(w), H(h) {}
    int Left() const override { return L; }
    int Top() const override { return T; }
    int Width() const override { return W; }
    int Height() const override { return H; }
    void SetBounds(int l, int t, int w, int h) override {
        L = l, T = t, W = w, H = h;
        ++Calls;
    }
    int L, T, W, H;
    int Calls = 0;
};

struct TRow {
    int NewWidth;
    int Left0, Width0, Left1, Width1;
};

// BaseWidth 400; control 0 at left 8, width 180; control 1 at left 200, width 180.
TEST(ElasticTest, WidthTable) {
    // Width 500 gives a share of (500 - 400) / 2 = 50: control 0 stays at 8 and widens to 230,
    // control 1 starts at 200 + 50 = 250 and widens to 230 as well.
    const TRow rows[] = {
        {500, 8, 230, 250, 230},  // share 50
        {300, 8, 130, 150, 130},  // share -50
        {401, 8, 180, 200, 180},  // share 0.5: 180.5 and 200.5 go to the even 180 and 200
        {403, 8, 182, 202, 182},  // share 1.5: 181.5 and 201.5 go to 182 and 202
        {402, 8, 181, 201, 181},  // share 1
        {399, 8, 180, 200, 180},  // share -0.5: 179.5 -> 180, 199.5 -> 200
        {397, 8, 178, 198, 178},  // share -1.5: 178.5 -> 178, 198.5 -> 198
        {405, 8, 182, 202, 182},  // share 2.5: 182.5 -> 182, 202.5 -> 202
        {400, 8, 180, 200, 180},  // the reference size: registered bounds
        {0, 8, -20, 0, -20},      // share -200: negative widths are passed on
        {40, 8, 0, 20, 0},        // share -180: width exactly 0
    };
    TFakeControl c0(8, 10, 180, 21), c1(200, 10, 180, 21);
    TElastic elastic;
    elastic.BaseWidth = 400;
    elastic.AddControl(c0);
    elastic.AddControl(c1);
    // The controls are not reset between rows. Results that built on the row before would go wrong
    // at once, as the widths jump up and down.
    for (const TRow& row : rows) {
        SCOPED_TRACE("new width " + std::to_string(row.NewWidth));
        elastic.SetNewWidth(row.NewWidth);
        EXPECT_EQ(c0.L, row.Left0);
        EXPECT_EQ(c0.W, row.Width0);
        EXPECT_EQ(c1.L, row.Left1);
        EXPECT_EQ(c1.W, row.Width1);
        EXPECT_EQ(c0.T, 10);  // top and height untouched
        EXPECT_EQ(c1.H, 21);
    }
    EXPECT_EQ(elastic.BaseWidth, 400);
    // The right edge is left plus width, 200 + 180 = 380, as it was when the control was added.
    EXPECT_EQ(elastic.Holders()[1].Bounds.Right, 380);  // registered bounds unchanged
}

TEST(ElasticTest, RoundingIsHalfToEvenInAnyRoundingMode) {
    // Ties go to the even neighbour on both sides of zero, and values beyond the range of int stop
    // at its limits. The last value lies within the range, so it is rounded as a tie and not
    // limited.
    const std::pair<double, int> rows[] = {
        {200.5, 200}, {201.5, 202}, {0.5, 0}, {1.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {7.0, 7},
        {1e12, INT_MAX}, {-1e12, INT_MIN}, {2147483646.5, 2147483646},
    };
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (auto [value, expected] : rows) EXPECT_EQ(RoundHalfEven(value), expected) << value << " mode " << mode;
    }
    // The rounding mode belongs to the thread, so it is put back for the tests that run after this
    // one.
    std::fesetround(FE_TONEAREST);
}

TEST(ElasticTest, AnySequenceOfSizesEndsWhereOneWould) {
    TFakeControl a(8, 0, 100, 20), b(120, 0, 60, 20), c(190, 0, 33, 20);
    TElastic elastic;
    elastic.BaseWidth = 300;
    for (TFakeControl* ctl : {&a, &b, &c}) elastic.AddControl(*ctl);
    // With three controls a width of 301 gives a share of one third. Rounding errors carried from
    // call to call would keep the last call from restoring the registered bounds.
    for (int width : {301, 997, 12, 450, 302, 299}) elastic.SetNewWidth(width);
    elastic.SetNewWidth(300);
    EXPECT_EQ((std::vector<int>{a.L, a.W, b.L, b.W, c.L, c.W}), (std::vector<int>{8, 100, 120, 60, 190, 33}));

    // The last far edge follows the full difference, and gaps stay, each to
    // one pixel of rounding.
    for (int width = 250; width <= 360; ++width) {
        SCOPED_TRACE(width);
        elastic.SetNewWidth(width);
        // 223 is the far edge of c at the reference width, 190 + 33. Left and width are rounded
        // separately, so their sum may be one pixel off. The gaps below are 120 - 108 = 12 and 190
        // - 180 = 10.
        EXPECT_LE(std::abs((c.L + c.W) - (223 + width - 300)), 1);
        EXPECT_LE(std::abs((b.L - (a.L + a.W)) - 12), 1);
        EXPECT_LE(std::abs((c.L - (b.L + b.W)) - 10), 1);
    }
}

TEST(ElasticTest, OneControlTakesTheWholeDifference) {
    TFakeControl only(8, 5, 180, 20);
    TElastic elastic;
    elastic.BaseWidth = 200;
    elastic.AddControl(only);
    elastic.SetNewWidth(317);
    EXPECT_EQ(only.L, 8);
    EXPECT_EQ(only.W, 297);
}

TEST(ElasticTest, HeightsMeasureAgainstBaseHeightWhichStartsAtZero) {
    TFakeControl a(3, 10, 50, 20), b(3, 40, 50, 30);
    TElastic elastic;
    elastic.AddControl(a);
    elastic.AddControl(b);
    elastic.SetNewHeight(10);  // BaseHeight never set: share (10 - 0) / 2
    // The share is 5: a keeps its top of 10 and grows to 25, b moves from 40 to 45 and grows to
    // 35.
    EXPECT_EQ((std::vector<int>{a.T, a.H, b.T, b.H}), (std::vector<int>{10, 25, 45, 35}));
    EXPECT_EQ(a.L, 3);
    EXPECT_EQ(b.W, 50);
    elastic.BaseHeight = 10;
    // The height now equals the reference, so the difference is zero and the registered bounds
    // return.
    elastic.SetNewHeight(10);
    EXPECT_EQ((std::vector<int>{a.T, a.H, b.T, b.H}), (std::vector<int>{10, 20, 40, 30}));
}

TEST(ElasticTest, UpdateRebasesOnTheCurrentBounds) {
    TFakeControl a(0, 0, 100, 10), b(110, 0, 100, 10);
    TElastic elastic;
    elastic.BaseWidth = 220;
    elastic.AddControl(a);
    elastic.AddControl(b);
    elastic.SetNewWidth(320);  // a (0,150) b (160,150)
    a.T = 7;                   // moved by someone else meanwhile
    elastic.UpdateControlsWidth(320);
    EXPECT_EQ(elastic.BaseWidth, 320);
    EXPECT_EQ(elastic.Holders()[0].Bounds.Top, 7);
    EXPECT_EQ(elastic.Holders()[1].Bounds.Left, 160);
    EXPECT_EQ(elastic.Holders()[1].Bounds.Right, 310);
    // Measured from 320 the share is 10, so a widens from 150 to 160 and b moves from 160 to 170.
    // The old reference of 220 no longer counts.
    elastic.SetNewWidth(340);
    EXPECT_EQ((std::vector<int>{a.L, a.W, b.L, b.W}), (std::vector<int>{0, 160, 170, 160}));
    elastic.UpdateControlsHeight(99);
    EXPECT_EQ(elastic.BaseHeight, 99);
    EXPECT_EQ(elastic.BaseWidth, 320);  // layouts never move the reference
}

TEST(ElasticTest, NoControlsMeansNoLayout) {
    TElastic elastic;
    // With no controls there is nothing to divide the difference by, so the calls must return
    // without a layout.
    elastic.SetNewWidth(500);
    elastic.SetNewHeight(500);
    EXPECT_TRUE(elastic.Holders().empty());
}

}  // namespace
}  // namespace lexishift
