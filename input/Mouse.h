// Mouse events into the reports a VT terminal sends: presses and releases of
// the left button in the encodings the remote side switched on, and the wheel
// as cursor keys (always, so wheel scrolling works in programs that only read
// keys).
#pragma once
#include <cstdint>
#include <string>

#include "link/Link.h"
#include "session/PasteState.h"
#include "platform/KeyCodes.h"
#include "session/TransferWatch.h"
#include "term/Palette.h"
#include "term/TextLayer.h"
#include "term/VtInterpreter.h"

namespace halvix {

// What a mouse event is over: the terminal panel, or the cursor box lying
// on it.
enum class MouseTarget { Panel, Cursor };
enum class MouseButton { Left, Right, Middle, Other };

// 4 for Shift, 8 for Alt, 16 for Ctrl.
int32_t MouseModifiers(ShiftState shift);

// The report of a left-button press or release on cell (col, row) in the
// given MouseMode with modifier value m; empty where the mode sends nothing.
std::string MouseReport(int32_t mode, bool press, int32_t m, int32_t col, int32_t row);

// The cursor key one wheel event sends: up/down, or left/right with Shift;
// empty for a delta of 0. A positive delta is a turn away from the user.
std::string WheelText(int32_t delta, bool shift);

class Mouse {
public:
    Mouse(Link& link, const VtInterpreter& vt, const TextLayer& text, const CellGeometry& cell,
          const PasteState& paste, const TransferWatch& transfers);

    // x and y are pixels within the target.
    void TerminalMouseMove(MouseTarget target, int x, int y);
    void TerminalMouseDown(MouseTarget target, MouseButton button, ShiftState shift, int x, int y);
    void TerminalMouseUp(MouseTarget target, MouseButton button, ShiftState shift, int x, int y);
    // Returns whether the event is handled; while the capture view is shown
    // it is not, so the view scrolls.
    bool MouseWheel(ShiftState shift, int32_t delta, bool captureVisible);

    // The cell of the last event handled (1..80, 1..24 when valid).
    int32_t MouseCol = 0;
    int32_t MouseRow = 0;

private:
    // Sets MouseCol and MouseRow; false while the panel has no cell size.
    bool CellUnderPointer(MouseTarget target, int x, int y);
    void Report(bool press, MouseTarget target, MouseButton button, ShiftState shift, int x, int y);
    bool MaySend() const;

    Link& link_;
    const VtInterpreter& vt_;
    const TextLayer& text_;
    const CellGeometry& cell_;
    const PasteState& paste_;
    const TransferWatch& transfers_;
};

} // namespace halvix
