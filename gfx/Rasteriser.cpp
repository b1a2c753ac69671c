#include "gfx/Rasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halvix {

namespace {

// floor(n / d) for d > 0.
int64_t FloorDiv(__int128 n, __int128 d)
{
    __int128 q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return int64_t(q);
}

// floor((n0 + i * step) / d) for the pixels of a line whose spans are at
// most kSpanLimit: the numerator is lifted by lift * d to be non-negative,
// and the division becomes a product with a reciprocal m rounded up, exact
// while numerator * (m * d - 2^kShift) < 2^kShift. These spans keep it:
// the lifted numerators stay below 2^24.1 and m * d - 2^kShift below
// d <= 2^12; the product itself stays below 2^61.
constexpr int64_t kSpanLimit = 2048;
class ExactDivider {
public:
    ExactDivider(int64_t n0, int64_t d, int64_t step, int64_t lift)
        : n0_(uint64_t(n0 + lift * d)), step_(step), m_(((uint64_t(1) << kShift) + uint64_t(d) - 1) / uint64_t(d)),
          lift_(lift)
    {
    }
    int64_t At(int64_t i) const { return int64_t(((n0_ + uint64_t(i * step_)) * m_) >> kShift) - lift_; }

private:
    static constexpr int kShift = 37;
    uint64_t n0_;
    int64_t step_;
    uint64_t m_;
    int64_t lift_;
};

// Rounds the exact value y1 + n / d (d > 0) half up.
int64_t RoundOffset(int64_t y1, __int128 n, __int128 d) { return y1 + FloorDiv(2 * n + d, 2 * d); }

// A pixel index from a coordinate, for coordinates already known to be near
// the image: doubles are clamped before conversion so none is out of range.
int64_t CeilIndex(double v, int64_t limit)
{
    if (!(v > -2.0))
        return -2;
    if (v > double(limit + 2))
        return limit + 2;
    return int64_t(std::ceil(v));
}

} // namespace

void Rasteriser::Span(int y, int64_t x0, int64_t x1, uint32_t px)
{
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, img_.width());
    if (y < 0 || y >= img_.height() || x0 >= x1)
        return;
    uint32_t* p = Row(y);
    std::fill(p + x0, p + x1, px);
    Damage(int(x0), y, int(x1), y + 1);
}

void Rasteriser::FillRect(int64_t l, int64_t t, int64_t r, int64_t b, uint32_t px)
{
    l = std::max<int64_t>(l, 0);
    t = std::max<int64_t>(t, 0);
    r = std::min<int64_t>(r, img_.width());
    b = std::min<int64_t>(b, img_.height());
    if (l >= r || t >= b)
        return;
    const bool whole = l == 0 && t == 0 && r == img_.width() && b == img_.height();
    if (px == 0 && KnownClear()) {
        // Clearing what is clear: a reset of an untouched layer costs nothing.
        Damage(int(l), int(t), int(r), int(b));
        return;
    }
    // One row is filled pixel by pixel and copied to the others: block
    // copies run far faster than a per-pixel loop (and under the sanitiser
    // they are checked once per row instead of once per pixel). Clearing, the
    // common case, needs no pixel loop at all.
    const size_t bytes = size_t(r - l) * sizeof(uint32_t);
    uint32_t* first = Row(int(t)) + l;
    if (px == 0)
        std::memset(first, 0, bytes);
    else
        std::fill(first, first + (r - l), px);
    for (int64_t y = t + 1; y < b; ++y) {
        uint32_t* row = Row(int(y)) + l;
        if (px == 0)
            std::memset(row, 0, bytes);
        else
            std::memcpy(row, first, bytes);
    }
    Damage(int(l), int(t), int(r), int(b));
    if (px == 0 && whole)
        MarkClear();
}

void Rasteriser::SetPixel(int64_t x, int64_t y, uint32_t px)
{
    if (x < 0 || y < 0 || x >= img_.width() || y >= img_.height())
        return;
    Row(int(y))[x] = px;
    Damage(int(x), int(y), int(x) + 1, int(y) + 1);
}

