// The terminal reset and the change of the screen font, on a whole terminal
// with the window side scripted.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "screen/ScreenGeometry.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GfxHelpers.h"

using namespace halvix;
using namespace halvix::test;

namespace {

// Drives a terminal reset and a font change against a fixture terminal and checks what is cleared,
// what is kept and in which order the window is told. The Reset fixture gathers references to the
// terminal's parts, plus a fake log, into the targets that ResetTerminal works on. FontChange
// builds on it and adds a scripted window, which supplies the chosen font and the measurements and
// writes down the actions asked of it. A refused font must leave the terminal as it was, so the
// tests put text, a drawn dot and a cursor position in place first.
class FakeLog final : public LogHook {
public:
    void LogByte(uint8_t) override {}
    // Sets the flag inherited from LogHook, so a test can start with logging running or stopped.
    void SetOn(bool on) { on_ = on; }
    int stops = 0;
};

struct Reset : ::testing::Test {
    TermFixture f;
    FakeLog log;
    // Holds references into f and a pointer to log, so both must be declared before it. The last
    // entry is the callback that stops logging; it counts its calls and clears the flag.
    ResetTargets targets{f.term.text, f.term.gfxLayer, f.term.link, f.term.vt, f.term.paste, f.term.palette, &log,
                         [this] {
                             ++log.stops;
                             log.SetOn(false);
                         }};
};

TEST(Layout, SizesFollowFromTheCell)
{
    // A cell of 8 x 16 gives a layer of 80 * 8 = 640 by 24 * 16 = 384. The frame adds 2 pixels on
    // each side, 644 x 388, and starts 4 below the 20 high label, at 24. The panel lies 2 inside
    // the frame, at (2, 26), and the client height is 24 + 388 = 412.
    const TerminalLayout l = LayoutFor(CellGeometry{8, 16}, 20);
    EXPECT_EQ(l.layer, QSize(640, 384));
    EXPECT_EQ(l.frame, QRect(0, 24, 644, 388));
    EXPECT_EQ(l.panel, QPoint(2, 26));
    EXPECT_EQ(l.client, QSize(644, 412));
}

TEST_F(Reset, FullResetRestoresTheDefaultsAndEmptiesEverythingQueued)
{
    // The defaults are set to 2 and 4 so that a reset to fixed colours, instead of the palette's
    // chosen defaults, would be noticed. The state set below is likewise moved away from what the
    // reset must restore.
    f.term.palette.DefaultFg = 2;
    f.term.palette.DefaultBg = 4;
    ScreenModel& m = f.term.text.model();
    m.FgIndex = 5;
    m.BgIndex = 6;
    m.DimAttr = m.ReverseAttr = true;
    m.FontStyle = TextStyle{true, true};
    m.CursorEnabled = false;
    m.InsertMode = true;
    m.ScrollTop = 5;
    m.ScrollBottom = 10;
    f.term.text.WriteString("hello");
    f.term.text.SetCursor(40, 12);
    f.term.vt.MouseMode = 0x1011;
    f.Feed("\x10INK 0,255,0,7\r\x10PLOT 3,3\r");
    f.Receive("unread");
    f.GoOnline();
    f.term.link.SendText("unsent");
    f.term.paste = PasteState{3, 10, "0123456789"};
    log.SetOn(true);
    // Left without its CR on purpose, so that the reset happens in the middle of a command.
    f.Feed("\x10PLO"); // a command being collected

    ResetTerminal(0, targets);

    EXPECT_EQ(m.FgIndex, 2);
    EXPECT_EQ(m.BgIndex, 4);
    EXPECT_FALSE(m.DimAttr);
    EXPECT_FALSE(m.ReverseAttr);
    EXPECT_EQ(m.FontStyle, TextStyle{});
    EXPECT_TRUE(m.CursorEnabled);
    EXPECT_FALSE(m.InsertMode);
    EXPECT_EQ(m.ScrollTop, 1);
    EXPECT_EQ(m.ScrollBottom, 24);
    EXPECT_EQ(f.CursorCol(), 1);
    EXPECT_EQ(f.CursorRow(), 1);
    EXPECT_EQ(f.RowTrim(1), "");
    // The cleared text bitmap must be filled with the default background, entry 4 here. The mask
    // drops the alpha byte, which is not part of the comparison.
    EXPECT_EQ(f.Pixel(0, 0), PackedToQRgb(f.term.palette.Palette[4]) & 0xFFFFFF);
    EXPECT_EQ(f.term.vt.MouseMode, 0);

    const GraphicsLayer& g = f.term.gfxLayer;
    EXPECT_FALSE(g.Visible);
    EXPECT_EQ(CountDrawn(g), 0);
    EXPECT_EQ(g.InkPixel(), kRedPx);
    EXPECT_EQ(g.PenWidth, 1);

    EXPECT_TRUE(f.term.link.RxEmpty());
    // "unsent" was still queued and must not go out after the reset, yet the connection itself
    // stays up.
    EXPECT_EQ(f.Sent(), "");
    EXPECT_TRUE(f.term.link.IsOnline());
    EXPECT_EQ(f.term.paste.PastePos, 0);
    EXPECT_EQ(f.term.paste.PasteLength, 0);
    EXPECT_TRUE(f.term.paste.PasteText.empty());
    EXPECT_EQ(log.stops, 1);

    // The collected command goes on.
    EXPECT_TRUE(f.term.gfx.GfxCollecting);
    // Together with the bytes fed before the reset this makes PLOT 2,2. The dot comes out red and
    // not green, because the ink was reset in between, and drawing it shows the layer again.
    f.Feed("T 2,2\r");
    EXPECT_EQ(Px(g, 2, 2), kRedPx);
    EXPECT_TRUE(g.Visible);
}

// The stop callback must not run when no log is open, so the reset has to look at the hook's flag
// first.
TEST_F(Reset, LoggingThatIsOffIsLeftAlone)
{
    ResetTerminal(0, targets);
    EXPECT_EQ(log.stops, 0);
}

// Level 1 clears what is on the screen and leaves settings and queues alone: colours, scroll
// region, mouse mode, ink, received bytes and logging all keep the values given here.
TEST_F(Reset, LevelOneOnlyClearsBothLayersAndHomesTheCursor)
{
    ScreenModel& m = f.term.text.model();
    m.FgIndex = 5;
    m.ScrollTop = 5;
    f.term.vt.MouseMode = 1;
    f.term.text.WriteString("hello");
    f.Feed("\x10INK 0,255,0,7\r\x10PLOT 3,3\r");
    f.Receive("unread");
    log.SetOn(true);

    ResetTerminal(1, targets);

    EXPECT_EQ(f.RowTrim(1), "");
    EXPECT_EQ(f.CursorCol(), 1);
    EXPECT_EQ(CountDrawn(f.term.gfxLayer), 0);
    EXPECT_FALSE(f.term.gfxLayer.Visible);
    EXPECT_EQ(m.FgIndex, 5);
    EXPECT_EQ(m.ScrollTop, 5);
    EXPECT_EQ(f.term.vt.MouseMode, 1);
    EXPECT_EQ(f.term.gfxLayer.InkPixel(), kGreenPx);
    EXPECT_FALSE(f.term.link.RxEmpty());
    EXPECT_EQ(log.stops, 0);
}

// The window side of the font change, scripted and recorded.
class FakeWindow final : public FontChangeView {
public:
    // Returns the scripted answer, where an empty optional stands for a cancelled dialog, and
    // keeps the font it was opened with.
    std::optional<QFont> RunFontDialog(const QFont& current) override
    {
        calls.push_back("dialog");
        dialogFont = current;
        return answer;
    }
    void SetCaptureViewFont(const QFont& font) override { memoFont = font; }
    // A size listed in cells gets the scripted cell, so the limits can be tested without depending
    // on the fonts installed. Other sizes are really measured.
    CellGeometry MeasureFont(const QFont& font) const override
    {
        auto it = cells.find(font.pixelSize());
        return it != cells.end() ? it->second : MeasureCell(font);
    }
    // Actions are added to calls in the order they arrive, while the queries for sizes and offsets
    // are not, so tests can compare the whole sequence.
    void HideCursorAtOrigin() override { calls.push_back("hide cursor"); }
    void SizeCursor(int w, int h) override { calls.push_back("cursor " + std::to_string(w) + "x" + std::to_string(h)); }
    QSize ClientSize() const override { return client; }
    QRect WorkArea() const override { return work; }
    QPoint FrameOffset() const override { return frame; }
    void StopTimers() override { calls.push_back("stop timers"); }
    void RemoveSizeLimits() override { calls.push_back("no limits"); }
    void SizeFrame(const QSize& s) override { calls.push_back("frame " + Text(s)); }
    void SizeLayerImages(const QSize& s) override { calls.push_back("images " + Text(s)); }
    void SetFixedClientSize(const QSize& s) override { calls.push_back("client " + Text(s)); }
    void StartTimers() override { calls.push_back("start timers"); }

