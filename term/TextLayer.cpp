/*
 * Turns received bytes into a grid of character cells and paints the changed ones onto a canvas.
 * WriteChar moves the cursor and stores cells through DrawCell, while LineFeed scrolls at the
 * bottom of the scroll region. Screen rows reach their cells through rowSlot_, so a full-width
 * scroll reorders slots instead of copying cells. Changed rows set bits in dirtyRows_, and Render
 * compares them with painted_, its copy of what it last drew. SetNow runs once per tick and stamps
 * the rows first written in the tick that ends.
 */
#include "term/TextLayer.h"

#include <algorithm>
#include <string>

#include "term/History.h"

namespace halvix {

// Entry 0 stands for byte 0x7F and entry 128 for 0xFF: byte 0x80 gives entry 1, U+00C7. History
// searches the table to turn characters back into bytes, so the entries must stay distinct.
const std::array<char16_t, 129> HighCharTable = {
    u'\u2302',
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25AA', u'\u00A0',
};

namespace {
int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }
} // namespace

TextLayer::TextLayer(Canvas& canvas, const Palette& palette, const CellGeometry& cell, Dialogs& dialogs)
    : canvas_(canvas), pal_(palette), cell_(cell), dialogs_(dialogs)
{
    // Scrolling only reorders these entries, so each slot keeps belonging to exactly one screen
    // row.
    for (size_t r = 0; r < rowSlot_.size(); ++r)
        rowSlot_[r] = uint8_t(r);
}

void TextLayer::DrawCell(int32_t col, int32_t row, uint8_t ch)
{
    if (col < 1 || col > kCols || row < 1 || row > kRows)
        return; // off the grid: nothing of it would be visible
    // Colours are resolved here, so a later palette change leaves drawn cells as they are. In mode
    // 0, FgIndex 7 picks entry 15, or 7 when dim.
    const ColourAdditions add = TextColourAdditions(pal_.TextColourMode, m_.DimAttr, m_.BgIndex);
    const uint32_t fg = pal_.Palette[size_t((m_.FgIndex + add.fb) & 15)];
    const uint32_t bg = pal_.Palette[size_t((m_.BgIndex + add.bb) & 15)];
    CellLook& look = cells_[Index(col, row)];
    look.fg = m_.ReverseAttr ? bg : fg;
    look.bg = m_.ReverseAttr ? fg : bg;
    look.ch = ch <= 0x7E ? char16_t(ch) : HighCharTable[size_t(ch - 0x7F)];
    look.style = uint8_t((m_.FontStyle.Bold ? 1 : 0) | (m_.FontStyle.Underline ? 2 : 0));
    dirtyRows_ |= 1u << (row - 1);
}

// A written space counts as content; blank means that every cell still holds the 0 of a plain
// fill.
bool TextLayer::SlotBlank(size_t slot) const
{
    const CellLook* cells = &cells_[slot * kCols];
    for (int c = 0; c < kCols; ++c)
        if (cells[c].ch != 0)
            return false;
    return true;
}

void TextLayer::SetNow(int64_t ms)
{
    // The rows that had no time and hold a character now were first
    // written in the tick that is ending: they take its time. Done here,
    // once per tick, instead of for every character written.
    for (size_t slot = 0; slot < rowTime_.size(); ++slot)
        if (rowTime_[slot] == 0 && !SlotBlank(slot))
            rowTime_[slot] = now_;
    // Set after the loop, which needs the ending tick's time: a row first written while now_ is
    // 100 gets 100 when SetNow(150) is called.
    now_ = ms;
}

int64_t TextLayer::RowTime(int row) const
{
    const size_t slot = rowSlot_[size_t(row - 1)];
    // An unstamped row with characters was first written in the current tick, so now_ is its time;
    // a blank unstamped one gives 0.
    return rowTime_[slot] != 0 || SlotBlank(slot) ? rowTime_[slot] : now_;
}

// Passing -1 keeps that coordinate. Other values are clamped to the grid, so the waiting position
// kCols + 1 used by WriteChar cannot be set here.
void TextLayer::SetCursor(int32_t col, int32_t row)
{
    if (col != -1)
        m_.CursorCol = Clamp(col, 1, kCols);
    if (row != -1)
        m_.CursorRow = Clamp(row, 1, kRows);
    m_.CursorMoved = true;
}

