// The status row and the capture view in the main window, offscreen: a quiet
// tick repaints no label, a changed caption repaints its label alone and
// looks as a centred QLabel would; the capture view shows the screen's text, copies
// with Ctrl+C without sending, and closes on Enter or Esc released in it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <map>

#include "app/MainWindow.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LinkProbe.h"
#include "transfer/CaptureView.h"

using namespace halvix;

namespace {

// Counts paints and palette changes of the widgets it watches.
struct RepaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint || e->type() == QEvent::PaletteChange)
            ++count;
        return false;
    }
};

struct StatusWindowFixture : test::WindowFixture {
    // One working tick of the receive timer, with the I/O thread alive.
    void Tick()
    {
        term().pump.NoteIdle();
        LinkProbe::State(term().link).ThreadHeartbeat = clock.Now();
        term().pump.ReceiveTick();
        QCoreApplication::processEvents();
    }
    void Key(QEvent::Type type, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent e(type, k, mods, text);
        QApplication::sendEvent(window->captureView->isHidden() ? static_cast<QWidget*>(window.get())
                                                                : window->captureView,
                                &e);
    }
};

TEST_F(StatusWindowFixture, AQuietTickRepaintsNoLabel)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    LinkState& s = LinkProbe::State(term().link);
    s.LastRxTime = s.LastTxTime = clock.Now();
    s.DevicePath = "/dev/ttyUSB0";
    s.DeviceBaud = 9600;
    s.ConnectionState = Online;
    Tick();
    EXPECT_EQ(window->windowTitle(), "/dev/ttyUSB0:9600   Corvane (LINUX)   (build: 27-september-2021)  test");
    EXPECT_EQ(window->windowIconText(), "/dev/ttyUSB0:9600");
    EXPECT_FALSE(window->rxAgeLabel->isHidden());
    EXPECT_EQ(window->modemLinesLabel->text(), "--- --- --- ---");
    QTest::qWait(50);

    RepaintCounter counter;
    for (QWidget* l : window->StatusRowLabels())
        l->installEventFilter(&counter);
    for (int i = 0; i < 3; ++i)
        Tick();
    QTest::qWait(50);
    EXPECT_EQ(counter.count, 0);

    clock.Advance(100); // the ages move on to 00.1s
    Tick();
    QTest::qWait(50);
    EXPECT_GT(counter.count, 0);
    EXPECT_EQ(window->rxAgeLabel->text(), "00.1s");
    s.ConnectionState = Offline;
}

// A label whose text changes is the only widget repainted: not its
// neighbours, not the row or the window under it; the same text again
// repaints nothing.
TEST_F(StatusWindowFixture, AChangedCaptionRepaintsThatLabelAlone)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (StatusLabel* l : window->StatusRowLabels())
        l->show();
    QTest::qWait(50);

    std::map<QObject*, int> paints;
    struct PaintCounter : QObject {
        std::map<QObject*, int>* paints = nullptr;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++(*paints)[o];
            return false;
        }
    } counter;
    counter.paints = &paints;
    window->installEventFilter(&counter);
    window->statusBevel->installEventFilter(&counter);
    for (StatusLabel* l : window->StatusRowLabels())
        l->installEventFilter(&counter);

    window->rxAgeLabel->setText(window->rxAgeLabel->text());
    QTest::qWait(50);
    EXPECT_TRUE(paints.empty()) << "the same text again";

    window->rxAgeLabel->setText(QStringLiteral("00.3s"));
    window->onlineLamp->setText(QStringLiteral("waiting")); // a label with a background of its own
    QTest::qWait(50);
    EXPECT_EQ(paints, (std::map<QObject*, int>{{window->rxAgeLabel, 1}, {window->onlineLamp, 1}}));
}

