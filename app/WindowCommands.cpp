/*
 * Carries out the local commands by passing each one to the main window or to a part of its
 * terminal. The object keeps no state besides the window reference, so every answer is read afresh
 * from its owner. The volume panel is the one piece laid out here.
 */
#include "app/WindowCommands.h"

#include <QCursor>

#include "app/MainWindow.h"
#include "platform/Dialogs.h"

namespace halvix {

void WindowCommands::ClearOrReset(ClearTarget what) { window_.ClearOrReset(what); }

void WindowCommands::PopUpMenuAtPointer()
{
    // The menu is prepared before it opens, because exec runs its own event loop and returns only
    // once the menu has closed.
    window_.PreparePopupMenu();
    window_.popupMenu->exec(QCursor::pos());
}

void WindowCommands::QuickConnect() { window_.Connect(ConnectMode::Quick); }

void WindowCommands::CloseSerialPort()
{
    window_.terminal().serial.StopWaiting();
    window_.terminal().serial.CloseSerialPort();
}

bool WindowCommands::ToggleDoubleBuffering()
{
    TerminalPanel& p = *window_.terminalPanel;
    p.DoubleBuffered = !p.DoubleBuffered;
    // Returns the new state, not the old one: the first call turns the initial false into true.
    return p.DoubleBuffered;
}

void WindowCommands::StartClipboardPaste() { window_.StartPaste(PasteSource::Clipboard); }
void WindowCommands::CancelPaste() { window_.CancelPaste(); }
Tick WindowCommands::PasteStartTime() const { return window_.terminal().paste.PasteStartTime; }
Tick WindowCommands::PasteLastSendTime() const { return window_.terminal().paste.PasteLastSendTime; }
bool WindowCommands::LoggingOn() const { return window_.terminal().log.LoggingOn(); }
void WindowCommands::StopLog() { window_.terminal().log.StopLog(); }
std::string WindowCommands::LogFileName() const { return window_.terminal().log.FileName(); }
bool WindowCommands::AppendLog() { return window_.terminal().log.ReopenForAppend(); }
// Relaxed order is enough because the volume is a single atomic byte and no other data is
// published through it.
uint8_t WindowCommands::BellVolume() const { return window_.terminal().BellVolume.load(std::memory_order_relaxed); }
void WindowCommands::SetBellVolume(uint8_t volume) { window_.terminal().BellVolume.store(volume, std::memory_order_relaxed); }

void WindowCommands::ShowVolumePanel(const std::string& gauge, int32_t timeoutMs)
{
    // The status row's tick counts the time-out down and hides the panel.
    MainWindow& w = window_;
    // Each call sets the time-out anew, so calling again while the panel is up starts the count
    // over.
    w.terminal().status.VolumeTimeoutMs = timeoutMs;
    w.volumeGauge->setText(QString::fromStdString(MessageDisplayText(gauge)));
    // The label must take the size of its new text first: the panel copies that size, and the
    // centring below uses the panel's width. In a 640 pixel wide terminal a 200 pixel panel lands
    // at x = 220.
    w.volumeGauge->adjustSize();
    w.volumePanel->resize(w.volumeGauge->size());
    QWidget* panel = w.terminalPanel;
    w.volumePanel->move((panel->width() - w.volumePanel->width()) / 2, (panel->height() - w.volumePanel->height()) / 2);
    w.volumePanel->show();
    // Showing a widget does not change its place in the stack, so it is raised above its siblings.
    w.volumePanel->raise();
}

std::string WindowCommands::ScreenFontName() const { return window_.terminal().ScreenFont.family().toStdString(); }

int WindowCommands::CursorWidth() const { return window_.cursorBox->width(); }

int WindowCommands::CursorHeight() const { return window_.cursorBox->height(); }

} // namespace halvix
