// The capture view over the history, in the main window offscreen: it opens
// at the bottom with the history above the screen; find, save and the
// times margin work from the keys, the margin is never copied, and nothing
// typed reaches the device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/MainWindow.h"
#include "tests/support/Fixtures.h"
#include "transfer/CaptureView.h"

using namespace halvix;
namespace fs = std::filesystem;

namespace {

struct CaptureFixture : test::WindowFixture {
    CaptureFixture()
    {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        std::string s;
        for (int n = 1; n <= 100; ++n)
            s += "line " + std::to_string(n) + "\r\n";
        Feed(s);
        GoOnline();
        window->OpenCaptureView();
        view = window->captureView;
    }
    ~CaptureFixture() override { term().link.MarkOffline(); }
    // A key pressed and released on the widget that has it.
    void Key(QWidget* to, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent down(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, k, mods, text);
        QApplication::sendEvent(to, &up);
    }
    std::string Selected() const { return view->textCursor().selectedText().toStdString(); }
    int SelectedLine() const { return view->textCursor().block().blockNumber() + 1; }
    CaptureEdit* view = nullptr;
};

TEST_F(CaptureFixture, OpensAtTheBottomWithTheHistoryAboveTheScreen)
{
    ASSERT_FALSE(view->isHidden());
    // 100 lines and the empty row the cursor is on: 77 left the screen.
    std::string expected;
    for (int n = 1; n <= 100; ++n)
        expected += "line " + std::to_string(n) + "\n";
    EXPECT_EQ(view->toPlainText().toStdString(), expected);
    EXPECT_EQ(term().history.Size(), 77u);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);

    // PgUp, Ctrl+Home, Ctrl+End scroll; nothing is sent.
    Key(view, Qt::Key_PageUp);
    EXPECT_LT(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    Key(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    Key(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_EQ(Sent(), "");
}

TEST_F(CaptureFixture, FindSelectsMatchesForwardBackwardAndSaysNotFound)
{
    Key(view, Qt::Key_F, Qt::ControlModifier, QStringLiteral("\x06"));
    ASSERT_TRUE(view->FindBarOpen());
    QLineEdit* field = view->findField();
    QTest::keyClicks(field, QStringLiteral("LINE 9"));
    EXPECT_EQ(Selected(), "line 9");
    EXPECT_EQ(SelectedLine(), 9);
    Key(field, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(SelectedLine(), 90);
    Key(field, Qt::Key_F3);
    EXPECT_EQ(SelectedLine(), 91);
    Key(field, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(SelectedLine(), 90);
    // Match case: "LINE 9" is nowhere.
    view->matchCaseBox()->setChecked(true);
    EXPECT_EQ(view->findStatus()->text(), "not found");
    view->matchCaseBox()->setChecked(false);
    EXPECT_EQ(view->findStatus()->text(), "");
    // Backward from line 9 wraps to the last match.
    QTest::keyClicks(field, QStringLiteral("9"));
    EXPECT_EQ(SelectedLine(), 99);
    Key(field, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(SelectedLine(), 99);
    // Esc closes the bar only; the view stays, and nothing was sent.
    Key(field, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_FALSE(view->FindBarOpen());
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(Selected(), "line 99");
    EXPECT_EQ(Sent(), "");
}

TEST_F(CaptureFixture, SaveWritesTheTextAndTimesAreNeverCopied)
{
    char tmpl[] = "/tmp/halvix-capture-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const std::string text = view->toPlainText().toStdString();

    dialogs.fileAnswers.push_back((dir / "saved.txt").string());
    Key(view, Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"));
    std::ifstream in(dir / "saved.txt", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), text + "\n");
    EXPECT_FALSE(view->isHidden());

    // A failed save says why.
    dialogs.fileAnswers.push_back((dir / "no" / "such" / "x.txt").string());
    Key(view, Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find("could not save"), std::string::npos);

    // The times margin shows; the text and what is copied stay the same.
    Key(view, Qt::Key_T, Qt::ControlModifier, QStringLiteral("\x14"));
    EXPECT_TRUE(view->TimesShown());
    EXPECT_GT(view->viewport()->x(), 0);
    EXPECT_EQ(view->toPlainText().toStdString(), text);
    QApplication::clipboard()->clear();
    Key(view, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    Key(view, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), text);
    Key(view, Qt::Key_T, Qt::ControlModifier, QStringLiteral("\x14"));
    EXPECT_FALSE(view->TimesShown());
    EXPECT_EQ(Sent(), "");
    fs::remove_all(dir);
}

TEST_F(CaptureFixture, ClearHistoryFromTheMenuLeavesTheScreen)
{
    window->CloseCaptureView();
    EXPECT_EQ(window->clearHistoryItem->text(), "clear history");
    const QList<QAction*> items = window->clearResetMenu->actions();
    EXPECT_EQ(items.indexOf(window->clearHistoryItem), items.indexOf(window->resetTerminalItem) + 1);
    window->clearHistoryItem->trigger();
    EXPECT_EQ(term().history.Size(), 0u);
    window->OpenCaptureView();
    EXPECT_EQ(view->toPlainText().toStdString(), CaptureText(term().text));
}

TEST_F(CaptureFixture, TheLogTimesItemSwitchesTheStamps)
{
    EXPECT_FALSE(window->logTimesItem->isChecked());
    EXPECT_FALSE(term().log.Stamps());
    window->logTimesItem->trigger();
    EXPECT_TRUE(term().log.Stamps());
    window->logTimesItem->trigger();
    EXPECT_FALSE(term().log.Stamps());
}

} // namespace
