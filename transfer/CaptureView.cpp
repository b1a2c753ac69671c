#include "transfer/CaptureView.h"

namespace halvix {

std::string CaptureText(const TextLayer& text)
{
    std::string out;
    out.reserve(size_t(kRows) * (kCols + 1));
    for (int row = 1; row <= kRows; ++row) {
        const std::string line = text.RowText(row);
        out.append(line, 0, line.find_last_not_of(' ') + 1);
        if (row < kRows)
            out += '\n';
    }
    return out;
}

} // namespace halvix
