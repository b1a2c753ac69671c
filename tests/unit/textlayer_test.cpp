// The character writer and the text-layer operations: bytes in, grid,
// cursor and pixels out.
#include <gtest/gtest.h>

#include "tests/support/Fixtures.h"

using namespace halvix;
using halvix::test::TermFixture;

namespace {

struct WriteCase {
    const char* name;
    std::string setup; // bytes written before (through WriteChar only)
    std::string bytes;
    int row;           // row to check
    std::string text;  // expected row text, trailing spaces trimmed
    int cursorRow, cursorCol;
};

std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

class WriteCharTable : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteCharTable, BytesGiveRowAndCursor)
{
    TermFixture f;
    const WriteCase& c = GetParam();
    f.term.text.WriteString(c.setup);
    f.term.text.WriteString(c.bytes);
    EXPECT_EQ(f.RowTrim(c.row), c.text);
    EXPECT_EQ(f.CursorRow(), c.cursorRow);
    EXPECT_EQ(f.CursorCol(), c.cursorCol);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteCharTable,
    ::testing::Values(
        WriteCase{"EightyCharsDeferWrap", "", Repeat('a', 80), 1, Repeat('a', 80), 1, 81},
        WriteCase{"EightyFirstWrapsToNextRow", "", Repeat('a', 80) + "b", 2, "b", 2, 2},
        WriteCase{"CrAfterEightyStaysOnRow", "", Repeat('a', 80) + "\rb", 1, "b" + Repeat('a', 79), 1, 2},
        WriteCase{"BsAtColumn81GoesTo80", "", Repeat('a', 80) + "\b", 1, Repeat('a', 80), 1, 80},
        WriteCase{"BsAtColumn1DoesNothing", "", "\b", 1, "", 1, 1},
        WriteCase{"BsDoesNotErase", "", "ab\b", 1, "ab", 1, 2},
        WriteCase{"TabStopsEveryEight", "", "a\tb", 1, "a       b", 1, 10},
        WriteCase{"TabAtColumn80DrawsOneSpace", "", Repeat('a', 79) + "\t", 1, Repeat('a', 79), 1, 81},
        WriteCase{"TabAtColumn81WrapsToColumn9", "", Repeat('a', 80) + "\tx", 2, "        x", 2, 10},
        WriteCase{"LfKeepsColumn", "", "ab\ncd", 2, "  cd", 2, 5},
        WriteCase{"VtAndFfAreLineFeeds", "", "a\x0b" "b\x0c" "c", 3, "  c", 3, 4},
        WriteCase{"LowControlsAndEscDoNothing", "", std::string("a\x00\x01\x06\x1b\x0e\x1f" "b", 9), 1, "ab", 1, 3},
        WriteCase{"HighBytesRecordedAsQuestionMark", "", "\xb3\x7f\xff", 1, "???", 1, 4}));

TEST(TextLayer, LineFeedOnRow24ScrollsWholeScreen)
{
    TermFixture f;
    f.term.text.WriteString("top\r\n");
    f.term.text.SetCursor(1, 24);
    f.term.text.WriteString("bottom\n");
    EXPECT_EQ(f.RowTrim(1), "");
    EXPECT_EQ(f.RowTrim(23), "bottom");
    EXPECT_EQ(f.CursorRow(), 24);
}

TEST(TextLayer, LineFeedBelowRegionMovesToRow24WithoutScrolling)
{
    TermFixture f;
    ScreenModel& m = f.term.text.model();
    m.ScrollTop = 5;
    m.ScrollBottom = 20;
    f.term.text.SetCursor(1, 5);
    f.term.text.WriteString("region");
    f.term.text.SetCursor(1, 22);
    f.term.text.WriteString("\n\n");
    EXPECT_EQ(f.CursorRow(), 24);
    EXPECT_EQ(f.RowTrim(5), "region");
}

TEST(TextLayer, LineFeedAtRegionBottomScrollsOnlyTheRegion)
{
    TermFixture f;
    ScreenModel& m = f.term.text.model();
    f.term.text.SetCursor(1, 4);
    f.term.text.WriteString("above");
    f.term.text.SetCursor(1, 6);
    f.term.text.WriteString("six");
    f.term.text.SetCursor(1, 21);
    f.term.text.WriteString("below");
    m.ScrollTop = 5;
    m.ScrollBottom = 20;
    f.term.text.SetCursor(1, 20);
    f.term.text.WriteString("\n");
    EXPECT_EQ(f.CursorRow(), 20);
    EXPECT_EQ(f.RowTrim(4), "above");
    EXPECT_EQ(f.RowTrim(5), "six");
    EXPECT_EQ(f.RowTrim(6), "");
    EXPECT_EQ(f.RowTrim(21), "below");
}

