#include "app/MainWindow.h"

#include "app/ExtraSettings.h"

#include <algorithm>
#include <cstdlib>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QScreen>
#include <QThread>

#include "app/ConnectDialog.h"
#include "platform/CapsLock.h"
#include "platform/Clipboard.h"
#include "platform/KeyMap.h"
#include "transfer/CaptureView.h"

namespace halvix {

namespace {

// Left edges and widths of the status labels, left to right.
constexpr int kLabelLeft[8] = {0, 173, 220, 268, 310, 382, 454, 532};
constexpr int kLabelWidth[8] = {161, 35, 35, 35, 65, 65, 65, 105};

// The window's background, which the capture view wears too.
constexpr QRgb kWindowGrey = qRgb(192, 192, 192);

QColor ColourOf(uint32_t packed) { return QColor(PackedToQRgb(packed)); }

void SetLabelBackground(QWidget* l, const QColor& c)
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
    settingsPath_ = options.settingsPath;
    paletteFilePath_ = options.paletteFilePath;
    BuildWindow();
}

MainWindow::~MainWindow()
{
    if (!destroyed_)
        Shutdown();
}

void MainWindow::BuildWindow()
{
    SetUpWindow();
    // The terminal installs the default palette and measures the cell from
    // the screen font.
    term_ = std::make_unique<Terminal>(clock_, dialogs_, console_, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    });
    const int labelHeight = BuildStatusRow();
    LoadSettingsAndFont(labelHeight);
    BuildTerminalArea();
    // The terminal already cleared its screens; the cursor is home.
    term_->ClearScreens();
    // Fully transparent until the receive pump fades the window in.
    SetWindowAlpha(0);
    CreateTimers();
    BuildPopupMenu();
    BuildPasteMenu();
    WireSubsystems();
    StartThreads();

    // The window sees every key before its controls.
    qApp->installEventFilter(this);

    // Mouse reports come from the terminal panel and the cursor box on it;
    // the cell under the pointer follows it even with no button held.
    terminalPanel->setMouseTracking(true);
    cursorBox->setMouseTracking(true);
}

