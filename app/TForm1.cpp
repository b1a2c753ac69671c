/*
 * Builds the terminal's main window and ties it to the terminal core. FormCreate makes the
 * widgets, the menu and three timers, and starts the I/O thread if asked; the first activation
 * stamps the link's clocks and sets the timers going. From then on ticks go to the receive pump,
 * the file transfer and the error dialogs, while keys come in through an application-wide event
 * filter and HandleKey. Handlers that may change the screen finish by having Panel1 repaint its
 * damage. FormDestroy takes it all down once, on close or on destruction, with destroyed_ as the
 * guard.
 */
#include "app/TForm1.h"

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

#include "link/TForm3.h"
#include "platform/CapsLock.h"
#include "platform/KeyMap.h"

namespace halvix {

namespace {

// Left edges and widths of the status labels Label1 .. Label8.
constexpr int kLabelLeft[8] = {0, 173, 220, 268, 310, 382, 454, 532};
// Label i starts at kLabelLeft[i] + 2, so the last one ends at 2 + 532 + 105 = 639, inside the 644
// pixels of Bevel1. A wider label has to keep clear of its neighbour's left edge and of that
// limit.
constexpr int kLabelWidth[8] = {161, 35, 35, 35, 65, 65, 65, 105};

// Packed colours hold red in the low byte, the reverse of Qt's QRgb, so they must pass through
// this conversion.
QColor ColourOf(uint32_t packed) { return QColor(PackedToQRgb(packed)); }

void SetLabelBackground(QLabel* l, const QColor& c)
{
    // A QLabel does not fill its own background by default; without this the palette colour would
    // not show.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, c);
    l->setPalette(p);
}

} // namespace

// Dialogs and console are held by reference: the caller's objects when given, otherwise the form's
// own. Objects passed in the options must therefore outlive the form.
TForm1::TForm1(Clock& clock, Options options, QWidget* parent)
    : QWidget(parent), clock_(clock), qtDialogs_(this),
      dialogs_(options.dialogs ? *options.dialogs : static_cast<Dialogs&>(qtDialogs_)),
      console_(options.console ? *options.console : static_cast<Console&>(stdoutConsole_)),
      startThreads_(options.startThreads)
{
    FormCreate();
}

// Covers a form that is deleted without having been closed; after a close, destroyed_ is already
// set and nothing runs twice.
TForm1::~TForm1()
{
    if (!destroyed_)
        FormDestroy();
}

void TForm1::FormCreate()
{
    // 1. Caption and application title.
    setWindowTitle(QStringLiteral("Halvix64"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvix64"));
    // No maximise button is asked for, in keeping with the fixed size set further down.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QPalette bg = palette();
    bg.setColor(QPalette::Window, QColor(192, 192, 192)); // clSilver
    setPalette(bg);
    setAutoFillBackground(true);

    // 3-4. Palette and cell size: the terminal installs the default palette
    // and measures the cell from the screen font.
    term_ = std::make_unique<Terminal>(clock_, dialogs_, console_, [] {
        // The terminal gets this as its way to wait: pending events are handled, then the thread
        // sleeps 1 ms. Timer ticks and keys can thus run in the middle of a terminal call that
        // uses it.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    });

    // 7. Status row.
    QFont labelFont(QStringLiteral("Monospace"));
    labelFont.setStyleHint(QFont::Monospace);
    labelFont.setPixelSize(11);
    // The font's height sets the height of the labels and the bevel, and by way of Labels[0] it
    // also enters the layout of the terminal below them.
    const int labelHeight = QFontMetrics(labelFont).height();
    Bevel1 = new QFrame(this);
    Bevel1->setGeometry(0, 0, 644, labelHeight + 4);
    static const char* const captions[8] = {"00 row=01 col=01 key=00", "00000", "00000", "NN%",
                                            "online", "logging", "[000000]", "dtr rts cts dsr"};
    static const char* const hints[8] = {nullptr, " time since last Rx ", " time since last Tx ", " Rx buffer usage ",
                                         nullptr, nullptr, " size of paste buffer ", nullptr};
    for (int i = 0; i < 8; ++i) {
        QLabel* l = new QLabel(QString::fromLatin1(captions[i]), this);
        // Object names count from 1 and the array from 0: Labels[3] is "Label4".
        l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        l->setFont(labelFont);
        l->setAlignment(Qt::AlignCenter);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(p);
        if (hints[i])
            l->setToolTip(QString::fromLatin1(hints[i]));
        l->setGeometry(kLabelLeft[i] + 2, 2, kLabelWidth[i], labelHeight);
        Labels[size_t(i)] = l;
    }
    SetLabelBackground(Labels[3], QColor(128, 128, 128)); // clGray
    // 9. Lamp colours.
    SetLabelBackground(Labels[4], QColor(0, 255, 0));     // clLime
    SetLabelBackground(Labels[5], QColor(255, 255, 0));   // clYellow
    SetLabelBackground(Labels[6], QColor(0, 255, 255));   // clAqua
    // Until the status row is kept current, only Label1 is shown (the link
    // starts offline).
    for (int i = 1; i < 8; ++i)
        Labels[size_t(i)]->hide();

    // 8. Frame and layers.
    const TerminalLayout lay = LayoutFor(term_->cell, Labels[0]->height());
    Shape1 = new Shape(this);
    Shape1->setGeometry(lay.frame);
    Shape1->SetPenColour(ColourOf(term_->palette.Palette[0]));
    Panel1 = new TerminalPanel(*term_, this);
    Panel1->move(lay.panel);
    // With this policy Qt leaves a right click on the panel to its parent, so contextMenuEvent of
    // the form opens the menu.
    Panel1->setContextMenuPolicy(Qt::NoContextMenu);

    // 9. Cursor, capture view, bell-volume panel.
    VTcursor = new QLabel(QStringLiteral("_"), Panel1);
    VTcursor->setAutoFillBackground(true);
    VTcursor->setFont(term_->ScreenFont);
    VTcursor->setGeometry(0, 0, term_->cell.CellWidth, term_->cell.CellHeight);
    SetCursorColour(clRed);
    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setGeometry(0, 0, lay.layer.width(), lay.layer.height());
    Panel2 = new QFrame(Panel1);
    Panel2->move(0, 0);
    Label9 = new QLabel(Panel2);
    QFont bold = Label9->font();
    bold.setBold(true);
    bold.setPointSize(16);
    Label9->setFont(bold);

    // 11. The capture view starts disabled and hidden; the cursor is on top.
    Memo1->setEnabled(false);
    Memo1->hide();
    // Siblings created later lie on top in Qt, so without this Memo1 and Panel2 would cover the
    // cursor.
    VTcursor->raise();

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
    Timer1 = new QTimer(this);
    Timer1->setInterval(ReceivePump::kInterval);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer3 = new QTimer(this);
    Timer3->setInterval(300);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
    Timer4 = new QTimer(this);
    Timer4->setInterval(300);
    connect(Timer4, &QTimer::timeout, this, &TForm1::Timer4Timer);

    BuildPopupMenu();
    term_->pump.SetView(this);
    connect_ = std::make_unique<ConnectCommand>(term_->serial, connectDialog_, DialogOpen);
    // The transfer switches its own tick on and off through this callback, which is why Timer3 is
    // handed over as a function.
    xmodem_ = std::make_unique<XmodemTransfer>(term_->link, term_->text, term_->pump, term_->keys, dialogs_,
                                               [this](bool on) { on ? Timer3->start() : Timer3->stop(); });
    errors_ = std::make_unique<ErrorDialogs>(
        term_->link, dialogs_, [this] { term_->serial.CloseSerialPort(); },
        [] { return std::string(); }); // no log file yet

    // 16. The serial I/O thread; it idles until a connection is made.
    if (startThreads_) {
        serialThread_ = std::make_unique<TSerialThread>(term_->link, term_->deviceIo, clock_, console_);
        serialThread_->Start();
    }

    // The window sees every key before its controls.
    qApp->installEventFilter(this);
}

void TForm1::BuildPopupMenu()
{
    PopupMenu1 = new QMenu(this);
    MenuItem1A = PopupMenu1->addAction(QStringLiteral("CONNECT"), this, [this] { MenuItem1AClick(true); });
    MenuItem1B = PopupMenu1->addAction(QStringLiteral("DISCONNECT"), this, [this] { MenuItem1BClick(); });
    PopupMenu1->addSeparator();
    MenuItem5 = PopupMenu1->addAction(QStringLiteral("screen font"), this, [this] { MenuItem5Click(); });
    PopupMenu1->addSeparator();
    MenuItem9 = PopupMenu1->addMenu(QStringLiteral("clear/reset"));
    MenuItem9A = MenuItem9->addAction(QStringLiteral("graphics layer"));
    MenuItem9B = MenuItem9->addAction(QStringLiteral("text layer"));
    MenuItem9C = MenuItem9->addAction(QStringLiteral("ring buffer"));
    MenuItem9D = MenuItem9->addAction(QStringLiteral("RESET terminal"));
    // Each lambda keeps its own action, so one handler can serve all four entries and tell them
    // apart by pointer.
    for (QAction* a : {MenuItem9A, MenuItem9B, MenuItem9C, MenuItem9D})
        connect(a, &QAction::triggered, this, [this, a] { MenuItem9MultiClick(a); });
    MenuItem10 = PopupMenu1->addMenu(QStringLiteral("diagnostics"));
    // An action group is exclusive by default: checking one diagnostics mode unchecks the other
    // two.
    auto* group = new QActionGroup(this);
    MenuItem10A = MenuItem10->addAction(QStringLiteral("off"));
    MenuItem10B = MenuItem10->addAction(QStringLiteral("Rx Data -> console"));
    MenuItem10C = MenuItem10->addAction(QStringLiteral("VT and GFX codes"));
    for (QAction* a : {MenuItem10A, MenuItem10B, MenuItem10C}) {
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { MenuItem10MultiClick(a); });
    }
    // setChecked does not emit triggered, so this sets only the check mark and leaves the
    // console's DiagMode as it is.
    MenuItem10A->setChecked(true);
    MenuItem11 = PopupMenu1->addAction(QStringLiteral("exit"), this, [this] { MenuItem11Click(); });
}

// Shows either CONNECT or DISCONNECT. Any state other than Offline counts as something to
// disconnect.
void TForm1::PopupMenu1Popup()
{
    const bool offline = term_->link.state.ConnectionState.load() == Offline;
    MenuItem1A->setVisible(offline);
    MenuItem1B->setVisible(!offline);
}

void TForm1::contextMenuEvent(QContextMenuEvent* e)
{
    // The entries are matched to the link state before exec, which blocks in its own event loop
    // until the menu closes.
    PopupMenu1Popup();
    PopupMenu1->exec(e->globalPos());
}

void TForm1::MenuItem9MultiClick(QAction* sender)
{
    if (sender == MenuItem9A) {
        term_->gfxLayer.GfxClearRect(0, 0, term_->gfxLayer.GfxWidth(), term_->gfxLayer.GfxHeight());
        term_->gfxLayer.Visible = false;
    } else if (sender == MenuItem9B) {
        term_->text.ClearArea(1, 1, 80, 24);
    } else if (sender == MenuItem9C) {
        term_->link.FlushRx();
    } else if (sender == MenuItem9D) {
        term_->ResetTerminal(0);
    }
    Panel1->RepaintDamage();
}

void TForm1::MenuItem10MultiClick(QAction* sender)
{
    int mode = -1;
    if (sender == MenuItem10A)
        mode = 0;
    else if (sender == MenuItem10B)
        mode = 1;
    else if (sender == MenuItem10C)
        mode = 2;
    // A sender that is none of the three actions leaves the current mode untouched.
    if (mode < 0)
        return;
    sender->setChecked(true);
    console_.DiagMode = mode;
}

void TForm1::MenuItem11Click() { close(); }

void TForm1::MenuItem1AClick(bool withSender) { connect_->MenuItem1AClick(withSender); }

void TForm1::MenuItem1BClick() { connect_->MenuItem1BClick(); }

void TForm1::MenuItem5Click()
{
    // The namespace is needed: inside the class the plain name finds this member, which takes no
    // arguments.
    halvix::MenuItem5Click(*this, term_->fontTargets, term_->resetTargets);
    // VTcursor has its own copy of the font, so it must be set again after the choice.
    VTcursor->setFont(term_->ScreenFont);
    Panel1->RepaintDamage();
}

std::optional<QFont> TForm1::RunFontDialog(const QFont& current)
{
    // A function set in fontDialog replaces the Qt dialog, and its result is returned as it is.
    if (fontDialog)
        return fontDialog(current);
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, current, this, QStringLiteral("Select Screen Font"));
    // On cancel getFont returns the font it was given, so only ok tells a cancel from choosing the
    // same font again.
    if (!ok)
        return std::nullopt;
    return f;
}

void TForm1::HideCursorAtOrigin()
{
    VTcursor->hide();
    VTcursor->move(0, 0);
}

QRect TForm1::WorkArea() const
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a 32768 x 32768 area stands in, so callers get a usable rectangle.
    return s ? s->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
}

void TForm1::StopTimers()
{
    Timer1->stop();
    Timer3->stop();
    Timer4->stop();
}

void TForm1::StartTimers()
{
    Timer1->start();
    Timer3->start();
    Timer4->start();
}

// setFixedSize pins both the minimum and the maximum; both must be lifted before the window can
// take another size.
void TForm1::RemoveSizeLimits()
{
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void TForm1::SizeLayerImages(const QSize& layer)
{
    Panel1->setFixedSize(layer);
    Memo1->resize(layer);
}

void TForm1::SetConnectDialog(ConnectDialogSeam* d)
{
    // The command is built anew around the chosen dialog; null goes back to the form's own.
    connect_ = std::make_unique<ConnectCommand>(term_->serial, d ? *d : connectDialog_, DialogOpen);
}

bool TForm1::ConnectDialog::Run(std::string& DialogPort, int32_t& DialogBaud)
{
    TForm3 dialog(form_.clock_, DialogPort, DialogBaud, PortRoots{}, &form_);
    return dialog.exec() == QDialog::Accepted;
}

void TForm1::ApplicationPropertiesActivate()
{
    // Only the first activation stamps the times and starts the timers. The stamps come first, so
    // that the first ticks measure ages from now and not from whatever the fields held before.
    if (FirstActivation) {
        FirstActivation = false;
        Panel2->hide();
        Memo1->lower();
        const Tick now = clock_.Now();
        LinkState& s = term_->link.state;
        s.LastRxTime = now;
        s.LastTxTime = now;
        s.ConnectTime = now;
        s.ThreadHeartbeat = now;
        term_->vt.LastEscapeTime = now;
        term_->pump.LastKeyTime = now;
        term_->pump.LastIdleTime = now;
        Timer1->start();
        Timer3->start();
        Timer4->start();
    }
    AppActive = true;
}

void TForm1::ApplicationPropertiesDeactivate() { AppActive = false; }

void TForm1::ApplicationPropertiesIdle() { term_->pump.LastIdleTime = clock_.Now(); }

void TForm1::SetWindowAlpha(int alpha)
{
    // Clamping lets callers step past the ends: 3 - 12 = -9 becomes 0. Alpha is kept even where
    // the window stays opaque, since both fades read it to know when they are done.
    Alpha = std::clamp(alpha, 0, 255);
    // Window systems without transparency (the offscreen one of the tests)
    // keep the window opaque; the fade timings run all the same.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        setWindowOpacity(Alpha / 255.0);
}

void TForm1::FadeInStep()
{
    if (!FadeIn)
        return;
    // A negative FadeDelay holds the fade back, one pump interval per call, until it is no longer
    // below 0. After that Alpha rises by 17 a call, so 0 to 255 takes 15 calls.
    if (FadeDelay < 0) {
        FadeDelay += ReceivePump::kInterval;
    } else {
        SetWindowAlpha(std::min(255, Alpha + 17));
    }
    if (Alpha == 255)
        FadeIn = false;
}

void TForm1::SetCursorColour(uint32_t packed)
{
    cursorColour_ = packed;
    QPalette pal = VTcursor->palette();
    pal.setColor(QPalette::Window, ColourOf(packed));
    // Text and background share one colour, so the "_" vanishes into a solid block of one cell.
    pal.setColor(QPalette::WindowText, ColourOf(packed));
    VTcursor->setPalette(pal);
}

// Asks the window system for the keys held at this moment, not for the state at the last event Qt
// delivered.
bool TForm1::ShiftHeld() const { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }

// Without the namespace this would call itself without end.
bool TForm1::CapsLockOn() const { return halvix::CapsLockOn(); }

void TForm1::Timer1Timer()
{
    term_->pump.Timer1Timer();
    Panel1->RepaintDamage();
}

void TForm1::Timer3Timer()
{
    xmodem_->Timer3Timer();
    Panel1->RepaintDamage();
}

void TForm1::Timer4Timer() { errors_->Timer4Timer(); }

// Feeds one key event to the terminal's keyboard. The result tells the event filter whether to
// swallow the event: true while Memo1 is hidden, false while it shows, so that the capture view
// gets its keys as well.
bool TForm1::HandleKey(QKeyEvent* e, bool press)
{
    Keyboard& kb = term_->keyboard;
    const ShiftState shift = ShiftOf(e->modifiers());
    uint16_t key = VirtualKeyOf(e->key(), e->modifiers());
    if (press) {
        const uint16_t original = key;
        kb.FormKeyDown(key, shift);
        // FormKeyDown sets key to 0 when it has dealt with it. A key that had no code to begin
        // with was not consumed, and its character, if it has one, still goes to FormKeyPress
        // unless Alt is held.
        const bool consumed = original != 0 && key == 0;
        if (!consumed && !shift.alt) {
            if (std::optional<uint8_t> b = KeyPressByte(*e)) {
                uint8_t c = *b;
                kb.FormKeyPress(c);
            }
        }
    } else {
        // Qt reports a held key as repeated release and press pairs; only the real release counts
        // as key up.
        if (e->isAutoRepeat())
            return true;
        kb.FormKeyUp(key, shift);
    }
    Panel1->RepaintDamage();
    return !Memo1->isVisible();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Keys meant for this window (not for a dialog or menu over it) reach
        // the keyboard handlers before any control sees them.
        auto* w = qobject_cast<QWidget*>(watched);
        // The filter sits on the application and sees events for every object. Those watched by
        // something other than a widget, such as the native window, give a null cast and pass
        // through.
        if (w && w->window() == this && !QApplication::activeModalWidget() && !QApplication::activePopupWidget())
            return HandleKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress);
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* e)
{
    if (!destroyed_)
        FormDestroy();
    e->accept();
}

void TForm1::FormDestroy()
{
    // Set first, because the fade below processes events and another close arriving then must not
    // start the teardown again.
    destroyed_ = true;
    qApp->removeEventFilter(this);
    Timer1->stop();
    Timer3->stop();
    Timer4->stop();
    // The state goes to Offline before the port is closed, as the I/O thread is still running here
    // and stops only at the end.
    term_->link.state.ConnectionState.store(Offline, std::memory_order_release);
    console_.DiagMode = 0;
    term_->serial.CloseSerialPort();
    // Fade out: 12 alpha steps of at least 15 ms each.
    SetWindowAlpha(Alpha == 0 ? 255 : Alpha);
    // From 255 this takes 22 steps: 21 steps of 12 lead to 3, and the last is clamped to 0.
    while (Alpha > 0) {
        const Tick t = clock_.Now();
        SetWindowAlpha(Alpha - 12);
        // Waits until more than 15 ms have passed, handling events meanwhile so that the window
        // system can show each step.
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
