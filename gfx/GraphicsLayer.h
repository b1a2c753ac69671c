// The pixel layer over the text: black is transparent. The drawing
// operations the graphics commands map to, one each.
//
// Every operation takes any 32-bit values and leaves exactly the pixels the
// shape has inside the layer; nothing outside is drawn and nothing is
// looped over that cannot change the layer.
//
// Pens: a width of 1 or less (0 and negative widths included) draws lines
// and arcs 1 pixel wide; a wider pen draws the band of that width with
// square ends, however wide.
#pragma once
#include <QImage>
#include <QRect>
#include <cstdint>

#include "gfx/Rasteriser.h"

namespace halvix {

class GraphicsLayer {
public:
    GraphicsLayer() = default;
    GraphicsLayer(const GraphicsLayer&) = delete;
    GraphicsLayer& operator=(const GraphicsLayer&) = delete;

    // Sized to the text area; cleared to transparent.
    void Resize(int width, int height);

    int32_t GfxWidth() const { return image.width(); }
    int32_t GfxHeight() const { return image.height(); }

    // The corners of a rectangle are inclusive and may come in either order.
    void GfxClearRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GfxLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Arc of the ellipse inscribed in the box, clockwise on the screen from
    // compass bearing a1 to bearing a2 (0 up, 90 right). Equal bearings draw
    // the whole ellipse.
    void GfxArc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float a1, float a2);
    void GfxPlot(int32_t x, int32_t y);
    void GfxInk(int32_t r, int32_t g, int32_t b, int32_t w);
    // The ink is both the boundary and the fill colour (4-connected area).
    void GfxFill(int32_t x, int32_t y);
    void GfxMoveTo(int32_t x, int32_t y);
    void GfxDrawTo(int32_t x, int32_t y);
    void GfxScroll(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy);

    // The stored pixel of the ink: opaque, or 0 (transparent) for black.
    uint32_t InkPixel() const;
    // The area changed since the last call (for repainting).
    QRect TakeDamage() { return raster_.TakeDamage(); }

    QImage image; // ARGB32_Premultiplied, black stored fully transparent
    bool Visible = false;
    uint8_t InkR = 255, InkG = 0, InkB = 0;
    int32_t PenWidth = 1;
    int32_t PosX = 0, PosY = 0;

private:
    void Stroke(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void ClearUnsourced(int64_t dl, int64_t dt, int64_t dr, int64_t db, int64_t dx, int64_t dy);
    void CopyWithin(int64_t dl, int64_t dt, int64_t dr, int64_t db, int64_t dx, int64_t dy);

    Rasteriser raster_{image};
};

} // namespace halvix
