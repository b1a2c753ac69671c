/*
 * Supplies the default 16-colour table and installs it, inverting its black and white entries on
 * request, and picks and measures the font that sets the cell size.
 */
#include "term/Palette.h"

#include <QFontMetrics>

namespace halvix {

const PaletteTable DefaultPalette = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

void InstallDefaultPalette(Palette& p)
{
    p.Palette = DefaultPalette;
    // The fresh table is not inverted, so a set SwapBW needs the inversion applied again.
    if (p.SwapBW)
        InvertBW(p);
}

void InvertBW(Palette& p)
{
    // 0x000000 becomes 0xFFFFFF, and a second call restores it.
    p.Palette[0] = 0xFFFFFF - (p.Palette[0] & 0xFFFFFF);
    p.Palette[15] = 0xFFFFFF - (p.Palette[15] & 0xFFFFFF);
}

QFont DefaultScreenFont()
{
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(16);
    return f;
}

CellGeometry MeasureCell(const QFont& screenFont)
{
    QFont f = screenFont;
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    QFontMetrics fm(f);
    return {fm.horizontalAdvance(QStringLiteral("#")), fm.height()};
}

} // namespace halvix
