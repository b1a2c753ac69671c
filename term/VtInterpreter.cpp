/*
 * Turns the bytes of an ESC sequence into calls on the text layer and changes to its ScreenModel.
 * VtProcessByte collects bytes in EscBuffer until a final byte arrives, then ControlSequence
 * (after ESC [) or EscSequence picks the action from that byte. A false result leads to
 * RejectSequence, which gives the bytes back as text; true leads to AcceptSequence, which drops
 * them. Handlers check their parameters before they touch any state, so a rejected sequence leaves
 * the screen as it was. The parameter text they get is a view into EscBuffer, valid only until one
 * of those two clears it.
 */
#include "term/VtInterpreter.h"

#include <algorithm>
#include <limits>

#include "platform/Decimal.h"

namespace halvix {

namespace {

int32_t FieldValue(std::string_view field) { return ParseDecimal(field).value_or(0); }

// Targets of the relative moves, clamped to the screen here rather than by
// SetCursor: a target that lands on -1 would otherwise read as "keep this
// coordinate" and leave the cursor where it was.
int32_t ScreenCol(int64_t v) { return int32_t(std::clamp<int64_t>(v, 1, kCols)); }
int32_t ScreenRow(int64_t v) { return int32_t(std::clamp<int64_t>(v, 1, kRows)); }

// Device numbers can leave the int32 range once a cursor coordinate is
// added; the text layer clamps whatever int32 it is given.
int32_t ClampToInt32(int64_t v)
{
    // ESC [ 2147483647 X at column 5 gives 2147483651 as its last column, which becomes 2147483647
    // here instead of wrapping to a negative number.
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

SingleParamResult SingleParam(std::string_view params)
{
    // An omitted parameter is valid and reads as 0, so ESC [ K acts as ESC [ 0 K; the caller
    // decides what 0 means.
    if (params.empty())
        return {true, 0};
    const std::optional<int32_t> v = ParseDecimal(params);
    if (!v)
        return {false, 0};
    return {true, *v};
}

int32_t NthParam(std::string_view params, int32_t k)
{
    // Drops k - 1 fields from the front: for "5;10" and k = 2 it removes "5;" and leaves "10".
    for (int32_t skip = 1; skip < k; ++skip) {
        const size_t semi = params.find(';');
        if (semi == std::string_view::npos)
            return 0;
        params.remove_prefix(semi + 1);
    }
    return FieldValue(params.substr(0, params.find(';')));
}

int32_t CountParams(std::string_view params)
{
    // The count below starts at 1 for the field before the first ';', so empty text has to be told
    // apart here. "5;10" and ";" both give 2.
    if (params.empty())
        return 0;
    int32_t count = 1;
    for (char c : params) {
        if (c == ';')
            ++count;
        else if (c < '0' || c > '9')
            return -1;
    }
    return count;
}

VtInterpreter::VtInterpreter(TextLayer& text, Link& link, Console& console, const PasteState& paste)
    : text_(text), link_(link), console_(console), paste_(paste)
{
    // One more than the limit, because the byte that exceeds it is appended before the length is
    // checked.
    EscBuffer.reserve(kMaxSequence + 1);
}

std::string VtInterpreter::VtProcessByte(uint8_t ch)
{
    if (PassesAsText(ch))
        return std::string(1, char(ch));
    EscActive = true; // an ESC, or a byte of the sequence being collected

    EscBuffer += char(ch);
    // Only ESC can be the first byte, since PassesAsText lets other bytes through while nothing is
    // being collected.
    if (EscBuffer.size() == 1)
        return {};
    // Tested before the byte is interpreted, so a 251st byte rejects the sequence even if it would
    // have been a valid final byte.
    if (EscBuffer.size() > kMaxSequence)
        return RejectSequence();

    bool handled;
    if (EscBuffer[1] == '[') {
        if (EscBuffer.size() == 2)
            return {};
        if ((ch >= '0' && ch <= '9') || ch == ';' || ch == '?')
            return {};
        // Cuts off ESC, '[' and the final byte; at least these three are present here. ESC [ 5 A
        // has size 4, which leaves the one character "5".
        const std::string_view all(EscBuffer);
        handled = ControlSequence(ch, all.substr(2, all.size() - 3));
    } else {
        handled = EscSequence(ch);
    }
    if (!handled)
        return RejectSequence();
    AcceptSequence();
    return {};
}

void VtInterpreter::AcceptSequence()
{
    // Logged before the clear, as the view points into EscBuffer.
    console_.CodeLine("PASS: ", "<ESC>", std::string_view(EscBuffer).substr(1));
    EscBuffer.clear();
    EscActive = false;
    LastEscapeTime = borrowedNow_ ? *borrowedNow_ : link_.clock().Now();
}

std::string VtInterpreter::RejectSequence()
{
    console_.CodeLine("FAIL: ", "<ESC>", std::string_view(EscBuffer).substr(1));
    // A copy rather than a move, so EscBuffer keeps its reserved storage for the next sequence.
    std::string out = EscBuffer;
    EscBuffer.clear();
    EscActive = false;
    return out;
}

bool VtInterpreter::ControlSequence(uint8_t final, std::string_view params)
{
    switch (final) {
    case '@': case 'A': case 'B': case 'C': case 'D': case 'L': case 'M': case 'P': case 'X': {
        const SingleParamResult p = SingleParam(params);
        if (!p.ok)
            return false;
        // A count of 0 or none means 1: ESC [ A and ESC [ 0 A both move up one row. A minus sign
        // is no parameter byte, so n is at least 1 from here on.
        return CountedSequence(final, p.n == 0 ? 1 : p.n);
    }
    case 'H':
    case 'f':
        return CursorPosition(params);
    case 'J':
        return EraseInDisplay(params);
    case 'K':
        return EraseInLine(params);
    case 'h':
        return SetMode(params, true);
    case 'l':
        return SetMode(params, false);
    case 'm':
        return SelectGraphicRendition(params);
    case 'n':
        return StatusReport(params);
    case 'r':
        return ScrollRegion(params);
    default:
        return false;
    }
}

// The counted sequences. Counts can be up to 2^31 - 1, so repeated shifts
// and scrolls stop once the affected cells or rows are all blank: doing
// more would change nothing.
bool VtInterpreter::CountedSequence(uint8_t final, int64_t n)
{
    // m stays live while the calls below change the model; the 64-bit copies hold the position
    // before the move and keep sums such as col + n from overflowing.
    const ScreenModel& m = text_.model();
    const int64_t col = m.CursorCol, row = m.CursorRow;
    const int64_t top = m.ScrollTop, bottom = m.ScrollBottom;
    // Cells from the cursor to the right edge, its own included: 3 at column 78. The clamp keeps
    // this within 1..80 whatever the column is.
    const int64_t cellsToEnd = kCols + 1 - std::clamp<int64_t>(col, 1, kCols);
    switch (final) {
    case '@':
        for (int64_t i = std::min(n, cellsToEnd); i > 0; --i)
            text_.ShiftLine(m.CursorCol, kCols, m.CursorRow, +1);
        return true;
    case 'P':
        for (int64_t i = std::min(n, cellsToEnd); i > 0; --i)
            text_.ShiftLine(m.CursorCol, kCols, m.CursorRow, -1);
        return true;
    case 'A':
        // The top margin stops the cursor only if it starts at or below it. With top 5 and n = 10,
        // row 7 goes to 5, while row 3 goes to -7 and is clamped to 1. The -1 keeps the column.
        text_.SetCursor(-1, ScreenRow(row < top ? row - n : std::max(top, row - n)));
        return true;
    case 'B':
        // The mirror case: a cursor already below the bottom margin may go on to the last row of
        // the screen.
        text_.SetCursor(-1, ScreenRow(row > bottom ? row + n : std::min(bottom, row + n)));
        return true;
    case 'C':
        text_.SetCursor(ScreenCol(col + n), -1);
        return true;
    case 'D':
        text_.SetCursor(ScreenCol(col - n), -1);
        return true;
    case 'L':
    case 'M':
        // Outside the scroll region the sequence does nothing but still counts as handled, so it
        // is not shown as text.
        if (top <= row && row <= bottom) {
            const int32_t dir = final == 'L' ? -1 : +1;
            // Deleted lines are gone, not history.
            for (int64_t i = std::min(n, bottom - row + 1); i > 0; --i)
                text_.ScrollArea(1, m.CursorRow, kCols, m.ScrollBottom, dir, false);
        }
        return true;
    case 'X':
        // The cursor's own cell counts, hence the - 1: column 10 with n = 3 clears 10 to 12.
        text_.ClearArea(m.CursorCol, m.CursorRow, ClampToInt32(col + n - 1), m.CursorRow);
        return true;
    default:
        return false;
    }
}

// The row comes first in the sequence but second in SetCursor: "5;10" is row 5, column 10. A zero
// or empty field becomes 1, and neither can come out as -1, which SetCursor would take as "keep".
bool VtInterpreter::CursorPosition(std::string_view params)
{
    auto atLeastOne = [](int32_t v) { return v == 0 ? 1 : v; };
    switch (CountParams(params)) {
    case 0:
        text_.SetCursor(1, 1);
        return true;
    case 1:
        text_.SetCursor(1, atLeastOne(NthParam(params, 1)));
        return true;
    case 2:
        text_.SetCursor(atLeastOne(NthParam(params, 2)), atLeastOne(NthParam(params, 1)));
        return true;
    default:
        return false;
    }
}

bool VtInterpreter::EraseInDisplay(std::string_view params)
{
    const SingleParamResult p = SingleParam(params);
    if (!p.ok)
        return false;
    const ScreenModel& m = text_.model();
    const int32_t col = m.CursorCol, row = m.CursorRow;
    switch (p.n) {
    case 0:
        text_.ClearArea(col, row, kCols, row);
        // On the last row nothing lies below, and the area would start at row 25. Mode 1 guards
        // against row 0 in the same way. Both modes clear the cursor's own cell too.
        if (row < kRows)
            text_.ClearArea(1, row + 1, kCols, kRows);
        return true;
    case 1:
        if (row > 1)
            text_.ClearArea(1, 1, kCols, row - 1);
        text_.ClearArea(1, row, col, row);
        return true;
    case 2:
        text_.ClearArea(1, 1, kCols, kRows);
        return true;
    default:
        return false;
    }
}

bool VtInterpreter::EraseInLine(std::string_view params)
{
    const SingleParamResult p = SingleParam(params);
    if (!p.ok)
        return false;
    const ScreenModel& m = text_.model();
    const int32_t col = m.CursorCol, row = m.CursorRow;
    switch (p.n) {
    case 0: text_.ClearArea(col, row, kCols, row); return true;
    case 1: text_.ClearArea(1, row, col, row); return true;
    case 2: text_.ClearArea(1, row, kCols, row); return true;
    default: return false;
    }
}

// The text is compared whole, so one sequence sets one mode; a list such as "?25;1000" matches
// nothing and is rejected.
bool VtInterpreter::SetMode(std::string_view params, bool on)
{
    ScreenModel& m = text_.model();
    if (params == "4") {
        m.InsertMode = on;
    } else if (params == "?25") {
        m.CursorEnabled = on;
    } else if (params == "?9") {
        // The low byte holds the X10 and normal flags, the next one SGR and urxvt. Setting a mode
        // clears its whole byte, so the two in a byte replace each other; resetting clears only
        // the mode's own four bits. From 0x0101, ?1000 on gives 0x0110, and ?9 off then changes
        // nothing.
        MouseMode = on ? (MouseMode & 0xFF00) | kMouseX10 : MouseMode & 0xFFF0;
    } else if (params == "?1000") {
        MouseMode = on ? (MouseMode & 0xFF00) | kMouseNormal : MouseMode & 0xFF0F;
    } else if (params == "?1006") {
        MouseMode = on ? (MouseMode & 0x00FF) | kMouseSgr : MouseMode & 0xF0FF;
    } else if (params == "?1015") {
        MouseMode = on ? (MouseMode & 0x00FF) | kMouseUrxvt : MouseMode & 0x0FFF;
    } else {
        return false;
    }
    return true;
}

bool VtInterpreter::SelectGraphicRendition(std::string_view params)
{
    // Without this the count would be 0, the loop would not run, and ESC [ m would reset nothing.
    if (params.empty())
        params = "0";
    const int32_t count = CountParams(params);
    if (count < 0)
        return false;
    ScreenModel& m = text_.model();
    const Palette& pal = text_.palette();
    // Field by field, as NthParam (k) for k = 1 .. count would give them.
    for (int32_t k = 1; k <= count; ++k) {
        const size_t semi = params.find(';');
        // Values the chain below does not list are skipped, not rejected: "5;31" still sets
        // FgIndex to 1. An empty field reads as 0, so "1;" sets bold and then resets everything.
        const int32_t v = FieldValue(params.substr(0, semi));
        params.remove_prefix(semi == std::string_view::npos ? params.size() : semi + 1);
        if (v == 0) {
            m.DimAttr = false;
            m.ReverseAttr = false;
            m.FontStyle = {};
            m.FgIndex = pal.DefaultFg;
            m.BgIndex = pal.DefaultBg;
        } else if (v == 1) {
            m.FontStyle.Bold = true;
        } else if (v == 2) {
            m.DimAttr = true;
        } else if (v == 4) {
            m.FontStyle.Underline = true;
        } else if (v == 7) {
            m.ReverseAttr = true;
        } else if (v >= 30 && v <= 37) {
            m.FgIndex = v - 30;
        } else if (v == 39) {
            m.FgIndex = pal.DefaultFg;
        } else if (v >= 40 && v <= 47) {
            m.BgIndex = v - 40;
        } else if (v == 49) {
            m.BgIndex = pal.DefaultBg;
        }
    }
    return true;
}

bool VtInterpreter::StatusReport(std::string_view params)
{
    const SingleParamResult p = SingleParam(params);
    if (!p.ok || p.n != 6)
        return false;
    const ScreenModel& m = text_.model();
    // With a paste in progress or the link offline the reply is dropped, yet the query is still
    // accepted. At row 5, column 10 the reply is ESC [ 5 ; 10 R.
    if (!paste_.InProgress() && link_.IsOnline()) {
        const std::string report =
            "\x1b[" + std::to_string(m.CursorRow) + ";" + std::to_string(m.CursorCol) + "R";
        link_.SendReply(report);
    }
    return true;
}

bool VtInterpreter::ScrollRegion(std::string_view params)
{
    ScreenModel& m = text_.model();
    switch (CountParams(params)) {
    case 0:
        m.ScrollTop = 1;
        m.ScrollBottom = kRows;
        text_.SetCursor(1, 1);
        return true;
    case 2: {
        int32_t t = NthParam(params, 1);
        int32_t b = NthParam(params, 2);
        if (t < 2)
            t = 1;
        if (b > kRows - 1)
            b = kRows;
        // Keeps 1 <= ScrollTop < ScrollBottom <= kRows, which the row counts elsewhere build on.
        // "10;10" leaves the margins alone, but the cursor still goes to the top left corner.
        if (b > t) {
            m.ScrollTop = t;
            m.ScrollBottom = b;
        }
        text_.SetCursor(1, 1);
        return true;
    }
    default:
        return false;
    }
}

bool VtInterpreter::EscSequence(uint8_t ch)
{
    ScreenModel& m = text_.model();
    switch (ch) {
    case '7':
        SavedCursor = {m.CursorCol, m.CursorRow, m.FgIndex, m.BgIndex, m.FontStyle, m.DimAttr, m.ReverseAttr};
        return true;
    case '8':
        // A saved state can be restored once: the slot is marked empty below, and a second ESC 8
        // is accepted without effect.
        if (SavedCursor.Col > 0 && SavedCursor.Row > 0) {
            text_.SetCursor(SavedCursor.Col, SavedCursor.Row);
            m.FgIndex = SavedCursor.FgIndex;
            m.BgIndex = SavedCursor.BgIndex;
            m.FontStyle = SavedCursor.FontStyle;
            m.DimAttr = SavedCursor.DimAttr;
            m.ReverseAttr = SavedCursor.ReverseAttr;
            SavedCursor.Col = -1;
            SavedCursor.Row = -1;
        }
        return true;
    case 'D':
        // At the bottom margin the cursor stays and the region moves up instead. Unlike deleted
        // lines, a row leaving the top this way may enter the history, as intoHistory keeps its
        // default.
        if (m.CursorRow < m.ScrollBottom)
            text_.SetCursor(-1, m.CursorRow + 1);
        else
            text_.ScrollArea(1, m.ScrollTop, kCols, m.ScrollBottom, +1);
        return true;
    case 'E':
        if (m.CursorRow < m.ScrollBottom) {
            text_.SetCursor(1, m.CursorRow + 1);
        } else {
            text_.ScrollArea(1, m.ScrollTop, kCols, m.ScrollBottom, +1);
            // The scroll has already made room, so only the column changes.
            text_.SetCursor(1, -1);
        }
        return true;
    case 'M':
        if (m.CursorRow > m.ScrollTop)
            text_.SetCursor(-1, m.CursorRow - 1);
        else
            text_.ScrollArea(1, m.ScrollTop, kCols, m.ScrollBottom, -1);
        return true;
    default:
        return false;
    }
}

} // namespace halvix
