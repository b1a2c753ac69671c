#include "gfx/GraphicsLayer.h"

#include <algorithm>

namespace halvix {

void GraphicsLayer::Resize(int width, int height)
{
    image = QImage(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
}

void GraphicsLayer::GfxClearRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int64_t L = std::max<int64_t>(std::min(x1, x2), 0);
    const int64_t T = std::max<int64_t>(std::min(y1, y2), 0);
    const int64_t R = std::min<int64_t>(int64_t(std::max(x1, x2)) + 1, image.width());
    const int64_t B = std::min<int64_t>(int64_t(std::max(y1, y2)) + 1, image.height());
    for (int64_t y = T; y < B; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(image.scanLine(int(y)));
        std::fill(p + L, p + std::max(L, R), 0u);
    }
}

void GraphicsLayer::GfxInk(int32_t r, int32_t g, int32_t b, int32_t w)
{
    InkR = uint8_t(std::clamp(r, 0, 255));
    InkG = uint8_t(std::clamp(g, 0, 255));
    InkB = uint8_t(std::clamp(b, 0, 255));
    PenWidth = w;
}

} // namespace halvix