    static std::string Text(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

    std::optional<QFont> answer;
    std::map<int, CellGeometry> cells; // by pixel size
    QSize client;
    // Large enough that no font used here is refused for its size unless a test makes the area
    // smaller.
    QRect work{0, 0, 4000, 3000};
    QPoint frame{4, 24};
    QFont memoFont, dialogFont;
    std::vector<std::string> calls;
};

struct FontChange : Reset {
    FakeWindow win;
    FontTargets font{f.term.ScreenFont, f.term.cell, f.term.textImage, f.term.canvas, f.term.gfxLayer, f.term.link.error};
    QFont oldFont;
    CellGeometry oldCell;

    // Text, a dot and a cursor away from the origin are put in place, so a refusal can prove that
    // they survive and an accepted font that they are cleared.
    void SetUp() override
    {
        oldFont = f.term.ScreenFont;
        oldCell = f.term.cell;
        // A status label 20 high above the frame.
        win.client = QSize(f.term.textImage.width() + 4, 24 + f.term.textImage.height() + 4);
        f.term.text.WriteString("kept?");
        f.Feed("\x10PLOT 3,3\r");
        f.term.text.SetCursor(30, 10);
    }
    // Sets the size in pixels and not in points, because FakeWindow looks up its scripted cells by
    // pixelSize.
    static QFont FontOfPixels(int px)
    {
        QFont q("Monospace");
        q.setPixelSize(px);
        return q;
    }
    void ExpectUnchangedScreen()
    {
        EXPECT_EQ(f.term.ScreenFont, oldFont);
        EXPECT_EQ(f.term.cell.CellWidth, oldCell.CellWidth);
        EXPECT_EQ(f.term.cell.CellHeight, oldCell.CellHeight);
        EXPECT_EQ(f.term.textImage.size(), QSize(80 * oldCell.CellWidth, 24 * oldCell.CellHeight));
        EXPECT_EQ(f.RowTrim(1), "kept?");
        EXPECT_EQ(Px(f.term.gfxLayer, 3, 3), kRedPx);
        EXPECT_EQ(f.CursorCol(), 30);
    }
};

TEST_F(FontChange, CancellingChangesNothing)
{
    // The capture view still receives a font after a cancel, namely the current one.
    ChangeScreenFont(win, font, targets);
    EXPECT_EQ(win.calls, std::vector<std::string>{"dialog"});
    EXPECT_EQ(win.dialogFont, oldFont);
    EXPECT_EQ(win.memoFont, oldFont);
    ExpectUnchangedScreen();
    EXPECT_EQ(f.term.link.error.Peek().ErrorCode, LinkError::None);
}

TEST_F(FontChange, ACellNarrowerThanEightPixelsIsRefused)
{
    win.answer = FontOfPixels(13);
    // One pixel below the limit of 8. The text cursor has already been sized to 7x14 when the font
    // is refused, so the old size must be restored, which is the last call expected below.
    win.cells[13] = {7, 14};
    ChangeScreenFont(win, font, targets);
    EXPECT_EQ(f.term.link.error.Peek().ErrorCode, LinkError::FontTooSmall);
    ExpectUnchangedScreen();
    const std::string restored = "cursor " + std::to_string(oldCell.CellWidth) + "x" + std::to_string(oldCell.CellHeight);
    EXPECT_EQ(win.calls, (std::vector<std::string>{"dialog", "hide cursor", "cursor 7x14", restored}));
}

TEST_F(FontChange, EightPixelsAreEnough)
{
    win.answer = FontOfPixels(15);
    // The limit itself is accepted: 80 * 8 = 640 and 24 * 15 = 360, for the text and the graphics
    // bitmap alike.
    win.cells[15] = {8, 15};
    ChangeScreenFont(win, font, targets);
    EXPECT_EQ(f.term.link.error.Peek().ErrorCode, LinkError::None);
    EXPECT_EQ(f.term.cell.CellWidth, 8);
    EXPECT_EQ(f.term.textImage.size(), QSize(640, 360));
    EXPECT_EQ(f.term.gfxLayer.image.size(), QSize(640, 360));
}

TEST_F(FontChange, ATerminalLargerThanTheWorkAreaIsRefusedWithBothSizes)
{
    win.answer = FontOfPixels(24);
    win.cells[24] = {12, 24};
    win.work = QRect(0, 0, 800, 600);
    ChangeScreenFont(win, font, targets);
    const PendingError::Record e = f.term.link.error.Peek();
    // The width needed is 4 + 80 * 12 = 964 and the height 28 + 24 * 24 = 604. Available are 800
    // less two side borders of 4, so 792, and 600 less 24 at the top and 4 at the bottom, so 572.
    EXPECT_EQ(e.ErrorCode, LinkError::FontTooLarge);
    // need = client - old text bitmap + 80 x 24 new cells; have = work area - frame.
    EXPECT_EQ(e.ErrorData, (std::array<int32_t, 4>{964, 24 + 4 + 576, 800 - 8, 600 - 24 - 4}));
    ExpectUnchangedScreen();
    // The refusal must come before the timers are stopped, since nothing on this path would start
    // them again.
    EXPECT_EQ(std::count(win.calls.begin(), win.calls.end(), "stop timers"), 0);
}

TEST_F(FontChange, TheSameFontStillClearsBothScreensAndLaysOutAgain)
{
    // Choosing the current font is not a shortcut: the whole sequence runs and the screens are
    // emptied.
    win.answer = oldFont;
    f.Feed("\x10INK 0,255,0,5\r");
    ChangeScreenFont(win, font, targets);
    EXPECT_EQ(f.term.link.error.Peek().ErrorCode, LinkError::None);
    EXPECT_EQ(f.term.cell.CellWidth, oldCell.CellWidth);
    EXPECT_EQ(f.RowTrim(1), "");
    EXPECT_EQ(CountDrawn(f.term.gfxLayer), 0);
    EXPECT_FALSE(f.term.gfxLayer.Visible);
    EXPECT_EQ(f.CursorCol(), 1);
    EXPECT_EQ(f.CursorRow(), 1);
    EXPECT_EQ(f.term.gfxLayer.InkPixel(), kGreenPx); // ink and pen survive a font change
    EXPECT_EQ(f.term.gfxLayer.PenWidth, 5);

    const QSize layer(80 * oldCell.CellWidth, 24 * oldCell.CellHeight);
    const std::string cursor = "cursor " + std::to_string(oldCell.CellWidth) + "x" + std::to_string(oldCell.CellHeight);
    // The order matters: timers stop before the bitmaps change and start again last, and the size
    // limits are lifted before the frame grows or shrinks and fixed again at the end.
    EXPECT_EQ(win.calls, (std::vector<std::string>{"dialog", "hide cursor", cursor, "stop timers", "no limits",
                                                   "frame " + FakeWindow::Text(layer + QSize(4, 4)),
                                                   "images " + FakeWindow::Text(layer),
                                                   "client " + FakeWindow::Text(win.client), "start timers"}));
}

TEST_F(FontChange, ANewFontResizesBothBitmapsAndTheWindow)
{
    QFont chosen = FontOfPixels(20);
    // Bold and italic are chosen in the dialog but must not reach the screen font, as the checks
    // below show.
    chosen.setBold(true);
    chosen.setItalic(true);
    win.answer = chosen;
    win.cells[20] = {11, 20};
    ChangeScreenFont(win, font, targets);
    EXPECT_EQ(f.term.cell.CellWidth, 11);
    EXPECT_EQ(f.term.cell.CellHeight, 20);
    EXPECT_FALSE(f.term.ScreenFont.bold());
    EXPECT_FALSE(f.term.ScreenFont.italic());
    EXPECT_EQ(f.term.textImage.size(), QSize(880, 480));
    EXPECT_EQ(f.term.gfxLayer.GfxWidth(), 880);
    EXPECT_EQ(f.term.gfxLayer.GfxHeight(), 480);
    // The last call starts the timers, so the client size is the one before it.
    EXPECT_EQ(win.calls[win.calls.size() - 2], "client 884x508"); // 880 + 4 wide; 24 + 480 + 4 high
    // The text layer draws at the new size.
    f.Feed("ok");
    EXPECT_EQ(f.RowTrim(1), "ok");
}

} // namespace