void MainWindow::SetUpWindow()
{
    setWindowTitle(QStringLiteral("Halvix64"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvix64"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QPalette bg = palette();
    bg.setColor(QPalette::Window, QColor(kWindowGrey));
    setPalette(bg);
    setAutoFillBackground(true);
}

int MainWindow::BuildStatusRow()
{
    QFont labelFont(QStringLiteral("Monospace"));
    labelFont.setStyleHint(QFont::Monospace);
    labelFont.setPixelSize(11);
    const int labelHeight = QFontMetrics(labelFont).height();
    statusBevel = new QFrame(this);
    statusBevel->setGeometry(0, 0, 644, labelHeight + 4);
    std::array<StatusLabel*, 8> labels{};
    static const char* const captions[8] = {"00 row=01 col=01 key=00", "00000", "00000", "NN%",
                                            "online", "logging", "[000000]", "dtr rts cts dsr"};
    static const char* const objectNames[8] = {"statusLabel", "rxAgeLabel",  "txAgeLabel", "rxFillLabel",
                                               "onlineLamp",  "loggingLamp", "pasteLabel", "modemLinesLabel"};
    static const char* const hints[8] = {nullptr, " time since last Rx ", " time since last Tx ", " Rx buffer usage ",
                                         nullptr, nullptr, " size of paste buffer ", nullptr};
    for (int i = 0; i < 8; ++i) {
        StatusLabel* l = new StatusLabel(QString::fromLatin1(captions[i]), this);
        l->setObjectName(QString::fromLatin1(objectNames[i]));
        l->setFont(labelFont);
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
    // The fill label as for an empty receive ring, the lamps lit.
    SetLabelBackground(rxFillLabel, QColor(128, 128, 128));
    SetLabelBackground(onlineLamp, QColor(0, 255, 0));
    SetLabelBackground(loggingLamp, QColor(255, 255, 0));
    SetLabelBackground(pasteLabel, QColor(0, 255, 255));
    // Until the status row is kept current, only the status label is shown (the link
    // starts offline).
    for (int i = 1; i < 8; ++i)
        labels[size_t(i)]->hide();
    return labelHeight;
}

void MainWindow::LoadSettingsAndFont(int labelHeight)
{
    // The settings file, the default palette where it has none, the palette
    // file; a screen font from the file that cannot give a usable window is
    // not taken.
    SettingsTargets st = Settings();
    term_->palette.Palette = {};
    if (!LoadSettings(settingsPath_, st))
        InstallDefaultPalette(term_->palette);
    LoadPaletteFile(paletteFilePath_, term_->palette, dialogs_);
    extra_ = LoadExtraSettings(ExtraSettingsPath(settingsPath_));
    term_->reconnect.Enabled = extra_.reconnect;
    term_->log.SetStamps(extra_.logTimes);
    term_->BellVolume.store(uint8_t(std::clamp(BellVolume, 0, 100)), std::memory_order_relaxed);
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize work = s ? s->availableGeometry().size() : QSize(1 << 15, 1 << 15);
    SettleScreenFont(term_->ScreenFont, [&](const CellGeometry& c) {
        const QSize need = LayoutFor(c, labelHeight).client;
        return need.width() <= work.width() && need.height() <= work.height();
    });
    term_->LayOut();
}

void MainWindow::BuildTerminalArea()
{
    // The frame and the layers.
    const TerminalLayout lay = LayoutFor(term_->cell, statusLabel->height());
    frame = new Shape(this);
    frame->setGeometry(lay.frame);
    frame->SetPenColour(ColourOf(term_->palette.Palette[0]));
    terminalPanel = new TerminalPanel(*term_, this);
    terminalPanel->move(lay.panel);
    terminalPanel->setContextMenuPolicy(Qt::NoContextMenu);

    // What lies on the text layer: the cursor, the capture view, the focus
    // picture and the bell-volume panel.
    cursorBox = new CursorBlock(terminalPanel);
    cursorBox->setGeometry(0, 0, term_->cell.CellWidth, term_->cell.CellHeight);
    SetCursorColour(WindowPresenter::kSmallLettersCursor);
    captureView = new CaptureEdit(terminalPanel);
    captureView->saveRequested = [this] { SaveCaptureView(); };
    captureView->setFrameStyle(QFrame::NoFrame);
    captureView->setLineWrapMode(QPlainTextEdit::NoWrap);
    captureView->setGeometry(0, 0, lay.layer.width(), lay.layer.height());
    captureView->setToolTip(QString::fromLatin1(kCaptureViewHint));
    captureView->document()->setDocumentMargin(0); // the 24 rows fit the text area
    captureView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    captureView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    focusLostPicture = new QLabel(terminalPanel);
    focusLostPicture->setPixmap(QPixmap::fromImage(FocusLostImage()));
    focusLostPicture->resize(focusLostPicture->pixmap().size());
    focusLostPicture->setAttribute(Qt::WA_TransparentForMouseEvents);
    focusLostPicture->hide();
    volumePanel = new QFrame(terminalPanel);
    volumePanel->move(0, 0);
    volumeGauge = new QLabel(volumePanel); // its look comes with the status row's

    // The capture view starts disabled and hidden; the cursor is on top.
    captureView->setEnabled(false);
    captureView->hide();
    cursorBox->raise();

    // A fixed window size, centred in the work area.
    setFixedSize(lay.client);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect wa = s->availableGeometry();
        move(wa.left() + (wa.width() - width()) / 2, wa.top() + (wa.height() - height()) / 2);
    }
}

void MainWindow::CreateTimers()
{
    // Created stopped; the first activation starts them.
    receiveTimer = new QTimer(this);
    receiveTimer->setInterval(ReceivePump::kInterval);
    // A tick that waits for a moment on the clock must not come early.
    receiveTimer->setTimerType(Qt::PreciseTimer);
    connect(receiveTimer, &QTimer::timeout, this, &MainWindow::ReceiveTick);
    if (term_->link.GuiWakeFd() >= 0) {
        inputWake = new QSocketNotifier(term_->link.GuiWakeFd(), QSocketNotifier::Read, this);
        connect(inputWake, &QSocketNotifier::activated, this, [this] {
            term_->link.TakeGuiWake();
            WakeReceiveTicks();
        });
    }
    transferTimer = new QTimer(this);
    transferTimer->setInterval(300);
    connect(transferTimer, &QTimer::timeout, this, &MainWindow::TransferTick);
    errorTimer = new QTimer(this);
    errorTimer->setInterval(300);
    connect(errorTimer, &QTimer::timeout, this, &MainWindow::ErrorTick);
    // Runs only while a vanished device is waited for.
    reconnectTimer = new QTimer(this);
    reconnectTimer->setInterval(Reconnector::kLookMs);
    connect(reconnectTimer, &QTimer::timeout, this, &MainWindow::ReconnectTick);
}

void MainWindow::WireSubsystems()
{
    presenter_ = std::make_unique<WindowPresenter>(*this, term_->text, term_->paste, term_->cell, clock_,
                                                   ReceivePump::kInterval);
    term_->pump.SetView(this);
    statusWidgets_ = std::make_unique<StatusRowWidgets>(
        StatusRowWidgets::Widgets{this, StatusRowLabels(), terminalPanel, volumePanel, focusLostPicture, volumeGauge});
    term_->status.sources.AppActive = &AppActive;
    term_->status.sources.DialogOpen = &DialogOpen;
    term_->status.sources.LoggingOn = &term_->log.LoggingFlag();
    term_->status.sources.LampTest = &term_->keys.LampTest;
    term_->status.SetView(statusWidgets_.get());
    term_->keyboard.SetCaptureVisible([this] { return !captureView->isHidden(); });
    term_->keyboard.SetCloseCapture([this] {
        if (captureCloseArmed_)
            CloseCaptureView();
    });
    connect_ = std::make_unique<ConnectCommand>(term_->serial, connectDialog_, DialogOpen);
    xmodem_ = std::make_unique<XmodemTransfer>(term_->link, term_->text, term_->transfers, term_->keys, dialogs_,
                                               [this](bool on) { on ? transferTimer->start() : transferTimer->stop(); });
    errors_ = std::make_unique<ErrorDialogs>(
        term_->link, dialogs_, [this] { term_->serial.CloseSerialPort(); },
        [this] { return term_->log.FileName(); });
    errors_->SetVanishedHandler([this](const std::string& path) { return term_->reconnect.TakeOver(path); });
    errors_->SetTellFilter(
        [this](LinkError code, const std::string& device) { return term_->reconnect.FirstTelling(code, device); });
    // The Alt and Ctrl commands, run on key release.
    windowCommands_ = std::make_unique<WindowCommands>(*this);
    localCommands_ = std::make_unique<LocalCommands>(term_->link, term_->deviceIo, term_->hold, term_->text,
                                                     term_->bells, term_->keys, dialogs_, DialogOpen,
                                                     *windowCommands_);
    term_->keyboard.SetLocalCommands(
        [this](uint16_t key, ShiftState shift, std::string& text) { localCommands_->Run(key, shift, text); });
}

void MainWindow::StartThreads()
{
    // The bell thread, then the serial I/O thread, which idles until a
    // connection is made.
    if (!startThreads_)
        return;
    bellThread_ = std::make_unique<BellThread>(term_->bells, term_->BellVolume, bellPcm_, clock_);
    bellThread_->Start();
    serialThread_ = std::make_unique<SerialThread>(term_->link, term_->deviceIo, clock_, console_);
    serialThread_->Start();
}

void MainWindow::BuildPopupMenu()
{
    popupMenu = new QMenu(this);
    connectItem = popupMenu->addAction(QStringLiteral("CONNECT"), this, [this] { Connect(ConnectMode::Dialog); });
    disconnectItem = popupMenu->addAction(QStringLiteral("DISCONNECT"), this, [this] { Disconnect(); });
    startLogItem = popupMenu->addAction(QStringLiteral("LOG to file"), this, [this] { StartLog(); });
    stopLogItem = popupMenu->addAction(QStringLiteral("STOP logging"), this, [this] { StopLog(); });
    captureItem = popupMenu->addAction(QStringLiteral("select/copy text"), this, [this] { OpenCaptureView(); });
    // After the connection and text items and before the paste items, so
    // the items walked to from the top or the bottom keep their places.
    reconnectItem = popupMenu->addAction(QStringLiteral("reconnect automatically"));
    reconnectItem->setCheckable(true);
    reconnectItem->setChecked(extra_.reconnect);
    connect(reconnectItem, &QAction::toggled, this, [this](bool on) { SetReconnect(on); });
    // Beside the LOG items in meaning, after "reconnect automatically" in
    // place, for the same reason.
    logTimesItem = popupMenu->addAction(QStringLiteral("time-stamp log lines"));
    logTimesItem->setCheckable(true);
    logTimesItem->setChecked(extra_.logTimes);
    connect(logTimesItem, &QAction::toggled, this, [this](bool on) { SetLogTimes(on); });
    popupMenu->addSeparator();
    screenFontItem = popupMenu->addAction(QStringLiteral("screen font"), this, [this] { ChangeScreenFont(); });
    fontColourMenu = popupMenu->addMenu(QStringLiteral("font colour"));
    auto* colourGroup = new QActionGroup(this);
    static const char* const colourNames[8] = {"Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "WHITE", "swap B/W"};
    for (int n = 1; n <= 8; ++n) {
        QAction* a = fontColourMenu->addAction(QString::fromLatin1(colourNames[n - 1]));
        a->setCheckable(true);
        colourGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, n] { ChooseFontColour(n); });
        fontColourItems[size_t(n - 1)] = a;
    }
    fontColourItems[size_t(colourChecks.FontColourItem - 1)]->setChecked(true);
    dimmableTextMenu = popupMenu->addMenu(QStringLiteral("dimmable text"));
    auto* dimGroup = new QActionGroup(this);
    static const char* const dimNames[3] = {"enabled", "bright #1", "bright #2"};
    for (int n = 0; n < 3; ++n) {
        QAction* a = dimmableTextMenu->addAction(QString::fromLatin1(dimNames[n]));
        a->setCheckable(true);
        dimGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, n] { ChooseTextColourMode(n); });
        dimmableTextItems[size_t(n)] = a;
    }
    dimmableTextItems[size_t(colourChecks.DimmableItem)]->setChecked(true);
    paletteEditorItem = popupMenu->addAction(QStringLiteral("palette editor"), this, [this] { RunPaletteEditor(); });
    popupMenu->addSeparator();
    clearResetMenu = popupMenu->addMenu(QStringLiteral("clear/reset"));
    clearGraphicsItem = clearResetMenu->addAction(QStringLiteral("graphics layer"));
    clearTextItem = clearResetMenu->addAction(QStringLiteral("text layer"));
    clearRxItem = clearResetMenu->addAction(QStringLiteral("ring buffer"));
    resetTerminalItem = clearResetMenu->addAction(QStringLiteral("RESET terminal"));
    clearHistoryItem = clearResetMenu->addAction(QStringLiteral("clear history"));
    const std::pair<QAction*, ClearTarget> clearItems[] = {{clearGraphicsItem, ClearTarget::GraphicsLayer},
                                                           {clearTextItem, ClearTarget::TextLayer},
                                                           {clearRxItem, ClearTarget::RingBuffer},
                                                           {resetTerminalItem, ClearTarget::Terminal},
                                                           {clearHistoryItem, ClearTarget::History}};
    for (const auto& [a, what] : clearItems)
        connect(a, &QAction::triggered, this, [this, what = what] { ClearOrReset(what); });
    diagnosticsMenu = popupMenu->addMenu(QStringLiteral("diagnostics"));
    auto* group = new QActionGroup(this);
    diagnosticsOffItem = diagnosticsMenu->addAction(QStringLiteral("off"));
    diagnosticsRxItem = diagnosticsMenu->addAction(QStringLiteral("Rx Data -> console"));
    diagnosticsCodesItem = diagnosticsMenu->addAction(QStringLiteral("VT and GFX codes"));
    for (int mode = 0; mode < 3; ++mode) {
        QAction* a = DiagnosticsItem(mode);
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, mode] { ChooseDiagnostics(mode); });
    }
    diagnosticsOffItem->setChecked(true);
    exitItem = popupMenu->addAction(QStringLiteral("exit"), this, [this] { Exit(); });
}

