// The 80 x 24 text screen: one record per cell of what it shows, the cursor,
// scroll region and attributes, and the painting of the text layer's bitmap
// from the records. The screen's text (for the capture view, the tools and
// the tests) is read from the same records.
//
// Writing, clearing and scrolling change only the records of what each cell
// shows; Render() paints the cells whose record differs from what the bitmap
// holds, once per repaint instead of once per byte. A scroll moves row
// references, not pixels.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Canvas.h"
#include "platform/Dialogs.h"
#include "term/LogHook.h"
#include "term/Palette.h"

namespace halvix {

class History;

constexpr int kCols = 80;
constexpr int kRows = 24;

// The character drawn for bytes 0x7F..0xFF (code page 437 with 0x7F as a
// house and 0xFE as a small square).
extern const std::array<char16_t, 129> HighCharTable;

struct TextStyle {
    bool Bold = false;
    bool Underline = false;
    bool operator==(const TextStyle&) const = default;
};

// What one cell shows: its character (0: no character, a plain fill) in the
// colours and style it was written with. The colours are resolved when the
// cell is written, so a later palette change leaves the screen as it is.
struct CellLook {
    uint32_t fg = 0; // packed B*65536 + G*256 + R
    uint32_t bg = 0;
    char16_t ch = 0;
    uint8_t style = 0; // bit 0 bold, bit 1 underline
    bool operator==(const CellLook&) const = default;
};

// The cell as text: a blank for a plain fill, printable ASCII as it is, and
// '?' for anything else (a control byte, or a character of the upper half).
constexpr char CellText(const CellLook& look)
{
    return look.ch == 0 ? ' ' : (look.ch >= 0x20 && look.ch <= 0x7E) ? char(look.ch) : '?';
}

struct ScreenModel {
    int32_t CursorCol = 1;
    int32_t CursorRow = 1;
    bool CursorMoved = false;
    bool CursorEnabled = true;
    int32_t ScrollTop = 1;
    int32_t ScrollBottom = 24;
    bool InsertMode = false;
    int32_t FgIndex = 7;
    int32_t BgIndex = 0;
    TextStyle FontStyle;
    bool DimAttr = false;
    bool ReverseAttr = false;
    uint8_t LastChar = 0;
    // Called for every BEL written; the bell counts it and wakes its thread.
    std::function<void()> BellRung;
};

class TextLayer {
public:
    TextLayer(Canvas& canvas, const Palette& palette, const CellGeometry& cell, Dialogs& dialogs);

    ScreenModel& model() { return m_; }
    const ScreenModel& model() const { return m_; }
    // The colours the attributes are drawn with (and reset to).
    const Palette& palette() const { return pal_; }
    void SetLogHook(LogHook* hook) { log_ = hook; }
    // Where the lines that scroll off the top of the whole screen go (none:
    // they are simply gone).
    void SetHistory(History* history) { history_ = history; }
    // The wall-clock time (ms since 1970) of the bytes being written now,
    // set once per receive tick. A row is stamped with it when its first
    // character is written; the stamp goes with the row into the history.
    void SetNow(int64_t ms);
    int64_t Now() const { return now_; }
    // When screen row row's first character was written (0: none since it
    // was last blank).
    int64_t RowTime(int row) const;

    // ch is a byte the writer draws (0x20 and up).
    void DrawCell(int32_t col, int32_t row, uint8_t ch);
    void SetCursor(int32_t col, int32_t row);
    void ClearArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // A scroll up (dir +1) of a region spanning the whole width from row 1
    // puts the row leaving the top into the history, unless the row is
    // being deleted rather than scrolled off (intoHistory false).
    void ScrollArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dir, bool intoHistory = true);
    void ShiftLine(int32_t x1, int32_t x2, int32_t row, int32_t dir);
    void WriteChar(uint8_t ch);
    void WriteString(std::string_view s);

    // One screen row as text (80 characters, see CellText).
    std::string RowText(int row) const;

    // Paints into the bitmap every cell whose look differs from what the
    // bitmap holds (everything, when the bitmap was replaced or resized).
    // The bitmap is a picture of the records, so this changes nothing they
    // hold and may be called on a const layer.
    void Render() const;

private:
    void LineFeed();
    // 1-based inclusive cells, blank in the given background.
    void FillCells(int l, int t, int r, int b, uint32_t bg);
    size_t Index(int col, int row) const { return size_t(rowSlot_[size_t(row - 1)]) * kCols + size_t(col - 1); }
    void MarkRows(int top, int bottom) { dirtyRows_ |= ((1u << bottom) - 1) & ~((1u << (top - 1)) - 1); }
    void PaintLook(int col, int row, const CellLook& look) const;
    // No character in storage row slot (only plain fills).
    bool SlotBlank(size_t slot) const;

    ScreenModel m_;
    // Screen row r (0-based) shows storage row rowSlot_[r] of cells_.
    std::array<CellLook, kCols * kRows> cells_{};
    std::array<uint8_t, kRows> rowSlot_{};
    // What the bitmap shows, in screen order, as of the last Render().
    mutable std::array<CellLook, kCols * kRows> painted_{};
    mutable uint32_t dirtyRows_ = (1u << kRows) - 1; // bit r: screen row r + 1 may differ from the bitmap
    mutable qint64 paintedKey_ = 0;                 // the bitmap's cacheKey() after the last Render()
    mutable int paintedWidth_ = 0, paintedHeight_ = 0;
    Canvas& canvas_;
    const Palette& pal_;
    const CellGeometry& cell_;
    Dialogs& dialogs_;
    LogHook* log_ = nullptr;
    History* history_ = nullptr;
    int64_t now_ = 0;
    // Per storage row, like cells_: when its first character was written;
    // 0 while it has none, or got its first in the current tick (SetNow
    // settles those).
    std::array<int64_t, kRows> rowTime_{};
};

} // namespace halvix
