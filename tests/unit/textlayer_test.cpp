// The character writer and the text-layer operations: bytes in, grid,
// cursor and pixels out.
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

#include "tests/support/Fixtures.h"

using namespace halvix;
using halvix::test::TermFixture;

namespace {

// One byte sequence and the screen it must leave. Rows and columns count from 1.
struct WriteCase {
    const char* name;
    std::string setup; // bytes written before (through WriteChar only)
    std::string bytes;
    int row;           // row to check
    std::string text;  // expected row text, trailing spaces trimmed
    // Column 81 is a legal cursor position here: it means column 80 has been filled and the wrap
    // is still waiting for the next character.
    int cursorRow, cursorCol;
};

// The count must not be negative, because the cast to size_t would turn it into an enormous
// length.
std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

class WriteCharTable : public ::testing::TestWithParam<WriteCase> {};

// Each case gets a fresh fixture, so no state carries over. RowTrim drops trailing blanks, so
// these cases cannot tell a written space at the end of a row from an untouched cell; the cursor
// check covers that, as with the tab at column 80.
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

// A tab at column 81 first wraps to row 2, column 1, then moves on to column 9, so the x lands
// there and the cursor ends at 10. The literals are split after some hex escapes because an escape
// swallows every hex digit that follows, and "b" and "c" are hex digits. The control-byte string
// needs its explicit length because it holds a NUL; 9 counts its eight bytes plus the literal's
// own terminator, one more ignored control.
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

// Line feeds sent from one row of a screen with a scroll region. Rows left out of the after list
// are not checked.
struct LineFeedCase {
    const char* name;
    int top, bottom;                                 // scroll region
    std::vector<std::pair<int, std::string>> before; // row, text at column 1
    int fromRow;                                     // row the line feeds start on
    std::string feeds;
    int cursorRow;
    std::vector<std::pair<int, std::string>> after; // row, expected text
};

class LineFeedTable : public ::testing::TestWithParam<LineFeedCase> {};

TEST_P(LineFeedTable, ScrollsTheRegionOrMovesDown)
{
    TermFixture f;
    const LineFeedCase& c = GetParam();
    for (const auto& [row, text] : c.before) {
        f.term.text.SetCursor(1, row);
        f.term.text.WriteString(text);
    }
    // The margins are set straight in the model after the text is in place, and the cursor is
    // positioned again afterwards, so only the bytes in feeds can move anything.
    ScreenModel& m = f.term.text.model();
    m.ScrollTop = c.top;
    m.ScrollBottom = c.bottom;
    f.term.text.SetCursor(1, c.fromRow);
    f.term.text.WriteString(c.feeds);
    EXPECT_EQ(f.CursorRow(), c.cursorRow);
    for (const auto& [row, text] : c.after)
        EXPECT_EQ(f.RowTrim(row), text) << "row " << row;
}

// In the last case the region is rows 5 to 20: "six" moves from row 6 to row 5, while rows 4 and
// 21, just outside, must stay put. The final argument names each test after its case; gtest needs
// those names to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineFeedTable,
    ::testing::Values(
        LineFeedCase{"OnRow24ScrollsWholeScreen", 1, 24, {{1, "top"}, {24, "bottom"}}, 24, "\n", 24,
                     {{1, ""}, {23, "bottom"}}},
        LineFeedCase{"BelowRegionMovesToRow24WithoutScrolling", 5, 20, {{5, "region"}}, 22, "\n\n", 24,
                     {{5, "region"}}},
        LineFeedCase{"AtRegionBottomScrollsOnlyTheRegion", 5, 20, {{4, "above"}, {6, "six"}, {21, "below"}}, 20,
                     "\n", 20, {{4, "above"}, {5, "six"}, {6, ""}, {21, "below"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The digits repeat every ten columns, so a shift by one changes every cell it touches. Inserting
// at column 10 keeps the first 9 characters, adds the x and keeps the next 70, which makes 80 and
// drops the last one.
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
    // At column 80 there is nothing to the right to shift, so y simply replaces that cell. Column
    // 79 holds line[77], not line[78], because of the earlier insertion.
    f.term.text.SetCursor(80, 1);
    f.term.text.WriteChar('y');
    EXPECT_EQ(f.Row(1).substr(78), line.substr(77, 1) + "y");
}

// Twenty bells arrive and the four beyond the limit are dropped.
TEST(TextLayer, BellsStopAtSixteen)
{
    TermFixture f;
    f.term.text.WriteString(std::string(20, '\x07'));
    EXPECT_EQ(f.term.bells.Pending(), 16);
}

TEST(TextLayer, ClearAreaAcceptsCornersInAnyOrderAndClamps)
{
    // The first set gives the corners swapped, the second lies outside the 80 by 24 screen on
    // every side. Both must clear the full screen.
    for (auto corners : {std::array<int, 4>{80, 24, 1, 1}, std::array<int, 4>{0, 0, 100, 30}}) {
        TermFixture f;
        // Filling all 80 columns of row 24 does not scroll, because the wrap is deferred until
        // another character comes.
        for (int r = 1; r <= 24; ++r) {
            f.term.text.SetCursor(1, r);
            f.term.text.WriteString(std::string(80, 'z'));
        }
        f.term.text.ClearArea(corners[0], corners[1], corners[2], corners[3]);
        for (int r = 1; r <= 24; ++r)
            EXPECT_EQ(f.RowTrim(r), "") << r;
    }
}

// With top and bottom both 5 there is no second row to move up, so the row is only blanked. Row 6
// must not be pulled in from outside the area.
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
    // This has to be an ASSERT: the lines below index the list and would read past its end if a
    // message were missing.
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
    // One pixel of the exact colour is enough, since smoothed glyph edges may hold blends of text
    // and background.
    bool CellHasColour(int col, int row, uint32_t packed) const
    {
        // Masking off the alpha byte leaves only red, green and blue to compare.
        const QRgb want = PackedToQRgb(packed) & 0xFFFFFF;
        for (int y = (row - 1) * H(); y < row * H(); ++y)
            for (int x = (col - 1) * W(); x < col * W(); ++x)
                if (Pixel(x, y) == want)
                    return true;
        return false;
    }
    // Gives a palette entry in the same masked form as a pixel, so it can be compared with CellBg
    // directly.
    uint32_t Pal(int i) const { return PackedToQRgb(term.palette.Palette[size_t(i)]) & 0xFFFFFF; }
};

// Brightening adds 8 to an index, so 2 becomes 10. Mode 0 brightens the text unless dim is set,
// mode 1 does so even with dim, and mode 2 brightens the background too, 4 to 12, but leaves
// background 0 alone. Reverse swaps the resulting pair: dim 7 on 4 is drawn as 4 on 7.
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

// In mode 2 a written cell with background 4 shows colour 12, but clearing fills with 4 itself.
// Cell 2 was never written, which shows that the clear paints blank cells as well.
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
    // Cells uncovered by the moves below should take background 0, so the coloured cell stays the
    // only one of its kind and can be followed.
    m.BgIndex = 0;
    // A scroll of +1 moves rows up and -1 moves them down. The cell goes from row 2 to row 1 and
    // back again.
    f.term.text.ScrollArea(1, 1, 80, 24, +1);
    EXPECT_EQ(f.CellBg(3, 1), f.Pal(1));
    EXPECT_EQ(f.CellBg(3, 2), f.Pal(0));
    f.term.text.ScrollArea(1, 1, 80, 24, -1);
    EXPECT_EQ(f.CellBg(3, 2), f.Pal(1));
    EXPECT_EQ(f.CellBg(3, 1), f.Pal(0));
    // For a line, +1 moves cells right and -1 moves them left.
    f.term.text.ShiftLine(1, 80, 2, +1);
    EXPECT_EQ(f.CellBg(4, 2), f.Pal(1));
    EXPECT_EQ(f.CellBg(3, 2), f.Pal(0));
    // Two left shifts take the cell from column 4 to column 2, the left edge of the range, while
    // blanks enter at column 80.
    f.term.text.ShiftLine(2, 80, 2, -1);
    f.term.text.ShiftLine(2, 80, 2, -1);
    EXPECT_EQ(f.CellBg(2, 2), f.Pal(1));
    EXPECT_EQ(f.CellBg(80, 2), f.Pal(0));
}

// A stream that touches every way the text layer changes: text, high
// characters, line ends and wraps, cursor moves, colours and styles,
// erasing, line insert/delete, scroll regions, insert mode, index/reverse
// index.
std::string EveryKindOfChange()
{
    // The ESC D sequence is written as two literals because D is a hex digit and would otherwise
    // become part of the escape.
    static const char* const pieces[] = {
        "\r\n", "\n", "\t", "\b", "\x1b[5;10H", "\x1b[24;1H", "\x1b[31;44m", "\x1b[1;4m", "\x1b[7m",
        "\x1b[2m", "\x1b[0m", "\x1b[K", "\x1b[1K", "\x1b[2J", "\x1b[2L", "\x1b[M", "\x1b[3;18r",
        "\x1b[r", "\x1b[4h", "\x1b[4l", "\x1bM", "\x1b" "D", "\x1b[2P", "\x1b[3@", "\xb3\xdb\xfe\x7f",
    };
    std::string s;
    // A fixed seed makes the stream the same on every run, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after short
        // periods. With 25 pieces, values 0 to 24 pick a piece and 25 to 39 produce a run of text.
        const uint32_t k = (seed >> 16) % 40;
        if (k < std::size(pieces)) {
            s += pieces[k];
        } else {
            // A run has 0 to 49 characters, all printable from '!' to '~'. The seed does not
            // change inside the loop, so the length is fixed before the run starts.
            for (uint32_t n = 0; n < (seed >> 8) % 50; ++n)
                s += char('!' + (seed + n * 7) % 94);
        }
    }
    return s;
}

// The picture depends only on what the cells hold: painted after every few
// bytes or once at the end, it is the same.
TEST(TextPixels, PaintingAtAnyMomentGivesTheSamePicture)
{
    const std::string s = EveryKindOfChange();
    TermFixture once, often;
    once.Feed(s);
    // Seven-byte slices also cut through escape sequences, such as the eight-byte colour one, so
    // parsing must carry on across Feed calls with a Render in between. The last slice may be
    // shorter; substr clamps it.
    for (size_t i = 0; i < s.size(); i += 7) {
        often.Feed(std::string_view(s).substr(i, 7));
        often.term.text.Render();
    }
    EXPECT_EQ(often.term.Composite(), once.term.Composite());
    for (int row = 1; row <= kRows; ++row)
        EXPECT_EQ(often.Row(row), once.Row(row)) << "row " << row;
}

// Cells keep the colours they were written in when the palette changes
// afterwards; only what is written later takes the new colour.
TEST(TextPixels, APaletteChangeLeavesWhatIsOnScreen)
{
    PixelFixture f;
    f.term.text.model().BgIndex = 1;
    f.term.text.WriteChar(' ');
    EXPECT_EQ(f.CellBg(1, 1), f.Pal(1));
    // Pal reads the live palette, so the old colour has to be saved before entry 1 is replaced.
    const uint32_t before = f.Pal(1);
    f.term.palette.Palette[1] = PackRGB(0, 0, 77);
    f.term.text.WriteChar(' ');
    EXPECT_EQ(f.CellBg(1, 1), before);
    EXPECT_EQ(f.CellBg(2, 1), f.Pal(1));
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
    // Four cells wide with four spare rows below: the glyph goes into the second cell, which
    // leaves room to catch spill to the left, right and underneath.
    QImage image(4 * kW, kH + 4, QImage::Format_RGB32);
    Canvas canvas(&image);
    canvas.SetFont(font);
    canvas.SetCellSize(kW, kH);
    const QRgb blue = qRgb(0, 0, 255);
    // White text on red over a blue image means that any pixel touched by text or background stops
    // being blue.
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
    // Wide letters, a narrow one, a full block and a symbol that a chosen font may have to borrow
    // from another.
    for (char16_t ch : {u'W', u'M', u'i', u'\u2588', u'\u263A'}) {
        image.fill(blue);
        paint(kW, ch);
        EXPECT_EQ(outside(kW, 2 * kW), 0) << int(ch);
    }
    // A narrow glyph written over a wide one leaves nothing of the wide one.
    image.fill(blue);
    paint(kW, u'i');
    // The copy is a separate image, so the painting that follows cannot alter this reference.
    const QImage alone = image.copy(kW, 0, kW, kH);
    paint(kW, u'M');
    // The background of the i has to cover every stroke of the M, or the comparison with the
    // reference fails.
    paint(kW, u'i');
    EXPECT_EQ(image.copy(kW, 0, kW, kH), alone);
}

} // namespace

namespace {

// Bytes 0x7F..0xFF are drawn as code page 437 (0x7F as the house, 0xFE as
// the small square), pinned here against the Unicode code points themselves.
TEST(HighChars, FollowCodePage437)
{
    // Entry i belongs to byte 0x7F + i, so each row of eight starts one below a multiple of 8.
    // Byte 0x80 is entry 1, 0x00C7, and byte 0xB3 is entry 52, 0x2502.
    constexpr char16_t kExpected[129] = {
        0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5,
        0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
        0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB,
        0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7,
        0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB,
        0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
        0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E,
        0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C,
        0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553,
        0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590,
        0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5,
        0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5,
        0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
        0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25AA,
        0x00A0,
    };
    for (size_t i = 0; i < 129; ++i)
        EXPECT_EQ(int(HighCharTable[i]), int(kExpected[i])) << "byte 0x" << std::hex << (0x7F + i);
}

} // namespace
