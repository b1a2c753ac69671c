// The Alt and Ctrl commands through the main window's key handling: the
// information box, the control-string box, the bell-volume gauge, the
// double-buffering switch and the clear keys.
#include <gtest/gtest.h>

#include <QTest>

#include "app/MainWindow.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LinkProbe.h"

using namespace halvix;

namespace {

// Drives the main window with synthetic key clicks and then reads what each command left behind in
// the recorded dialogs, the terminal model or the widgets. Each test gets a new window, which the
// constructor shows and activates before a key is sent. No test here marks the link online, so the
// commands run offline, and a key click returns only after the window has handled it, so results
// can be checked on the next line.
struct CommandWindow : test::WindowFixture {
    CommandWindow()
    {
        window->show();
        window->activateWindow();
    }
    void Key(Qt::Key k, Qt::KeyboardModifiers m) { QTest::keyClick(window.get(), k, m); }
};

TEST_F(CommandWindow, CtrlEightShowsFontAndCellOffline)
{
    Key(Qt::Key_8, Qt::ControlModifier);
    // An assertion that stops the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(dialogs.messages.empty());
    const std::string family = term().ScreenFont.family().toStdString();
    const CellGeometry c = term().cell;
    // The box text uses bare carriage returns as line breaks. With a cell of 8 by 16 pixels its
    // last filled line reads "(8 x 16)".
    EXPECT_EQ(dialogs.messages.back(), "\r      " + family + "      \r\r      (" + std::to_string(c.CellWidth) + " x " +
                                           std::to_string(c.CellHeight) + ")      \r");
}

TEST_F(CommandWindow, AltSevenEchoesTheControlStringOffline)
{
    // The answer is queued before the key is sent, because the input box is asked and answered
    // inside the key click. The numbers between slashes are character codes: 72 gives "H" and 105
    // gives "i", and the rest yields one "/". The blank expected in column 4 shows that nothing
    // more was written.
    dialogs.inputAnswers.push_back(std::string("/72/105//"));
    Key(Qt::Key_7, Qt::AltModifier);
    EXPECT_EQ(dialogs.inputCaptions, std::vector<std::string>{"Control String Input"});
    EXPECT_EQ(term().text.RowText(1).substr(0, 4), "Hi/ ");
    EXPECT_FALSE(window->DialogOpen);
}

TEST_F(CommandWindow, AltPeriodShowsTheGaugeCentredAndRingsOnce)
{
    Key(Qt::Key_Period, Qt::AltModifier);
    EXPECT_TRUE(window->volumePanel->isVisible());
    EXPECT_EQ(window->volumeGauge->text(), QStringLiteral("BELL volume:\n|||||||||||---------"));
    const QWidget* p = window->terminalPanel;
    // pos() counts from the parent's corner, so only the terminal panel's size matters here. A
    // gauge 200 pixels wide in a panel of 640 sits at x = 220.
    EXPECT_EQ(window->volumePanel->pos(), QPoint((p->width() - window->volumePanel->width()) / 2,
                                                 (p->height() - window->volumePanel->height()) / 2));
    // One key click is a press and a release, yet only one bell may be waiting.
    EXPECT_EQ(term().bells.Pending(), 1);
}

// The gauge pops up over the black terminal: it must be seen there, in the
// status row's colours and font.
TEST_F(CommandWindow, TheGaugeWearsTheStatusRowsLook)
{
    Key(Qt::Key_Period, Qt::AltModifier);
    ASSERT_TRUE(window->volumePanel->isVisible());
    // Grabbing the terminal panel also paints its children, so this is what a user would see in
    // the gauge's rectangle. A gauge without its own background would show the terminal's black
    // here.
    const QImage shot = window->terminalPanel->grab(window->volumePanel->geometry()).toImage();
    const QRgb background = window->palette().color(QPalette::Window).rgb();
    const QRgb ink = window->statusLabel->palette().color(QPalette::WindowText).rgb();
    int backgroundPixels = 0, inkPixels = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            // A comparison adds 0 or 1. Only exact colour matches count, so blended pixels at the
            // edges of smoothed letters fall in neither sum, and the limits below leave room for
            // them.
            backgroundPixels += p == background;
            inkPixels += p == ink;
        }
    const int all = shot.width() * shot.height();
    EXPECT_GT(backgroundPixels, all / 2) << "the panel has the status row's background";
    EXPECT_GT(inkPixels, 20) << "the gauge's marks are drawn in the status row's text colour";
    EXPECT_EQ(window->volumeGauge->font().family().toStdString(), window->statusLabel->font().family().toStdString());
    EXPECT_EQ(window->volumeGauge->font().pixelSize(), window->statusLabel->font().pixelSize());
    EXPECT_TRUE(window->volumeGauge->font().bold());
}

// The receive timer's ticks count the 3000 ms down, 15 ms each; then the
// panel goes and waits at the top-left corner.
TEST_F(CommandWindow, TheGaugeHidesAfterItsTimeOut)
{
    Key(Qt::Key_Comma, Qt::AltModifier);
    ASSERT_TRUE(window->volumePanel->isVisible());
    // The gauge must start away from the corner, or the last check of this test could pass without
    // any move.
    ASSERT_NE(window->volumePanel->pos(), QPoint(0, 0));
    // One timer period by hand: the test clock moves first, then the heartbeat is set to the same
    // time so that it has no age when the tick looks at the clock.
    auto tick = [&] {
        clock.Advance(ReceivePump::kInterval);
        term().pump.NoteIdle();
        LinkProbe::State(term().link).ThreadHeartbeat = clock.Now();
        term().pump.ReceiveTick();
    };
    // 3000 / 15 is 200 ticks. The loop runs 199 of them, which is 2985 ms, and the gauge must
    // still be there; the single tick after it reaches 3000 ms and hides it.
    for (int i = 0; i < 3000 / ReceivePump::kInterval - 1; ++i)
        tick();
    EXPECT_TRUE(window->volumePanel->isVisible());
    tick();
    EXPECT_FALSE(window->volumePanel->isVisible());
    EXPECT_EQ(window->volumePanel->pos(), QPoint(0, 0));
}

TEST_F(CommandWindow, CtrlOneSwitchesDoubleBufferingAndSaysSo)
{
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(window->terminalPanel->DoubleBuffered);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back(), "\r      Double Buffering is ON      \r");
}

TEST_F(CommandWindow, AltDClearsTheTextAndAltAFlushesTheRing)
{
    term().text.WriteString("text");
    term().link.StoreRx('x');
    Key(Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(term().text.RowText(1), std::string(80, ' '));
    // Four characters written from column 1 leave the cursor in column 5, and clearing the row
    // does not bring it back.
    EXPECT_EQ(term().text.model().CursorCol, 5); // the cursor stays
    Key(Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(term().link.RxEmpty());
}

} // namespace