TEST(TextLayer, InsertModeShiftsRightAndLosesColumn80)
{
    TermFixture f;
    std::string line;
    for (int i = 0; i < 80; ++i)
        line += char('0' + i % 10);
    f.term.text.WriteString(line);
    f.term.text.model().InsertMode = true;
    f.term.text.SetCursor(10, 1);
    f.term.text.WriteChar('x');
    EXPECT_EQ(f.Row(1), line.substr(0, 9) + "x" + line.substr(9, 70));
    EXPECT_EQ(f.CursorCol(), 11);
    f.term.text.SetCursor(80, 1);
    f.term.text.WriteChar('y');
    EXPECT_EQ(f.Row(1).substr(78), line.substr(77, 1) + "y");
}

TEST(TextLayer, BellsStopAtSixteen)
{
    TermFixture f;
    f.term.text.WriteString(std::string(20, '\x07'));
    EXPECT_EQ(f.term.text.model().PendingBells.load(), 16);
}

TEST(TextLayer, ClearAreaAcceptsCornersInAnyOrderAndClamps)
{
    for (auto corners : {std::array<int, 4>{80, 24, 1, 1}, std::array<int, 4>{0, 0, 100, 30}}) {
        TermFixture f;
        for (int r = 1; r <= 24; ++r) {
            f.term.text.SetCursor(1, r);
            f.term.text.WriteString(std::string(80, 'z'));
        }
        f.term.text.ClearArea(corners[0], corners[1], corners[2], corners[3]);
        for (int r = 1; r <= 24; ++r)
            EXPECT_EQ(f.RowTrim(r), "") << r;
    }
}

TEST(TextLayer, ScrollOfOneRowBlanksIt)
{
    TermFixture f;
    f.term.text.SetCursor(1, 5);
    f.term.text.WriteString("five");
    f.term.text.SetCursor(1, 6);
    f.term.text.WriteString("six");
    f.term.text.ScrollArea(1, 5, 80, 5, +1);
    EXPECT_EQ(f.RowTrim(5), "");
    EXPECT_EQ(f.RowTrim(6), "six");
}

TEST(TextLayer, InvalidDirectionsShowTheirMessageAndChangeNothing)
{
    TermFixture f;
    f.term.text.WriteString("abc");
    f.term.text.ScrollArea(1, 1, 80, 24, 2);
    f.term.text.ShiftLine(1, 80, 1, 0);
    ASSERT_EQ(f.dialogs.messages.size(), 2u);
    EXPECT_EQ(f.dialogs.messages[0], "\r      invalid area scroll value (+1,-1 required)      \r");
    EXPECT_EQ(f.dialogs.messages[1], "\r      invalid line scroll value (+1,-1 required)      \r");
    EXPECT_EQ(f.RowTrim(1), "abc");
}

// --- pixels on the real text image ---

struct PixelFixture : TermFixture {
    int W() const { return term.cell.CellWidth; }
    int H() const { return term.cell.CellHeight; }
    // Background pixel of a cell: its top-left corner (glyphs leave it alone).
    uint32_t CellBg(int col, int row) const { return Pixel((col - 1) * W(), (row - 1) * H()); }
    bool CellHasColour(int col, int row, uint32_t packed) const
    {
        const QRgb want = PackedToQRgb(packed) & 0xFFFFFF;
        for (int y = (row - 1) * H(); y < row * H(); ++y)
            for (int x = (col - 1) * W(); x < col * W(); ++x)
                if (Pixel(x, y) == want)
                    return true;
        return false;
    }
    uint32_t Pal(int i) const { return PackedToQRgb(term.palette.Palette[size_t(i)]) & 0xFFFFFF; }
};