void MainWindow::BuildPasteMenu()
{
    // "paste" and "CANCEL paste" go after the connection and text items, before the first divider.
    QAction* divider = nullptr;
    for (QAction* a : popupMenu->actions())
        if (a->isSeparator()) {
            divider = a;
            break;
        }
    pasteMenu = new QMenu(QStringLiteral("paste"), popupMenu);
    popupMenu->insertMenu(divider, pasteMenu);
    pasteClipboardItem =
        pasteMenu->addAction(QStringLiteral("from clipboard"), this, [this] { StartPaste(PasteSource::Clipboard); });
    pasteFileItem =
        pasteMenu->addAction(QStringLiteral("from text file"), this, [this] { StartPaste(PasteSource::TextFile); });
    cancelPasteItem = new QAction(QStringLiteral("CANCEL paste"), popupMenu);
    connect(cancelPasteItem, &QAction::triggered, this, [this] { CancelPaste(); });
    popupMenu->insertAction(divider, cancelPasteItem);

    term_->paster.SetClipboard(ClipboardText);
    term_->paster.SetTimer({[this] { return transferTimer->interval(); },
                            [this](int ms) { transferTimer->setInterval(ms); }});
}

void MainWindow::StartPaste(PasteSource source) { term_->paster.StartPaste(source); }

