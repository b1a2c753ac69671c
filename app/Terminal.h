// One instance of every subsystem's state, wired together. The main window
// owns one; halvix-replay, the benchmarks and the tests build their own.
#pragma once
#include <QFont>
#include <QImage>
#include <memory>

#include "gfx/GfxInterpreter.h"
#include "gfx/GraphicsLayer.h"
#include "screen/ScreenGeometry.h"
#include "input/Keyboard.h"
#include "session/DisplayHold.h"
#include "session/KeyboardState.h"
#include "session/TransferWatch.h"
#include "session/Reconnect.h"
#include "link/DeviceIo.h"
#include "link/Link.h"
#include "link/SerialPort.h"
#include "platform/Canvas.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Dialogs.h"
#include "term/Bell.h"
#include "term/Palette.h"
#include "receive/ReceivePump.h"
#include "app/StatusRow.h"
#include "term/TextLayer.h"
#include "term/VtInterpreter.h"
#include "term/History.h"
#include "session/PasteState.h"
#include "transfer/LogFile.h"
#include "input/Mouse.h"
#include "transfer/Paste.h"

namespace halvix {

class Terminal {
public:
    Terminal(Clock& clock, Dialogs& dialogs, Console& console, EventHook processEvents = {});
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Measures the cell from ScreenFont and sizes both layers to 80 x 24 cells.
    void LayOut();
    // Clears both layers, resets the ink, hides the graphics layer, homes the cursor.
    void ClearScreens();
    void ResetTerminal(int32_t level) { halvix::ResetTerminal(level, resetTargets); }

    // The screen as seen: the text layer with every non-black graphics pixel over it.
    QImage Composite() const;

    Clock& clock;
    // The time of day for the history's and the log's stamps.
    SystemWallClock systemWallClock;
    Dialogs& dialogs;
    Console& console;

    Palette palette;
    CellGeometry cell;
    QFont ScreenFont;
    QImage textImage;
    Canvas canvas;
    PasteState paste;
    KeyboardState keys;
    DisplayHold hold;
    TransferWatch transfers;
    Link link;
    TextLayer text;
    // The lines that left the top of the screen.
    History history;
    GraphicsLayer gfxLayer;
    VtInterpreter vt;
    GfxInterpreter gfx;
    ReceivePump pump;
    Keyboard keyboard;
    PosixDeviceIo deviceIo;
    PortSettings portSettings;
    SerialPort serial;
    // Waits for a vanished device and connects to it again.
    Reconnector reconnect;
    StatusRow status;
    ResetTargets resetTargets;
    FontTargets fontTargets;
    // The log file, written by the character writer while it is on.
    LogFile log{link.error, dialogs};
    // Bell loudness 0..100 (0: bells are consumed silently); read by the bell
    // thread once per bell.
    std::atomic<uint8_t> BellVolume{50};
    // The bells rung and not yet sounded (by the bell thread, when the
    // window runs one).
    BellRequests bells;
    Mouse mouse;
    Paste paster;
};

} // namespace halvix
