// The main window's start-up and shut-down with a settings file and a
// palette file, and the two colour submenus.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>

#include "app/MainWindow.h"
#include "tests/support/Fixtures.h"

using namespace halvix;

namespace {

// A file that can't be opened reads as an empty string, so a settings file that was not written
// shows up as a failed comparison.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One value per line: version tag, device, baud rate, font family, point size, font colour, text
// colour mode, bell volume, then sixteen colours. The first and last colours, 0x111111 and
// 0xEEEEEE, differ from the default palette's, so a test can tell which source won.
constexpr const char* kSettings = "v4b\n/dev/ttyUSB7\n57600\nDejaVu Sans Mono\n10\n3\n1\n20\n"
                                  "0x111111\n0x000080\n0x008000\n0x008080\n0x800000\n0x800080\n0x808000\n0xC0C0C0\n"
                                  "0x808080\n0x0000FF\n0x00FF00\n0x00FFFF\n0xFF0000\n0xFF00FF\n0xFFFF00\n0xEEEEEE\n";

struct Files : test::WindowFixture {
    Files() : WindowFixture(false) {}
    // Must stay declared before the two paths, whose initialisers call it.
    QTemporaryDir dir;
    std::string settings = dir.filePath("config/Halvix64.cfg").toStdString();
    std::string palette = dir.filePath("Halvix64.pal").toStdString();

    std::unique_ptr<MainWindow> Start()
    {
        return StartWindow([this](MainWindow::Options& o) {
            o.settingsPath = settings;
            o.paletteFilePath = palette;
        });
    }
    void WriteSettings(const std::string& text)
    {
        // An ofstream creates no directories, so without this the write would fail silently.
        QDir().mkpath(dir.filePath("config"));
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // window starts.
        std::ofstream(settings) << text;
    }
};

PaletteTable PaletteFileColours()
{
    PaletteTable t{};
    // Red is the low byte of a packed colour, so entry 0 is 0x000020, a dark red distinct from the
    // default black, and entry 15 is 0xF00020.
    for (size_t i = 0; i < 16; ++i)
        t[i] = uint32_t(0x100000 * i + 0x20);
    return t;
}

void WritePaletteFile(const std::string& path)
{
    std::ofstream out(path);
    // Numbers go out in decimal with a word after them, "32 decimal" for entry 0, so the loader
    // must accept a form other than the settings file's hex.
    for (uint32_t c : PaletteFileColours())
        out << c << " decimal\n";
}

} // namespace

TEST_F(Files, NoFilesGiveTheDesignTimeState)
{
    auto w = Start();
    Terminal& t = w->terminal();
    EXPECT_EQ(t.palette.Palette, DefaultPalette);
    EXPECT_EQ(t.ScreenFont, DefaultScreenFont());
    EXPECT_TRUE(w->fontColourItems[6]->isChecked());
    EXPECT_TRUE(w->dimmableTextItems[0]->isChecked());
    EXPECT_EQ(w->BellVolume, 50);
    // Missing files are a normal first start; only a malformed palette file is reported.
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(w->frame->PenColour(), QColor(Qt::black));
}

TEST_F(Files, SettingsFileAppliesAndThePaletteFileWins)
{
    WriteSettings(kSettings);
    WritePaletteFile(palette);
    auto w = Start();
    Terminal& t = w->terminal();
    EXPECT_EQ(t.portSettings.LastDevicePath, "/dev/ttyUSB7");
    EXPECT_EQ(t.portSettings.LastBaudRate, 57600);
    EXPECT_EQ(t.ScreenFont.family(), "DejaVu Sans Mono");
    EXPECT_EQ(t.ScreenFont.pointSize(), 10);
    EXPECT_EQ(t.cell.CellWidth, MeasureCell(t.ScreenFont).CellWidth);
    EXPECT_EQ(w->cursorBox->size(), QSize(t.cell.CellWidth, t.cell.CellHeight));
    // The saved font colour counts from 1 and the menu items from 0, so 3 checks item 2. The text
    // colour mode below counts from 0 in both.
    EXPECT_TRUE(w->fontColourItems[2]->isChecked());
    EXPECT_EQ(t.palette.DefaultFg, 3);
    EXPECT_EQ(t.text.model().FgIndex, 3);
    EXPECT_TRUE(w->dimmableTextItems[1]->isChecked());
    EXPECT_EQ(t.palette.TextColourMode, 1);
    EXPECT_EQ(w->BellVolume, 20);
    EXPECT_EQ(t.palette.Palette, PaletteFileColours());
    EXPECT_EQ(w->frame->PenColour(), QColor(PackedToQRgb(PaletteFileColours()[0])));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Files, MalformedPaletteFileGivesTheMessageAndTheDefault)
{
    WriteSettings(kSettings);
    // One colour where sixteen are needed. The settings file's own palette is not used as a
    // fallback either: the result is the default.
    std::ofstream(palette) << "0x000000\n\n\n";
    auto w = Start();
    EXPECT_EQ(w->terminal().palette.Palette, DefaultPalette);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "\r      Error reading .PAL file, using default VT palette      \r");
}