void MainWindow::CancelPaste() { term_->paster.CancelPaste(); }

void MainWindow::PreparePopupMenu()
{
    const bool offline = term_->link.IsOffline();
    // DISCONNECT also gives up a network port still being connected to, and
    // the wait for a vanished device.
    const bool busy = term_->link.Attempting() || term_->link.Waiting();
    connectItem->setVisible(offline && !busy);
    disconnectItem->setVisible(!offline || busy);
    startLogItem->setVisible(!term_->log.LoggingOn());
    stopLogItem->setVisible(term_->log.LoggingOn());
    const bool pasting = term_->paste.InProgress();
    pasteMenu->menuAction()->setVisible(!pasting);
    pasteClipboardItem->setEnabled(!offline);
    pasteFileItem->setEnabled(!offline);
    cancelPasteItem->setVisible(pasting);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* e)
{
    if (!captureView->isHidden())
        return; // the window has no popup menu while the capture view is shown
    PreparePopupMenu();
    popupMenu->exec(e->globalPos());
}

void MainWindow::ClearOrReset(ClearTarget what)
{
    switch (what) {
    case ClearTarget::GraphicsLayer:
        term_->gfxLayer.GfxClearRect(0, 0, term_->gfxLayer.GfxWidth(), term_->gfxLayer.GfxHeight());
        term_->gfxLayer.Visible = false;
        break;
    case ClearTarget::TextLayer: term_->text.ClearArea(1, 1, 80, 24); break;
    case ClearTarget::RingBuffer: term_->link.FlushRx(); break;
    case ClearTarget::Terminal: term_->ResetTerminal(0); break;
    case ClearTarget::History: term_->history.Clear(); break;
    }
    terminalPanel->RepaintDamage();
}

