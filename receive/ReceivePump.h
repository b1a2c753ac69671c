// The receive pump: every kInterval ms it drains the receive ring through
// the VT interpreter, the graphics interpreter and the character writer,
// answers ENQ, pauses the painting of the text while the ring is nearly
// full, and hands the display half of the tick to the window.
//
// A flood does not wait for the next tick: a drain that runs out of time
// with bytes waiting, or that empties a ring the I/O thread keeps filling,
// asks for another at once (or after kRefillMs). Those in-between drains
// do nothing else; the status row, the cursor and the painting keep the
// kInterval rhythm. Each drain lasts kSliceMs at most, so keys and the
// mouse are handled between two of them.
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "gfx/GfxInterpreter.h"
#include "link/Link.h"
#include "term/TextLayer.h"
#include "session/DisplayHold.h"
#include "session/KeyboardState.h"
#include "session/PasteState.h"
#include "session/TransferWatch.h"
#include "term/VtInterpreter.h"

namespace halvix {

// What the pump needs of the window: the display half of each working tick
// (the cursor block, the status row ...), and what decides how long a quiet
// window may wait for its next tick.
class PumpView {
public:
    virtual ~PumpView() = default;
    // Before the drain: everything the window shows besides the text.
    virtual void ShowTick() {}
    // After the drain: the cursor block goes to the text cursor's cell.
    virtual void FollowCursor() {}
    // Whether something on the window moves per tick (fade-in, volume
    // panel, lamp test), and in how many milliseconds the receive and the
    // transmit age change their text.
    virtual bool Animating() const { return false; }
    virtual std::array<int64_t, 2> MsUntilAgesChange() const { return {INT64_MAX, INT64_MAX}; }
};

class ReceivePump {
public:
    static constexpr int kInterval = 15;

    ReceivePump(Link& link, TextLayer& text, VtInterpreter& vt, GfxInterpreter& gfx, const PasteState& paste,
                const KeyboardState& keys, DisplayHold& hold, TransferWatch& transfers);

    void SetView(PumpView* view) { view_ = view; }
    // The wall clock read once per working tick: the text layer stamps
    // what the tick writes with it (none: no stamps).
    void SetWallClock(const WallClock* wall) { wall_ = wall; }

    // One timer tick: a whole tick when kInterval has passed since the last
    // one, else only a drain (a flood's next slice).
    void ReceiveTick();
    // Whether the last ReceiveTick was only a flood's drain between two
    // whole ticks: nothing to paint yet.
    bool SliceOnly() const { return sliceOnly_; }
    // The per-byte step of the drain: ENQ answer, then the three stages.
    void ProcessByte(uint8_t b);

    // When the next tick is due, asked after each tick: 0 while a flood's
    // bytes wait, kRefillMs when the I/O thread is refilling the ring the
    // drain emptied, then the rest of the interval; kInterval while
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

    // The GUI thread came back to its event loop with nothing to do. When
    // it has not for a while, the ticks work on every second one only.
    void NoteIdle();
    // The I/O thread has not finished a pass for kStallMs, as seen at the
    // start of the last tick (the status row shows it).
    bool Stalled() const { return stalled_; }
    static constexpr int kStallMs = 300;
    // Most of a tick's time may go to the drain, in ms.
    static constexpr int kBudgetMs = 30;
    // One drain lasts at most this long, in ms, before the window gets to
    // its events.
    static constexpr int kSliceMs = 4;
    // A drain that took at least kFloodBytes before the ring ran dry looks
    // again after kRefillMs: the I/O thread is filling it behind.
    static constexpr uint32_t kFloodBytes = 16 * 1024;
    static constexpr int kRefillMs = 1;
    // The text is not to be painted now: the ring is nearly full (more than
    // kDrawPauseAbove % of it waits), and the drain is to catch up first,
    // until less than kDrawResumeBelow % waits.
    bool DrawPaused() const { return drawPaused_; }
    static constexpr int kDrawPauseAbove = 98;
    static constexpr int kDrawResumeBelow = 95;

private:
    // The graphics stage and the character writer for one byte the VT stage
    // handed on.
    void ToWriter(uint8_t c);
    // The step of ToWriter for a byte the graphics interpreter takes.
    [[gnu::noinline]] void ToCommand(uint8_t c);
    void ScrollAwayStep();
    void UpdateDrawPause();
    // Drains until the ring is empty, the tick's budget (from start) or
    // the slice is spent; sets next_.
    void Drain(Tick start);
    // Takes the bytes waiting in the ring that only join the graphics
    // command being collected, all at once; returns how many.
    uint32_t TakeCommandRun();

    Link& link_;
    TextLayer& text_;
    VtInterpreter& vt_;
    GfxInterpreter& gfx_;
    const PasteState& paste_;
    const KeyboardState& keys_;
    DisplayHold& hold_;
    TransferWatch& transfers_;
    PumpView* view_ = nullptr;
    const WallClock* wall_ = nullptr;
    bool tickParity_ = false;
    bool stalled_ = false;
    Tick lastActivity_ = 0;
    Tick lastIdle_ = 0;
    bool drawPaused_ = false;
    bool sliceOnly_ = false;
    Tick lastWholeTick_ = 0;
    bool haveWholeTick_ = false;
    // What the last drain left: nothing (-1), bytes waiting (0), or a ring
    // being refilled (kRefillMs).
    int next_ = -1;
};

} // namespace halvix
