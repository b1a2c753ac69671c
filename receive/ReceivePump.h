// The receive pump: every 15 ms it drains the receive ring through the VT
// interpreter, the graphics interpreter and the character writer, answers
// ENQ, watches for the XMODEM request lines and places the cursor.
#pragma once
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
    void PlaceCursor();

    Link& link_;
    TextLayer& text_;
    VtInterpreter& vt_;
    GfxInterpreter& gfx_;
    const PasteState& paste_;
    const CellGeometry& cell_;
    PumpView* view_ = nullptr;
    bool tickParity_ = false;
    int lastPhase_ = 0;
};

} // namespace halvix
