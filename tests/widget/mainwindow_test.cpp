// The main window offscreen: start-up layout, the popup menu's rules and the
// clear/reset and diagnostics items, key routing.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

#include "app/MainWindow.h"
#include "tests/support/Fixtures.h"

using namespace halvix;

namespace {

using test::WindowFixture;

// Checks the window by calling its methods, triggering menu actions or sending Qt events, and then
// reading widget geometry, the terminal model or the bytes queued for sending. Expected sizes are
// worked out from the measured cell and label height, so the layout checks don't depend on which
// font is installed. Tests that mark the link online mark it offline again at their end. Key
// events are sent straight to the window, and what they produce is read as local echo while
// offline or from the transmit queue while online.
TEST_F(WindowFixture, LayoutFollowsTheCellSize)
{
    const CellGeometry c = term().cell;
    const int labelH = QFontMetrics(window->statusLabel->font()).height();
    EXPECT_EQ(window->statusLabel->height(), labelH);
    EXPECT_EQ(window->statusLabel->pos(), QPoint(2, 2));
    EXPECT_EQ(window->modemLinesLabel->geometry(), QRect(534, 2, 105, labelH));
    EXPECT_EQ(window->statusBevel->geometry(), QRect(0, 0, 644, labelH + 4));
    // The 4 extra pixels are a border of 2 on each side, which is why the panel starts 2 pixels
    // further in. With a label height of 15 and a cell of 8 by 16, the frame is at y = 19 and
    // measures 644 by 388, the panel is at (2, 21), and the window is 644 by 407.
    EXPECT_EQ(window->frame->geometry(), QRect(0, labelH + 4, 80 * c.CellWidth + 4, 24 * c.CellHeight + 4));
    EXPECT_EQ(window->terminalPanel->geometry(), QRect(2, labelH + 6, 80 * c.CellWidth, 24 * c.CellHeight));
    EXPECT_EQ(window->size(), QSize(80 * c.CellWidth + 4, labelH + 4 + 24 * c.CellHeight + 4));
    // Equal limits make the window a fixed size, so a user cannot drag it away from the 80 by 24
    // grid.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->cursorBox->size(), QSize(c.CellWidth, c.CellHeight));
    EXPECT_EQ(term().textImage.size(), QSize(80 * c.CellWidth, 24 * c.CellHeight));
    EXPECT_EQ(term().gfxLayer.image.size(), term().textImage.size());
}

TEST_F(WindowFixture, StartsTransparentWithTimersOffAndFadesInAfterActivation)
{
    EXPECT_EQ(window->Alpha, 0);
    EXPECT_FALSE(window->receiveTimer->isActive());
    EXPECT_FALSE(window->transferTimer->isActive());
    EXPECT_FALSE(window->errorTimer->isActive());
    EXPECT_EQ(window->statusLabel->text(), "00 row=01 col=01 key=00");
    EXPECT_EQ(window->rxFillLabel->toolTip(), " Rx buffer usage ");

    window->ApplicationActivated();
    EXPECT_TRUE(window->receiveTimer->isActive());
    EXPECT_TRUE(window->errorTimer->isActive());
    EXPECT_TRUE(window->AppActive);
    int ticks = 0;
    // The limit of 100 turns a fade that never ends into a failed count instead of a test that
    // hangs.
    while (window->presenter().FadingIn() && ticks < 100) {
        window->presenter().FadeInStep();
        ++ticks;
    }
    // 6 ticks of delay, then 15 steps of 17 up to 255.
    EXPECT_EQ(ticks, 21);
    EXPECT_EQ(window->Alpha, 255);
    window->ApplicationDeactivated();
    EXPECT_FALSE(window->AppActive);
}

TEST_F(WindowFixture, MenuShowsConnectOnlyWhileOffline)
{
    window->PreparePopupMenu();
    EXPECT_TRUE(window->connectItem->isVisible());
    EXPECT_FALSE(window->disconnectItem->isVisible());
    // This changes only the link's state; the menu items follow when the menu is next prepared.
    term().link.MarkOnline();
    window->PreparePopupMenu();
    EXPECT_FALSE(window->connectItem->isVisible());
    EXPECT_TRUE(window->disconnectItem->isVisible());
    term().link.MarkOffline();
}

TEST_F(WindowFixture, ClearResetItems)
{
    term().text.WriteString("text");
    term().gfxLayer.Visible = true;
    term().link.StoreRx('x');
    // Six bytes go into the transmit queue, so that clearing the receive ring can be shown to
    // leave the other direction alone.
    ASSERT_TRUE(term().link.SendText("queued"));

    window->ClearOrReset(ClearTarget::TextLayer);
    EXPECT_EQ(term().text.RowText(1), std::string(80, ' '));
    EXPECT_EQ(term().text.model().CursorCol, 5); // the cursor stays

    window->ClearOrReset(ClearTarget::GraphicsLayer);
    EXPECT_FALSE(term().gfxLayer.Visible);

    window->ClearOrReset(ClearTarget::RingBuffer);
    EXPECT_TRUE(term().link.RxEmpty());
    EXPECT_EQ(term().link.TxQueued(), 6u); // bytes queued for sending stay
}

TEST_F(WindowFixture, DiagnosticsItemsSetTheMode)
{
    window->diagnosticsRxItem->trigger();
    EXPECT_EQ(console.DiagMode, 1);
    EXPECT_TRUE(window->diagnosticsRxItem->isChecked());
    window->diagnosticsCodesItem->trigger();
    EXPECT_EQ(console.DiagMode, 2);
    // A value outside 0 to 2 is ignored: both the mode and the check mark stay where the codes
    // item put them.
    window->ChooseDiagnostics(3); // not one of the three
    EXPECT_EQ(console.DiagMode, 2);
    EXPECT_TRUE(window->diagnosticsCodesItem->isChecked());
    window->ChooseDiagnostics(0);
    EXPECT_EQ(console.DiagMode, 0);
    EXPECT_TRUE(window->diagnosticsOffItem->isChecked());
}

TEST_F(WindowFixture, KeysReachTheKeyboardAndTabNeverMovesFocus)
{
    window->show();
    window->activateWindow();
    QTest::keyClick(window.get(), Qt::Key_A);
    QTest::keyClick(window.get(), Qt::Key_Tab);
    QTest::keyClick(window.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_B, Qt::AltModifier); // Alt characters are not typed
    QTest::keyClick(window.get(), Qt::Key_Up);
    // 'a', two tab stops (columns 9 and 17), then the echo of the Up arrow.
    EXPECT_EQ(term().text.RowText(1).substr(0, 25), "a" + std::string(15, ' ') + " esc\"[A\" ");
}

TEST_F(WindowFixture, AutoRepeatRepeatsTheKeyButSendsNoExtraKeyUps)
{
    window->show();
    term().link.MarkOnline();
    // Events are built by hand because the auto-repeat flag has to be set on each one.
    auto send = [&](QEvent::Type type, Qt::Key k, const QString& text, bool autoRepeat) {
        QKeyEvent e(type, k, Qt::NoModifier, text, autoRepeat);
        QApplication::sendEvent(window.get(), &e);
    };
    // PeekTx copies bytes without removing them and AdvanceTx then drops them, so both are needed
    // for the loop to reach the end. A queue longer than the block takes several passes.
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
    // The two keys show both rules. F5 sends nothing on its press or on the repeated pairs and one
    // sequence on the real release. X sends on the press and on each of the three repeated
    // presses, which gives four letters.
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
    term().link.MarkOffline();
}

// Ctrl and Alt with a digit go by the key pressed, not by the symbol it
// types on a US keyboard: on a German one ')' is Shift+9 and '=' Shift+0.
// Letters likewise go by the key when the layout types no Latin letter.
TEST_F(WindowFixture, CtrlAndAltFollowTheKeyWhateverTheLayout)
{
    window->show();
    term().link.MarkOnline();
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        quint32 scanCode; // the X key code; 0 when the platform gives none
        QString text;
        // A NUL is written as std::string(1, '\0') in the table, because a plain "\0" literal
        // would turn into an empty string and mean that nothing was sent.
        std::string sent;
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The first and fourth cases have the same symbol, text and modifiers and differ only in the
    // key code: 18 gives ")" and 19 gives NUL, so the code decides. With code 0 the symbol is all
    // there is, and ")" is then taken as the US Shift+0. The Alt case must send nothing, and the
    // Cyrillic letter on the C key must send Ctrl+C, which is 3.
    const Case cases[] = {
        {"GermanParenIsTheNineKey", Qt::Key_ParenRight, ctrlShift, 18, ")", ")"},
        {"GermanAltParenIsTheNineKey", Qt::Key_ParenRight, Qt::AltModifier | Qt::ShiftModifier, 18, ")", ""},
        {"GermanEqualIsTheZeroKey", Qt::Key_Equal, ctrlShift, 19, "=", std::string(1, '\0')},
        {"UsParenIsTheZeroKey", Qt::Key_ParenRight, ctrlShift, 19, ")", std::string(1, '\0')},
        {"NoScanCodeKeepsTheUsSymbols", Qt::Key_ParenRight, ctrlShift, 0, ")", std::string(1, '\0')},
        {"CyrillicCtrlCIsTheCKey", Qt::Key(0x0441), Qt::ControlModifier, 54, QString(QChar(0x0441)), "\x03"},
    };
    for (const Case& c : cases) {
        // Both halves of the keystroke are sent, since some keys send on the press and others on
        // the release.
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(type, c.key, c.mods, c.scanCode, 0, 0, c.text);
            QApplication::sendEvent(window.get(), &e);
        }
        std::string out;
        uint8_t block[250];
        // Emptying the queue after each case keeps its bytes from being counted in the next one.
        while (size_t n = term().link.PeekTx(block, sizeof block)) {
            out.append(reinterpret_cast<char*>(block), n);
            term().link.AdvanceTx(n);
        }
        EXPECT_EQ(out, c.sent) << c.name;
    }
    term().link.MarkOffline();
}

