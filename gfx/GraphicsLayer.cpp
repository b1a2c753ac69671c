#include "gfx/GraphicsLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "gfx/ArcStroke.h"

namespace halvix {

namespace {

// The region of a rectangle given by two inclusive corners: [l, r) x [t, b).
// 64 bits, since max + 1 leaves the 32-bit range at INT32_MAX.
struct Region {
    int64_t l, t, r, b;
};
Region RegionOf(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return {std::min(x1, x2), std::min(y1, y2), int64_t(std::max(x1, x2)) + 1, int64_t(std::max(y1, y2)) + 1};
}

} // namespace

void GraphicsLayer::Resize(int width, int height)
{
    // Black is 0, and so is memory fresh from the system: a layer made from
    // zeroed memory needs no fill, and its pages cost nothing until
    // something is drawn on them (most sessions never draw).
    const int w = std::max(1, width), h = std::max(1, height);
    void* pixels = std::calloc(size_t(w) * size_t(h), sizeof(uint32_t));
    if (pixels) {
        image = QImage(static_cast<uchar*>(pixels), w, h, w * int(sizeof(uint32_t)),
                       QImage::Format_ARGB32_Premultiplied, [](void* p) { std::free(p); }, pixels);
    } else {
        image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
    }
    raster_.TakeDamage();
    raster_.MarkClear();
}

uint32_t GraphicsLayer::InkPixel() const
{
    if (InkR == 0 && InkG == 0 && InkB == 0)
        return 0;
    return 0xFF000000u | (uint32_t(InkR) << 16) | (uint32_t(InkG) << 8) | uint32_t(InkB);
}

void GraphicsLayer::GfxClearRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const Region g = RegionOf(x1, y1, x2, y2);
    raster_.FillRect(g.l, g.t, g.r, g.b, 0);
}

void GraphicsLayer::GfxInk(int32_t r, int32_t g, int32_t b, int32_t w)
{
    InkR = uint8_t(std::clamp(r, 0, 255));
    InkG = uint8_t(std::clamp(g, 0, 255));
    InkB = uint8_t(std::clamp(b, 0, 255));
    PenWidth = w;
}

void GraphicsLayer::Stroke(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (PenWidth <= 1)
        raster_.ThinLine(x1, y1, x2, y2, InkPixel());
    else
        raster_.WideLine({double(x1), double(y1)}, {double(x2), double(y2)}, double(PenWidth), InkPixel());
}

void GraphicsLayer::GfxLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Stroke(x1, y1, x2, y2);
    PosX = x2;
    PosY = y2;
}

void GraphicsLayer::GfxMoveTo(int32_t x, int32_t y)
{
    PosX = x;
    PosY = y;
}

void GraphicsLayer::GfxDrawTo(int32_t x, int32_t y)
{
    Stroke(PosX, PosY, x, y);
    PosX = x;
    PosY = y;
}

void GraphicsLayer::GfxPlot(int32_t x, int32_t y) { raster_.SetPixel(x, y, InkPixel()); }

void GraphicsLayer::GfxFill(int32_t x, int32_t y) { raster_.FloodFill(x, y, InkPixel()); }

void GraphicsLayer::GfxArc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float a1, float a2)
{
    constexpr double kPi = std::numbers::pi;
    EllipseArc e;
    e.cx = (double(x1) + double(x2)) / 2;
    e.cy = (double(y1) + double(y2)) / 2;
    e.a = std::fabs(double(x2) - double(x1)) / 2;
    e.b = std::fabs(double(y2) - double(y1)) / 2;
    // Each bearing becomes a point 1000 pixels from the (whole-pixel) centre;
    // the arc starts on the ray through the point of a2 and runs counter-
    // clockwise to the ray through the point of a1.
    const int64_t cx = (int64_t(x1) + x2) / 2, cy = (int64_t(y1) + y2) / 2;
    auto parameterOf = [&](float bearing) {
        const double deg = std::isfinite(bearing) ? double(bearing) : 0.0;
        const double r = deg * kPi / 180 - kPi / 2;
        const double px = double(cx + int64_t(std::trunc(std::cos(r) * 1000)));
        const double py = double(cy + int64_t(std::trunc(std::sin(r) * 1000)));
        // The point where the ray from the centre meets the ellipse, as the
        // ellipse's parameter (y grows downward on the screen). A flat box
        // has no such point off its axis: there the ray's own angle serves.
        const double dx = px - e.cx, dy = py - e.cy;
        if (e.a > 0 && e.b > 0)
            return std::atan2(-dy * e.a, dx * e.b);
        return std::atan2(-dy, dx);
    };
    e.start = parameterOf(a2);
    double span = std::fmod(parameterOf(a1) - e.start, 2 * kPi);
    if (span < 0)
        span += 2 * kPi;
    if (span <= 0 || span >= 2 * kPi) {
        span = 2 * kPi;
        e.closed = true;
    }
    e.span = span;
    StrokeArc(raster_, e, PenWidth <= 1 ? 1.0 : double(PenWidth), InkPixel());
}

