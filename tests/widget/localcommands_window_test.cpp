// The Alt and Ctrl commands through the main window's key handling: the
// information box, the control-string box, the bell-volume gauge, the
// double-buffering switch and the clear keys.
#include <gtest/gtest.h>

#include <QTest>

#include "app/MainWindow.h"

using namespace halvix;

namespace {

struct CommandWindow : ::testing::Test {
    FakeClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    std::unique_ptr<MainWindow> window;
    CommandWindow()
    {
        MainWindow::Options o;
        o.dialogs = &dialogs;
        o.console = &console;
        o.startThreads = false;
        window = std::make_unique<MainWindow>(clock, o);
        window->show();
        window->activateWindow();
    }
    Terminal& term() { return window->terminal(); }
    void Key(Qt::Key k, Qt::KeyboardModifiers m) { QTest::keyClick(window.get(), k, m); }
};

TEST_F(CommandWindow, CtrlEightShowsFontAndCellOffline)
{
    Key(Qt::Key_8, Qt::ControlModifier);
    ASSERT_FALSE(dialogs.messages.empty());
    const std::string family = term().ScreenFont.family().toStdString();
    const CellGeometry c = term().cell;
    EXPECT_EQ(dialogs.messages.back(), "\r      " + family + "      \r\r      (" + std::to_string(c.CellWidth) + " x " +
                                           std::to_string(c.CellHeight) + ")      \r");
}

TEST_F(CommandWindow, AltSevenEchoesTheControlStringOffline)
{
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
    EXPECT_EQ(window->volumePanel->pos(), QPoint((p->width() - window->volumePanel->width()) / 2,
                                                 (p->height() - window->volumePanel->height()) / 2));
    EXPECT_EQ(term().text.model().PendingBells.load(), 1);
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
    EXPECT_EQ(term().text.model().CursorCol, 5); // the cursor stays
    Key(Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(term().link.RxEmpty());
}

} // namespace