void TextLayer::FillCells(int l, int t, int r, int b, uint32_t bg)
{
    const int n = r - l + 1;
    // The first row field by field: filling with a whole record copied from
    // the stack made the compiler reload it through a mismatched store every
    // cell. The other rows copy the first as a block.
    CellLook* first = &cells_[Index(l, t)];
    for (CellLook* p = first; p != first + n; ++p) {
        p->fg = 0;
        p->bg = bg;
        p->ch = 0;
        p->style = 0;
    }
    for (int row = t + 1; row <= b; ++row)
        std::copy_n(first, n, &cells_[Index(l, row)]);
    // A row blank from side to side waits for its first character again.
    if (n == kCols)
        for (int row = t; row <= b; ++row)
            rowTime_[rowSlot_[size_t(row - 1)]] = 0;
    MarkRows(t, b);
}

void TextLayer::ClearArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int l = Clamp(std::min(x1, x2), 1, kCols), r = Clamp(std::max(x1, x2), 1, kCols);
    const int t = Clamp(std::min(y1, y2), 1, kRows), b = Clamp(std::max(y1, y2), 1, kRows);
    FillCells(l, t, r, b, pal_.Palette[size_t(m_.BgIndex & 15)]);
}

void TextLayer::ScrollArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dir, bool intoHistory)
{
    if (dir != 1 && dir != -1) {
        dialogs_.ShowMessage("\r      invalid area scroll value (+1,-1 required)      \r");
        return;
    }
    const int L = Clamp(std::min(x1, x2), 1, kCols), R = Clamp(std::max(x1, x2), 1, kCols);
    const int T = Clamp(std::min(y1, y2), 1, kRows), B = Clamp(std::max(y1, y2), 1, kRows);
    const uint32_t bg = pal_.Palette[size_t(m_.BgIndex & 15)];
    const size_t width = size_t(R - L + 1);
    auto cellsAt = [&](int row) { return cells_.begin() + ptrdiff_t(Index(L, row)); };
    // Whole rows move by their references; part rows cell by cell.
    const bool wholeRows = L == 1 && R == kCols;
    auto slot0 = rowSlot_.begin();
    if (dir == 1) {
        // Only what leaves the top of the whole screen is history; a line
        // pushed out of a smaller region is still below another on the
        // screen. A row never written is stamped with the time it left.
        if (wholeRows && T == 1 && intoHistory && history_) {
            // Pushed before the rotation and the fill, which turn this slot into the blank row at
            // B.
            const size_t slot = rowSlot_[0];
            // A row without a time was blank when this tick began: it was
            // written in this tick, or never.
            history_->Push(&cells_[slot * kCols], rowTime_[slot] != 0 ? rowTime_[slot] : now_);
        }
        // With T 1 and B 4, slots 0 1 2 3 become 1 2 3 0, and the fill then blanks the old top
        // slot, now at row B. Part rows are copied from the top down, so each source row is read
        // before it is overwritten.
        if (wholeRows)
            std::rotate(slot0 + (T - 1), slot0 + T, slot0 + B);
        else
            for (int row = T; row < B; ++row)
                std::copy_n(cellsAt(row + 1), width, cellsAt(row));
        FillCells(L, B, R, B, bg);
    } else {
        // Slots 0 1 2 3 become 3 0 1 2, and row T is blanked. Part rows go from the bottom up
        // here, again to read each source row before it is overwritten.
        if (wholeRows)
            std::rotate(slot0 + (T - 1), slot0 + (B - 1), slot0 + B);
        else
            for (int row = B; row > T; --row)
                std::copy_n(cellsAt(row - 1), width, cellsAt(row));
        FillCells(L, T, R, T, bg);
    }
    MarkRows(T, B);
}

void TextLayer::ShiftLine(int32_t x1, int32_t x2, int32_t row, int32_t dir)
{
    if (dir != 1 && dir != -1) {
        dialogs_.ShowMessage("\r      invalid line scroll value (+1,-1 required)      \r");
        return;
    }
    const int L = Clamp(std::min(x1, x2), 1, kCols), R = Clamp(std::max(x1, x2), 1, kCols);
    const int rw = Clamp(row, 1, kRows);
    const uint32_t bg = pal_.Palette[size_t(m_.BgIndex & 15)];
    // A row's records are contiguous: shift them as a block. Column c lives
    // at index c - 1.
    CellLook* cells = &cells_[Index(1, rw)];
    if (dir == -1) {
        // With L 3 and R 6, columns 4 to 6 move to 3 to 5 and column 6 is blanked.
        std::copy(cells + L, cells + R, cells + L - 1);
        FillCells(R, rw, R, rw, bg);
    } else {
        // The ranges overlap to the right, so the copy runs from the far end; column R's old cell
        // is lost.
        std::copy_backward(cells + L - 1, cells + R - 1, cells + R);
        FillCells(L, rw, L, rw, bg);
    }
}

