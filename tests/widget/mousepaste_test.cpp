// The main window's mouse, wheel and paste wiring offscreen: clicks on the
// panel and on the cursor box reach the device once each, double clicks
// too; the wheel; the paste items of the popup menu and the clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QMouseEvent>
#include <QWheelEvent>

#include "app/MainWindow.h"
#include "tests/support/Fixtures.h"

using namespace halvix;

namespace {

// Sends mouse, wheel and paste actions to the shown window and compares the bytes queued for the
// device. Cell turns a column and row into a pixel for the click, and Report builds the bytes that
// click should produce. GoOnline comes first wherever bytes are expected. Sent hands over only
// what has come since the last call, so each check covers just the actions before it.
struct MousePasteWindow : test::WindowFixture {
    MousePasteWindow() { window->show(); }
    // Columns and rows count from 1, and the result is the middle of the cell, so rounding cannot
    // push a click into its neighbour. With a cell of 8 by 16, column 3 and row 2 give (20, 24).
    QPoint Cell(int col, int row) const
    {
        const CellGeometry c = window->terminal().cell;
        return {(col - 1) * c.CellWidth + c.CellWidth / 2, (row - 1) * c.CellHeight + c.CellHeight / 2};
    }
    // Sent to the window, as a turn over the panel reaches it.
    void Wheel(QPoint angle, Qt::KeyboardModifiers mods, QWidget* target = nullptr)
    {
        QWidget* w = target ? target : window.get();
        // Qt counts wheel angles in eighths of a degree, and 120 is one notch of a common wheel.
        QWheelEvent e(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
};

// The three bytes after the introducer are each raised by 32 to keep them out of the control
// range. Report(16, 3, 2) ends in the bytes 48, 35 and 34.
std::string Report(int code, int col, int row)
{
    return std::string("\x1b[M") + char(32 + code) + char(32 + col) + char(32 + row);
}

TEST_F(MousePasteWindow, ClicksOnThePanelAndTheCursorBoxAreReportedOnce)
{
    GoOnline();
    // Mode 1000 switches on reports of presses and releases; the second sequence puts the cursor
    // in row 7, column 9.
    Feed("\x1b[?1000h\x1b[7;9H");
    QTest::mouseClick(window->terminalPanel, Qt::LeftButton, Qt::ControlModifier, Cell(3, 2));
    // The left button is 0 and a release is 3, and Ctrl adds 16 to both, hence 16 and 19.
    EXPECT_EQ(Sent(), Report(16, 3, 2) + Report(19, 3, 2));
    window->cursorBox->show();
    // The box's corner lies 2 pixels before the middle of cell (9, 7), so the click at (1, 1) in
    // the box is still inside that cell. If the point were not converted to the panel's
    // coordinates, cell (1, 1) would be reported; if both widgets handled the click, it would be
    // reported twice.
    window->cursorBox->move(Cell(9, 7) - QPoint(2, 2));
    QTest::mouseClick(window->cursorBox, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(Sent(), Report(0, 9, 7) + Report(3, 9, 7));
    // Right and middle buttons send nothing (the right one opens the menu).
    QTest::mouseClick(window->terminalPanel, Qt::MiddleButton, Qt::NoModifier, Cell(3, 2));
    EXPECT_EQ(Sent(), "");
}

TEST_F(MousePasteWindow, ADoubleClickIsTwoPressesAndTwoReleases)
{
    GoOnline();
    Feed("\x1b[?1000h");
    // A widget gets the second press of a double click as a double-click event.
    const QPointF at = Cell(1, 1);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease}) {
        // The last button argument is the set still held after the event, so it is empty for a
        // release.
        QMouseEvent e(t, at, window->terminalPanel->mapToGlobal(at), Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window->terminalPanel, &e);
    }
    const std::string press = Report(0, 1, 1), release = Report(3, 1, 1);
    EXPECT_EQ(Sent(), press + release + press + release);
}

TEST_F(MousePasteWindow, TheWheelSendsCursorKeysUnlessTheCaptureViewIsShown)
{
    GoOnline();
    Wheel(QPoint(0, 120), Qt::NoModifier);
    Wheel(QPoint(0, -120), Qt::NoModifier);
    Wheel(QPoint(0, 240), Qt::ShiftModifier);
    Wheel(QPoint(120, 0), Qt::AltModifier); // Qt turns Alt+wheel sideways
    // Each turn gives exactly one key: up, down, then left for the Shift turn, although 240 is two
    // notches, and up again for the sideways Alt turn.
    EXPECT_EQ(Sent(), "\x1b[A\x1b[B\x1b[D\x1b[A");
    window->captureView->setEnabled(true);
    window->captureView->show();
    window->captureView->raise();
    Wheel(QPoint(0, 120), Qt::NoModifier);
    EXPECT_EQ(Sent(), "");
}

TEST_F(MousePasteWindow, PopupMenuOffersPasteOrCancel)
{
    // "paste" and "CANCEL paste" come before the first divider.
    const QList<QAction*> items = window->popupMenu->actions();
    const qsizetype paste = items.indexOf(window->pasteMenu->menuAction());
    const qsizetype cancel = items.indexOf(window->cancelPasteItem);
    // indexOf gives -1 for an action that is not in the menu, so this also fails when the paste
    // entry is missing, and the index used below stays valid.
    ASSERT_GT(paste, items.indexOf(window->disconnectItem));
    EXPECT_EQ(cancel, paste + 1);
    EXPECT_TRUE(items[cancel + 1]->isSeparator());
    EXPECT_EQ(window->pasteMenu->title(), "paste");
    EXPECT_EQ(window->pasteClipboardItem->text(), "from clipboard");
    EXPECT_EQ(window->pasteFileItem->text(), "from text file");
    EXPECT_EQ(window->cancelPasteItem->text(), "CANCEL paste");

    window->PreparePopupMenu();
    EXPECT_TRUE(window->pasteMenu->menuAction()->isVisible());
    // Offline the submenu still shows, but neither of its items can be chosen.
    EXPECT_FALSE(window->pasteClipboardItem->isEnabled());
    EXPECT_FALSE(window->pasteFileItem->isEnabled());
    EXPECT_FALSE(window->cancelPasteItem->isVisible());

    GoOnline();
    QGuiApplication::clipboard()->setText(QStringLiteral("print 1\nprint 2"));
    window->PreparePopupMenu();
    EXPECT_TRUE(window->pasteClipboardItem->isEnabled());
    window->pasteClipboardItem->trigger();
    // The line feed becomes a carriage return, and one more is added after the last line, which
    // had none.
    EXPECT_EQ(term().paste.PasteText, "print 1\rprint 2\r");
    EXPECT_EQ(term().paste.PastePos, 1);
    window->PreparePopupMenu();
    EXPECT_FALSE(window->pasteMenu->menuAction()->isVisible());
    EXPECT_TRUE(window->cancelPasteItem->isVisible());

    window->cancelPasteItem->trigger();
    EXPECT_FALSE(term().paste.InProgress());
    window->PreparePopupMenu();
    EXPECT_TRUE(window->pasteMenu->menuAction()->isVisible());

    // No file answer was queued, so the dialog is recorded by its title but returns no file.
    window->pasteFileItem->trigger(); // the dialog is cancelled
    ASSERT_EQ(dialogs.fileTitles.size(), 1u);
    EXPECT_EQ(dialogs.fileTitles[0], "Open Existing File");
    EXPECT_FALSE(term().paste.InProgress());
}

TEST_F(MousePasteWindow, FirstActivationStampsThePasteTimes)
{
    // The clock moves before the activation, so times stamped earlier would be 5000 ms off and
    // fail.
    clock.Advance(5000);
    window->ApplicationActivated();
    EXPECT_EQ(term().paste.PasteStartTime, clock.Now());
    EXPECT_EQ(term().paste.PasteLastSendTime, clock.Now());
    EXPECT_EQ(window->transferTimer->interval(), 300);
}

} // namespace