// The label shows the pixels a centred QLabel would show in its place: its
// background (the lamp colour, or the row's grey where it has none) and the
// text centred on it, for narrow and wide labels, both forms of the ages,
// texts beyond ASCII and texts wider than their label.
TEST_F(StatusWindowFixture, ALabelShowsWhatACentredQLabelShows)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    struct Case {
        StatusLabel* label;
        const char* text;
    };
    const Case cases[] = {
        {window->statusLabel, "1B row=05 col=81 key=0D"},
        {window->statusLabel, "waiting for /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {window->statusLabel, "connecting, 4 s left"},
        {window->statusLabel, "waiting for /dev/ttyUSB\xe9"}, // beyond ASCII
        {window->rxAgeLabel, "00.1s"},
        {window->rxAgeLabel, "59.9s"},
        {window->rxAgeLabel, "07:48"},
        {window->txAgeLabel, " >1h "},
        {window->txAgeLabel, "DTR rts CTS dsr"}, // wider than the label
        {window->rxFillLabel, "47%"},
        {window->onlineLamp, "online"},
        {window->pasteLabel, "[000123]"},
        {window->modemLinesLabel, "DTR rts CTS dsr"},
    };
    for (const Case& c : cases) {
        StatusLabel* l = c.label;
        l->show();
        l->setText(QString::fromLatin1(c.text));
        const QImage ours = window->grab(l->geometry()).toImage();

        QLabel reference(QString::fromLatin1(c.text), window.get());
        reference.setFont(l->font());
        reference.setPalette(l->palette());
        reference.setAutoFillBackground(l->autoFillBackground());
        reference.setAlignment(Qt::AlignCenter);
        reference.setGeometry(l->geometry());
        l->hide();
        reference.show();
        const QImage theirs = window->grab(l->geometry()).toImage();
        l->show();
        EXPECT_EQ(ours, theirs) << c.text;
    }
}

TEST_F(StatusWindowFixture, FocusPictureAtTheTopRightWhileInactive)
{
    Tick();
    EXPECT_FALSE(window->focusLostPicture->isHidden());
    EXPECT_EQ(window->focusLostPicture->size(), QSize(150, 150));
    EXPECT_EQ(window->focusLostPicture->pos(), QPoint(window->terminalPanel->width() - 150, 0));
    window->ApplicationActivated();
    Tick();
    EXPECT_TRUE(window->focusLostPicture->isHidden());
    EXPECT_EQ(window->focusLostPicture->x(), 0);
    window->DialogOpen = true;
    Tick();
    EXPECT_FALSE(window->focusLostPicture->isHidden());
    window->DialogOpen = false;
}

// The capture view lies over the whole text area, the cursor block too.
TEST_F(StatusWindowFixture, CaptureViewCoversTheCursorBlock)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->ApplicationActivated(); // puts the view at the bottom, as at start
    const CellGeometry c = term().cell;
    window->cursorBox->move(9 * c.CellWidth, 4 * c.CellHeight); // an empty cell
    window->cursorBox->show();
    const QPoint centre = window->cursorBox->geometry().center();
    ASSERT_EQ(window->terminalPanel->childAt(centre), window->cursorBox);

    window->OpenCaptureView();
    QWidget* top = window->terminalPanel->childAt(centre);
    EXPECT_TRUE(top == window->captureView || window->captureView->isAncestorOf(top));
    const QImage shot = window->terminalPanel->grab(QRect(centre, QSize(1, 1))).toImage();
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(192, 192, 192)) << "the view's silver, not the cursor's colour";
}

TEST_F(StatusWindowFixture, CaptureViewCopiesTheScreenTextAndSendsNothing)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    term().text.WriteString("ok\r\nsecond line   ");
    term().link.MarkOnline();

    window->OpenCaptureView();
    QPlainTextEdit* view = window->captureView;
    ASSERT_FALSE(view->isHidden());
    EXPECT_TRUE(view->isEnabled());
    const std::string text = view->toPlainText().toStdString();
    EXPECT_EQ(text, CaptureText(term().text));
    EXPECT_EQ(text.substr(0, 15), "ok\nsecond line\n");
    EXPECT_EQ(view->size(), QSize(80 * term().cell.CellWidth, 24 * term().cell.CellHeight));
    EXPECT_EQ(view->palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(view->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_FALSE(view->font().bold());

    // The Enter that chose the menu item is released after the view opened:
    // that release does not close it.
    Key(QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_FALSE(view->isHidden());

    // Select all, copy: the clipboard has the text, the device nothing.
    QApplication::clipboard()->clear();
    Key(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    Key(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    Key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    Key(QEvent::KeyRelease, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), text);
    EXPECT_FALSE(term().keys.CtrlCSeen);

    // Enter pressed and released in the view closes it; nothing was sent.
    Key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_FALSE(view->isHidden());
    Key(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(view->isEnabled());
    EXPECT_EQ(view->size(), QSize(94, 90));
    EXPECT_TRUE(view->toPlainText().isEmpty());
    EXPECT_EQ(Sent(), "");

    // Esc closes it as well, and keys reach the device again afterwards.
    window->OpenCaptureView();
    Key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    Key(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(Sent(), "");
    Key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    Key(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(Sent(), "x");
    term().link.MarkOffline();
}

} // namespace
