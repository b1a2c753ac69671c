// What each receive tick shows on the window besides the text and the
// status row: the cursor block (its colour, its blink and its place over
// the text cursor's cell) and the window's fade-in after start.
#pragma once
#include <cstdint>

#include "platform/Clock.h"
#include "session/PasteState.h"
#include "term/Palette.h"
#include "term/TextLayer.h"

namespace halvix {

// The window's side: the cursor block, the modifier keys and the opacity.
class PresenterView {
public:
    virtual ~PresenterView() = default;
    virtual void SetCursorVisible(bool v) = 0;
    virtual int CursorLeft() const = 0;
    virtual int CursorTop() const = 0;
    virtual void SetCursorLeft(int x) = 0;
    virtual void SetCursorTop(int y) = 0;
    virtual uint32_t CursorColour() const = 0;
    virtual void SetCursorColour(uint32_t packed) = 0;
    virtual bool ShiftHeld() const = 0;
    virtual bool CapsLockOn() const = 0;
    // The window's opacity, 0..255.
    virtual int WindowAlpha() const { return 255; }
    virtual void SetWindowAlpha(int /*alpha*/) {}
    // The blink phase (0..3, kBlinkPhaseMs each) changed: the status row
    // blinks with the cursor.
    virtual void BlinkPhaseChanged(int /*phase*/) {}
};

class WindowPresenter {
public:
    // Cursor colours, packed B*65536 + G*256 + R: green while typing gives
    // capitals (Shift or Caps Lock, not both), red otherwise.
    static constexpr uint32_t kCapitalsCursor = 0x00FF00;
    static constexpr uint32_t kSmallLettersCursor = 0x0000FF;
    // The cursor is shown for two phases and hidden for two.
    static constexpr int kBlinkPhaseMs = 250;
    // The fade-in: a wait, then this much more opacity per tick.
    static constexpr int32_t kFadeDelayMs = 90;
    static constexpr int kFadeStep = 17;

    WindowPresenter(PresenterView& view, TextLayer& text, const PasteState& paste, const CellGeometry& cell,
                    Clock& clock, int tickMs);

    // Before the drain: the fade-in, the cursor's colour and blink.
    void ShowTick();
    // After the drain: the cursor block over the text cursor's cell (a
    // cursor in column 81 shows in column 80).
    void FollowCursor();

    bool FadingIn() const { return fadeIn_; }
    void FadeInStep();

private:
    PresenterView& view_;
    TextLayer& text_;
    const PasteState& paste_;
    const CellGeometry& cell_;
    Clock& clock_;
    const int tickMs_;
    int lastPhase_ = 0;
    bool fadeIn_ = true;
    int32_t fadeDelay_ = -kFadeDelayMs;
};

} // namespace halvix
