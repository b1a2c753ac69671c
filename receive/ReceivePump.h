// The receive pump: every 15 ms it drains the receive ring through the VT
// interpreter, the graphics interpreter and the character writer, answers
// ENQ, watches for the XMODEM request lines, pauses the painting of the text
// while the ring is nearly full, and places the cursor.
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "gfx/GfxInterpreter.h"
#include "link/Link.h"
#include "term/TextLayer.h"
#include "term/VtInterpreter.h"
#include "link/PasteState.h"

namespace halvix {

constexpr uint32_t clLime = 0x00FF00; // packed B*65536 + G*256 + R
constexpr uint32_t clRed = 0x0000FF;

// What the pump needs of the window: the cursor block, the keyboard
// modifiers, and the display half of the tick (status row, fade-in ...).
class PumpView {
public:
    virtual ~PumpView() = default;
    virtual bool CursorVisible() const = 0;
    virtual void SetCursorVisible(bool v) = 0;
    virtual int CursorLeft() const = 0;
    virtual int CursorTop() const = 0;
    virtual void SetCursorLeft(int x) = 0;
    virtual void SetCursorTop(int y) = 0;
    virtual uint32_t CursorColour() const = 0;
    virtual void SetCursorColour(uint32_t packed) = 0;
    virtual bool ShiftHeld() const = 0;
    virtual bool CapsLockOn() const = 0;
    // Display steps of the tick; each may do nothing.
    virtual void FadeInStep() {}
    virtual void BlinkTimeUpdate(int /*phase*/) {}
    virtual void StatusUpdate() {}
    virtual void PanelsUpdate() {}
    // What a tick that may wait needs to know: whether something on the
    // window moves per tick (fade-in, volume panel, lamp test), and in how
    // many milliseconds the receive and the transmit age change their text.
    virtual bool Animating() const { return false; }
    virtual std::array<int64_t, 2> MsUntilAgesChange() const { return {INT64_MAX, INT64_MAX}; }
};

class ReceivePump {
public:
    static constexpr int kInterval = 15;

    ReceivePump(Link& link, TextLayer& text, VtInterpreter& vt, GfxInterpreter& gfx, const PasteState& paste,
                const CellGeometry& cell);

    void SetView(PumpView* view) { view_ = view; }

    // One timer tick.
    void ReceiveTick();
    // The per-byte step of the drain: ENQ answer, then the three stages.
    void ProcessByte(uint8_t b);

    // When the next tick is due, asked after each tick: kInterval while
    // anything moves; on a quiet window, the time until something it shows
    // changes by the clock alone (the cursor blink, the ages), at most
    // kSlowestTick (the modem lines and the I/O thread's heartbeat are
    // looked at that often). A change shows at most about one kInterval
    // late, as with regular ticks.
    int NextTickMs() const;
    // Keys, the mouse, window activation and received bytes: the ticks go
    // on every kInterval for the next kQuietAfterMs.
    void NoteActivity();
    static constexpr int kSlowestTick = 500;
    static constexpr int kQuietAfterMs = 1000;

    // The text is not to be painted now: the ring is nearly full, and the
    // drain is to catch up first.
    bool DrawPaused() const { return drawPaused_; }

    // State shared with the keys and the transfers.
    int32_t XmodemArmMs = 0;
    std::string XmodemWatch;
    bool XmodemRecvRequest = false;
    bool XmodemSendRequest = false;
    bool XmodemRequest = false;
    bool HoldScreen = false;
    bool ScrollAway = false;
    Tick LastKeyTime = 0;
    Tick LastIdleTime = 0;
    bool Stalled = false;

private:
    // The graphics stage and the character writer for one byte the VT stage
    // handed on.
    void ToWriter(uint8_t c);
    void WatchForXmodem(uint8_t b);
    void UpdateDrawPause();
    void PlaceCursor();

    Link& link_;
    TextLayer& text_;
    VtInterpreter& vt_;
    GfxInterpreter& gfx_;
    const PasteState& paste_;
    const CellGeometry& cell_;
    PumpView* view_ = nullptr;
    bool tickParity_ = false;
    Tick lastActivity_ = 0;
    int lastPhase_ = 0;
    bool drawPaused_ = false;
};

} // namespace halvix