void GraphicsLayer::CopyWithin(int64_t dl, int64_t dt, int64_t dr, int64_t db, int64_t dx, int64_t dy)
{
    // Destination pixels inside the layer whose source pixel is inside too.
    const int64_t W = image.width(), H = image.height();
    const int64_t l = std::max({dl, int64_t(0), dx}), r = std::min({dr, W, W + dx});
    const int64_t t = std::max({dt, int64_t(0), dy}), b = std::min({db, H, H + dy});
    if (l >= r || t >= b)
        return;
    const size_t bytes = size_t(r - l) * 4;
    auto row = [&](int64_t y) {
        const uchar* from = image.constScanLine(int(y - dy)) + (l - dx) * 4;
        uchar* to = image.scanLine(int(y)) + l * 4;
        std::memmove(to, from, bytes);
    };
    // Rows in the order that reads every source row before it is written.
    if (dy > 0) {
        for (int64_t y = b - 1; y >= t; --y)
            row(y);
    } else {
        for (int64_t y = t; y < b; ++y)
            row(y);
    }
    raster_.Damage(int(l), int(t), int(r), int(b));
}

void GraphicsLayer::ClearUnsourced(int64_t dl, int64_t dt, int64_t dr, int64_t db, int64_t dx, int64_t dy)
{
    // Destination pixels inside the layer whose source lies outside it (a
    // region reaching past the layer) have nothing to take: they become
    // transparent like the strip scrolled in from the region's edge, instead
    // of keeping what they showed.
    const int64_t W = image.width(), H = image.height();
    const int64_t l = std::max(dl, int64_t(0)), r = std::min(dr, W);
    const int64_t t = std::max(dt, int64_t(0)), b = std::min(db, H);
    if (l >= r || t >= b)
        return;
    // The part CopyWithin filled: source inside the layer too.
    const int64_t cl = std::max(l, dx), cr = std::min(r, W + dx);
    const int64_t ct = std::max(t, dy), cb = std::min(b, H + dy);
    if (cl >= cr || ct >= cb) {
        raster_.FillRect(l, t, r, b, 0);
        return;
    }
    raster_.FillRect(l, t, r, ct, 0);
    raster_.FillRect(l, cb, r, b, 0);
    raster_.FillRect(l, ct, cl, cb, 0);
    raster_.FillRect(cr, ct, r, cb, 0);
}

void GraphicsLayer::GfxScroll(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy)
{
    if (dx == 0 && dy == 0)
        return;
    const Region g = RegionOf(x1, y1, x2, y2);
    // Destination columns and rows; the source is the same shifted back.
    const int64_t dl = dx >= 0 ? g.l + dx : g.l, dr = dx >= 0 ? g.r : g.r + dx;
    const int64_t dt = dy >= 0 ? g.t + dy : g.t, db = dy >= 0 ? g.b : g.b + dy;
    CopyWithin(dl, dt, dr, db, dx, dy);
    ClearUnsourced(dl, dt, dr, db, dx, dy);
    // The uncovered strips, measured from the region's edge even where the
    // shift is wider than the region.
    if (dx > 0)
        raster_.FillRect(g.l, g.t, g.l + dx, g.b, 0);
    else if (dx < 0)
        raster_.FillRect(g.r + dx, g.t, g.r, g.b, 0);
    if (dy > 0)
        raster_.FillRect(g.l, g.t, g.r, g.t + dy, 0);
    else if (dy < 0)
        raster_.FillRect(g.l, g.b + dy, g.r, g.b, 0);
}

} // namespace halvix
