// A drawing surface over a 32-bit QImage with the few operations the text
// layer needs: colours, font style, opaque text at a pixel position,
// rectangle fill and rectangle copy within the same image.
#pragma once
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace halvix {

// Colours are packed as B*65536 + G*256 + R (red in the lowest byte).
inline uint32_t PackRGB(int r, int g, int b) { return (uint32_t(b) << 16) | (uint32_t(g) << 8) | uint32_t(r); }
inline QRgb PackedToQRgb(uint32_t c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

class Canvas {
public:
    explicit Canvas(QImage* image);

    void SetImage(QImage* image) { image_ = image; }
    QImage& Image() { return *image_; }
    const QImage& Image() const { return *image_; }

    void SetFont(const QFont& font);
    // The character cell: every character paints exactly this box, whatever
    // its own advance (0 x 0: the advance x font height).
    void SetCellSize(int width, int height);
    const QFont& Font() const { return font_; }
    void SetFontColor(uint32_t packed) { fontColor_ = packed; }
    void SetBrushColor(uint32_t packed) { brushColor_ = packed; }
    void SetFontStyle(bool bold, bool underline) { bold_ = bold; underline_ = underline; }

    // One character drawn with its background filled in the brush colour,
    // clipped to its cell.
    void TextOut(int x, int y, char16_t ch);
    // Fills [l, r) x [t, b) with the brush colour; clipped to the image.
    void FillRect(int l, int t, int r, int b);
    // Copies src onto an equally sized dst; overlapping copies read the
    // source completely before writing. Clipped to the image.
    void CopyRect(const QRect& dst, const QRect& src);

    // The area changed since the last call (for repainting).
    QRect TakeDamage();
    void Damage(const QRect& r) { damage_ |= r; }

private:
    struct GlyphKey {
        uint32_t fg, bg;
        uint32_t chStyle;
        bool operator==(const GlyphKey& o) const { return fg == o.fg && bg == o.bg && chStyle == o.chStyle; }
    };
    struct GlyphKeyHash {
        size_t operator()(const GlyphKey& k) const
        {
            uint64_t h = (uint64_t(k.fg) << 32) ^ (uint64_t(k.bg) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k.chStyle) * 0xC2B2AE3D27D4EB4Full);
            return size_t(h ^ (h >> 29));
        }
    };
    const QImage& Glyph(char16_t ch);

    QImage* image_;
    QFont font_;
    uint32_t fontColor_ = 0xFFFFFF;
    uint32_t brushColor_ = 0;
    bool bold_ = false;
    bool underline_ = false;
    int fontHeight_ = 0;
    int fontAscent_ = 0;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
    std::unordered_map<GlyphKey, QImage, GlyphKeyHash> glyphs_;
    // New glyphs are drawn on one image of the cell's size by one painter
    // kept open on it, then copied out: opening a painter per glyph cost
    // more than drawing the glyph, and a screen of new colours needs
    // hundreds of glyphs at once.
    QImage glyphScratch_;
    std::unique_ptr<QPainter> glyphPainter_;
    QRect damage_;
};

} // namespace halvix
