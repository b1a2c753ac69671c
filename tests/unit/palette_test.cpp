/*
 * Checks the default colour table with and without black and white swapped, and that the character
 * cell is as wide as '#' and as high as a line of the 16-pixel monospace font.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "term/Palette.h"

using namespace halvix;

TEST(Palette, DefaultInstallHonoursSwapBW)
{
    Palette p;
    InstallDefaultPalette(p);
    EXPECT_EQ(p.Palette[7], 0xC0C0C0u);
    EXPECT_EQ(p.Palette[15], 0xFFFFFFu);
    p.SwapBW = true;
    InstallDefaultPalette(p);
    EXPECT_EQ(p.Palette[0], 0xFFFFFFu);
    EXPECT_EQ(p.Palette[15], 0x000000u);
    // Inverting twice must give the same table back.
    InvertBW(p);
    InvertBW(p);
    EXPECT_EQ(p.Palette[0], 0xFFFFFFu);
    EXPECT_EQ(p.Palette[15], 0x000000u);
}

TEST(Palette, CellIsTheHashOfTheMonospaceFont)
{
    const CellGeometry c = MeasureCell(DefaultScreenFont());
    QFont f(QStringLiteral("Monospace"));
    f.setPixelSize(16);
    QFontMetrics fm(f);
    EXPECT_EQ(c.CellWidth, fm.horizontalAdvance(QStringLiteral("#")));
    EXPECT_EQ(c.CellHeight, fm.height());
    EXPECT_GE(c.CellWidth, 8);
}