TEST(TextPixels, ColoursFollowTextColourModeDimAndReverse)
{
    struct Case {
        int mode;
        bool dim, reverse;
        int fg, bg;
        int wantFg, wantBg;
    } cases[] = {
        {0, false, false, 2, 0, 10, 0}, {0, true, false, 2, 0, 2, 0},  {1, true, false, 2, 0, 10, 0},
        {2, false, false, 2, 4, 10, 12}, {2, false, false, 2, 0, 10, 0}, {0, true, true, 7, 4, 4, 7},
    };
    for (const Case& c : cases) {
        PixelFixture f;
        f.term.palette.TextColourMode = c.mode;
        ScreenModel& m = f.term.text.model();
        m.DimAttr = c.dim;
        m.ReverseAttr = c.reverse;
        m.FgIndex = c.fg;
        m.BgIndex = c.bg;
        f.term.text.WriteChar('#');
        EXPECT_EQ(f.CellBg(1, 1), f.Pal(c.wantBg)) << "mode " << c.mode;
        EXPECT_TRUE(f.CellHasColour(1, 1, f.term.palette.Palette[size_t(c.wantFg)])) << "mode " << c.mode;
    }
}

TEST(TextPixels, ClearAreaAlwaysUsesTheDimmedBackground)
{
    PixelFixture f;
    f.term.palette.TextColourMode = 2;
    f.term.text.model().BgIndex = 4;
    f.term.text.WriteChar('#');
    EXPECT_EQ(f.CellBg(1, 1), f.Pal(12));
    f.term.text.ClearArea(1, 1, 2, 1);
    EXPECT_EQ(f.CellBg(1, 1), f.Pal(4));
    EXPECT_EQ(f.CellBg(2, 1), f.Pal(4));
}

TEST(TextPixels, ScrollAndShiftMovePaintedPixels)
{
    PixelFixture f;
    ScreenModel& m = f.term.text.model();
    m.BgIndex = 1;
    f.term.text.SetCursor(3, 2);
    f.term.text.WriteChar(' '); // a red-background cell at (3, 2)
    m.BgIndex = 0;
    f.term.text.ScrollArea(1, 1, 80, 24, +1);
    EXPECT_EQ(f.CellBg(3, 1), f.Pal(1));
    EXPECT_EQ(f.CellBg(3, 2), f.Pal(0));
    f.term.text.ScrollArea(1, 1, 80, 24, -1);
    EXPECT_EQ(f.CellBg(3, 2), f.Pal(1));
    EXPECT_EQ(f.CellBg(3, 1), f.Pal(0));
    f.term.text.ShiftLine(1, 80, 2, +1);
    EXPECT_EQ(f.CellBg(4, 2), f.Pal(1));
    EXPECT_EQ(f.CellBg(3, 2), f.Pal(0));
    f.term.text.ShiftLine(2, 80, 2, -1);
    f.term.text.ShiftLine(2, 80, 2, -1);
    EXPECT_EQ(f.CellBg(2, 2), f.Pal(1));
    EXPECT_EQ(f.CellBg(80, 2), f.Pal(0));
}

} // namespace

namespace {

// Each character paints exactly its own cell, background and all, whatever
// the font's own advance: a proportional font (any font can be chosen) or a
// glyph from a fallback font must not reach into the neighbours.
TEST(CanvasCells, AGlyphPaintsExactlyItsOwnCell)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    constexpr int kW = 10, kH = 19;
    QImage image(4 * kW, kH + 4, QImage::Format_RGB32);
    Canvas canvas(&image);
    canvas.SetFont(font);
    canvas.SetCellSize(kW, kH);
    const QRgb blue = qRgb(0, 0, 255);
    auto paint = [&](int x, char16_t ch) {
        canvas.SetFontColor(PackRGB(255, 255, 255));
        canvas.SetBrushColor(PackRGB(255, 0, 0));
        canvas.TextOut(x, 0, ch);
    };
    auto outside = [&](int l, int r) { // pixels not blue outside columns [l, r) or below the cell
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((x < l || x >= r || y >= kH) && image.pixel(x, y) != blue)
                    ++n;
        return n;
    };
    for (char16_t ch : {u'W', u'M', u'i', u'\u2588', u'\u263A'}) {
        image.fill(blue);
        paint(kW, ch);
        EXPECT_EQ(outside(kW, 2 * kW), 0) << int(ch);
    }
    // A narrow glyph written over a wide one leaves nothing of the wide one.
    image.fill(blue);
    paint(kW, u'i');
    const QImage alone = image.copy(kW, 0, kW, kH);
    paint(kW, u'M');
    paint(kW, u'i');
    EXPECT_EQ(image.copy(kW, 0, kW, kH), alone);
}

} // namespace