void TextLayer::PaintLook(int col, int row, const CellLook& look) const
{
    const int x = col * cell_.CellWidth, y = row * cell_.CellHeight;
    canvas_.SetBrushColor(look.bg);
    // A plain fill has no glyph, so only the background is painted.
    if (look.ch == 0) {
        canvas_.FillRect(x, y, x + cell_.CellWidth, y + cell_.CellHeight);
        return;
    }
    canvas_.SetFontColor(look.fg);
    canvas_.SetFontStyle(look.style & 1, look.style & 2);
    canvas_.TextOut(x, y, look.ch);
}

void TextLayer::Render() const
{
    const QImage& img = canvas_.Image();
    // With another image or cell size painted_ no longer describes the canvas, so every cell is
    // drawn again.
    const bool all = img.cacheKey() != paintedKey_ || cell_.CellWidth != paintedWidth_ ||
                     cell_.CellHeight != paintedHeight_;
    if (!all && dirtyRows_ == 0)
        return;
    for (int r = 0; r < kRows; ++r) {
        if (!all && !(dirtyRows_ & (1u << r)))
            continue;
        const CellLook* want = &cells_[size_t(rowSlot_[size_t(r)]) * kCols];
        CellLook* have = &painted_[size_t(r) * kCols];
        for (int c = 0; c < kCols; ++c) {
            // A scroll marks its whole region, but cells that match what was last drawn at this
            // screen position are skipped.
            if (all || !(want[c] == have[c])) {
                PaintLook(c, r, want[c]);
                have[c] = want[c];
            }
        }
    }
    dirtyRows_ = 0;
    // Read after painting, because drawing on a QImage changes its cacheKey; an earlier key would
    // force a full repaint next time.
    paintedKey_ = canvas_.Image().cacheKey();
    paintedWidth_ = cell_.CellWidth;
    paintedHeight_ = cell_.CellHeight;
}

void TextLayer::LineFeed()
{
    m_.CursorRow += 1;
    // Only a step just past ScrollBottom scrolls; a cursor already below the region moves down
    // until the last row stops it.
    if (m_.CursorRow == m_.ScrollBottom + 1) {
        ScrollArea(1, m_.ScrollTop, kCols, m_.ScrollBottom, +1);
        m_.CursorRow = m_.ScrollBottom;
    }
    if (m_.CursorRow > kRows)
        m_.CursorRow = kRows;
}

void TextLayer::WriteChar(uint8_t ch)
{
    m_.LastChar = ch;
    const int col0 = m_.CursorCol, row0 = m_.CursorRow;
    bool logIt = false;
    if (ch >= 0x20) {
        // Drawing in the last column leaves the cursor at kCols + 1, and the wrap waits for the
        // next printable byte or tab, so CR LF after a full line gives no extra empty row.
        if (m_.CursorCol > kCols) {
            m_.CursorCol = 1;
            LineFeed();
        }
        if (m_.InsertMode && m_.CursorCol < kCols)
            ShiftLine(m_.CursorCol, kCols, m_.CursorRow, +1);
        DrawCell(m_.CursorCol, m_.CursorRow, ch);
        m_.CursorCol += 1;
        logIt = ch <= 0x7E;
    } else {
        switch (ch) {
        case 0x07:
            if (m_.BellRung)
                m_.BellRung();
            break;
        case 0x08:
            if (m_.CursorCol != 1)
                m_.CursorCol -= 1;
            break;
        case 0x09:
            if (m_.CursorCol > kCols) {
                m_.CursorCol = 1;
                LineFeed();
            }
            // A tab blanks the cells it passes: from column 3 it fills 3 to 8 and stops at 9.
            do {
                DrawCell(m_.CursorCol, m_.CursorRow, ' ');
                m_.CursorCol += 1;
            } while ((m_.CursorCol - 1) % 8 != 0);
            logIt = true;
            break;
        case 0x0A:
        case 0x0B:
        case 0x0C:
            LineFeed();
            // VT and FF move like LF but are not logged.
            logIt = ch == 0x0A;
            break;
        case 0x0D:
            m_.CursorCol = 1;
            logIt = true;
            break;
        default:
            break;
        }
    }
    if (m_.CursorCol != col0 || m_.CursorRow != row0)
        m_.CursorMoved = true;
    if (logIt && log_ && log_->LoggingOn())
        log_->LogByte(ch);
}

void TextLayer::WriteString(std::string_view s)
{
    for (char c : s)
        WriteChar(static_cast<uint8_t>(c));
}

// row is 1-based and not clamped here, so it must lie within 1..kRows.
std::string TextLayer::RowText(int row) const
{
    const CellLook* cells = &cells_[Index(1, row)];
    std::string s(size_t(kCols), ' ');
    for (size_t c = 0; c < s.size(); ++c)
        s[c] = CellText(cells[c]);
    return s;
}

} // namespace halvix
