#include "app/WindowCommands.h"

#include <QCursor>

#include "app/MainWindow.h"
#include "platform/Dialogs.h"

namespace halvix {

void WindowCommands::ClearOrReset(Clear what)
{
    MainWindow& w = window_;
    switch (what) {
    case Clear::GraphicsLayer: w.ClearOrReset(w.clearGraphicsItem); break;
    case Clear::TextLayer: w.ClearOrReset(w.clearTextItem); break;
    case Clear::RingBuffer: w.ClearOrReset(w.clearRxItem); break;
    case Clear::Terminal: w.ClearOrReset(w.resetTerminalItem); break;
    }
}

void WindowCommands::PopUpMenuAtPointer()
{
    window_.PreparePopupMenu();
    window_.popupMenu->exec(QCursor::pos());
}

void WindowCommands::QuickConnect() { window_.Connect(false); }

void WindowCommands::CloseSerialPort() { window_.terminal().serial.CloseSerialPort(); }

bool WindowCommands::ToggleDoubleBuffering()
{
    TerminalPanel& p = *window_.terminalPanel;
    p.DoubleBuffered = !p.DoubleBuffered;
    return p.DoubleBuffered;
}

// Paste, the log file and the bell volume are not part of this window yet:
// until they are, the paste keys do nothing, no paste has taken any time,
// logging is off with no file chosen, and the volume stays at its initial 50.
void WindowCommands::StartClipboardPaste() {}
void WindowCommands::CancelPaste() {}
Tick WindowCommands::PasteStartTime() const { return 0; }
Tick WindowCommands::PasteLastSendTime() const { return 0; }
bool WindowCommands::LoggingOn() const { return false; }
void WindowCommands::StopLog() {}
std::string WindowCommands::LogFileName() const { return {}; }
bool WindowCommands::AppendLog(const std::string&) { return false; }
uint8_t WindowCommands::BellVolume() const { return 50; }
void WindowCommands::SetBellVolume(uint8_t) {}

void WindowCommands::ShowVolumePanel(const std::string& gauge, int32_t /*timeoutMs*/)
{
    // The status row's tick counts the time-out down and hides the panel;
    // until it does, the panel stays up.
    MainWindow& w = window_;
    w.volumeGauge->setText(QString::fromStdString(MessageDisplayText(gauge)));
    w.volumeGauge->adjustSize();
    w.volumePanel->resize(w.volumeGauge->size());
    QWidget* panel = w.terminalPanel;
    w.volumePanel->move((panel->width() - w.volumePanel->width()) / 2, (panel->height() - w.volumePanel->height()) / 2);
    w.volumePanel->show();
    w.volumePanel->raise();
}

std::string WindowCommands::ScreenFontName() const { return window_.terminal().ScreenFont.family().toStdString(); }

int WindowCommands::CursorWidth() const { return window_.cursorBox->width(); }

int WindowCommands::CursorHeight() const { return window_.cursorBox->height(); }

} // namespace halvix
