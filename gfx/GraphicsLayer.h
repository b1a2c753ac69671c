// The pixel layer over the text: black is transparent.
#pragma once
#include <QImage>
#include <cstdint>

namespace halvix {

class GraphicsLayer {
public:
    // Sized to the text area; cleared to transparent.
    void Resize(int width, int height);

    int32_t GfxWidth() const { return image.width(); }
    int32_t GfxHeight() const { return image.height(); }

    void GfxClearRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GfxInk(int32_t r, int32_t g, int32_t b, int32_t w);

    QImage image; // ARGB32_Premultiplied, black stored fully transparent
    bool Visible = false;
    uint8_t InkR = 255, InkG = 0, InkB = 0;
    int32_t PenWidth = 1;
    int32_t PosX = 0, PosY = 0;
};

} // namespace halvix
