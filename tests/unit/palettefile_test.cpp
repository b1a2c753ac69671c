// The palette file reader, the colour choices and the palette as the editor
// and the settings file see it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "app/PaletteFile.h"
#include "tests/support/ScriptedDialogs.h"

using namespace halvix;

namespace {

// 16 distinct colours, entry i = 0x0101 * (i + 1), written as the file holds them.
PaletteTable Distinct()
{
    PaletteTable t{};
    for (size_t i = 0; i < 16; ++i)
        t[i] = uint32_t(0x0101 * (i + 1));
    return t;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// Writes the entries from to from + n - 1 with the values Distinct() holds, so a file of 16 such
// lines must load as that table. HexLines(8, "", 8) gives the last eight, 0x000909 to 0x001010.
std::vector<std::string> HexLines(size_t n, const std::string& suffix = "", size_t from = 0)
{
    std::vector<std::string> v;
    for (size_t i = from; i < from + n; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%06X", unsigned(0x0101 * (i + 1)));
        v.push_back(b + suffix);
    }
    return v;
}

} // namespace

TEST(PaletteFile, NumberForms)
{
    struct Case {
        const char* text;
        // No value means the text is refused, which differs from "0", a valid black. 0x1FFFFFFFF
        // needs 33 bits and is refused, while 0x01FFFFFF fits in 32 and only loses its top byte.
        std::optional<uint32_t> value;
    } cases[] = {
        {"0x0000FF", 0xFF},       {"0xc0c0c0", 0xC0C0C0}, {"0XABCDEF", 0xABCDEF}, {"$FF0000", 0xFF0000},
        {"$ff", 0xFF},            {"255", 255},           {"16777215", 0xFFFFFF}, {"0", 0},
        {"", std::nullopt},       {"0x", std::nullopt},   {"$", std::nullopt},    {"12a", std::nullopt},
        {"0xG1", std::nullopt},   {"-1", std::nullopt},   {"grey", std::nullopt}, {"0x1FFFFFFFF", std::nullopt},
        {"99999999999999999999", std::nullopt},
        // Beyond 24 bits only the colour is kept.
        {"0x01FFFFFF", 0xFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseColourValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(PaletteFile, FilesThatLoadAndFilesThatFail)
{
    std::vector<std::string> blankBetween;
    for (const std::string& l : HexLines(16)) {
        blankBetween.push_back(l);
        blankBetween.push_back("");
    }
    std::vector<std::string> twoBlanks = HexLines(16);
    // A single blank line is passed over, but two in a row make the load fail, even with sixteen
    // good entries around them.
    twoBlanks.insert(twoBlanks.begin() + 5, {"", ""});
    // Lines after the 16th are not read, whatever they hold.
    std::vector<std::string> twenty = HexLines(16);
    twenty.insert(twenty.end(), {"0xFFFFFF", "not read", "", ""});
    std::vector<std::string> backspace = HexLines(16);
    // From the backspace on the line is ignored, with or without a space after it.
    backspace[3] += "\b junk";
    backspace[4] += "\bjunk";
    std::vector<std::string> crlf = HexLines(16, "\r");

    struct Case {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        {"sixteen plain lines", Lines(HexLines(16)), true},
        {"a comment after a space", Lines(HexLines(16, " ; dark grey")), true},
        {"a comment after a TAB", Lines(HexLines(16, "\t; dark grey")), false},
        {"a blank line between entries", Lines(blankBetween), true},
        {"two blank lines in a row", Lines(twoBlanks), false},
        {"fifteen lines", Lines(HexLines(15)), false},
        {"twenty lines", Lines(twenty), true},
        {"text after a backspace", Lines(backspace), true},
        {"CR LF line ends", Lines(crlf), true},
        {"last line without LF", Lines(HexLines(16)).substr(0, Lines(HexLines(16)).size() - 1), true},
        {"a value that is not a number", Lines(HexLines(7)) + "white\n" + Lines(HexLines(8, "", 8)), false},
        {"a blank line as the file's end", Lines(HexLines(15)) + "\n", false},
        {"a line too long to be a colour", Lines(HexLines(15)) + "0x000001" + std::string(8000, ' ') + "\n", false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        Palette p;
        std::istringstream in(c.file);
        EXPECT_EQ(ReadPaletteEntries(in, p), c.loads) << c.name;
        // A file that fails must leave the full default table, even when fifteen good entries came
        // before the fault. In the case of the overlong line the 8000 spaces alone make it fail:
        // text after a space is otherwise ignored.
        EXPECT_EQ(p.Palette, c.loads ? Distinct() : DefaultPalette) << c.name;
    }
}

TEST(PaletteFile, MissingFileIsSilentMalformedOneShowsTheMessage)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("Halvix64.pal").toStdString();
    ScriptedDialogs dialogs;
    Palette p;
    // Starting from colours that are not the defaults tells a palette left alone from one reset to
    // the defaults.
    p.Palette = Distinct();
    EXPECT_FALSE(LoadPaletteFile(path, p, dialogs));
    EXPECT_EQ(p.Palette, Distinct());
    EXPECT_TRUE(dialogs.messages.empty());

    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path) << Lines(HexLines(15));
    EXPECT_FALSE(LoadPaletteFile(path, p, dialogs));
    EXPECT_EQ(p.Palette, DefaultPalette);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "\r      Error reading .PAL file, using default VT palette      \r");

    // With black and white swapped the file's colours are held inverted too.
    std::ofstream(path) << Lines(HexLines(16));
    p.SwapBW = true;
    EXPECT_TRUE(LoadPaletteFile(path, p, dialogs));
    // For these two entries inverting is subtraction from white: the first, 0x000101, is held as
    // 0xFFFEFE.
    EXPECT_EQ(p.Palette[0], 0xFFFFFFu - 0x0101u);
    EXPECT_EQ(p.Palette[15], 0xFFFFFFu - 0x1010u);
    EXPECT_EQ(UninvertedPalette(p), Distinct());
}

TEST(PaletteFile, NamedAfterTheExecutable)
{
    EXPECT_EQ(PaletteFileFor("/usr/bin/Halvix64"), "/usr/bin/Halvix64.pal");
    // Only a dot in the file name starts an extension; the one in h.v2 belongs to a directory and
    // stays.
    EXPECT_EQ(PaletteFileFor("/opt/h.v2/Halvix64.bin"), "/opt/h.v2/Halvix64.pal");
    EXPECT_EQ(PaletteFileFor("/opt/h.v2/Halvix64"), "/opt/h.v2/Halvix64.pal");
}

TEST(ColourChoices, SwapThenRedRestoresTheTable)
{
    Palette p;
    InstallDefaultPalette(p);
    int32_t fg = 7;
    ColourMenuChecks checks;
    ASSERT_TRUE(ChooseFontColour(8, p, fg, checks));
    EXPECT_TRUE(p.SwapBW);
    EXPECT_EQ(p.Palette[0], 0xFFFFFFu);
    EXPECT_EQ(p.Palette[15], 0x000000u);
    EXPECT_EQ(fg, 7);
    EXPECT_EQ(checks.FontColourItem, 8);
    // Choosing it again leaves everything as it was.
    ASSERT_TRUE(ChooseFontColour(8, p, fg, checks));
    EXPECT_EQ(p.Palette[0], 0xFFFFFFu);
    EXPECT_TRUE(p.SwapBW);

    // Item 1 sets the text colour and also takes back the swap, so the table equals the defaults
    // again.
    ASSERT_TRUE(ChooseFontColour(1, p, fg, checks));
    EXPECT_FALSE(p.SwapBW);
    EXPECT_EQ(p.Palette, DefaultPalette);
    EXPECT_EQ(p.DefaultFg, 1);
    EXPECT_EQ(fg, 1);
    EXPECT_EQ(checks.FontColourItem, 1);

    for (int bad : {0, 9, -1}) {
        EXPECT_FALSE(ChooseFontColour(bad, p, fg, checks));
        // In the first round 3 takes the place of 0, so the modes tried as bad are 3, 9 and -1.
        EXPECT_FALSE(ChooseTextColourMode(bad == 0 ? 3 : bad, p, checks));
    }
    EXPECT_EQ(fg, 1);
    EXPECT_EQ(checks.FontColourItem, 1);
    ASSERT_TRUE(ChooseTextColourMode(1, p, checks));
    EXPECT_EQ(p.TextColourMode, 1);
    EXPECT_EQ(checks.DimmableItem, 1);
}

TEST(ColourChoices, EditorSeesTheStoredColoursAndGivesThemBackInverted)
{
    Palette p;
    InstallDefaultPalette(p);
    p.SwapBW = true;
    // With SwapBW set after the install, the table has to be inverted by hand to match the flag.
    InvertBW(p);
    const PaletteTable shown = UninvertedPalette(p);
    EXPECT_EQ(shown[0], 0x000000u);
    EXPECT_EQ(shown[15], 0xFFFFFFu);
    const PaletteTable before = p.Palette;
    // The editor's colours go in uninverted and are inverted again because SwapBW is set; the
    // stored table must come out unchanged.
    InstallEditedPalette(p, shown);
    EXPECT_EQ(p.Palette, before);
}

TEST(ColourChoices, Luma)
{
    // Colours hold blue in the high byte and red in the low one, so 0x00FFFF is red with green.
    // Blue weighs little: alone at full strength it gives 18 of 255.
    EXPECT_EQ(Luma(0x00FFFF), 236); // yellow
    EXPECT_EQ(Luma(0xFF0000), 18);  // blue
    EXPECT_EQ(Luma(0x808080), 128);
    EXPECT_EQ(Luma(0xFFFFFF), 255);
    EXPECT_EQ(Luma(0x000000), 0);
}
