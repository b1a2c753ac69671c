#include "app/MainWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>

#include "app/ConnectDialog.h"
#include "platform/CapsLock.h"
#include "platform/KeyMap.h"

namespace halvix {

namespace {

// Left edges and widths of the status labels, left to right.
constexpr int kLabelLeft[8] = {0, 173, 220, 268, 310, 382, 454, 532};
constexpr int kLabelWidth[8] = {161, 35, 35, 35, 65, 65, 65, 105};

QColor ColourOf(uint32_t packed) { return QColor(PackedToQRgb(packed)); }

void SetLabelBackground(QLabel* l, const QColor& c)
{
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, c);
    l->setPalette(p);
}

} // namespace

MainWindow::MainWindow(Clock& clock, Options options, QWidget* parent)
    : QWidget(parent), clock_(clock), qtDialogs_(this),
      dialogs_(options.dialogs ? *options.dialogs : static_cast<Dialogs&>(qtDialogs_)),
      console_(options.console ? *options.console : static_cast<Console&>(stdoutConsole_)),
      startThreads_(options.startThreads)
{
    BuildWindow();
}

MainWindow::~MainWindow()
{
    if (!destroyed_)
        Shutdown();
}

void MainWindow::BuildWindow()
{
    // 1. Caption and application title.
    setWindowTitle(QStringLiteral("Halvix64"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvix64"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QPalette bg = palette();
    bg.setColor(QPalette::Window, QColor(192, 192, 192)); // clSilver
    setPalette(bg);
    setAutoFillBackground(true);

    // 3-4. Palette and cell size: the terminal installs the default palette
    // and measures the cell from the screen font.
    term_ = std::make_unique<Terminal>(clock_, dialogs_, console_, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    });

    // 7. Status row.
    QFont labelFont(QStringLiteral("Monospace"));
    labelFont.setStyleHint(QFont::Monospace);
    labelFont.setPixelSize(11);
    const int labelHeight = QFontMetrics(labelFont).height();
    statusBevel = new QFrame(this);
    statusBevel->setGeometry(0, 0, 644, labelHeight + 4);
    std::array<QLabel*, 8> labels{};
    static const char* const captions[8] = {"00 row=01 col=01 key=00", "00000", "00000", "NN%",
                                            "online", "logging", "[000000]", "dtr rts cts dsr"};
    static const char* const objectNames[8] = {"statusLabel", "rxAgeLabel",  "txAgeLabel", "rxFillLabel",
                                               "onlineLamp",  "loggingLamp", "pasteLabel", "modemLinesLabel"};
    static const char* const hints[8] = {nullptr, " time since last Rx ", " time since last Tx ", " Rx buffer usage ",
                                         nullptr, nullptr, " size of paste buffer ", nullptr};
    for (int i = 0; i < 8; ++i) {
        QLabel* l = new QLabel(QString::fromLatin1(captions[i]), this);
        l->setObjectName(QString::fromLatin1(objectNames[i]));
        l->setFont(labelFont);
        l->setAlignment(Qt::AlignCenter);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(p);
        if (hints[i])
            l->setToolTip(QString::fromLatin1(hints[i]));
        l->setGeometry(kLabelLeft[i] + 2, 2, kLabelWidth[i], labelHeight);
        labels[size_t(i)] = l;
    }
    statusLabel = labels[0];
    rxAgeLabel = labels[1];
    txAgeLabel = labels[2];
    rxFillLabel = labels[3];
    onlineLamp = labels[4];
    loggingLamp = labels[5];
    pasteLabel = labels[6];
    modemLinesLabel = labels[7];
    SetLabelBackground(rxFillLabel, QColor(128, 128, 128)); // clGray
    // 9. Lamp colours.
    SetLabelBackground(onlineLamp, QColor(0, 255, 0));     // clLime
    SetLabelBackground(loggingLamp, QColor(255, 255, 0));   // clYellow
    SetLabelBackground(pasteLabel, QColor(0, 255, 255));   // clAqua
    // Until the status row is kept current, only the status label is shown (the link
    // starts offline).
    for (int i = 1; i < 8; ++i)
        labels[size_t(i)]->hide();

    // 8. Frame and layers.
    const TerminalLayout lay = LayoutFor(term_->cell, statusLabel->height());
    frame = new Shape(this);
    frame->setGeometry(lay.frame);
    frame->SetPenColour(ColourOf(term_->palette.Palette[0]));
    terminalPanel = new TerminalPanel(*term_, this);
    terminalPanel->move(lay.panel);
    terminalPanel->setContextMenuPolicy(Qt::NoContextMenu);

    // 9. Cursor, capture view, bell-volume panel.
    cursorBox = new QLabel(QStringLiteral("_"), terminalPanel);
    cursorBox->setAutoFillBackground(true);
    cursorBox->setFont(term_->ScreenFont);
    cursorBox->setGeometry(0, 0, term_->cell.CellWidth, term_->cell.CellHeight);
    SetCursorColour(clRed);
    captureView = new QPlainTextEdit(terminalPanel);
    captureView->setReadOnly(true);
    captureView->setFrameStyle(QFrame::NoFrame);
    captureView->setLineWrapMode(QPlainTextEdit::NoWrap);
    captureView->setGeometry(0, 0, lay.layer.width(), lay.layer.height());
    volumePanel = new QFrame(terminalPanel);
    volumePanel->move(0, 0);
    volumeGauge = new QLabel(volumePanel);
    QFont bold = volumeGauge->font();
    bold.setBold(true);
    bold.setPointSize(16);
    volumeGauge->setFont(bold);

    // 11. The capture view starts disabled and hidden; the cursor is on top.
    captureView->setEnabled(false);
    captureView->hide();
    cursorBox->raise();

    // 13. Fixed window size, centred in the work area.
    setFixedSize(lay.client);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect wa = s->availableGeometry();
        move(wa.left() + (wa.width() - width()) / 2, wa.top() + (wa.height() - height()) / 2);
    }

    // 14. Clear the screens (the terminal already did; the cursor is home).
    term_->ClearScreens();

    // 15. Fully transparent until the receive pump fades the window in.
    SetWindowAlpha(0);

    // Timers, created disabled.
    receiveTimer = new QTimer(this);
    receiveTimer->setInterval(ReceivePump::kInterval);
    connect(receiveTimer, &QTimer::timeout, this, &MainWindow::ReceiveTick);
    transferTimer = new QTimer(this);
    transferTimer->setInterval(300);
    connect(transferTimer, &QTimer::timeout, this, &MainWindow::TransferTick);
    errorTimer = new QTimer(this);
    errorTimer->setInterval(300);
    connect(errorTimer, &QTimer::timeout, this, &MainWindow::ErrorTick);

    BuildPopupMenu();
    term_->pump.SetView(this);
    connect_ = std::make_unique<ConnectCommand>(term_->serial, connectDialog_, DialogOpen);
    xmodem_ = std::make_unique<XmodemTransfer>(term_->link, term_->text, term_->pump, term_->keys, dialogs_,
                                               [this](bool on) { on ? transferTimer->start() : transferTimer->stop(); });
    errors_ = std::make_unique<ErrorDialogs>(
        term_->link, dialogs_, [this] { term_->serial.CloseSerialPort(); },
        [] { return std::string(); }); // no log file yet
    // The Alt and Ctrl commands, run on key release.
    windowCommands_ = std::make_unique<WindowCommands>(*this);
    localCommands_ = std::make_unique<LocalCommands>(term_->link, term_->deviceIo, term_->pump, term_->text,
                                                     term_->keys, dialogs_, DialogOpen, *windowCommands_);
    term_->keyboard.SetLocalCommands(
        [this](uint16_t key, ShiftState shift, std::string& text) { localCommands_->Run(key, shift, text); });

    // 16. The serial I/O thread; it idles until a connection is made.
    if (startThreads_) {
        serialThread_ = std::make_unique<SerialThread>(term_->link, term_->deviceIo, clock_, console_);
        serialThread_->Start();
    }

    // The window sees every key before its controls.
    qApp->installEventFilter(this);
}