TEST_F(WindowFixture, ResetTerminalFromTheMenuRestoresTheDefaults)
{
    // Every value checked below is first moved away from its default, so a reset that skipped one
    // would be noticed.
    term().text.model().FgIndex = 3;
    term().text.model().ScrollTop = 5;
    term().text.WriteString("abc");
    term().gfxLayer.Visible = true;
    term().vt.MouseMode = 0x0110;
    window->ClearOrReset(ClearTarget::Terminal);
    EXPECT_EQ(term().text.model().FgIndex, 7);
    EXPECT_EQ(term().text.model().ScrollTop, 1);
    EXPECT_EQ(term().text.RowText(1), std::string(80, ' '));
    // Unlike clearing the text layer, which leaves the cursor where it is, the full reset takes it
    // back to column 1.
    EXPECT_EQ(term().text.model().CursorCol, 1);
    EXPECT_FALSE(term().gfxLayer.Visible);
    EXPECT_EQ(term().vt.MouseMode, 0);
}

TEST_F(WindowFixture, ScreenFontChangeRelaysTheWindowOut)
{
    const QSize before = window->size();
    term().text.WriteString("keep");
    // An empty optional stands for a cancelled dialog: neither the size nor the text on the screen
    // may change.
    window->fontDialog = [](const QFont&) { return std::optional<QFont>(); }; // cancelled
    window->ChangeScreenFont();
    EXPECT_EQ(window->size(), before);
    EXPECT_EQ(term().text.RowText(1).substr(0, 4), "keep");

    // The offscreen screen is 800 x 600 pixels: a 14-pixel font fits.
    QFont bigger = term().ScreenFont;
    bigger.setPixelSize(14);
    // Bold is set on purpose, to show that the style chosen in the dialog is dropped.
    bigger.setBold(true);
    window->fontDialog = [&](const QFont&) { return std::optional<QFont>(bigger); };
    window->ChangeScreenFont();
    const CellGeometry c = MeasureCell(bigger);
    EXPECT_FALSE(term().ScreenFont.bold()); // always the plain style
    EXPECT_EQ(term().cell.CellWidth, c.CellWidth);
    EXPECT_EQ(term().textImage.size(), QSize(80 * c.CellWidth, 24 * c.CellHeight));
    EXPECT_EQ(window->terminalPanel->size(), term().textImage.size());
    // The frame's y already contains the status row's height, so only the 24 rows and the border
    // are added to it.
    EXPECT_EQ(window->size(), QSize(80 * c.CellWidth + 4, window->frame->y() + 24 * c.CellHeight + 4));
    EXPECT_EQ(window->cursorBox->size(), QSize(c.CellWidth, c.CellHeight));
    EXPECT_EQ(term().text.RowText(1), std::string(80, ' ')); // screens cleared
    EXPECT_EQ(dialogs.errors.size(), 0u);

    QFont tiny = term().ScreenFont;
    tiny.setPixelSize(4);
    window->fontDialog = [&](const QFont&) { return std::optional<QFont>(tiny); };
    const QSize now = window->size();
    window->ChangeScreenFont();
    // A refused font leaves the window as it was and records an error instead. The error is taken
    // here, before the next font is tried, so the later check reads its own record.
    EXPECT_EQ(window->size(), now);
    EXPECT_EQ(term().link.error.Take().ErrorCode, LinkError::FontTooSmall);

    QFont huge = term().ScreenFont;
    huge.setPixelSize(40);
    window->fontDialog = [&](const QFont&) { return std::optional<QFont>(huge); };
    window->ChangeScreenFont();
    EXPECT_EQ(window->size(), now);
    // The cell is still that of the 14-pixel font, so a font that is too large is turned down
    // before any of it is applied.
    EXPECT_EQ(term().cell.CellWidth, c.CellWidth);
    const PendingError::Record r = term().link.error.Take();
    EXPECT_EQ(r.ErrorCode, LinkError::FontTooLarge);
    const CellGeometry h = MeasureCell(huge);
    // The record holds the window width the font would need and the width that was available. A
    // cell 24 pixels wide would need 80 * 24 + 4 = 1924 pixels, far more than the screen's 800.
    // The frame offset is subtracted twice, once for each side.
    EXPECT_EQ(r.ErrorData[0], 80 * h.CellWidth + 4);
    EXPECT_EQ(r.ErrorData[2], window->WorkArea().width() - 2 * window->FrameOffset().x());
}

} // namespace
