// The main window: owns the terminal and its worker threads, lays out the
// status row, the frame and the layers, runs the timers, and forwards
// window, key and menu events to the subsystems.
#pragma once
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/ErrorDialogs.h"
#include "app/Shape.h"
#include "app/Terminal.h"
#include "app/TerminalPanel.h"
#include "gfx/ScreenGeometry.h"
#include "link/ConnectCommand.h"
#include "link/SerialThread.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/QtDialogs.h"
#include "term/ReceivePump.h"
#include "transfer/Xmodem.h"

namespace halvix {

// The window is also the PumpView and FontChangeView of its own subsystems, so the receive code
// and the font change act on the widgets through these overrides. The inline ones use VTcursor,
// Memo1 and Shape1 directly, and those pointers start as null, so the widgets must be built before
// a view call comes in.
class TForm1 : public QWidget, public PumpView, public FontChangeView {
    Q_OBJECT
public:
    struct Options {
        Dialogs* dialogs = nullptr;   // default: real Qt dialogs
        Console* console = nullptr;   // default: standard output
        bool startThreads = true;     // widget tests may run without the I/O thread
    };
    TForm1(Clock& clock, Options options, QWidget* parent = nullptr);
    // A delegating constructor stands in for a default argument here. Options has default member
    // initialisers, and GCC and Clang reject Options{} as a default argument while the enclosing
    // class is still incomplete.
    explicit TForm1(Clock& clock, QWidget* parent = nullptr) : TForm1(clock, Options{}, parent) {}
    ~TForm1() override;

    // Dereferences term_, so it may be called only while the window holds a terminal.
    Terminal& terminal() { return *term_; }
    ConnectCommand& connectCommand() { return *connect_; }
    // Replaces the connect dialog (tests script it).
    void SetConnectDialog(ConnectDialogSeam* d);

    // Application events.
    void ApplicationPropertiesActivate();
    void ApplicationPropertiesDeactivate();
    void ApplicationPropertiesIdle();

    // Menu.
    void PopupMenu1Popup();
    void MenuItem9MultiClick(QAction* sender);
    void MenuItem10MultiClick(QAction* sender);
    void MenuItem11Click();
    void MenuItem1AClick(bool withSender);
    void MenuItem1BClick();
    void MenuItem5Click();

    // Runs the shut-down steps (settings, log, link, fade-out). Called once,
    // when the window closes.
    void FormDestroy();

    // PumpView
    bool CursorVisible() const override { return !VTcursor->isHidden(); }
    // Sets the flag that CursorVisible reads back with isHidden. That flag belongs to the label
    // itself, so the answer stays right while the window is not on screen, where isVisible would
    // give false.
    void SetCursorVisible(bool v) override { VTcursor->setVisible(v); }
    int CursorLeft() const override { return VTcursor->x(); }
    int CursorTop() const override { return VTcursor->y(); }
    // Moves one axis and keeps the other: from (16, 32), SetCursorLeft(24) gives (24, 32). A move
    // on both axes therefore takes two calls.
    void SetCursorLeft(int x) override { VTcursor->move(x, VTcursor->y()); }
    void SetCursorTop(int y) override { VTcursor->move(VTcursor->x(), y); }
    uint32_t CursorColour() const override { return cursorColour_; }
    void SetCursorColour(uint32_t packed) override;
    bool ShiftHeld() const override;
    bool CapsLockOn() const override;
    void FadeInStep() override;

