#include "app/TForm1.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

namespace halvix {

TForm1::TForm1(Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock), dialogs_(this)
{
    setWindowTitle(QStringLiteral("Halvix64"));
    term_ = std::make_unique<Terminal>(clock_, dialogs_, console_, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    });
    Panel1 = new TerminalPanel(*term_, this);
    Panel1->move(0, 0);
    VTcursor = new QLabel(Panel1);
    VTcursor->setAutoFillBackground(true);
    VTcursor->setFixedSize(term_->cell.CellWidth, term_->cell.CellHeight);
    VTcursor->move(0, 0);
    SetCursorColour(clRed);
    setFixedSize(Panel1->size());
    term_->pump.SetView(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(ReceivePump::kInterval);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

TForm1::~TForm1() = default;

void TForm1::ApplicationPropertiesActivate()
{
    if (FirstActivation) {
        FirstActivation = false;
        const Tick now = clock_.Now();
        Link& link = term_->link;
        link.state.LastRxTime = now;
        link.state.LastTxTime = now;
        link.state.ConnectTime = now;
        link.state.ThreadHeartbeat = now;
        term_->vt.LastEscapeTime = now;
        term_->pump.LastKeyTime = now;
        term_->pump.LastIdleTime = now;
        Timer1->start();
    }
    AppActive = true;
}

void TForm1::ApplicationPropertiesDeactivate() { AppActive = false; }

void TForm1::ApplicationPropertiesIdle() { term_->pump.LastIdleTime = clock_.Now(); }

void TForm1::SetCursorColour(uint32_t packed)
{
    cursorColour_ = packed;
    QPalette pal = VTcursor->palette();
    pal.setColor(QPalette::Window, QColor(PackedToQRgb(packed)));
    pal.setColor(QPalette::WindowText, QColor(PackedToQRgb(packed)));
    VTcursor->setPalette(pal);
}

bool TForm1::ShiftHeld() const { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }

bool TForm1::CapsLockOn() const { return false; }

void TForm1::Timer1Timer()
{
    term_->pump.Timer1Timer();
    Panel1->RepaintDamage();
}

} // namespace halvix
