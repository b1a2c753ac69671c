// Reading the graphics layer back in tests.
#pragma once
#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>

#include "gfx/GraphicsLayer.h"

namespace halvix::test {

constexpr uint32_t kRedPx = 0xFFFF0000u;   // the start-up ink as stored
constexpr uint32_t kGreenPx = 0xFF00FF00u;
constexpr uint32_t kBluePx = 0xFF0000FFu;
constexpr uint32_t kClearPx = 0;           // black: transparent

inline uint32_t Px(const GraphicsLayer& g, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(g.image.constScanLine(y))[x];
}

inline void SetPx(GraphicsLayer& g, int x, int y, uint32_t v)
{
    reinterpret_cast<uint32_t*>(g.image.scanLine(y))[x] = v;
}

// Every pixel for which pred holds.
inline int CountWhere(const GraphicsLayer& g, const std::function<bool(int, int, uint32_t)>& pred)
{
    int n = 0;
    for (int y = 0; y < g.image.height(); ++y)
        for (int x = 0; x < g.image.width(); ++x)
            n += pred(x, y, Px(g, x, y)) ? 1 : 0;
    return n;
}

inline int CountDrawn(const GraphicsLayer& g)
{
    return CountWhere(g, [](int, int, uint32_t v) { return v != 0; });
}

// The smallest rectangle holding every pixel equal to v.
inline QRect BoundsOf(const GraphicsLayer& g, uint32_t v)
{
    QRect r;
    for (int y = 0; y < g.image.height(); ++y)
        for (int x = 0; x < g.image.width(); ++x)
            if (Px(g, x, y) == v)
                r |= QRect(x, y, 1, 1);
    return r;
}

// A picture in which every pixel differs from its neighbours, for following
// moved pixels.
inline uint32_t Pattern(int x, int y) { return 0xFF000000u | (uint32_t(x & 0xFFF) << 12) | uint32_t(y & 0xFFF); }
inline void FillPattern(GraphicsLayer& g)
{
    for (int y = 0; y < g.image.height(); ++y)
        for (int x = 0; x < g.image.width(); ++x)
            SetPx(g, x, y, Pattern(x, y));
}

} // namespace halvix::test