QAction* MainWindow::DiagnosticsItem(int mode) const
{
    switch (mode) {
    case 0: return diagnosticsOffItem;
    case 1: return diagnosticsRxItem;
    case 2: return diagnosticsCodesItem;
    default: return nullptr;
    }
}

void MainWindow::ChooseDiagnostics(int mode)
{
    QAction* item = DiagnosticsItem(mode);
    if (!item)
        return;
    item->setChecked(true);
    console_.DiagMode = mode;
}

void MainWindow::Exit() { close(); }

void MainWindow::Connect(ConnectMode mode) { connect_->Connect(mode); }

void MainWindow::Disconnect() { connect_->Disconnect(); }

void MainWindow::OpenCaptureView()
{
    const CellGeometry& c = term_->cell;
    captureView->resize(kCols * c.CellWidth, kRows * c.CellHeight);
    QFont f = term_->ScreenFont;
    f.setBold(false);
    f.setUnderline(false);
    captureView->setFont(f);
    QPalette pal = captureView->palette();
    pal.setColor(QPalette::Base, QColor(kWindowGrey));
    pal.setColor(QPalette::Text, Qt::black);
    captureView->setPalette(pal);
    captureView->ShowDocument(BuildCapture(&term_->history, term_->text));
    captureCloseArmed_ = false;
    captureView->setEnabled(true);
    captureView->raise();
    captureView->show();
    captureView->setFocus();
}

