// The palette file beside the executable, the "font colour" and "dimmable
// text" choices, and the palette as the editor and the settings file see it
// (entries 0 and 15 un-inverted while black and white are swapped).
#pragma once
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Dialogs.h"
#include "term/Palette.h"

namespace halvix {

// Longest line either file reader accepts; a longer one counts as unreadable,
// so a damaged or hostile file cannot make us hold megabytes.
constexpr size_t kMaxFileLine = 4096;
// How much of the settings or the palette file is read: more than the
// lines either can use, each at its longest.
constexpr uint64_t kReadFileStart = 256 * 1024;

// Reads the next line (LF-ended; a CR before the LF is dropped). False at the
// end of the input or when the line is longer than kMaxFileLine.
bool ReadLimitedLine(std::istream& in, std::string& line);

// An integer as the colour files write it: "0x" or "$" hexadecimal, or
// decimal. Nothing may follow the digits. Values must fit in 32 bits;
// only the low 24 bits (the colour) are kept.
std::optional<uint32_t> ParseColourValue(std::string_view text);

// The palette file: the executable's path with its extension replaced by ".pal".
std::string PaletteFileFor(const std::string& executablePath);

constexpr const char* kPaletteFileError = "\r      Error reading .PAL file, using default VT palette      \r";

// Reads 16 entries into the palette (swap inversion kept). A missing file
// changes nothing; a malformed one installs the default palette and shows
// the message. Returns true when the file's colours were taken.
bool LoadPaletteFile(const std::string& path, Palette& palette, Dialogs& dialogs);
// The same over a stream, without the message: false when malformed (the
// palette then holds the default table).
bool ReadPaletteEntries(std::istream& in, Palette& palette);

// The checked items of the two colour submenus: font colour 1..8
// ("Red" ... "WHITE", "swap B/W"), dimmable text 0..2.
struct ColourMenuChecks {
    int32_t FontColourItem = 7;
    int32_t DimmableItem = 0;
};

// The "font colour" item n (1..8). Returns false (nothing changed) for any
// other n. FgIndex is the text layer's current foreground.
bool ChooseFontColour(int32_t n, Palette& palette, int32_t& FgIndex, ColourMenuChecks& checks);
// The "dimmable text" item n (0..2). False (nothing changed) otherwise.
bool ChooseTextColourMode(int32_t n, Palette& palette, ColourMenuChecks& checks);

// The palette as stored in the settings file and shown in the editor.
PaletteTable UninvertedPalette(const Palette& palette);
// Takes colours back from the editor, re-inverting 0 and 15 when swapped.
void InstallEditedPalette(Palette& palette, const PaletteTable& edited);

// Perceived brightness of a packed colour, 0..255 (integer, truncated).
int32_t Luma(uint32_t packed);

} // namespace halvix