TEST_F(Files, AFontThatCannotFitFallsBackToTheBuiltIn)
{
    std::string s = kSettings;
    // The newlines in the pattern tie it to the whole point size line.
    s.replace(s.find("\n10\n"), 4, "\n400\n");
    WriteSettings(s);
    auto w = Start();
    EXPECT_EQ(w->terminal().ScreenFont, DefaultScreenFont());
    EXPECT_EQ(w->terminal().cell.CellWidth, MeasureCell(DefaultScreenFont()).CellWidth);
    // The rest of the file still applies.
    EXPECT_EQ(w->terminal().portSettings.LastBaudRate, 57600);
}

TEST_F(Files, SwapThenRed)
{
    auto w = Start();
    Terminal& t = w->terminal();
    w->fontColourItems[7]->trigger();
    EXPECT_TRUE(t.palette.SwapBW);
    EXPECT_EQ(t.palette.Palette[0], 0xFFFFFFu);
    EXPECT_EQ(t.palette.Palette[15], 0x000000u);
    EXPECT_EQ(w->frame->PenColour(), QColor(Qt::white));
    EXPECT_TRUE(w->fontColourItems[7]->isChecked());

    // Choosing a plain colour also undoes the swap, so entries 0 and 15 return to their default
    // places.
    w->fontColourItems[0]->trigger();
    EXPECT_FALSE(t.palette.SwapBW);
    EXPECT_EQ(t.palette.Palette, DefaultPalette);
    EXPECT_EQ(t.palette.DefaultFg, 1);
    EXPECT_EQ(w->frame->PenColour(), QColor(Qt::black));
    EXPECT_TRUE(w->fontColourItems[0]->isChecked());
    EXPECT_FALSE(w->fontColourItems[7]->isChecked());

    // New text is drawn with entry 9 (bright red).
    t.text.WriteChar('#');
    // Render first, then read the pixels. One pure red pixel in the first cell is enough, as glyph
    // edges may be blended.
    t.text.Render();
    bool red = false;
    for (int y = 0; y < t.cell.CellHeight; ++y)
        for (int x = 0; x < t.cell.CellWidth; ++x)
            red |= (t.textImage.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
    EXPECT_TRUE(red);

    w->dimmableTextItems[2]->trigger();
    EXPECT_EQ(t.palette.TextColourMode, 2);
    EXPECT_TRUE(w->dimmableTextItems[2]->isChecked());
}

TEST_F(Files, ShutdownWritesTheFileIntoAMissingDirectory)
{
    auto w = Start();
    w->terminal().portSettings = {"/dev/ttyACM0", 9600};
    w->ChooseFontColour(8);
    w->ChooseTextColourMode(2);
    w->terminal().ScreenFont.setPointSize(12);
    // Destroying the window is what writes the file, and the directory must be created then, since
    // WriteSettings was not called.
    w.reset();
    // Font colour 8 stands for the swap, yet the colours are saved unswapped, black first and
    // white last. The next start applies the swap from the 8.
    EXPECT_EQ(ReadFile(settings),
              "v4b\n/dev/ttyACM0\n9600\nMonospace\n12\n8\n2\n50\n"
              "0x000000\n0x000080\n0x008000\n0x008080\n0x800000\n0x800080\n0x808000\n0xC0C0C0\n"
              "0x808080\n0x0000FF\n0x00FF00\n0x00FFFF\n0xFF0000\n0xFF00FF\n0xFFFF00\n0xFFFFFF\n");
    EXPECT_TRUE(dialogs.messages.empty());

    // The next start comes back swapped.
    auto again = Start();
    EXPECT_TRUE(again->terminal().palette.SwapBW);
    EXPECT_EQ(again->terminal().palette.Palette[0], 0xFFFFFFu);
    EXPECT_TRUE(again->fontColourItems[7]->isChecked());
    EXPECT_EQ(again->frame->PenColour(), QColor(Qt::white));
}
