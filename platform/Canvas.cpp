#include "platform/Canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace halvix {

namespace {
constexpr size_t kMaxGlyphs = 8192;

uint32_t PixelOf(const QImage& img, uint32_t packed)
{
    QRgb c = PackedToQRgb(packed);
    if (img.format() == QImage::Format_ARGB32_Premultiplied && packed == 0)
        return 0; // black is stored fully transparent on overlay layers
    return c;
}
} // namespace

Canvas::Canvas(QImage* image) : image_(image) {}

void Canvas::SetFont(const QFont& font)
{
    font_ = font;
    QFontMetrics fm(font_);
    fontHeight_ = fm.height();
    fontAscent_ = fm.ascent();
    glyphs_.clear();
}

void Canvas::SetCellSize(int width, int height)
{
    cellWidth_ = std::max(0, width);
    cellHeight_ = std::max(0, height);
    glyphs_.clear();
}

const QImage& Canvas::Glyph(char16_t ch)
{
    GlyphKey key{fontColor_, brushColor_, uint32_t(ch) | (bold_ ? 0x10000u : 0u) | (underline_ ? 0x20000u : 0u)};
    auto it = glyphs_.find(key);
    if (it != glyphs_.end())
        return it->second;
    if (glyphs_.size() >= kMaxGlyphs)
        glyphs_.clear();
    QFont f = font_;
    f.setBold(bold_);
    f.setUnderline(underline_);
    f.setItalic(false);
    QFontMetrics fm(f);
    const QString s{QChar(ch)};
    // The cell, not the glyph's own advance: a proportional font or a glyph
    // from a fallback font must neither paint into the next cell nor leave
    // part of a wider glyph standing.
    const int w = std::max(1, cellWidth_ > 0 ? cellWidth_ : fm.horizontalAdvance(s));
    const int h = std::max(1, cellHeight_ > 0 ? cellHeight_ : fontHeight_);
    if (!glyphPainter_ || glyphScratch_.size() != QSize(w, h)) {
        glyphPainter_.reset();
        glyphScratch_ = QImage(w, h, QImage::Format_RGB32);
        glyphPainter_ = std::make_unique<QPainter>(&glyphScratch_);
    }
    QPainter& p = *glyphPainter_;
    p.fillRect(0, 0, w, h, QColor(PackedToQRgb(brushColor_))); // opaque: the exact colour, as a fill
    p.setFont(f);
    p.setPen(QColor(PackedToQRgb(fontColor_)));
    p.drawText(0, fontAscent_, s);
    return glyphs_.emplace(key, glyphScratch_.copy()).first->second;
}

void Canvas::TextOut(int x, int y, char16_t ch)
{
    const QImage& g = Glyph(ch);
    QImage& img = *image_;
    QRect r = QRect(x, y, g.width(), g.height()) & img.rect();
    if (r.isEmpty())
        return;
    const bool overlay = img.format() == QImage::Format_ARGB32_Premultiplied;
    // The scanlines are found from one pointer each: every QImage::scanLine
    // on the target costs a detach check, which for a cell of 20 rows cost
    // more than copying its pixels.
    const uchar* const glyphBits = g.constBits();
    const qsizetype glyphStride = g.bytesPerLine();
    uchar* const bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    for (int row = r.top(); row <= r.bottom(); ++row) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(glyphBits + (row - y) * glyphStride) + (r.left() - x);
        uint32_t* dst = reinterpret_cast<uint32_t*>(bits + row * stride) + r.left();
        if (!overlay) {
            std::memcpy(dst, src, size_t(r.width()) * 4);
        } else {
            for (int i = 0; i < r.width(); ++i)
                dst[i] = (src[i] & 0xFFFFFF) ? src[i] : 0;
        }
    }
    damage_ |= r;
}

void Canvas::FillRect(int l, int t, int r, int b)
{
    QImage& img = *image_;
    // Clamp in 64 bits first: callers may pass any 32-bit values.
    long long L = std::max<long long>(l, 0), T = std::max<long long>(t, 0);
    long long R = std::min<long long>(r, img.width()), B = std::min<long long>(b, img.height());
    if (L >= R || T >= B)
        return;
    uint32_t px = PixelOf(img, brushColor_);
    uchar* const bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    for (long long row = T; row < B; ++row) {
        uint32_t* p = reinterpret_cast<uint32_t*>(bits + row * stride);
        std::fill(p + L, p + R, px);
    }
    damage_ |= QRect(int(L), int(T), int(R - L), int(B - T));
}

void Canvas::CopyRect(const QRect& dst, const QRect& src)
{
    QImage& img = *image_;
    if (dst.size() != src.size() || dst.isEmpty())
        return;
    const int dx = dst.left() - src.left();
    const int dy = dst.top() - src.top();
    // Clip the source to the image, then the destination, then keep the two
    // in step so each destination pixel still takes the pixel it should.
    QRect s = src & img.rect();
    QRect d = s.translated(dx, dy) & img.rect() & dst;
    if (d.isEmpty())
        return;
    s = d.translated(-dx, -dy);
    const size_t bytes = size_t(d.width()) * 4;
    auto copyRow = [&](int i) {
        const uchar* from = img.constScanLine(s.top() + i) + s.left() * 4;
        uchar* to = img.scanLine(d.top() + i) + d.left() * 4;
        std::memmove(to, from, bytes);
    };
    if (dy > 0) {
        for (int i = d.height() - 1; i >= 0; --i)
            copyRow(i);
    } else {
        for (int i = 0; i < d.height(); ++i)
            copyRow(i);
    }
    damage_ |= d;
}

QRect Canvas::TakeDamage()
{
    QRect r = damage_;
    damage_ = QRect();
    return r;
}

} // namespace halvix