void MainWindow::BuildPopupMenu()
{
    popupMenu = new QMenu(this);
    connectItem = popupMenu->addAction(QStringLiteral("CONNECT"), this, [this] { Connect(true); });
    disconnectItem = popupMenu->addAction(QStringLiteral("DISCONNECT"), this, [this] { Disconnect(); });
    popupMenu->addSeparator();
    screenFontItem = popupMenu->addAction(QStringLiteral("screen font"), this, [this] { ChangeScreenFont(); });
    popupMenu->addSeparator();
    clearResetMenu = popupMenu->addMenu(QStringLiteral("clear/reset"));
    clearGraphicsItem = clearResetMenu->addAction(QStringLiteral("graphics layer"));
    clearTextItem = clearResetMenu->addAction(QStringLiteral("text layer"));
    clearRxItem = clearResetMenu->addAction(QStringLiteral("ring buffer"));
    resetTerminalItem = clearResetMenu->addAction(QStringLiteral("RESET terminal"));
    for (QAction* a : {clearGraphicsItem, clearTextItem, clearRxItem, resetTerminalItem})
        connect(a, &QAction::triggered, this, [this, a] { ClearOrReset(a); });
    diagnosticsMenu = popupMenu->addMenu(QStringLiteral("diagnostics"));
    auto* group = new QActionGroup(this);
    diagnosticsOffItem = diagnosticsMenu->addAction(QStringLiteral("off"));
    diagnosticsRxItem = diagnosticsMenu->addAction(QStringLiteral("Rx Data -> console"));
    diagnosticsCodesItem = diagnosticsMenu->addAction(QStringLiteral("VT and GFX codes"));
    for (QAction* a : {diagnosticsOffItem, diagnosticsRxItem, diagnosticsCodesItem}) {
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { ChooseDiagnostics(a); });
    }
    diagnosticsOffItem->setChecked(true);
    exitItem = popupMenu->addAction(QStringLiteral("exit"), this, [this] { Exit(); });
}

