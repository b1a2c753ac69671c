#include "transfer/CaptureView.h"

namespace halvix {

std::string CaptureText(const ScreenModel& m)
{
    std::string out;
    out.reserve(size_t(kRows) * (kCols + 1));
    for (int row = 1; row <= kRows; ++row) {
        int end = kCols;
        while (end > 0 && m.Cell(end, row) == ' ')
            --end;
        for (int col = 1; col <= end; ++col) {
            const uint8_t c = m.Cell(col, row);
            out += (c >= 0x20 && c <= 0x7E) ? char(c) : '?';
        }
        if (row < kRows)
            out += '\n';
    }
    return out;
}

} // namespace halvix