    // FontChangeView
    std::optional<QFont> RunFontDialog(const QFont& current) override;
    void SetMemoFont(const QFont& font) override { Memo1->setFont(font); }
    void HideCursorAtOrigin() override;
    void SizeCursor(int width, int height) override { VTcursor->resize(width, height); }
    QSize ClientSize() const override { return size(); }
    QRect WorkArea() const override;
    // The space the window manager's frame takes to the left of and above the client area. A
    // client area at (104, 130) in a frame at (100, 100) gives (4, 30); without a frame the result
    // is (0, 0).
    QPoint FrameOffset() const override { return geometry().topLeft() - frameGeometry().topLeft(); }
    void StopTimers() override;
    void StartTimers() override;
    void RemoveSizeLimits() override;
    void SizeFrame(const QSize& frame) override { Shape1->resize(frame); }
    void SizeLayerImages(const QSize& layer) override;
    // Sets the minimum and the maximum to the same size, so the user cannot resize the window. A
    // later change of size has to go through these limits.
    void SetFixedClientSize(const QSize& size) override { setFixedSize(size); }
    // Tests answer the font dialog instead of a person.
    std::function<std::optional<QFont>(const QFont&)> fontDialog;

    // Window state the other parts read.
    bool FirstActivation = true;
    bool AppActive = false;
    bool DialogOpen = false;
    bool FadeIn = true;
    int32_t FadeDelay = -90;
    int Alpha = 0;

    // Components.
    QFrame* Bevel1 = nullptr;
    // The braces start all eight pointers as null, like the single component pointers around them.
    std::array<QLabel*, 8> Labels{};
    Shape* Shape1 = nullptr;
    TerminalPanel* Panel1 = nullptr;
    QLabel* VTcursor = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Label9 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer3 = nullptr;
    QTimer* Timer4 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* MenuItem1A = nullptr;
    QAction* MenuItem1B = nullptr;
    QAction* MenuItem5 = nullptr;
    QMenu* MenuItem9 = nullptr;
    QAction* MenuItem9A = nullptr;
    QAction* MenuItem9B = nullptr;
    QAction* MenuItem9C = nullptr;
    QAction* MenuItem9D = nullptr;
    QMenu* MenuItem10 = nullptr;
    QAction* MenuItem10A = nullptr;
    QAction* MenuItem10B = nullptr;
    QAction* MenuItem10C = nullptr;
    QAction* MenuItem11 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Refusing the focus change stops Tab and Shift+Tab from moving between widgets, so they
    // arrive as ordinary key presses.
    bool focusNextPrevChild(bool) override { return false; }

private:
    void FormCreate();
    void BuildPopupMenu();
    void Timer1Timer();
    void Timer3Timer();
    void Timer4Timer();
    bool HandleKey(QKeyEvent* e, bool press);
    void SetWindowAlpha(int alpha);

    // The connect dialog behind the CONNECT command's seam.
    class ConnectDialog final : public ConnectDialogSeam {
    public:
        explicit ConnectDialog(TForm1& form) : form_(form) {}
        // Both arguments are non-const references, so the chosen port and baud rate can go back to
        // the caller through them, next to the bool result.
        bool Run(std::string& DialogPort, int32_t& DialogBaud) override;

    private:
        TForm1& form_;
    };

    // Held by reference: the caller's clock must outlive the window.
    Clock& clock_;
    QtDialogs qtDialogs_;
    StdoutConsole stdoutConsole_;
    // References need a target at construction, and members are built in the order of declaration.
    // Keep these two below qtDialogs_ and stdoutConsole_, the defaults they can be bound to.
    Dialogs& dialogs_;
    Console& console_;
    // Members are destroyed in reverse order, so the connect command, the serial thread, the
    // transfer and the error dialogs below go before the terminal does. Keep anything that uses
    // the terminal below this line.
    std::unique_ptr<Terminal> term_;
    // The constructor merely stores the reference, so the form may still be under construction at
    // this point.
    ConnectDialog connectDialog_{*this};
    std::unique_ptr<ConnectCommand> connect_;
    std::unique_ptr<TSerialThread> serialThread_;
    std::unique_ptr<XmodemTransfer> xmodem_;
    std::unique_ptr<ErrorDialogs> errors_;
    uint32_t cursorColour_ = 0;
    bool destroyed_ = false;
    bool startThreads_ = true;
};

} // namespace halvix
