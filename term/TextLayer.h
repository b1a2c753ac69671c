// The 80 x 24 text screen: the character grid, cursor, scroll region and
// attributes, and the operations that paint into the text layer's bitmap.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/Canvas.h"
#include "platform/Dialogs.h"
#include "term/LogHook.h"
#include "term/Palette.h"

namespace halvix {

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

struct ScreenModel {
    std::array<uint8_t, kCols * kRows> TextGrid{};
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
    std::atomic<uint8_t> PendingBells{0};
    bool DrawSuppressed = false;

    uint8_t Cell(int col, int row) const { return TextGrid[size_t((row - 1) * kCols + (col - 1))]; }
};

class TextLayer {
public:
    TextLayer(Canvas& canvas, const Palette& palette, const CellGeometry& cell, Dialogs& dialogs);

    ScreenModel& model() { return m_; }
    const ScreenModel& model() const { return m_; }
    // The colours the attributes are drawn with (and reset to).
    const Palette& palette() const { return pal_; }
    void SetLogHook(LogHook* hook) { log_ = hook; }

    void DrawCell(int32_t col, int32_t row, uint8_t ch);
    void SetCursor(int32_t col, int32_t row);
    void ClearArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void ScrollArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dir);
    void ShiftLine(int32_t x1, int32_t x2, int32_t row, int32_t dir);
    void WriteChar(uint8_t ch);
    void WriteString(std::string_view s);

    // One grid row as text (80 characters).
    std::string RowText(int row) const;

private:
    void LineFeed();
    void FillCells(int l, int t, int r, int b); // 1-based inclusive cells, brush already set

    ScreenModel m_;
    Canvas& canvas_;
    const Palette& pal_;
    const CellGeometry& cell_;
    Dialogs& dialogs_;
    LogHook* log_ = nullptr;
};

} // namespace halvix
