// The commands bound to Alt and Ctrl keys, run when the key is released:
// modem lines and break, hold and scroll-away of the display, clearing and
// resetting, the control-string box, the bell volume, the connection
// information and two diagnostic toggles.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "link/DeviceIo.h"
#include "link/Link.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/KeyCodes.h"
#include "session/DisplayHold.h"
#include "session/KeyboardState.h"
#include "term/Bell.h"
#include "term/TextLayer.h"

namespace halvix {

// Control codes typed in decimal: "/d", "/dd" or "/ddd" is one byte (the
// value modulo 256), "//" is one '/', anything else is itself. A '/' that
// is followed by neither a digit nor a second '/' rejects the whole input.
struct ControlString {
    bool ok = false;
    std::string bytes;
};
ControlString ParseControlString(std::string_view input);

// A duration as "1 day, 01h 01m 01s", "2h 03m 04s", "1m 01s", "1 second",
// "59 seconds" or "999 ms".
std::string FormatElapsed(int64_t ms);

// The bell-volume gauge: "BELL volume:\r" and twenty marks, one '|' for each
// full step of 5, '-' for the rest.
std::string VolumeGaugeText(int volume);

// Whether a key pressed with these modifiers runs a local command on its
// release: Alt alone or Ctrl alone with one of the bound keys.
bool IsLocalCommandKey(uint16_t key, ShiftState shift);

// What the popup menu's "clear/reset" items and their keys clear: the
// graphics layer, the text layer, the receive ring, or the whole terminal
// (a reset).
enum class ClearTarget { GraphicsLayer, TextLayer, RingBuffer, Terminal, History };

// What the commands drive beyond the terminal state: the window's parts
// and the features that keep their own state (paste, log, bell volume).
class LocalCommandView {
public:
    virtual ~LocalCommandView() = default;

    virtual void ClearOrReset(ClearTarget what) = 0;
    virtual void PopUpMenuAtPointer() = 0;

    // The quick connection: the last device and rate without a dialog when
    // there is one, otherwise the connect dialog.
    virtual void QuickConnect() = 0;
    virtual void CloseSerialPort() = 0;

    // Switches double buffering of the terminal panel; returns the new state.
    virtual bool ToggleDoubleBuffering() = 0;

    // Paste: "from clipboard" (allowed offline too), and "CANCEL paste".
    virtual void StartClipboardPaste() = 0;
    virtual void CancelPaste() = 0;
    // Start and end of the current or last paste.
    virtual Tick PasteStartTime() const = 0;
    virtual Tick PasteLastSendTime() const = 0;

    // Log file.
    virtual bool LoggingOn() const = 0;
    // As "STOP logging".
    virtual void StopLog() = 0;
    // The log file chosen before, empty when none was.
    virtual std::string LogFileName() const = 0;
    // Opens that file, which must exist, for appending and turns logging
    // on. On failure logging stays off, the file closed; returns false.
    virtual bool AppendLog() = 0;

    // Bell volume 0..100 and its on-screen gauge.
    virtual uint8_t BellVolume() const = 0;
    virtual void SetBellVolume(uint8_t volume) = 0;
    // Fills the gauge, centres it on the terminal and shows it until the
    // time-out has run down.
    virtual void ShowVolumePanel(const std::string& gauge, int32_t timeoutMs) = 0;

    // For the connection information: the screen font's name and the size
    // of the cursor block (one cell).
    virtual std::string ScreenFontName() const = 0;
    virtual int CursorWidth() const = 0;
    virtual int CursorHeight() const = 0;
};

class LocalCommands {
public:
    static constexpr int32_t kVolumePanelMs = 3000;
    static constexpr int kVolumeStep = 5;

    // device is the seam the open descriptor (link.Handle()) is
    // used through; dialogOpen is the window's modal-dialog flag.
    LocalCommands(Link& link, DeviceIo& device, DisplayHold& hold, TextLayer& text, BellRequests& bells,
                  KeyboardState& keys, Dialogs& dialogs, bool& dialogOpen, LocalCommandView& view);

    // The key-up step: runs the command bound to key under these modifiers,
    // if any. Only the control-string command sets text.
    void Run(uint16_t key, ShiftState shift, std::string& text);

    void ShowConnectionInfo();
    // The text of the connection-information box.
    std::string ConnectionInfo();

private:
    void RunAlt(uint16_t key, std::string& text);
    void RunCtrl(uint16_t key);
    // ioctl on the open device; skipped offline, its result ignored.
    void DeviceRequest(unsigned long request, int bits);
    void ModemLine(bool raise, int bits);
    std::string ControlStringInput();
    void ToggleLog();
    void StepBellVolume(bool up);

    Link& link_;
    DeviceIo& device_;
    DisplayHold& hold_;
    TextLayer& text_;
    BellRequests& bells_;
    KeyboardState& keys_;
    Dialogs& dialogs_;
    bool& dialogOpen_;
    LocalCommandView& view_;
};

} // namespace halvix
