// The main window offscreen: start-up layout, the popup menu's rules and the
// clear/reset and diagnostics items, key routing.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

#include "app/TForm1.h"

using namespace halvix;

namespace {

struct WindowFixture : ::testing::Test {
    FakeClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    std::unique_ptr<TForm1> form;
    WindowFixture()
    {
        TForm1::Options o;
        o.dialogs = &dialogs;
        o.console = &console;
        o.startThreads = false;
        form = std::make_unique<TForm1>(clock, o);
    }
    Terminal& term() { return form->terminal(); }
};

TEST_F(WindowFixture, LayoutFollowsTheCellSize)
{
    const CellGeometry c = term().cell;
    const int labelH = QFontMetrics(form->Labels[0]->font()).height();
    EXPECT_EQ(form->Labels[0]->height(), labelH);
    EXPECT_EQ(form->Labels[0]->pos(), QPoint(2, 2));
    EXPECT_EQ(form->Labels[7]->geometry(), QRect(534, 2, 105, labelH));
    EXPECT_EQ(form->Bevel1->geometry(), QRect(0, 0, 644, labelH + 4));
    EXPECT_EQ(form->Shape1->geometry(), QRect(0, labelH + 4, 80 * c.CellWidth + 4, 24 * c.CellHeight + 4));
    EXPECT_EQ(form->Panel1->geometry(), QRect(2, labelH + 6, 80 * c.CellWidth, 24 * c.CellHeight));
    EXPECT_EQ(form->size(), QSize(80 * c.CellWidth + 4, labelH + 4 + 24 * c.CellHeight + 4));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(form->VTcursor->size(), QSize(c.CellWidth, c.CellHeight));
    EXPECT_EQ(term().textImage.size(), QSize(80 * c.CellWidth, 24 * c.CellHeight));
    EXPECT_EQ(term().gfxLayer.image.size(), term().textImage.size());
}

TEST_F(WindowFixture, StartsTransparentWithTimersOffAndFadesInAfterActivation)
{
    EXPECT_EQ(form->Alpha, 0);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_FALSE(form->Timer4->isActive());
    EXPECT_EQ(form->Labels[0]->text(), "00 row=01 col=01 key=00");
    EXPECT_EQ(form->Labels[3]->toolTip(), " Rx buffer usage ");

    form->ApplicationPropertiesActivate();
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(form->Timer4->isActive());
    EXPECT_TRUE(form->AppActive);
    int ticks = 0;
    while (form->FadeIn && ticks < 100) {
        form->FadeInStep();
        ++ticks;
    }
    // 6 ticks of delay, then 15 steps of 17 up to 255.
    EXPECT_EQ(ticks, 21);
    EXPECT_EQ(form->Alpha, 255);
    form->ApplicationPropertiesDeactivate();
    EXPECT_FALSE(form->AppActive);
}

TEST_F(WindowFixture, MenuShowsConnectOnlyWhileOffline)
{
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->MenuItem1A->isVisible());
    EXPECT_FALSE(form->MenuItem1B->isVisible());
    term().link.state.ConnectionState = Online;
    form->PopupMenu1Popup();
    EXPECT_FALSE(form->MenuItem1A->isVisible());
    EXPECT_TRUE(form->MenuItem1B->isVisible());
    term().link.state.ConnectionState = Offline;
}

TEST_F(WindowFixture, ClearResetItems)
{
    term().text.WriteString("text");
    term().gfxLayer.Visible = true;
    term().link.StoreRx('x');
    ASSERT_TRUE(term().link.SendText("queued"));

    form->MenuItem9MultiClick(form->MenuItem9B);
    EXPECT_EQ(term().text.RowText(1), std::string(80, ' '));
    EXPECT_EQ(term().text.model().CursorCol, 5); // the cursor stays

    form->MenuItem9MultiClick(form->MenuItem9A);
    EXPECT_FALSE(term().gfxLayer.Visible);

    form->MenuItem9MultiClick(form->MenuItem9C);
    EXPECT_TRUE(term().link.RxEmpty());
    EXPECT_EQ(term().link.TxQueued(), 6u); // bytes queued for sending stay
}

TEST_F(WindowFixture, DiagnosticsItemsSetTheMode)
{
    form->MenuItem10MultiClick(form->MenuItem10B);
    EXPECT_EQ(console.DiagMode, 1);
    EXPECT_TRUE(form->MenuItem10B->isChecked());
    form->MenuItem10MultiClick(form->MenuItem10C);
    EXPECT_EQ(console.DiagMode, 2);
    form->MenuItem10MultiClick(form->MenuItem11); // not one of the three
    EXPECT_EQ(console.DiagMode, 2);
    form->MenuItem10MultiClick(form->MenuItem10A);
    EXPECT_EQ(console.DiagMode, 0);
}

