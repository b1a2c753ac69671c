// The drawing operations of the graphics layer, checked pixel by pixel on
// the real layer.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gfx/GraphicsLayer.h"
#include "tests/support/GfxHelpers.h"

using namespace halvix;
using namespace halvix::test;

namespace {

constexpr int W = 640, H = 384; // 80 x 24 cells of 8 x 16

// GoogleTest builds a new fixture for each test, so every test starts on its own 640 x 384 layer.
// Tests that draw without calling GfxInk expect one-pixel red lines, so they rely on the ink the
// layer starts with. FillAll writes to the image directly and does not pass through the layer's
// drawing operations.
struct Layer : ::testing::Test {
    GraphicsLayer g;
    void SetUp() override { g.Resize(W, H); }
    void FillAll(uint32_t v) { g.image.fill(v); }
};

// True if some pixel within r of (x, y) equals v.
bool Near(const GraphicsLayer& g, double x, double y, double r, uint32_t v)
{
    // The loops scan the square around the point, rounded outward, and the hypot test cuts it down
    // to a disc. The bounds checks come before Px in the && chain, so a disc that overlaps the
    // layer's edge never reads a pixel outside it.
    for (int py = int(std::floor(y - r)); py <= int(std::ceil(y + r)); ++py)
        for (int px = int(std::floor(x - r)); px <= int(std::ceil(x + r)); ++px)
            if (px >= 0 && py >= 0 && px < W && py < H && std::hypot(px - x, py - y) <= r && Px(g, px, py) == v)
                return true;
    return false;
}

TEST_F(Layer, ClearRectCoversTheInclusiveCornersGivenInEitherOrder)
{
    // The corners are given as top left first, bottom right first, and top right with bottom left,
    // so x and y have to be ordered independently of each other.
    for (auto corners : {std::array{0, 0, 9, 9}, std::array{9, 9, 0, 0}, std::array{9, 0, 0, 9}}) {
        FillAll(kRedPx);
        g.GfxClearRect(corners[0], corners[1], corners[2], corners[3]);
        // The bounds fix only the extent. The count of 100 (columns 0 to 9 by rows 0 to 9, both
        // ends included) also proves that the rectangle has no holes.
        EXPECT_EQ(BoundsOf(g, kClearPx), QRect(0, 0, 10, 10));
        EXPECT_EQ(CountWhere(g, [](int, int, uint32_t v) { return v == 0; }), 100);
    }
    FillAll(kRedPx);
    g.GfxClearRect(5, 5, 5, 5);
    EXPECT_EQ(BoundsOf(g, kClearPx), QRect(5, 5, 1, 1));
    FillAll(kRedPx);
    // Here only x is reversed. Both spans run from 0 to 10 inclusive, which gives 11 x 11 = 121
    // pixels.
    g.GfxClearRect(10, 0, 0, 10);
    EXPECT_EQ(BoundsOf(g, kClearPx), QRect(0, 0, 11, 11));
    EXPECT_EQ(CountWhere(g, [](int, int, uint32_t v) { return v == 0; }), 121);
}

TEST_F(Layer, LineThenDrawToMakesAVFromTheLinesEnd)
{
    g.GfxLine(0, 0, 10, 10);
    // No start is given, so the stroke has to begin where GfxLine ended, at (10, 10). Each stroke
    // covers 11 pixels and they share that one, hence 21 drawn in total. The position then moves
    // on to (20, 0).
    g.GfxDrawTo(20, 0);
    for (int k = 0; k <= 10; ++k) {
        EXPECT_EQ(Px(g, k, k), kRedPx) << k;
        EXPECT_EQ(Px(g, 10 + k, 10 - k), kRedPx) << k;
    }
    EXPECT_EQ(CountDrawn(g), 21);
    EXPECT_EQ(g.PosX, 20);
    EXPECT_EQ(g.PosY, 0);
}

TEST_F(Layer, MoveToDrawsNothingAndStartsTheNextDrawTo)
{
    g.GfxMoveTo(5, 7);
    EXPECT_EQ(CountDrawn(g), 0);
    // The starting pixel belongs to the line: rows 7, 8 and 9 make a height of 3.
    g.GfxDrawTo(5, 9);
    EXPECT_EQ(BoundsOf(g, kRedPx), QRect(5, 7, 1, 3));
}

TEST_F(Layer, LinesAreTheSameDrawnEitherWay)
{
    g.GfxLine(3, 2, 40, 17);
    // The copy is needed because the image is erased and drawn on again below. The second line
    // names both of its ends, so the position left by the first has no effect on it.
    const QImage forward = g.image.copy();
    g.image.fill(0);
    g.GfxLine(40, 17, 3, 2);
    EXPECT_EQ(g.image, forward);
}

TEST_F(Layer, InkInBlackErasesToTransparent)
{
    // The red background makes the erased pixels visible. On a clear layer a line in black ink
    // would look the same as no line at all.
    FillAll(kRedPx);
    g.GfxInk(0, 0, 0, 1);
    g.GfxLine(0, 3, 10, 3);
    EXPECT_EQ(BoundsOf(g, kClearPx), QRect(0, 3, 11, 1));
}

TEST_F(Layer, InkClampsTheColourButNotThePenWidth)
{
    g.GfxInk(300, -5, 128, 3);
    EXPECT_EQ(g.InkR, 255);
    EXPECT_EQ(g.InkG, 0);
    EXPECT_EQ(g.InkB, 128);
    EXPECT_EQ(g.PenWidth, 3);
    // The width is stored as given, even when negative. It is drawing that turns such widths into
    // a single pixel, as the negative and zero pen cases in HostileCases check.
    g.GfxInk(1, 2, 3, -77);
    EXPECT_EQ(g.PenWidth, -77);
}

TEST_F(Layer, PlotSetsOnePixelWhateverThePenWidth)
{
    g.GfxInk(0, 255, 0, 5);
    g.GfxPlot(10, 10);
    EXPECT_EQ(Px(g, 10, 10), kGreenPx);
    EXPECT_EQ(CountDrawn(g), 1);
}

TEST_F(Layer, WidePenDrawsABandOfItsWidthWithSquareEnds)
{
    // Half the width is 1.5, so the band spans y from 18.5 to 21.5 and x from 8.5 to 31.5. The
    // pixels inside are rows 19 to 21 and columns 9 to 31, which is 23 x 3.
    g.GfxInk(255, 0, 0, 3);
    g.GfxLine(10, 20, 30, 20);
    // 3 rows, and the ends extended by half the width.
    EXPECT_EQ(BoundsOf(g, kRedPx), QRect(9, 19, 23, 3));
    EXPECT_EQ(CountDrawn(g), 23 * 3);
}

// Arcs run clockwise on the screen from the first bearing to the second
// (0 up, 90 right); equal bearings draw the whole ellipse.
TEST_F(Layer, ArcsRunClockwiseFromTheFirstBearingToTheSecond)
{
    // This is the x and y offset of a point at 45 degrees on a circle of radius 50, about 35.36.
    // The middle of the upper right quarter is therefore near (85.4, 14.6).
    constexpr double r = 50 * M_SQRT1_2;
    struct Point {
        double x, y;
    };
    std::vector<Point> ellipse; // the box 10,20 - 210,120
    // Steps of 0.1 radian give 63 sample points around the ellipse centred on (110, 70) with radii
    // 100 and 50, so a missing stretch of any real length would leave some point without ink
    // nearby.
    for (double t = 0; t < 2 * M_PI; t += 0.1)
        ellipse.push_back({110 + 100 * std::cos(t), 70 + 50 * std::sin(t)});
    // The first two cases use the same circle with the bearings swapped. From 0 to 90 the arc goes
    // from (50, 0) to (100, 50). From 90 to 0 it continues through (50, 100) and (0, 50) back to
    // the top, so the middle of the upper right quarter must stay empty. The limits in
    // nothingWhere leave a small margin around the arc's ends.
    const struct Case {
        const char* name;
        std::array<int, 4> box;
        float a1, a2;
        double near; // how close to each point some ink must be
        std::vector<Point> on;
        std::vector<Point> notWithin3;
        std::function<bool(int, int)> nothingWhere;
        bool onTheCircle; // every pixel drawn within 1.5 of the circle of radius 50 around 50,50
    } cases[] = {
        {"quarter: top to right", {0, 0, 100, 100}, 0, 90, 1, {{50, 0}, {100, 50}, {50 + r, 50 - r}}, {},
         [](int x, int y) { return x < 49 || y > 51; }, true},
        {"swapped: the other three quarters", {0, 0, 100, 100}, 90, 0, 1, {{0, 50}, {50, 100}, {50 - r, 50 - r}},
         {{50 + r, 50 - r}}, [](int x, int y) { return x > 52 && y < 48; }, false},
        {"equal bearings: the whole ellipse", {10, 20, 210, 120}, 45, 45, 1.5, ellipse, {}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one layer, so ink left from the previous arc would satisfy or spoil the
        // checks of the next.
        g.image.fill(0);
        g.GfxArc(c.box[0], c.box[1], c.box[2], c.box[3], c.a1, c.a2);
        for (const Point& p : c.on)
            EXPECT_TRUE(Near(g, p.x, p.y, c.near, kRedPx)) << p.x << "," << p.y;
        for (const Point& p : c.notWithin3)
            EXPECT_FALSE(Near(g, p.x, p.y, 3, kRedPx)) << p.x << "," << p.y;
        // A case without such a region holds nullptr, which makes an empty std::function. Calling
        // that would throw, so it is tested first.
        if (c.nothingWhere) {
            EXPECT_EQ(CountWhere(g, [&](int x, int y, uint32_t v) { return v != 0 && c.nothingWhere(x, y); }), 0);
        }
        if (c.onTheCircle) {
            EXPECT_EQ(CountWhere(g, [](int x, int y, uint32_t v) {
                          return v != 0 && std::fabs(std::hypot(x - 50, y - 50) - 50) > 1.5;
                      }),
                      0);
        }
    }
}

// With no width or no height the ellipse collapses onto a segment, and a bearing picks the point
// it projects to. In the box 0,20 - 100,20, bearing 0 falls on the centre x = 50, bearing 90 on x
// = 100 and bearing 180 on x = 50 again. The arc therefore covers x from 50 to 100, 51 pixels.
TEST_F(Layer, ArcInAFlatBoxIsThePartOfTheSegmentItsBearingsCover)
{
    const struct Case {
        const char* name;
        std::array<int, 4> box;
        float a1, a2;
        QRect drawn;
    } cases[] = {
        {"top to right: the upper half", {50, 0, 50, 100}, 0, 90, QRect(50, 0, 1, 51)},
        {"top, through the right, to the bottom: the right half", {0, 20, 100, 20}, 0, 180, QRect(50, 20, 51, 1)},
        {"a point", {7, 9, 7, 9}, 0, 90, QRect(7, 9, 1, 1)},
    };
    for (const Case& c : cases) {
        g.image.fill(0);
        g.GfxArc(c.box[0], c.box[1], c.box[2], c.box[3], c.a1, c.a2);
        EXPECT_EQ(BoundsOf(g, kRedPx), c.drawn) << c.name;
    }
}

TEST_F(Layer, ArcWithAPenWiderThanItsBoxLeavesNoHoles)
{
    // Half the pen is 25, more than the radius of 10, so the inner edge of the band would have a
    // negative radius and the middle must be solid. The outer edge lies at 10 + 25 = 35. The
    // checks at 34 and 36 leave one pixel of tolerance on either side of it.
    g.GfxInk(0, 255, 0, 50);
    g.GfxArc(40, 40, 60, 60, 0, 0); // circle of radius 10, band 50 wide
    EXPECT_EQ(CountWhere(g, [](int x, int y, uint32_t v) { return std::hypot(x - 50, y - 50) <= 34 && v != kGreenPx; }),
              0);
    EXPECT_EQ(CountWhere(g, [](int x, int y, uint32_t v) { return std::hypot(x - 50, y - 50) >= 36 && v != 0; }), 0);
}

TEST_F(Layer, FillStopsAtTheInkAndRecoloursEverythingElse)
{
    // A red square outline with a blue pixel and a diagonal red line inside.
    g.GfxLine(10, 10, 50, 10);
    // Each GfxDrawTo continues from the last corner, and the third returns to (10, 10), closing
    // the outline so that the fill cannot escape.
    g.GfxDrawTo(50, 50);
    g.GfxDrawTo(10, 50);
    g.GfxDrawTo(10, 10);
    SetPx(g, 20, 40, kBluePx);
    SetPx(g, 100, 100, kBluePx); // outside
    // The line runs at exactly 45 degrees from just under the top edge to just left of the right
    // edge, so its pixels touch only at their corners. It holds the fill back only if the fill
    // does not spread diagonally.
    g.GfxLine(30, 11, 49, 30);   // cuts off the upper right corner
    g.GfxFill(15, 15);
    EXPECT_EQ(Px(g, 15, 15), kRedPx);
    // Blue is not the ink colour, so it is no border: the fill recolours it like the clear pixels
    // around it.
    EXPECT_EQ(Px(g, 20, 40), kRedPx);
    EXPECT_EQ(Px(g, 49, 49), kRedPx);
    // At x = 45 the diagonal passes through y = 26, so row 15 lies on its far side.
    EXPECT_EQ(Px(g, 45, 15), kClearPx); // behind the diagonal: not reached
    EXPECT_EQ(Px(g, 9, 9), kClearPx);
    EXPECT_EQ(Px(g, 100, 100), kBluePx);
    EXPECT_EQ(Px(g, 60, 30), kClearPx);

    const QImage before = g.image.copy();
    // The start pixel is on the left edge of the square and already has the ink colour, which
    // leaves nothing to spread from.
    g.GfxFill(10, 30); // on the ink: nothing
    EXPECT_EQ(g.image, before);
}

TEST_F(Layer, FillInBlackClearsTheConnectedDrawing)
{
    g.GfxInk(0, 0, 255, 1);
    g.GfxLine(0, 5, 20, 5);
    g.GfxLine(100, 5, 120, 5);
    // Black ink stands for clear pixels, so the clear surroundings become the border. The fill
    // spreads over the blue line from x = 0 to 20 and cannot cross the gap to the second line at x
    // = 100.
    g.GfxInk(0, 0, 0, 1);
    g.GfxFill(3, 5);
    EXPECT_EQ(Px(g, 20, 5), kClearPx);
    EXPECT_EQ(Px(g, 100, 5), kBluePx);
}

// A clear layer is cleared and flooded without visiting its pixels; pixels
// written past the layer's own operations (here straight into the image)
// must still be seen by both.
TEST_F(Layer, ClearAndFillOfAClearLayerSeeEveryWriteToIt)
{
    g.GfxFill(7, 7);
    EXPECT_EQ(CountWhere(g, [](int, int, uint32_t v) { return v == kRedPx; }), W * H);

    // W and H lie one past the last column and row. Because the corners are inclusive the
    // rectangle reaches outside the layer and has to be clipped.
    g.GfxClearRect(0, 0, W, H);
    EXPECT_EQ(CountDrawn(g), 0);
    // This pixel is written after a clear of the whole layer. If the layer still took itself for
    // clear, the next GfxClearRect would skip the work and leave the pixel standing.
    SetPx(g, 3, 4, kBluePx);
    g.GfxClearRect(0, 0, W, H);
    EXPECT_EQ(CountDrawn(g), 0);

    // A red wall down column 10, written straight into the image.
    for (int y = 0; y < H; ++y)
        SetPx(g, 10, y, kRedPx);
    // The wall spans the full height, so the fill from (3, 3) may take columns 0 to 9 only.
    // Together with the wall in column 10 that makes a red area 11 wide.
    g.GfxFill(3, 3);
    EXPECT_EQ(BoundsOf(g, kRedPx), QRect(0, 0, 11, H));
    EXPECT_EQ(Px(g, 11, 3), kClearPx);

    g.GfxClearRect(0, 0, W, H);
    // The whole image turns blue behind the layer's back. The fill has to start from these pixels
    // and still reach all of them, since none has the ink colour.
    FillAll(kBluePx);
    g.GfxFill(3, 3);
    EXPECT_EQ(CountWhere(g, [](int, int, uint32_t v) { return v == kRedPx; }), W * H);
    g.GfxClearRect(0, 0, W, H);
    // Resizing to the same size is another point at which the layer could be taken for clear. The
    // direct write that follows must still be noticed by the clear.
    g.Resize(W, H);
    FillAll(kBluePx);
    g.GfxClearRect(0, 0, W, H);
    EXPECT_EQ(CountDrawn(g), 0);
}

TEST_F(Layer, ScrollUpByTenMovesTheSquareAndClearsItsBottomRows)
{
    FillPattern(g);
    // With dy = -10, row y takes the content of row y + 10. Rows 0 to 89 are filled from rows 10
    // to 99, and rows 90 to 99 have no source within the region and become clear.
    g.GfxScroll(0, 0, 99, 99, 0, -10);
    for (int y : {0, 45, 89})
        for (int x : {0, 50, 99})
            EXPECT_EQ(Px(g, x, y), Pattern(x, y + 10)) << x << "," << y;
    EXPECT_EQ(BoundsOf(g, kClearPx), QRect(0, 90, 100, 10));
    EXPECT_EQ(Px(g, 100, 0), Pattern(100, 0));
    EXPECT_EQ(Px(g, 0, 100), Pattern(0, 100));
}

TEST_F(Layer, ScrollByNothingChangesNothing)
{
    FillPattern(g);
    const QImage before = g.image.copy();
    g.GfxScroll(0, 0, 99, 99, 0, 0);
    EXPECT_EQ(g.image, before);
}

TEST_F(Layer, ScrollWiderThanTheRegionCopiesNothingAndClearsBeyondIt)
{
    FillPattern(g);
    // The shift of 15 exceeds the width of 10, so no pixel has a source in the region. The cleared
    // strip is as wide as the shift and starts at the left edge, covering x from 0 to 14 and so
    // passing the region's right edge at 9. It keeps to the region's rows: 15 x 10 = 150.
    g.GfxScroll(0, 0, 9, 9, 15, 0);
    EXPECT_EQ(BoundsOf(g, kClearPx), QRect(0, 0, 15, 10));
    EXPECT_EQ(CountWhere(g, [](int, int, uint32_t v) { return v == 0; }), 150);
    EXPECT_EQ(Px(g, 15, 0), Pattern(15, 0));
    EXPECT_EQ(Px(g, 12, 10), Pattern(12, 10));

    FillPattern(g);
    // The corners are reversed and describe columns 20 to 29. Fifteen columns counted back from 29
    // end at 15, five columns left of the region.
    g.GfxScroll(29, 9, 20, 0, -15, 0); // leftward: the strip runs from the right edge
    EXPECT_EQ(BoundsOf(g, kClearPx), QRect(15, 0, 15, 10));
}

TEST_F(Layer, DiagonalScrollReadsEverySourcePixelBeforeWritingIt)
{
    // Source and destination overlap, so a copy in place is right only if its order suits the
    // direction. The pairs cover both signs of dx and dy, with equal and with opposite signs.
    for (auto [dx, dy] : {std::pair{3, 5}, std::pair{-3, -5}, std::pair{4, -2}, std::pair{-4, 2}}) {
        FillPattern(g);
        g.GfxScroll(10, 10, 109, 59, dx, dy);
        for (int y = 10; y < 60; ++y) {
            for (int x = 10; x < 110; ++x) {
                // The check works backwards from each destination to its source. For a shift of
                // (3, 5), pixel (13, 15) takes (10, 10), while (10, 10) would take (7, 5), which
                // is outside the region, and so must be clear.
                const int sx = x - dx, sy = y - dy;
                const bool freed = sx < 10 || sx >= 110 || sy < 10 || sy >= 60;
                ASSERT_EQ(Px(g, x, y), freed ? kClearPx : Pattern(sx, sy)) << dx << "," << dy << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(Px(g, 9, 9), Pattern(9, 9));
        EXPECT_EQ(Px(g, 110, 60), Pattern(110, 60));
    }
}

// A region reaching past the layer: what would come from outside the layer
// becomes transparent, as the rows scrolled in from the region's edge do,
// so nothing is left standing twice.
TEST_F(Layer, ScrollOfARegionPastTheLayerClearsWhatComesFromOutside)
{
    for (auto [dx, dy] : {std::pair{0, -16}, std::pair{0, 16}, std::pair{-16, 0}, std::pair{16, 0}, std::pair{-5, 7}}) {
        FillPattern(g);
        g.GfxScroll(-50, -40, 9999, 9999, dx, dy);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const int sx = x - dx, sy = y - dy;
                // The test is against the layer's bounds, not the region's. With dy = -16, row 368
                // would come from row 384, which is inside the region but below the layer, so it
                // must be clear.
                const bool outside = sx < 0 || sx >= W || sy < 0 || sy >= H;
                ASSERT_EQ(Px(g, x, y), outside ? kClearPx : Pattern(sx, sy)) << dx << "," << dy << " at " << x << "," << y;
            }
        }
    }
}

// Values a remote side may send: every operation ends at once and leaves the
// pixels the shape has inside the layer.
struct Hostile {
    std::string name;
    std::function<void(GraphicsLayer&)> draw;
    std::function<void(const GraphicsLayer&)> check;
};

constexpr int32_t MIN = INT32_MIN, MAX = INT32_MAX;

// Each entry pairs an operation with the result worked out by hand. The expected pixels are those
// the unclipped shape would have inside the layer, so a shape that is clamped to the layer's edges
// instead of clipped would fail.
std::vector<Hostile> HostileCases()
{
    auto all = [](uint32_t v) {
        // The value is captured by copy because the returned check is stored in the table and runs
        // long after this call has ended.
        return [v](const GraphicsLayer& g) { EXPECT_EQ(CountWhere(g, [v](int, int, uint32_t p) { return p != v; }), 0); };
    };
    return {
        {"diagonal line across the whole int range",
         [](GraphicsLayer& g) { g.GfxLine(MIN, MIN, MAX, MAX); },
         [](const GraphicsLayer& g) {
             // The line follows y = x. The layer is wider than high, so it leaves at the bottom
             // row and shows exactly H pixels.
             for (int k = 0; k < H; ++k)
                 EXPECT_EQ(Px(g, k, k), kRedPx) << k;
             EXPECT_EQ(CountDrawn(g), H);
         }},
        {"horizontal line across the whole int range",
         [](GraphicsLayer& g) {
             // The distance between the two ends is 2^32 - 1, which does not fit in a 32-bit int.
             g.GfxMoveTo(MIN, 5);
             g.GfxDrawTo(MAX, 5);
         },
         [](const GraphicsLayer& g) { EXPECT_EQ(BoundsOf(g, kRedPx), QRect(0, 5, W, 1)); EXPECT_EQ(CountDrawn(g), W); }},
        {"line far outside", [](GraphicsLayer& g) { g.GfxLine(MIN, 0, MIN, MAX); },
         [](const GraphicsLayer& g) { EXPECT_EQ(CountDrawn(g), 0); }},
        {"negative pen width draws 1 pixel",
         [](GraphicsLayer& g) {
             g.GfxInk(255, 0, 0, MIN);
             g.GfxLine(0, 0, 10, 0);
         },
         [](const GraphicsLayer& g) { EXPECT_EQ(BoundsOf(g, kRedPx), QRect(0, 0, 11, 1)); EXPECT_EQ(CountDrawn(g), 11); }},
        {"zero pen width draws 1 pixel",
         [](GraphicsLayer& g) {
             g.GfxInk(255, 0, 0, 0);
             g.GfxLine(0, 0, 10, 0);
         },
         [](const GraphicsLayer& g) { EXPECT_EQ(CountDrawn(g), 11); }},
        {"widest pen covers the layer",
         [](GraphicsLayer& g) {
             g.GfxInk(255, 0, 0, MAX);
             g.GfxLine(0, 0, 10, 0);
         },
         all(kRedPx)},
        {"pen past 32767 covers the layer",
         [](GraphicsLayer& g) {
             // The line has no length, yet its square ends reach 20000 pixels every way from (320,
             // 100), well past the layer's edges.
             g.GfxInk(255, 0, 0, 40000);
             g.GfxLine(320, 100, 320, 100);
         },
         all(kRedPx)},
        {"widest pen far away draws nothing",
         [](GraphicsLayer& g) {
             // Half the pen is about 2^30, so the band around x = -2^31 ends near x = -2^30, still
             // far left of the layer.
             g.GfxInk(255, 0, 0, MAX);
             g.GfxLine(MIN, MIN, MIN + 1, MIN);
         },
         [](const GraphicsLayer& g) { EXPECT_EQ(CountDrawn(g), 0); }},
        {"edge of a wide band from far away lands exactly",
         [](GraphicsLayer& g) {
             g.GfxInk(255, 0, 0, 1001); // rows -900.5 .. 100.5
             g.GfxLine(MIN, -400, MAX, -400);
         },
         [](const GraphicsLayer& g) { EXPECT_EQ(BoundsOf(g, kRedPx), QRect(0, 0, W, 101)); EXPECT_EQ(CountDrawn(g), W * 101); }},
        {"arc of the largest box misses the layer",
         [](GraphicsLayer& g) { g.GfxArc(MIN, MIN, MAX, MAX, 0, 0); },
         [](const GraphicsLayer& g) { EXPECT_EQ(CountDrawn(g), 0); }},
        {"arc of a huge flat ellipse whose tip enters the layer",
         [](GraphicsLayer& g) { g.GfxArc(0, 100, MAX, 300, 0, 0); },
         [](const GraphicsLayer& g) { EXPECT_EQ(BoundsOf(g, kRedPx), QRect(0, 200, W, 1)); EXPECT_EQ(CountDrawn(g), W); }},
        {"arc with the widest pen fills the layer",
         [](GraphicsLayer& g) {
             g.GfxInk(255, 0, 0, MAX);
             g.GfxArc(0, 0, 10, 10, 0, 0);
         },
         all(kRedPx)},
        {"arc with the widest pen in the largest box",
         [](GraphicsLayer& g) {
             // The box is 2^32 - 1 wide, giving a radius of 2^31 - 0.5. Taking off half the pen,
             // 2^30 - 0.5, leaves the inner radius of exactly 2^30.
             g.GfxInk(255, 0, 0, MAX);
             g.GfxArc(MIN, MIN, MAX, MAX, 0, 0);
         },
         // The band runs from radius 2^30 to 3 * 2^30 around (-0.5, -0.5).
         [](const GraphicsLayer& g) { EXPECT_EQ(CountDrawn(g), 0); }},
        {"inner edge of the widest pen's band crosses the layer",
         [](GraphicsLayer& g) {
             // The radius is 2^30 + 200, so the inner edge falls at 200.5. Precision lost at this
             // size would move the edge, which the points below would show: (141, 141) is about
             // 199.4 from the centre and (143, 143) about 202.2.
             g.GfxInk(255, 0, 0, MAX);                             // half width 2^30 - 0.5
             g.GfxArc(-(1 << 30) - 200, -(1 << 30) - 200, (1 << 30) + 200, (1 << 30) + 200, 0, 0);
         },
         // Drawn from radius 200.5 outward around (0, 0).
         [](const GraphicsLayer& g) {
             for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 199}, {141, 141}})
                 EXPECT_EQ(Px(g, x, y), kClearPx) << x << "," << y;
             for (auto [x, y] : {std::pair{202, 0}, {0, 202}, {143, 143}, {W - 1, H - 1}})
                 EXPECT_EQ(Px(g, x, y), kRedPx) << x << "," << y;
         }},
        {"extreme bearings", [](GraphicsLayer& g) { g.GfxArc(0, 0, 100, 100, float(MIN), float(MAX)); },
         [](const GraphicsLayer& g) { EXPECT_GT(CountDrawn(g), 0); }},
        {"fill of the whole empty layer", [](GraphicsLayer& g) { g.GfxFill(W - 1, H - 1); }, all(kRedPx)},
        {"fill outside the layer", [](GraphicsLayer& g) { g.GfxFill(MIN, MAX); },
         [](const GraphicsLayer& g) { EXPECT_EQ(CountDrawn(g), 0); }},
        {"plot outside the layer", [](GraphicsLayer& g) { g.GfxPlot(MAX, MIN); },
         [](const GraphicsLayer& g) { EXPECT_EQ(CountDrawn(g), 0); }},
        {"clear of the largest rectangle",
         [](GraphicsLayer& g) {
             g.image.fill(kRedPx);
             g.GfxClearRect(MAX, MAX, MIN, MIN);
         },
         all(kClearPx)},
        {"clear up to the largest coordinate",
         [](GraphicsLayer& g) {
             g.image.fill(kRedPx);
             g.GfxClearRect(W - 1, H - 1, MAX, MAX);
         },
         [](const GraphicsLayer& g) { EXPECT_EQ(BoundsOf(g, kClearPx), QRect(W - 1, H - 1, 1, 1)); }},
        {"scroll left by the most negative amount clears everything",
         [](GraphicsLayer& g) {
             // The amount cannot be negated in 32 bits. A pixel at x would take x + 2^31, which is
             // inside the region only for negative x, so every column of the layer is cleared.
             g.image.fill(kRedPx);
             g.GfxScroll(MIN, MIN, MAX, MAX, MIN, 0);
         },
         all(kClearPx)},
        {"scroll right by the largest amount clears the region's rows right across",
         [](GraphicsLayer& g) {
             // The strip starts at the region's left edge and is as wide as the shift, so it runs
             // past column 99 to the layer's right edge, in rows 0 to 99 only.
             g.image.fill(kRedPx);
             g.GfxScroll(0, 0, 99, 99, MAX, 0);
         },
         [](const GraphicsLayer& g) { EXPECT_EQ(BoundsOf(g, kClearPx), QRect(0, 0, W, 100)); }},
        {"scroll up by the most negative amount from a region below",
         [](GraphicsLayer& g) {
             g.image.fill(kRedPx);
             g.GfxScroll(0, MAX, MAX, 300, 0, MIN);
         },
         // The strip runs from the bottom edge 2^31 up to row 0.
         all(kClearPx)},
        {"scroll of the largest region by one",
         [](GraphicsLayer& g) {
             FillPattern(g);
             g.GfxScroll(MIN, MIN, MAX, MAX, 1, 1);
         },
         [](const GraphicsLayer& g) {
             EXPECT_EQ(Px(g, 1, 1), Pattern(0, 0));
             EXPECT_EQ(Px(g, W - 1, H - 1), Pattern(W - 2, H - 2));
             // Pixels whose source lies outside the layer have nothing to
             // take: they become transparent.
             EXPECT_EQ(Px(g, 0, 0), kClearPx);
             // The source of this pixel is (6, -1) and that of the next is (-1, 8): one is outside
             // the layer by its row, the other by its column.
             EXPECT_EQ(Px(g, 7, 0), kClearPx);
             EXPECT_EQ(Px(g, 0, 9), kClearPx);
         }},
    };
}

TEST(HostileValues, EveryOperationEndsAndLeavesTheClippedShape)
{
    // Each case gets its own layer, so the ink, pen width and position set by one cannot leak into
    // the next. An operation that walked the full coordinate range instead of clipping first would
    // show up here as a test that hardly ends.
    for (const Hostile& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        GraphicsLayer g;
        g.Resize(W, H);
        c.draw(g);
        c.check(g);
    }
}

} // namespace
