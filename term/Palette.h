// The shared display values: screen font, cell size, the 16-colour palette
// and the default text colours and "dimmable text" modes.
#pragma once
#include <QFont>
#include <array>
#include <cstdint>

namespace halvix {

using PaletteTable = std::array<uint32_t, 16>; // packed B*65536 + G*256 + R

extern const PaletteTable DefaultPalette;

struct Palette {
    PaletteTable Palette{};  // all zero until start-up installs a table
    bool SwapBW = false;     // entries 0 and 15 held inverted while set
    int32_t DefaultFg = 7;   // restored by attribute resets (1..7)
    int32_t DefaultBg = 0;
    int32_t TextColourMode = 0; // 0 "enabled", 1 "bright #1", 2 "bright #2"
};

void InstallDefaultPalette(Palette& p);
void InvertBW(Palette& p);

// The additions (0 or 8) to the foreground and background index a character
// is painted with.
struct ColourAdditions {
    int fb;
    int bb;
};
// Inline: the character writer asks for every character.
inline ColourAdditions TextColourAdditions(int mode, bool dim, int bgIndex)
{
    switch (mode) {
    case 0: return {dim ? 0 : 8, 0};
    case 1: return {8, 0};
    default: return {8, bgIndex != 0 ? 8 : 0};
    }
}

struct CellGeometry {
    int32_t CellWidth = 0;
    int32_t CellHeight = 0;
};

// The built-in screen font: family "Monospace" at a 16-pixel character height.
QFont DefaultScreenFont();
// Cell size = width and height of "#" in the font, plain style.
CellGeometry MeasureCell(const QFont& screenFont);

} // namespace halvix