bool Rasteriser::SmallLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t px)
{
    // The same pixels as the exact division below, found by stepping the
    // quotient and remainder of y1 + n / d along the line: for coordinates
    // of ordinary size every value fits in 64 bits.
    constexpr int64_t kSmall = int64_t(1) << 30;
    for (int64_t v : {x1, y1, x2, y2})
        if (v <= -kSmall || v >= kSmall)
            return false;
    const bool flat = std::abs(x2 - x1) >= std::abs(y2 - y1);
    // Along the major axis a (from a1 to a2), the minor coordinate b.
    int64_t a1 = flat ? x1 : y1, b1 = flat ? y1 : x1, a2 = flat ? x2 : y2, b2 = flat ? y2 : x2;
    if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const int64_t W = img_.width(), H = img_.height();
    const int64_t aLimit = flat ? W : H, bLimit = flat ? H : W;
    const int64_t as = std::max<int64_t>(a1, 0), ae = std::min<int64_t>(a2, aLimit - 1);
    if (as > ae)
        return true;
    auto floorDiv = [](int64_t n, int64_t d) { return n / d - ((n % d) < 0 ? 1 : 0); };
    const int64_t d = 2 * (a2 - a1), db = b2 - b1;
    const int64_t n = 2 * (as - a1) * db + (a2 - a1);
    int64_t q = floorDiv(n, d), r = n - q * d;
    const int64_t sq = floorDiv(2 * db, d), sr = 2 * db - sq * d;
    uchar* bits = img_.bits();
    const qsizetype bpl = img_.bytesPerLine();
    if (b1 >= 0 && b1 < bLimit && b2 >= 0 && b2 < bLimit && a2 - a1 <= kSpanLimit && std::abs(db) <= kSpanLimit) {
        // Both ends inside: so is every pixel between them (the minor
        // coordinate moves monotonically from b1 to b2), and the loop needs
        // no test per pixel. Each pixel's quotient comes from a product of
        // its own rather than from the last pixel's remainder, so the loop
        // carries no chain of dependent steps.
        uint32_t* const base = reinterpret_cast<uint32_t*>(bits);
        const qsizetype stride = bpl / qsizetype(sizeof(uint32_t));
        const ExactDivider div(n, d, 2 * db, std::abs(db) + 1);
        const int64_t bFirst = b1 + div.At(0), bLast = b1 + div.At(ae - as);
        if (flat) {
            for (int64_t i = 0, a = as; a <= ae; ++a, ++i)
                base[(b1 + div.At(i)) * stride + a] = px;
            Damage(int(as), int(std::min(bFirst, bLast)), int(ae) + 1, int(std::max(bFirst, bLast)) + 1);
        } else {
            for (int64_t i = 0, a = as; a <= ae; ++a, ++i)
                base[a * stride + b1 + div.At(i)] = px;
            Damage(int(std::min(bFirst, bLast)), int(as), int(std::max(bFirst, bLast)) + 1, int(ae) + 1);
        }
        return true;
    }
    int64_t lo = INT64_MAX, hi = INT64_MIN, first = -1, last = -1;
    for (int64_t a = as; a <= ae; ++a) {
        const int64_t b = b1 + q;
        if (b >= 0 && b < bLimit) {
            const int64_t x = flat ? a : b, y = flat ? b : a;
            reinterpret_cast<uint32_t*>(bits + y * bpl)[x] = px;
            lo = std::min(lo, b);
            hi = std::max(hi, b);
            if (first < 0)
                first = a;
            last = a;
        }
        q += sq;
        r += sr;
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
    if (first >= 0) {
        if (flat)
            Damage(int(first), int(lo), int(last) + 1, int(hi) + 1);
        else
            Damage(int(lo), int(first), int(hi) + 1, int(last) + 1);
    }
    return true;
}

void Rasteriser::ThinLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t px)
{
    const int64_t W = img_.width(), H = img_.height();
    const __int128 adx = x2 > x1 ? __int128(x2) - x1 : __int128(x1) - x2;
    const __int128 ady = y2 > y1 ? __int128(y2) - y1 : __int128(y1) - y2;
    if (adx == 0 && ady == 0) {
        SetPixel(x1, y1, px);
        return;
    }
    if (SmallLine(x1, y1, x2, y2, px))
        return;
    if (adx >= ady) {
        // Left to right, so both directions give the same pixels.
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const __int128 dy = __int128(y2) - y1;
        const int64_t xs = std::max<int64_t>(x1, 0), xe = std::min<int64_t>(x2, W - 1);
        for (int64_t x = xs; x <= xe; ++x) {
            const int64_t y = RoundOffset(y1, (__int128(x) - x1) * dy, adx);
            if (y >= 0 && y < H) {
                Row(int(y))[x] = px;
                Damage(int(x), int(y), int(x) + 1, int(y) + 1);
            }
        }
    } else {
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const __int128 dx = __int128(x2) - x1;
        const int64_t ys = std::max<int64_t>(y1, 0), ye = std::min<int64_t>(y2, H - 1);
        for (int64_t y = ys; y <= ye; ++y) {
            const int64_t x = RoundOffset(x1, (__int128(y) - y1) * dx, ady);
            if (x >= 0 && x < W) {
                Row(int(y))[x] = px;
                Damage(int(x), int(y), int(x) + 1, int(y) + 1);
            }
        }
    }
}

void Rasteriser::WideLine(PointD a, PointD b, double width, uint32_t px)
{
    const double h = width / 2;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    double ux = 1, uy = 0;
    if (len > 0) {
        ux = dx / len;
        uy = dy / len;
    }
    const double nx = -uy * h, ny = ux * h;
    ux *= h;
    uy *= h;
    const PointD quad[4] = {
        {a.x - ux + nx, a.y - uy + ny},
        {b.x + ux + nx, b.y + uy + ny},
        {b.x + ux - nx, b.y + uy - ny},
        {a.x - ux - nx, a.y - uy - ny},
    };
    FillPolygon(quad, 4, px);
}