void MainWindow::CloseCaptureView()
{
    captureView->ClearDocument();
    captureView->setEnabled(false);
    captureView->hide();
    captureView->resize(kClosedCaptureViewSize);
}

void MainWindow::SaveCaptureView()
{
    Dialogs::FileDialogRequest request;
    request.title = "Save File As";
    request.overwritePrompt = true;
    request.defaultExt = "txt";
    std::string chosen;
    {
        DialogOpenScope open(DialogOpen);
        chosen = dialogs_.SaveFile(request);
    }
    if (chosen.empty())
        return;
    const std::string failure = SaveCaptureText(chosen, captureView->Document().text);
    if (!failure.empty())
        dialogs_.ShowMessage("\r" + kPad + "could not save " + chosen + "\r" + kPad + failure + kPad + "\r");
    captureView->setFocus();
}

void MainWindow::StartLog() { term_->log.StartLog(); }

void MainWindow::StopLog() { term_->log.StopLog(); }

void MainWindow::ChangeScreenFont()
{
    halvix::ChangeScreenFont(*this, term_->fontTargets, term_->resetTargets);
    terminalPanel->RepaintDamage();
}

void MainWindow::ChooseFontColour(int32_t n)
{
    if (!halvix::ChooseFontColour(n, term_->palette, term_->text.model().FgIndex, colourChecks))
        return;
    fontColourItems[size_t(n - 1)]->setChecked(true);
    frame->SetPenColour(ColourOf(term_->palette.Palette[0]));
}

void MainWindow::ChooseTextColourMode(int32_t n)
{
    if (!halvix::ChooseTextColourMode(n, term_->palette, colourChecks))
        return;
    dimmableTextItems[size_t(n)]->setChecked(true);
}

void MainWindow::RunPaletteEditor()
{
    PaletteEditor editor(UninvertedPalette(term_->palette), this);
    bool ok;
    {
        DialogOpenScope open(DialogOpen);
        if (paletteEditorScript) {
            paletteEditorScript(editor);
            ok = editor.result() == QDialog::Accepted;
        } else {
            ok = editor.exec() == QDialog::Accepted;
        }
    }
    if (!ok)
        return;
    InstallEditedPalette(term_->palette, editor.EditorPalette);
    frame->SetPenColour(ColourOf(term_->palette.Palette[0]));
}

SettingsTargets MainWindow::Settings()
{
    return {term_->portSettings, term_->ScreenFont,         term_->palette,
            term_->text.model().FgIndex, colourChecks, BellVolume};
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
    receiveTimer->start(ReceivePump::kInterval);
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
        term_->link.RestartAges(now);
        term_->vt.LastEscapeTime = now;
        term_->keys.LastKeyTime = now;
        term_->pump.NoteIdle();
        term_->paste.PasteStartTime = now;
        term_->paste.PasteLastSendTime = now;
        receiveTimer->start(ReceivePump::kInterval);
        transferTimer->start();
        errorTimer->start();
        if (!startDevice_.empty()) {
            PortSettings& ps = term_->portSettings;
            ps.LastDevicePath = startDevice_;
            ps.LastBaudRate = startBaud_ != 0 ? startBaud_ : ps.LastBaudRate != 0 ? ps.LastBaudRate : 115200;
            connect_->Connect(ConnectMode::Quick);
        }
    }
    AppActive = true;
    WakeReceiveTicks();
    capsLock_ = halvix::CapsLockOn();
    shiftHeld_ = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

void MainWindow::ConnectAtStart(const std::string& path, int32_t baud)
{
    startDevice_ = path;
    startBaud_ = baud;
}

void MainWindow::ApplicationDeactivated()
{
    AppActive = false;
    WakeReceiveTicks();
}

void MainWindow::ApplicationIdle() { term_->pump.NoteIdle(); }

void MainWindow::SetWindowAlpha(int alpha)
{
    Alpha = std::clamp(alpha, 0, 255);
    // Window systems without transparency (the offscreen one of the tests)
    // keep the window opaque; the fade timings run all the same.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        setWindowOpacity(Alpha / 255.0);
}

void MainWindow::ShowTick()
{
    presenter_->ShowTick();
    term_->status.Update();
    term_->status.PanelsUpdate();
}