void MainWindow::PreparePopupMenu()
{
    const bool offline = term_->link.state.ConnectionState.load() == Offline;
    connectItem->setVisible(offline);
    disconnectItem->setVisible(!offline);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* e)
{
    PreparePopupMenu();
    popupMenu->exec(e->globalPos());
}

void MainWindow::ClearOrReset(QAction* sender)
{
    if (sender == clearGraphicsItem) {
        term_->gfxLayer.GfxClearRect(0, 0, term_->gfxLayer.GfxWidth(), term_->gfxLayer.GfxHeight());
        term_->gfxLayer.Visible = false;
    } else if (sender == clearTextItem) {
        term_->text.ClearArea(1, 1, 80, 24);
    } else if (sender == clearRxItem) {
        term_->link.FlushRx();
    } else if (sender == resetTerminalItem) {
        term_->ResetTerminal(0);
    }
    terminalPanel->RepaintDamage();
}

void MainWindow::ChooseDiagnostics(QAction* sender)
{
    int mode = -1;
    if (sender == diagnosticsOffItem)
        mode = 0;
    else if (sender == diagnosticsRxItem)
        mode = 1;
    else if (sender == diagnosticsCodesItem)
        mode = 2;
    if (mode < 0)
        return;
    sender->setChecked(true);
    console_.DiagMode = mode;
}

void MainWindow::Exit() { close(); }

void MainWindow::Connect(bool withSender) { connect_->Connect(withSender); }

void MainWindow::Disconnect() { connect_->Disconnect(); }

void MainWindow::ChangeScreenFont()
{
    halvix::ChangeScreenFont(*this, term_->fontTargets, term_->resetTargets);
    cursorBox->setFont(term_->ScreenFont);
    terminalPanel->RepaintDamage();
}

std::optional<QFont> MainWindow::RunFontDialog(const QFont& current)
{
    if (fontDialog)
        return fontDialog(current);
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, current, this, QStringLiteral("Select Screen Font"));
    if (!ok)
        return std::nullopt;
    return f;
}

void MainWindow::HideCursorAtOrigin()
{
    cursorBox->hide();
    cursorBox->move(0, 0);
}

QRect MainWindow::WorkArea() const
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
}

void MainWindow::StopTimers()
{
    receiveTimer->stop();
    transferTimer->stop();
    errorTimer->stop();
}

void MainWindow::StartTimers()
{
    receiveTimer->start();
    transferTimer->start();
    errorTimer->start();
}