void Rasteriser::FillPolygon(const PointD* pts, int n, uint32_t px)
{
    if (n < 3)
        return;
    const int64_t W = img_.width(), H = img_.height();
    double minY = pts[0].y, maxY = pts[0].y;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y))
            return;
        minY = std::min(minY, pts[i].y);
        maxY = std::max(maxY, pts[i].y);
    }
    // Each edge worked out from its upper end whichever way it runs, so two
    // shapes sharing an edge agree on every crossing and no pixel centre on
    // it falls between them.
    edges_.clear();
    for (int i = 0; i < n; ++i) {
        const PointD& a = pts[i];
        const PointD& b = pts[(i + 1) % n];
        if (a.y == b.y)
            continue;
        const int dir = a.y < b.y ? 1 : -1;
        const PointD& u = dir > 0 ? a : b;
        const PointD& l = dir > 0 ? b : a;
        double slope = (l.x - u.x) / (l.y - u.y);
        if (!std::isfinite(slope)) // next to horizontal: crossed at its upper end only
            slope = 0;
        edges_.push_back({u.y, l.y, u.x, slope, dir});
    }
    const int64_t y0 = std::max<int64_t>(CeilIndex(minY, H), 0);
    const int64_t y1 = std::min<int64_t>(CeilIndex(maxY, H), H); // rows y < maxY
    for (int64_t y = y0; y < y1; ++y) {
        const double yc = double(y);
        crossings_.clear();
        for (const Edge& e : edges_) {
            if (e.top <= yc && yc < e.bottom)
                crossings_.push_back({e.x + (yc - e.top) * e.slope, e.dir});
        }
        // Few crossings: insertion sort.
        for (size_t i = 1; i < crossings_.size(); ++i)
            for (size_t j = i; j > 0 && crossings_[j].x < crossings_[j - 1].x; --j)
                std::swap(crossings_[j], crossings_[j - 1]);
        int wind = 0;
        double start = 0;
        for (const Crossing& c : crossings_) {
            const int before = wind;
            wind += c.dir;
            if (before == 0 && wind != 0)
                start = c.x;
            else if (before != 0 && wind == 0)
                Span(int(y), CeilIndex(start, W), CeilIndex(c.x, W), px);
        }
    }
}

void Rasteriser::FloodFill(int64_t x, int64_t y, uint32_t px)
{
    const int W = img_.width(), H = img_.height();
    if (x < 0 || y < 0 || x >= W || y >= H)
        return;
    if (px != 0 && KnownClear()) {
        // Nothing bounds the area: it is the whole layer, and filling it
        // row by row is far faster than span by span.
        FillRect(0, 0, W, H, px);
        return;
    }
    uchar* bits = img_.bits();
    const qsizetype bpl = img_.bytesPerLine();
    auto rowAt = [&](int r) { return reinterpret_cast<uint32_t*>(bits + r * bpl); };
    if (rowAt(int(y))[x] == px)
        return;
    seeds_.clear();
    seeds_.push_back({int(x), int(y), -1, 0, -1});
    while (!seeds_.empty()) {
        const Seed s = seeds_.back();
        seeds_.pop_back();
        uint32_t* row = rowAt(s.y);
        if (row[s.x] == px)
            continue;
        int xl = s.x, xr = s.x;
        while (xl > 0 && row[xl - 1] != px)
            --xl;
        while (xr < W - 1 && row[xr + 1] != px)
            ++xr;
        std::fill(row + xl, row + xr + 1, px);
        Damage(xl, s.y, xr + 1, s.y + 1);
        auto scan = [&](int ny, int from, int to) {
            const uint32_t* r2 = rowAt(ny);
            for (int i = from; i <= to;) {
                if (r2[i] != px) {
                    seeds_.push_back({i, ny, s.y, xl, xr});
                    while (i <= to && r2[i] != px)
                        ++i;
                } else {
                    ++i;
                }
            }
        };
        for (int ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= H)
                continue;
            if (ny != s.fromY) {
                scan(ny, xl, xr);
            } else {
                // The span this one was found from is filled already: only
                // what lies beyond it can hold anything new.
                scan(ny, xl, std::min(xr, s.fromL - 1));
                scan(ny, std::max(xl, s.fromR + 1), xr);
            }
        }
    }
}

QRect Rasteriser::TakeDamage()
{
    QRect r;
    if (dl_ < dr_ && dt_ < db_)
        r = QRect(dl_, dt_, dr_ - dl_, db_ - dt_);
    dl_ = dt_ = INT32_MAX;
    dr_ = db_ = INT32_MIN;
    return r;
}

} // namespace halvix