TEST_F(WindowFixture, KeysReachTheKeyboardAndTabNeverMovesFocus)
{
    form->show();
    form->activateWindow();
    QTest::keyClick(form.get(), Qt::Key_A);
    QTest::keyClick(form.get(), Qt::Key_Tab);
    QTest::keyClick(form.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(form.get(), Qt::Key_B, Qt::AltModifier); // Alt characters are not typed
    QTest::keyClick(form.get(), Qt::Key_Up);
    // 'a', two tab stops (columns 9 and 17), then the echo of the Up arrow.
    EXPECT_EQ(term().text.RowText(1).substr(0, 25), "a" + std::string(15, ' ') + " esc\"[A\" ");
}

TEST_F(WindowFixture, AutoRepeatRepeatsTheKeyButSendsNoExtraKeyUps)
{
    form->show();
    term().link.state.ConnectionState = Online;
    auto send = [&](QEvent::Type type, Qt::Key k, const QString& text, bool autoRepeat) {
        QKeyEvent e(type, k, Qt::NoModifier, text, autoRepeat);
        QApplication::sendEvent(form.get(), &e);
    };
    auto drain = [&] {
        std::string out;
        uint8_t block[250];
        while (size_t n = term().link.PeekTx(block, sizeof block)) {
            out.append(reinterpret_cast<char*>(block), n);
            term().link.AdvanceTx(n);
        }
        return out;
    };
    // A held key: the window system repeats release/press pairs marked as
    // auto-repeat, then sends one real release.
    std::string sent;
    for (Qt::Key k : {Qt::Key_F5, Qt::Key_X}) {
        const QString text = k == Qt::Key_X ? QStringLiteral("x") : QString();
        send(QEvent::KeyPress, k, text, false);
        sent += drain();
        for (int i = 0; i < 3; ++i) {
            send(QEvent::KeyRelease, k, text, true);
            send(QEvent::KeyPress, k, text, true);
            sent += drain();
        }
        send(QEvent::KeyRelease, k, text, false);
        sent += drain();
    }
    EXPECT_EQ(sent, "\x1b[15~xxxx"); // F5 goes out once, on its real release
    term().link.state.ConnectionState = Offline;
}

TEST_F(WindowFixture, ResetTerminalFromTheMenuRestoresTheDefaults)
{
    term().text.model().FgIndex = 3;
    term().text.model().ScrollTop = 5;
    term().text.WriteString("abc");
    term().gfxLayer.Visible = true;
    term().vt.MouseMode = 0x0110;
    form->MenuItem9MultiClick(form->MenuItem9D);
    EXPECT_EQ(term().text.model().FgIndex, 7);
    EXPECT_EQ(term().text.model().ScrollTop, 1);
    EXPECT_EQ(term().text.RowText(1), std::string(80, ' '));
    EXPECT_EQ(term().text.model().CursorCol, 1);
    EXPECT_FALSE(term().gfxLayer.Visible);
    EXPECT_EQ(term().vt.MouseMode, 0);
}

TEST_F(WindowFixture, ScreenFontChangeRelaysTheWindowOut)
{
    const QSize before = form->size();
    term().text.WriteString("keep");
    form->fontDialog = [](const QFont&) { return std::optional<QFont>(); }; // cancelled
    form->MenuItem5Click();
    EXPECT_EQ(form->size(), before);
    EXPECT_EQ(term().text.RowText(1).substr(0, 4), "keep");

    // The offscreen screen is 800 x 600 pixels: a 14-pixel font fits.
    QFont bigger = term().ScreenFont;
    bigger.setPixelSize(14);
    bigger.setBold(true);
    form->fontDialog = [&](const QFont&) { return std::optional<QFont>(bigger); };
    form->MenuItem5Click();
    const CellGeometry c = MeasureCell(bigger);
    EXPECT_FALSE(term().ScreenFont.bold()); // always the plain style
    EXPECT_EQ(term().cell.CellWidth, c.CellWidth);
    EXPECT_EQ(term().textImage.size(), QSize(80 * c.CellWidth, 24 * c.CellHeight));
    EXPECT_EQ(form->Panel1->size(), term().textImage.size());
    EXPECT_EQ(form->size(), QSize(80 * c.CellWidth + 4, form->Shape1->y() + 24 * c.CellHeight + 4));
    EXPECT_EQ(form->VTcursor->size(), QSize(c.CellWidth, c.CellHeight));
    EXPECT_EQ(term().text.RowText(1), std::string(80, ' ')); // screens cleared
    EXPECT_EQ(dialogs.errors.size(), 0u);

    QFont tiny = term().ScreenFont;
    tiny.setPixelSize(4);
    form->fontDialog = [&](const QFont&) { return std::optional<QFont>(tiny); };
    const QSize now = form->size();
    form->MenuItem5Click();
    EXPECT_EQ(form->size(), now);
    EXPECT_EQ(term().link.error.Take().ErrorCode, 8);

    QFont huge = term().ScreenFont;
    huge.setPixelSize(40);
    form->fontDialog = [&](const QFont&) { return std::optional<QFont>(huge); };
    form->MenuItem5Click();
    EXPECT_EQ(form->size(), now);
    EXPECT_EQ(term().cell.CellWidth, c.CellWidth);
    const PendingError::Record r = term().link.error.Take();
    EXPECT_EQ(r.ErrorCode, 9);
    const CellGeometry h = MeasureCell(huge);
    EXPECT_EQ(r.ErrorData[0], 80 * h.CellWidth + 4);
    EXPECT_EQ(r.ErrorData[2], form->WorkArea().width() - 2 * form->FrameOffset().x());
}

} // namespace
