/*
 * Drives the fade-in and the cursor block from the tick. ShowTick takes colour and blink from the
 * keys, the clock and the text model, and clears the model's CursorMoved flag once it has acted on
 * it. FollowCursor turns the model's row and column into pixels. Setters for colour and place are
 * called only on a change.
 */
#include "app/WindowPresenter.h"

#include <algorithm>

namespace halvix {

WindowPresenter::WindowPresenter(PresenterView& view, TextLayer& text, const PasteState& paste,
                                 const CellGeometry& cell, Clock& clock, int tickMs)
    : view_(view), text_(text), paste_(paste), cell_(cell), clock_(clock), tickMs_(tickMs)
{
}

void WindowPresenter::FadeInStep()
{
    if (!fadeIn_)
        return;
    // With a 30 ms tick, three calls bring -90 to 0, then 15 steps of 17 take the opacity from 0
    // to 255. A view that already reports 255 ends the fade on the first call.
    if (fadeDelay_ < 0) {
        fadeDelay_ += tickMs_;
    } else {
        view_.SetWindowAlpha(std::min(255, view_.WindowAlpha() + kFadeStep));
    }
    if (view_.WindowAlpha() == 255)
        fadeIn_ = false;
}

void WindowPresenter::ShowTick()
{
    FadeInStep();
    const uint32_t colour = (view_.ShiftHeld() != view_.CapsLockOn()) ? kCapitalsCursor : kSmallLettersCursor;
    if (view_.CursorColour() != colour)
        view_.SetCursorColour(colour);
    ScreenModel& m = text_.model();
    // At 1300 ms, 1300 / 250 is 5 and the phase is 1, which is shown; phases 2 and 3 are hidden.
    const int phase = int((clock_.Now() / kBlinkPhaseMs) % 4);
    if (phase != lastPhase_ || m.CursorMoved) {
        // A cursor that has just moved shows even in a hidden phase, so it can be followed while
        // typing. It then stays until the next phase change or move. A disabled cursor or a
        // running paste hides it regardless.
        view_.SetCursorVisible((phase < 2 || m.CursorMoved) && m.CursorEnabled && !paste_.InProgress());
        m.CursorMoved = false;
        lastPhase_ = phase;
        view_.BlinkPhaseChanged(phase);
    }
}

void WindowPresenter::FollowCursor()
{
    const ScreenModel& m = text_.model();
    const int top = (std::clamp(m.CursorRow, 1, kRows) - 1) * cell_.CellHeight;
    // Columns count from 1: column 81 is clamped to 80 and lands at 79 cell widths.
    const int left = (std::clamp(m.CursorCol, 1, kCols) - 1) * cell_.CellWidth;
    if (view_.CursorTop() != top)
        view_.SetCursorTop(top);
    if (view_.CursorLeft() != left)
        view_.SetCursorLeft(left);
}

} // namespace halvix
