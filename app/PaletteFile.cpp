/*
 * Turns the text of a palette file into 16 packed colours and applies the colour menu choices.
 * LoadPaletteFile fetches the text, ReadPaletteEntries takes it through ReadLimitedLine and
 * ParseColourValue, and a bad entry ends in the default table. While SwapBW is set the live table
 * holds entries 0 and 15 inverted, so code that replaces or exports colours has to undo or redo
 * that inversion.
 */
#include "app/PaletteFile.h"

#include <charconv>
#include <sstream>
#include <sys/stat.h>

#include "platform/UserFiles.h"

namespace halvix {

// A last line without an LF still returns true; the call after it finds nothing and returns false.
bool ReadLimitedLine(std::istream& in, std::string& line)
{
    line.clear();
    std::streambuf* sb = in.rdbuf();
    if (!sb)
        return false;
    bool any = false;
    for (;;) {
        const int c = sb->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            break;
        }
        any = true;
        if (c == '\n')
            break;
        // Tested before the append, so exactly kMaxFileLine characters pass. On failure the rest
        // of the line stays unread, so a caller must stop rather than ask for the next line.
        if (line.size() >= kMaxFileLine)
            return false;
        line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

std::optional<uint32_t> ParseColourValue(std::string_view s)
{
    int base = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (!s.empty() && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    // Digits of the base only (no sign), the value within 32 bits.
    uint32_t v = 0;
    const char* const end = s.data() + s.size();
    const std::from_chars_result r = std::from_chars(s.data(), end, v, base);
    if (r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    // A set top byte is dropped, not refused: 0x01FF0000 gives 0xFF0000.
    return v & 0xFFFFFFu;
}

std::string PaletteFileFor(const std::string& executablePath)
{
    const size_t slash = executablePath.rfind('/');
    const size_t dot = executablePath.rfind('.');
    // The dot must belong to the file name: "/opt/v1.2/term" becomes "/opt/v1.2/term.pal", and
    // "/opt/.term" keeps its name and becomes "/opt/.term.pal".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExt ? executablePath.substr(0, dot) : executablePath) + ".pal";
}

bool ReadPaletteEntries(std::istream& in, Palette& palette)
{
    std::string line;
    for (size_t i = 0; i < 16; ++i) {
        if (!ReadLimitedLine(in, line))
            break;
        // One blank line before an entry is skipped.
        if (line.empty() && !ReadLimitedLine(in, line))
            break;
        std::string_view v(line);
        // Text after the first space or backspace is ignored. A line that starts with a space
        // leaves nothing to parse and fails.
        v = v.substr(0, v.find(' '));
        v = v.substr(0, v.find('\b'));
        const std::optional<uint32_t> colour = ParseColourValue(v);
        if (!colour)
            break;
        palette.Palette[i] = *colour;
        // The file holds plain colours, so the inversion waits until entry 15 has been read.
        if (i == 15) {
            if (palette.SwapBW)
                InvertBW(palette);
            return true;
        }
    }
    InstallDefaultPalette(palette);
    return false;
}

bool LoadPaletteFile(const std::string& path, Palette& palette, Dialogs& dialogs)
{
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    // Only a regular file is read: a FIFO here would wait for a writer
    // before the window ever showed.
    std::string text;
    if (ReadRegularFile(path, text, kReadFileStart, Oversize::ReadTheStart)) {
        std::istringstream in(text);
        if (ReadPaletteEntries(in, palette))
            return true;
    }
    // Needed when the file could not be read at all, since no entry was parsed then.
    InstallDefaultPalette(palette);
    dialogs.ShowMessage(kPaletteFileError);
    return false;
}

bool ChooseFontColour(int32_t n, Palette& palette, int32_t& FgIndex, ColourMenuChecks& checks)
{
    if (n < 1 || n > 8)
        return false;
    checks.FontColourItem = n;
    // Undoing an earlier swap first keeps a second choice of item 8 from inverting the colours
    // back.
    if (palette.SwapBW) {
        InvertBW(palette);
        palette.SwapBW = false;
    }
    // Items 7 and 8 share foreground 7; only the swap below tells them apart.
    palette.DefaultFg = n <= 6 ? n : 7;
    FgIndex = palette.DefaultFg;
    if (n == 8) {
        InvertBW(palette);
        palette.SwapBW = true;
    }
    return true;
}

bool ChooseTextColourMode(int32_t n, Palette& palette, ColourMenuChecks& checks)
{
    if (n < 0 || n > 2)
        return false;
    checks.DimmableItem = n;
    palette.TextColourMode = n;
    return true;
}

PaletteTable UninvertedPalette(const Palette& palette)
{
    PaletteTable t = palette.Palette;
    if (palette.SwapBW) {
        t[0] = 0xFFFFFF - (t[0] & 0xFFFFFF);
        t[15] = 0xFFFFFF - (t[15] & 0xFFFFFF);
    }
    return t;
}

void InstallEditedPalette(Palette& palette, const PaletteTable& edited)
{
    palette.Palette = edited;
    if (palette.SwapBW)
        InvertBW(palette);
}

int32_t Luma(uint32_t c)
{
    const int32_t r = int32_t(c & 0xFF), g = int32_t((c >> 8) & 0xFF), b = int32_t((c >> 16) & 0xFF);
    // The weights add up to 10000, so white gives 255; pure green gives 255 * 7152 / 10000 = 182.
    return (r * 2126 + g * 7152 + b * 722) / 10000;
}

} // namespace halvix
