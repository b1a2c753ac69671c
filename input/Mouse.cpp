/*
 * Turns left-button presses and releases, and wheel turns, into escape sequences for the remote
 * side. A button event goes through Report, which checks mode and button, has CellUnderPointer
 * turn pixels into a cell counted from 1, and hands that to MouseReport for encoding. The wheel
 * takes a shorter path through WheelText and ignores the mouse mode. Both ask MaySend last, so
 * nothing is sent offline, during a paste or with a transfer pending.
 */
#include "input/Mouse.h"

#include <algorithm>

namespace halvix {

namespace {

// Puts a number into one character, offset by 32 to stay clear of the control codes: column 80
// becomes 112, the letter p. Report's limit of 80 columns keeps the sum within a byte.
std::string Byte(int32_t v) { return std::string(1, char(uint8_t(32 + v))); }
std::string Dec(int32_t v) { return std::to_string(v); }

// Division rounding toward minus infinity, so a pixel left of or above the
// panel (a release after dragging out of it) lands in cell 0, not in cell 1.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-int64_t(a) + b - 1) / b); }

} // namespace

int32_t MouseModifiers(ShiftState shift) { return (shift.shift ? 4 : 0) + (shift.alt ? 8 : 0) + (shift.ctrl ? 16 : 0); }

std::string MouseReport(int32_t mode, bool press, int32_t m, int32_t col, int32_t row)
{
    const std::string esc = "\x1b[";
    switch (mode) {
    case kMouseX10:
        return press ? esc + "M " + Byte(col) + Byte(row) : std::string();
    case kMouseNormal:
        // A release is coded as 3 in place of the button, so a release with Shift sends 32 + 3 + 4
        // = 39.
        return esc + "M" + Byte((press ? 0 : 3) + m) + Byte(col) + Byte(row);
    case kMouseX10 | kMouseSgr:
        return press ? esc + "<0;" + Dec(col) + ";" + Dec(row) + "M" : std::string();
    case kMouseNormal | kMouseSgr:
        // Here the final letter tells release from press, so the first number is the same for
        // both.
        return esc + "<" + Dec(m) + ";" + Dec(col) + ";" + Dec(row) + (press ? "M" : "m");
    case kMouseX10 | kMouseUrxvt:
        return press ? esc + "32;" + Dec(col) + ";" + Dec(row) + "M" : std::string();
    case kMouseNormal | kMouseUrxvt:
        return esc + Dec((press ? 32 : 35) + m) + ";" + Dec(col) + ";" + Dec(row) + "M";
    default:
        return {};
    }
}

std::string WheelText(int32_t delta, bool shift)
{
    if (delta == 0)
        return {};
    if (shift)
        return delta > 0 ? "\x1b[D" : "\x1b[C";
    return delta > 0 ? "\x1b[A" : "\x1b[B";
}

Mouse::Mouse(Link& link, const VtInterpreter& vt, const TextLayer& text, const CellGeometry& cell,
             const PasteState& paste, const TransferWatch& transfers)
    : link_(link), vt_(vt), text_(text), cell_(cell), paste_(paste), transfers_(transfers)
{
}

bool Mouse::MaySend() const
{
    return !paste_.InProgress() && link_.IsOnline() && !transfers_.Pending();
}

bool Mouse::CellUnderPointer(MouseTarget target, int x, int y)
{
    if (target == MouseTarget::Cursor) {
        // The cursor box always sits on the cursor cell; in column 81 it waits
        // at the right edge of column 80.
        MouseCol = std::min<int32_t>(text_.model().CursorCol, 80);
        MouseRow = text_.model().CursorRow;
        return true;
    }
    if (cell_.CellWidth <= 0 || cell_.CellHeight <= 0)
        return false;
    // With cells 8 pixels wide, x = 7 gives column 1, x = 8 column 2 and x = -1 column 0, which
    // Report rejects.
    MouseCol = FloorDiv(x, cell_.CellWidth) + 1;
    MouseRow = FloorDiv(y, cell_.CellHeight) + 1;
    return true;
}

void Mouse::TerminalMouseMove(MouseTarget target, int x, int y)
{
    // Motion itself is never reported.
    CellUnderPointer(target, x, y);
}

void Mouse::TerminalMouseDown(MouseTarget target, MouseButton button, ShiftState shift, int x, int y)
{
    Report(true, target, button, shift, x, y);
}

void Mouse::TerminalMouseUp(MouseTarget target, MouseButton button, ShiftState shift, int x, int y)
{
    Report(false, target, button, shift, x, y);
}

void Mouse::Report(bool press, MouseTarget target, MouseButton button, ShiftState shift, int x, int y)
{
    if (!link_.IsOnline() || vt_.MouseMode <= 0 || button != MouseButton::Left || paste_.InProgress())
        return;
    if (!CellUnderPointer(target, x, y))
        return;
    if (MouseCol < 1 || MouseCol > 80 || MouseRow < 1 || MouseRow > 24)
        return;
    const std::string report = MouseReport(vt_.MouseMode, press, MouseModifiers(shift), MouseCol, MouseRow);
    // A release in the press-only modes yields an empty string, which ends here.
    if (!report.empty() && MaySend())
        link_.SendText(report);
}

bool Mouse::MouseWheel(ShiftState shift, int32_t delta, bool captureVisible)
{
    if (captureVisible)
        return false;
    // Only the sign of delta counts: one event sends one key however far the wheel turned.
    const std::string text = WheelText(delta, shift.shift);
    if (!text.empty() && MaySend())
        link_.SendText(text);
    return true;
}

} // namespace halvix
