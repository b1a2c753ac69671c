// Mouse events into the reports a VT terminal sends: presses and releases of
// the left button in the encodings the remote side switched on, and the wheel
// as cursor keys (always, so wheel scrolling works in programs that only read
// keys).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "link/Link.h"
#include "session/PasteState.h"
#include "platform/Dialogs.h"
#include "platform/KeyCodes.h"
#include "session/TransferWatch.h"
#include "term/Palette.h"
#include "term/TextLayer.h"
#include "term/VtInterpreter.h"

namespace halvix {

// Where a mouse event came from: the terminal panel, the cursor box lying on
// it, or some other control (which is reported as unexpected).
enum class MouseSender { Panel, Cursor, Other };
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
          const PasteState& paste, const TransferWatch& transfers, Dialogs& dialogs);

    // x and y are pixels within the sender; senderName names an unexpected sender.
    void TerminalMouseMove(MouseSender sender, std::string_view senderName, int x, int y);
    void TerminalMouseDown(MouseSender sender, std::string_view senderName, MouseButton button, ShiftState shift,
                           int x, int y);
    void TerminalMouseUp(MouseSender sender, std::string_view senderName, MouseButton button, ShiftState shift,
                         int x, int y);
    // Returns whether the event is handled; while the capture view is shown
    // it is not, so the view scrolls.
    bool MouseWheel(ShiftState shift, int32_t delta, bool captureVisible);

    // The cell of the last event handled (1..80, 1..24 when valid).
    int32_t MouseCol = 0;
    int32_t MouseRow = 0;

private:
    // False (after the warning) for an unexpected sender.
    bool CellUnderPointer(MouseSender sender, std::string_view senderName, const char* what, int x, int y);
    void Report(bool press, MouseSender sender, std::string_view senderName, MouseButton button, ShiftState shift,
                int x, int y);
    bool MaySend() const;

    Link& link_;
    const VtInterpreter& vt_;
    const TextLayer& text_;
    const CellGeometry& cell_;
    const PasteState& paste_;
    const TransferWatch& transfers_;
    Dialogs& dialogs_;
};

} // namespace halvix
