// Pixel-level drawing on a 32-bit image: spans, 1-pixel lines, filled
// polygons, wide lines and the flood fill. Geometry is computed in 64-bit
// integers and doubles and clipped here, so any coordinate a command can
// carry gives the same pixels inside the image as exact arithmetic would;
// nothing is handed to a fixed-point rasteriser that could overflow.
//
// Pixel (x, y) has its centre at the logical point (x, y). A filled shape
// covers the pixels whose centres lie inside it (non-zero winding; left and
// top edges inside, right and bottom edges outside).
#pragma once
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace halvix {

struct PointD {
    double x = 0;
    double y = 0;
};

class Rasteriser {
public:
    explicit Rasteriser(QImage& image) : img_(image) {}

    int Width() const { return img_.width(); }
    int Height() const { return img_.height(); }

    // Fills [l, r) x [t, b) with px; clipped to the image.
    void FillRect(int64_t l, int64_t t, int64_t r, int64_t b, uint32_t px);
    void SetPixel(int64_t x, int64_t y, uint32_t px);

    // A 1-pixel line from (x1, y1) to (x2, y2), both end points included: one
    // pixel per step along the longer axis, the other coordinate rounded
    // from the exact line. Drawn the same in either direction.
    void ThinLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t px);

    // A line of the given width with square caps (the rectangle around the
    // segment, extended by half the width at both ends). A zero-length line
    // gives a square.
    void WideLine(PointD a, PointD b, double width, uint32_t px);

    // A closed polygon, non-zero winding.
    void FillPolygon(const PointD* pts, int n, uint32_t px);

    // Sets the 4-connected area of pixels around (x, y) that are not px to
    // px; stops at pixels that are px. Iterative, span by span.
    void FloodFill(int64_t x, int64_t y, uint32_t px);

    // The area written since the last call.
    QRect TakeDamage();
    // Notes that every pixel is 0 now. The note holds until the image is
    // next opened for writing by anyone (QImage::cacheKey changes with every
    // such access), so writes that bypass this class can never be missed.
    void MarkClear() { clearKey_ = img_.cacheKey(); }
    bool KnownClear() const { return clearKey_ == img_.cacheKey(); }
    // Marks [x0, x1) x [y0, y1) as written (already inside the image).
    void Damage(int x0, int y0, int x1, int y1)
    {
        dl_ = std::min(dl_, x0);
        dt_ = std::min(dt_, y0);
        dr_ = std::max(dr_, x1);
        db_ = std::max(db_, y1);
    }

private:
    // ThinLine for coordinates of ordinary size; false leaves it to the
    // general code.
    bool SmallLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t px);
    uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(img_.scanLine(y)); }
    void Span(int y, int64_t x0, int64_t x1, uint32_t px); // [x0, x1), clipped

    QImage& img_;
    qint64 clearKey_ = -1;
    int dl_ = INT32_MAX, dt_ = INT32_MAX, dr_ = INT32_MIN, db_ = INT32_MIN;
    struct Edge {
        double top, bottom; // rows top <= y < bottom cross it
        double x, slope;    // x at top, and per row
        int dir;
    };
    std::vector<Edge> edges_;
    struct Crossing {
        double x;
        int dir;
    };
    std::vector<Crossing> crossings_;
    // A pixel still to fill, found while scanning next to the span
    // [fromL, fromR] of row fromY (fromY -1: the first seed).
    struct Seed {
        int x, y;
        int fromY, fromL, fromR;
    };
    std::vector<Seed> seeds_;
};

} // namespace halvix