void MainWindow::SetCursorColour(uint32_t packed)
{
    cursorColour_ = packed;
    QPalette pal = cursorBox->palette();
    pal.setColor(QPalette::Window, ColourOf(packed));
    cursorBox->setPalette(pal);
}

// Both come from what the key events left behind, not from a question to
// the X server on every receive tick: a quiet window costs nothing.
bool MainWindow::ShiftHeld() const { return shiftHeld_; }

bool MainWindow::CapsLockOn() const { return capsLock_; }

void MainWindow::ReceiveTick()
{
    // A tick that waited for the clock comes out of the event loop's wait:
    // the window was idle all along, not busy since the wait began.
    if (receiveTimer->interval() > ReceivePump::kInterval)
        term_->pump.NoteIdle();
    term_->serial.PollConnect();
    term_->pump.ReceiveTick();
    if (!term_->pump.SliceOnly())
        terminalPanel->RepaintDamage();
    PaceReceiveTicks();
}

void MainWindow::PaceReceiveTicks()
{
    const int next = term_->pump.NextTickMs();
    // A flood's next drain, or the rest of the interval after one.
    if (next < ReceivePump::kInterval) {
        receiveTimer->start(next);
        return;
    }
    // The I/O thread is asked to report input first, so none can come in
    // between unseen.
    // A connection being made keeps the ticks going: they look for its end
    // and count its seconds down.
    if (next > ReceivePump::kInterval && !term_->link.Attempting() && term_->link.ParkGui(term_->status.TitleState)) {
        receiveTimer->start(next);
        return;
    }
    if (receiveTimer->interval() != ReceivePump::kInterval)
        receiveTimer->start(ReceivePump::kInterval);
}

void MainWindow::WakeReceiveTicks()
{
    term_->pump.NoteActivity();
    term_->link.WarmIo();
    if (!receiveTimer->isActive() || receiveTimer->interval() == ReceivePump::kInterval)
        return;
    term_->link.UnparkGui();
    receiveTimer->start(0);
}

void MainWindow::TransferTick()
{
    if (!xmodem_->TransferTick())
        term_->paster.PasteTick();
    terminalPanel->RepaintDamage();
    if (xmodem_->ExitRequested())
        close();
}

void MainWindow::ErrorTick()
{
    errors_->ErrorTick();
    // A connection that vanished may have been taken over by the wait for
    // its device.
    if (term_->link.Waiting() && !reconnectTimer->isActive()) {
        reconnectTimer->start();
        WakeReceiveTicks();
    }
}

void MainWindow::ReconnectTick()
{
    term_->reconnect.Look();
    // Only an end of the wait changes what the window shows: a look that
    // finds nothing must not start the fast receive ticks again.
    if (!term_->reconnect.Waiting()) {
        reconnectTimer->stop();
        WakeReceiveTicks();
    }
}

void MainWindow::SetReconnect(bool on)
{
    extra_.reconnect = on;
    term_->reconnect.Enabled = on;
    // Turned off while waiting: the wait ends, as a DISCONNECT would.
    if (!on && term_->reconnect.Waiting())
        term_->serial.StopWaiting();
    SaveExtraSettings(ExtraSettingsPath(settingsPath_), extra_);
}

void MainWindow::SetLogTimes(bool on)
{
    extra_.logTimes = on;
    term_->log.SetStamps(on);
    SaveExtraSettings(ExtraSettingsPath(settingsPath_), extra_);
}

bool MainWindow::HandleKey(QKeyEvent* e, bool press, QObject* target)
{
    Keyboard& kb = term_->keyboard;
    const ShiftState shift = ShiftOf(e->modifiers());
    const uint16_t key = VirtualKeyOf(e->key(), e->modifiers(), e->nativeScanCode());
    if (press) {
        // Only an Enter or Esc pressed in the capture view closes it on
        // release (not the Enter that chose it from the menu).
        // Enter and Esc in the find bar are the bar's own, and so is Esc
        // while the bar is open (it closes the bar).
        const bool barKey = captureView->InFindBar(target) || (captureView->FindBarOpen() && key == VK_ESCAPE);
        if (!captureView->isHidden() && !barKey && (key == VK_RETURN || key == VK_ESCAPE))
            captureCloseArmed_ = true;
        const bool consumed = kb.KeyDown(key, shift);
        if (!consumed && !shift.alt) {
            if (std::optional<uint8_t> b = KeyPressByte(*e))
                kb.KeyPress(*b);
        }
    } else {
        if (e->isAutoRepeat())
            return true;
        kb.KeyUp(key, shift);
    }
    terminalPanel->RepaintDamage();
    return !captureView->isVisible();
}

