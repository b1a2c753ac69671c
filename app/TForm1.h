// The main window: owns the terminal, lays out its parts, runs the timers
// and forwards events.
#pragma once
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/Terminal.h"
#include "app/TerminalPanel.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/QtDialogs.h"
#include "term/ReceivePump.h"

namespace halvix {

class TForm1 : public QWidget, public PumpView {
    Q_OBJECT
public:
    explicit TForm1(Clock& clock, QWidget* parent = nullptr);
    ~TForm1() override;

    Terminal& terminal() { return *term_; }

    // Application events.
    void ApplicationPropertiesActivate();
    void ApplicationPropertiesDeactivate();
    void ApplicationPropertiesIdle();

    // PumpView
    bool CursorVisible() const override { return VTcursor->isVisible(); }
    void SetCursorVisible(bool v) override { VTcursor->setVisible(v); }
    int CursorLeft() const override { return VTcursor->x(); }
    int CursorTop() const override { return VTcursor->y(); }
    void SetCursorLeft(int x) override { VTcursor->move(x, VTcursor->y()); }
    void SetCursorTop(int y) override { VTcursor->move(VTcursor->x(), y); }
    uint32_t CursorColour() const override { return cursorColour_; }
    void SetCursorColour(uint32_t packed) override;
    bool ShiftHeld() const override;
    bool CapsLockOn() const override;

    bool FirstActivation = true;
    bool AppActive = false;

    QTimer* Timer1 = nullptr;
    TerminalPanel* Panel1 = nullptr;
    QLabel* VTcursor = nullptr;

private:
    void Timer1Timer();

    Clock& clock_;
    QtDialogs dialogs_;
    StdoutConsole console_;
    std::unique_ptr<Terminal> term_;
    uint32_t cursorColour_ = 0;
};

} // namespace halvix