void MainWindow::RemoveSizeLimits()
{
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void MainWindow::SizeLayerImages(const QSize& layer)
{
    terminalPanel->setFixedSize(layer);
    captureView->resize(layer);
}

void MainWindow::SetConnectDialog(ConnectDialogSeam* d)
{
    connect_ = std::make_unique<ConnectCommand>(term_->serial, d ? *d : connectDialog_, DialogOpen);
}

bool MainWindow::ConnectDialogRunner::Run(std::string& DialogPort, int32_t& DialogBaud)
{
    ConnectDialog dialog(window_.clock_, DialogPort, DialogBaud, PortRootsFromEnvironment(), &window_);
    return dialog.exec() == QDialog::Accepted;
}

void MainWindow::ApplicationActivated()
{
    if (FirstActivation) {
        FirstActivation = false;
        volumePanel->hide();
        captureView->lower();
        const Tick now = clock_.Now();
        LinkState& s = term_->link.state;
        s.LastRxTime = now;
        s.LastTxTime = now;
        s.ConnectTime = now;
        s.ThreadHeartbeat = now;
        term_->vt.LastEscapeTime = now;
        term_->pump.LastKeyTime = now;
        term_->pump.LastIdleTime = now;
        receiveTimer->start();
        transferTimer->start();
        errorTimer->start();
        if (!startDevice_.empty()) {
            PortSettings& ps = term_->portSettings;
            ps.LastDevicePath = startDevice_;
            ps.LastBaudRate = startBaud_ != 0 ? startBaud_ : ps.LastBaudRate != 0 ? ps.LastBaudRate : 115200;
            connect_->Connect(false);
        }
    }
    AppActive = true;
}

void MainWindow::ConnectAtStart(const std::string& path, int32_t baud)
{
    startDevice_ = path;
    startBaud_ = baud;
}

void MainWindow::ApplicationDeactivated() { AppActive = false; }

void MainWindow::ApplicationIdle() { term_->pump.LastIdleTime = clock_.Now(); }

void MainWindow::SetWindowAlpha(int alpha)
{
    Alpha = std::clamp(alpha, 0, 255);
    // Window systems without transparency (the offscreen one of the tests)
    // keep the window opaque; the fade timings run all the same.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        setWindowOpacity(Alpha / 255.0);
}

void MainWindow::FadeInStep()
{
    if (!FadeIn)
        return;
    if (FadeDelay < 0) {
        FadeDelay += ReceivePump::kInterval;
    } else {
        SetWindowAlpha(std::min(255, Alpha + 17));
    }
    if (Alpha == 255)
        FadeIn = false;
}

void MainWindow::SetCursorColour(uint32_t packed)
{
    cursorColour_ = packed;
    QPalette pal = cursorBox->palette();
    pal.setColor(QPalette::Window, ColourOf(packed));
    pal.setColor(QPalette::WindowText, ColourOf(packed));
    cursorBox->setPalette(pal);
}

bool MainWindow::ShiftHeld() const { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }

bool MainWindow::CapsLockOn() const { return halvix::CapsLockOn(); }

void MainWindow::ReceiveTick()
{
    term_->pump.ReceiveTick();
    terminalPanel->RepaintDamage();
}

void MainWindow::TransferTick()
{
    xmodem_->TransferTick();
    terminalPanel->RepaintDamage();
}

void MainWindow::ErrorTick() { errors_->ErrorTick(); }

bool MainWindow::HandleKey(QKeyEvent* e, bool press)
{
    Keyboard& kb = term_->keyboard;
    const ShiftState shift = ShiftOf(e->modifiers());
    uint16_t key = VirtualKeyOf(*e);
    if (press) {
        const uint16_t original = key;
        kb.KeyDown(key, shift);
        const bool consumed = original != 0 && key == 0;
        if (!consumed && !shift.alt) {
            if (std::optional<uint8_t> b = KeyPressByte(*e)) {
                uint8_t c = *b;
                kb.KeyPress(c);
            }
        }
    } else {
        if (e->isAutoRepeat())
            return true;
        kb.KeyUp(key, shift);
    }
    terminalPanel->RepaintDamage();
    return !captureView->isVisible();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Keys meant for this window (not for a dialog or menu over it) reach
        // the keyboard handlers before any control sees them.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this && !QApplication::activeModalWidget() && !QApplication::activePopupWidget())
            return HandleKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress);
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    if (!destroyed_)
        Shutdown();
    e->accept();
}

void MainWindow::Shutdown()
{
    destroyed_ = true;
    qApp->removeEventFilter(this);
    receiveTimer->stop();
    transferTimer->stop();
    errorTimer->stop();
    term_->link.state.ConnectionState.store(Offline, std::memory_order_release);
    console_.DiagMode = 0;
    term_->serial.CloseSerialPort();
    // Fade out: 12 alpha steps of at least 15 ms each.
    SetWindowAlpha(Alpha == 0 ? 255 : Alpha);
    while (Alpha > 0) {
        const Tick t = clock_.Now();
        SetWindowAlpha(Alpha - 12);
        while (int64_t(clock_.Now() - t) <= 15) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            clock_.SleepMs(1);
        }
    }
    clock_.SleepMs(100);
    // A clean exit stops the I/O thread before the link it uses goes away.
    serialThread_.reset();
}

} // namespace halvix