bool MainWindow::HandleMouse(QObject* watched, QMouseEvent* e)
{
    const MouseTarget target = watched == cursorBox ? MouseTarget::Cursor : MouseTarget::Panel;
    const QPoint p = e->position().toPoint();
    Mouse& mouse = term_->mouse;
    if (e->type() == QEvent::MouseMove) {
        mouse.TerminalMouseMove(target, p.x(), p.y());
        return false;
    }
    const MouseButton button = e->button() == Qt::LeftButton    ? MouseButton::Left
                               : e->button() == Qt::RightButton ? MouseButton::Right
                               : e->button() == Qt::MiddleButton ? MouseButton::Middle
                                                                 : MouseButton::Other;
    // The second press of a double click is a press like any other.
    if (e->type() == QEvent::MouseButtonRelease)
        mouse.TerminalMouseUp(target, button, ShiftOf(e->modifiers()), p.x(), p.y());
    else
        mouse.TerminalMouseDown(target, button, ShiftOf(e->modifiers()), p.x(), p.y());
    // Left-button events end here, so one from the cursor box does not reach
    // the panel under it as well; the others go on (the right button opens
    // the menu).
    return button == MouseButton::Left;
}

void MainWindow::wheelEvent(QWheelEvent* e)
{
    // Qt may turn a wheel with a modifier into a sideways turn; only the
    // direction matters here.
    int delta = e->angleDelta().y();
    if (delta == 0 && (e->modifiers() & (Qt::AltModifier | Qt::ShiftModifier)))
        delta = e->angleDelta().x();
    if (term_->mouse.MouseWheel(ShiftOf(e->modifiers()), delta, captureView->isVisible()))
        e->accept();
    else
        e->ignore();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        WakeReceiveTicks();
        break;
    default:
        break;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        if (watched == terminalPanel || watched == cursorBox)
            return HandleMouse(watched, static_cast<QMouseEvent*>(event));
        break;
    default:
        break;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // The lock is read from the keyboard's indicator when its key goes by
        // (and at activation, for a change made in another window).
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_CapsLock)
            capsLock_ = halvix::CapsLockOn();
        // A Shift key's own event carries the state from before it.
        shiftHeld_ = k->key() == Qt::Key_Shift ? event->type() == QEvent::KeyPress
                                               : bool(k->modifiers() & Qt::ShiftModifier);
        // Keys meant for this window (not for a dialog or menu over it) reach
        // the keyboard handlers before any control sees them.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this && !QApplication::activeModalWidget() && !QApplication::activePopupWidget())
            return HandleKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress, watched);
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    // A close from inside a running transfer's wait: the transfer ends first
    // (the peer is told, nothing is saved), then the window closes.
    if (!destroyed_ && xmodem_ && xmodem_->Running()) {
        xmodem_->RequestExit();
        e->ignore();
        return;
    }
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
    reconnectTimer->stop();
    term_->serial.StopWaiting();
    term_->link.MarkOffline();
    console_.DiagMode = 0;
    BellVolume = term_->BellVolume.load(std::memory_order_relaxed);
    // Halvix64.ini is written when one of its settings is changed, so a
    // user who never changes one has the settings file alone, as before.
    if (!settingsPath_.empty())
        SaveSettings(settingsPath_, Settings(), dialogs_);
    term_->log.StopLog();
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
    // A thread stuck in a call (writing diagnostics to a standard output
    // that nobody reads) cannot be waited for: then the process ends at
    // once, without running anything that thread may still be using.
    if (serialThread_ && !serialThread_->StopWithin(1000))
        std::_Exit(0);
    serialThread_.reset();
    // The same for the bell thread, which a busy or stuck sound device can
    // hold in an open or a write.
    if (bellThread_ && !bellThread_->StopWithin(1000))
        std::_Exit(0);
    bellThread_.reset();
}

} // namespace halvix
