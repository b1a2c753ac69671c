// The settings file: what each kind of file does to the program's state,
// the exact format written, and a save that never destroys the old file.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QFontInfo>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include "app/Settings.h"
#include "tests/support/ScriptedDialogs.h"

using namespace halvix;

namespace {

// The program's state the file is read into, at its design-time values.
struct State {
    PortSettings port;
    QFont font = DefaultScreenFont();
    Palette palette;
    int32_t fg = 7;
    ColourMenuChecks checks;
    int32_t volume = 50;
    // ReadSettings stores through t into the members above, so the tests check those members after
    // a load and pass t to the functions that save.
    SettingsTargets t{port, font, palette, fg, checks, volume};

    // Start-up: the file, then the default palette if it was not all read.
    bool Load(const std::string& file)
    {
        std::istringstream in(file);
        const bool ok = ReadSettings(in, t);
        if (!ok)
            InstallDefaultPalette(palette);
        return ok;
    }
};

PaletteTable Distinct()
{
    // Entry i is 0x0101 * (i + 1), from 0x000101 to 0x001010. All differ from one another and from
    // the default colours, so a shifted or skipped line shows.
    PaletteTable t{};
    for (size_t i = 0; i < 16; ++i)
        t[i] = uint32_t(0x0101 * (i + 1));
    return t;
}

// A complete file; lines are replaced by number (1-based).
std::vector<std::string> GoodLines()
{
    // Line order: tag, device, baud rate, font family, point size, font colour, text colour mode,
    // volume; then sixteen colours, 24 lines in all.
    std::vector<std::string> v = {"v4b", "/dev/ttyUSB0", "115200", "DejaVu Sans Mono", "14", "1", "2", "30"};
    for (uint32_t c : Distinct()) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%06X", unsigned(c));
        v.push_back(b);
    }
    return v;
}

std::string FileOf(std::vector<std::string> lines, std::map<int, std::string> replace = {}, size_t keep = 99)
{
    // Keys are line numbers from 1, so {6, "8"} changes lines[5], the font colour.
    for (auto& [n, text] : replace)
        lines[size_t(n - 1)] = text;
    std::string s;
    // keep cuts the file after that many lines: 12 leaves the eight settings and four colours,
    // while the default of 99 is beyond the 24 lines and keeps them all.
    for (size_t i = 0; i < lines.size() && i < keep; ++i)
        s += lines[i] + "\n";
    return s;
}

PaletteTable Inverted(PaletteTable t)
{
    // The swap touches just the first and last colour: 0x000101 becomes 0xFFFEFE. In the default
    // palette it makes black and white change places.
    t[0] = 0xFFFFFF - t[0];
    t[15] = 0xFFFFFF - t[15];
    return t;
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, which then fails the comparison with
    // the expected text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// The configuration directory wins when it is given. An empty value counts as not set, just like a
// null one, and leads to .config below the home directory.
TEST(Settings, PathFromTheEnvironment)
{
    EXPECT_EQ(SettingsPath("/x/conf", "/home/u", "Halvix64"), "/x/conf/Halvix64.cfg");
    EXPECT_EQ(SettingsPath("", "/home/u", "Halvix64"), "/home/u/.config/Halvix64.cfg");
    EXPECT_EQ(SettingsPath(nullptr, "/home/u", "Halvix64"), "/home/u/.config/Halvix64.cfg");
    // Without HOME: the account's home from the password database, never /.config.
    const std::string home = getpwuid(getuid())->pw_dir;
    // With an empty home the expected path below would itself be the /.config that must never be
    // used.
    ASSERT_FALSE(home.empty());
    for (const char* unset : {static_cast<const char*>(nullptr), ""})
        EXPECT_EQ(SettingsPath(nullptr, unset, "Halvix64"), home + "/.config/Halvix64.cfg");
}

// Blanks around the number are skipped, and a blank after it ends it, so "250 loud" is 250. Any
// other character directly behind the digits spoils the line, as in "12abc" and "0x10". A value
// one past either limit's type range, such as 2147483648, gives no value instead of wrapping or
// being clamped.
TEST(Settings, IntegerLines)
{
    struct Case {
        const char* line;
        std::optional<int32_t> value;
    } cases[] = {
        {"115200", 115200}, {"  42  ", 42},        {"-3", -3},         {"+7", 7},
        {"250 loud", 250},  {"12\tx", 12},         {"0", 0},           {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},                {"2147483648", std::nullopt},
        {"99999999999999999999999", std::nullopt}, {"12abc", std::nullopt},
        {"", std::nullopt}, {"-", std::nullopt},   {"abc", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSettingsInt(c.line), c.value) << '"' << c.line << '"';
}

TEST(Settings, FilesAndTheStateTheyLeave)
{
    // The order matches the pal array near the end of this test, which is indexed by these values;
    // change both together.
    enum PaletteWant { FileColours, FileInverted, Default, DefaultInverted };
    struct Want {
        bool ok;
        std::string device;
        int32_t baud;
        std::string family; // "" = the built-in font
        int32_t fg, fontItem, mode, dimItem, volume;
        bool swap;
        PaletteWant pal;
    };
    // What is left when nothing was read: the design-time values, with the default palette
    // installed by Load.
    const Want designTime{false, "", 0, "", 7, 7, 0, 0, 50, false, Default};
    const Want allRead{true, "/dev/ttyUSB0", 115200, "DejaVu Sans Mono", 1, 1, 2, 2, 30, false, FileColours};
    // Copies an expectation and changes the copy, so that a case states just where it differs from
    // allRead or designTime.
    auto with = [](Want w, auto change) {
        change(w);
        return w;
    };
    // Far longer than any sensible line. Such a line ends the reading, whereas a merely unusable
    // font is replaced and the reading goes on.
    const std::string tenMb(10 * 1024 * 1024, 'A');
    struct Case {
        const char* name;
        std::string file;
        Want want;
    } cases[] = {
        {"no file at all", "", designTime},
        {"tag v4a", FileOf(GoodLines(), {{1, "v4a"}}), designTime},
        {"a complete file", FileOf(GoodLines()), allRead},
        {"blanks around the device", FileOf(GoodLines(), {{2, " \t/dev/ttyACM1 \r"}}),
         with(allRead, [](Want& w) { w.device = "/dev/ttyACM1"; })},
        {"font colour 0", FileOf(GoodLines(), {{6, "0"}}), with(allRead, [](Want& w) { w.fg = 7, w.fontItem = 7; })},
        {"font colour 9", FileOf(GoodLines(), {{6, "9"}}), with(allRead, [](Want& w) { w.fg = 7, w.fontItem = 7; })},
        {"font colour 8", FileOf(GoodLines(), {{6, "8"}}),
         with(allRead, [](Want& w) { w.fg = 7, w.fontItem = 8, w.swap = true, w.pal = FileInverted; })},
        {"text colour mode 5", FileOf(GoodLines(), {{7, "5"}}),
         with(allRead, [](Want& w) { w.mode = 0, w.dimItem = 0; })},
        {"volume 250", FileOf(GoodLines(), {{8, "250"}}), with(allRead, [](Want& w) { w.volume = 100; })},
        {"volume -3", FileOf(GoodLines(), {{8, "-3"}}), with(allRead, [](Want& w) { w.volume = 0; })},
        {"lower-case hexadecimal", FileOf(GoodLines(), {{9, "0x000101"}, {10, "0x000202"}}), allRead},
        {"dollar and decimal colours", FileOf(GoodLines(), {{9, "$000101"}, {10, "514"}}), allRead},
        {"palette line 'grey'", FileOf(GoodLines(), {{12, "grey"}}), with(allRead, [](Want& w) {
             // A bad colour fails the load, but the eight settings above it stay as read; the
             // palette alone goes back to the default, including the three colours already read.
             w.ok = false, w.pal = Default;
         })},
        {"cut after line 12", FileOf(GoodLines(), {}, 12), with(allRead, [](Want& w) {
             w.ok = false, w.pal = Default;
         })},
        {"cut after line 12, swapped", FileOf(GoodLines(), {{6, "8"}}, 12), with(allRead, [](Want& w) {
             w.ok = false, w.fg = 7, w.fontItem = 8, w.swap = true, w.pal = DefaultInverted;
         })},
        {"baud rate not a number", FileOf(GoodLines(), {{3, "fast"}}), with(designTime, [](Want& w) {
             w.device = "/dev/ttyUSB0";
         })},
        // Input we did not write must not give an unusable window.
        {"font of 100000 points", FileOf(GoodLines(), {{5, "100000"}}),
         with(allRead, [](Want& w) { w.family = ""; })},
        {"font of 0 points", FileOf(GoodLines(), {{5, "0"}}), with(allRead, [](Want& w) { w.family = ""; })},
        {"empty font family", FileOf(GoodLines(), {{4, ""}}), with(allRead, [](Want& w) { w.family = ""; })},
        {"a 10 MB font family", FileOf(GoodLines(), {{4, tenMb}}), with(designTime, [](Want& w) {
             w.device = "/dev/ttyUSB0", w.baud = 115200;
         })},
        {"a 10 MB device path", FileOf(GoodLines(), {{2, tenMb}}), designTime},
        // A family no font has; written back as it was read, it would give a
        // file too long (or different) to read at the next start.
        {"a font family of 2000 bytes that are not UTF-8", FileOf(GoodLines(), {{4, std::string(2000, '\xFF')}}),
         with(allRead, [](Want& w) { w.family = ""; })},
        {"a NUL inside the font family", FileOf(GoodLines(), {{4, std::string("DejaVu\0Sans", 11)}}),
         with(allRead, [](Want& w) { w.family = ""; })},
        {"a font family in UTF-8", FileOf(GoodLines(), {{4, "Schrift \xC3\x84"}}),
         with(allRead, [](Want& w) { w.family = "Schrift \xC3\x84"; })},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, since a file that ends early leaves the remaining fields
        // untouched and would otherwise show the previous case's values.
        State s;
        const Want& w = c.want;
        EXPECT_EQ(s.Load(c.file), w.ok) << c.name;
        EXPECT_EQ(s.port.LastDevicePath, w.device) << c.name;
        EXPECT_EQ(s.port.LastBaudRate, w.baud) << c.name;
        // An empty family means the whole built-in font, size included. Otherwise the size must be
        // the 14 from GoodLines, even when the family is not installed.
        if (w.family.empty()) {
            EXPECT_EQ(s.font, DefaultScreenFont()) << c.name;
        } else {
            EXPECT_EQ(s.font.family().toStdString(), w.family) << c.name;
            EXPECT_EQ(s.font.pointSize(), 14) << c.name;
        }
        // The foreground is held in the palette and in a variable of its own; the two must agree
        // after a load. Font colour 8 gives 7 in both, with menu item 8 and the swap flag set.
        EXPECT_EQ(s.palette.DefaultFg, w.fg) << c.name;
        EXPECT_EQ(s.fg, w.fg) << c.name;
        EXPECT_EQ(s.checks.FontColourItem, w.fontItem) << c.name;
        EXPECT_EQ(s.palette.TextColourMode, w.mode) << c.name;
        EXPECT_EQ(s.checks.DimmableItem, w.dimItem) << c.name;
        EXPECT_EQ(s.volume, w.volume) << c.name;
        EXPECT_EQ(s.palette.SwapBW, w.swap) << c.name;
        const PaletteTable pal[] = {Distinct(), Inverted(Distinct()), DefaultPalette, Inverted(DefaultPalette)};
        EXPECT_EQ(s.palette.Palette, pal[w.pal]) << c.name;
        // What is written back from it reads back whole.
        if (w.ok) {
            // Also covers values that were corrected while reading: a volume of 250 became 100,
            // and what is then written must be accepted.
            State again;
            EXPECT_TRUE(again.Load(FormatSettings(s.t))) << c.name;
        }
    }
}

// Compares the complete text, so line order, upper-case six-digit colours and the final newline
// are all fixed here.
TEST(Settings, WrittenInTheFormat)
{
    State s;
    s.port = {"/dev/ttyUSB0", 115200};
    s.font = QFont(QStringLiteral("DejaVu Sans Mono"));
    s.font.setPointSize(12);
    // Set in both places by hand, as these assignments bypass ChooseFontColour.
    s.fg = 3;
    s.palette.DefaultFg = 3;
    s.palette.TextColourMode = 1;
    s.volume = 75;
    InstallDefaultPalette(s.palette);
    EXPECT_EQ(FormatSettings(s.t), "v4b\n/dev/ttyUSB0\n115200\nDejaVu Sans Mono\n12\n3\n1\n75\n"
                                   "0x000000\n0x000080\n0x008000\n0x008080\n0x800000\n0x800080\n0x808000\n0xC0C0C0\n"
                                   "0x808080\n0x0000FF\n0x00FF00\n0x00FFFF\n0xFF0000\n0xFF00FF\n0xFFFF00\n0xFFFFFF\n");

    // Swapped: line 6 is 8 and the colours are stored un-inverted.
    ChooseFontColour(8, s.palette, s.fg, s.checks);
    // Makes sure that the palette in memory really is inverted; otherwise the un-inverted colours
    // checked below would prove nothing.
    ASSERT_EQ(s.palette.Palette[0], 0xFFFFFFu);
    std::istringstream in(FormatSettings(s.t));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[5], "8");
    EXPECT_EQ(lines[8], "0x000000");
    EXPECT_EQ(lines[23], "0xFFFFFF");

    // The built-in font, sized in pixels, is written with its point size.
    State d;
    InstallDefaultPalette(d.palette);
    std::istringstream din(FormatSettings(d.t));
    // Reuses the vector from above; the first five entries are overwritten, and the two checked
    // below are among them.
    for (int i = 0; i < 5; ++i)
        std::getline(din, lines[size_t(i)]);
    EXPECT_EQ(lines[3], "Monospace");
    // QFont::pointSize gives -1 for a font sized in pixels, so the size has to come from
    // QFontInfo.
    EXPECT_EQ(lines[4], std::to_string(QFontInfo(DefaultScreenFont()).pointSize()));
}

TEST(Settings, RoundTripKeepsEveryValue)
{
    // The rate is kept as its number, a rate without a speed code too.
    const std::pair<bool, int32_t> cases[] = {{false, 57600}, {true, 57600}, {false, 1234567}, {true, 4000000}};
    for (const auto& [swap, rate] : cases) {
        // The values differ from the design-time ones, so a field that was not read back cannot
        // pass by keeping its default. A volume of 0 is also the lower end of its range.
        State a;
        a.port = {"/dev/serial/by-id/usb-board", rate};
        a.font = QFont(QStringLiteral("DejaVu Sans Mono"));
        a.font.setPointSize(13);
        a.palette.Palette = Distinct();
        // Must come after the palette is assigned: choice 8 inverts two colours in place, and
        // assigning Distinct later would undo that while the swap flag stayed set.
        ChooseFontColour(swap ? 8 : 5, a.palette, a.fg, a.checks);
        ChooseTextColourMode(2, a.palette, a.checks);
        a.volume = 0;

        State b;
        ASSERT_TRUE(b.Load(FormatSettings(a.t))) << swap;
        EXPECT_EQ(b.port.LastDevicePath, a.port.LastDevicePath);
        EXPECT_EQ(b.port.LastBaudRate, a.port.LastBaudRate);
        EXPECT_EQ(b.font.family(), a.font.family());
        EXPECT_EQ(b.font.pointSize(), 13);
        EXPECT_EQ(b.palette.Palette, a.palette.Palette) << swap;
        EXPECT_EQ(b.palette.SwapBW, swap);
        EXPECT_EQ(b.palette.DefaultFg, a.palette.DefaultFg);
        EXPECT_EQ(b.fg, a.fg);
        EXPECT_EQ(b.checks.FontColourItem, a.checks.FontColourItem);
        EXPECT_EQ(b.palette.TextColourMode, 2);
        EXPECT_EQ(b.checks.DimmableItem, 2);
        EXPECT_EQ(b.volume, 0);
        // Writing the loaded state again gives the same bytes, so repeated saves do not drift, for
        // instance by inverting the colours once more each time.
        EXPECT_EQ(FormatSettings(b.t), FormatSettings(a.t));
    }
}

TEST(Settings, LoadFromDisk)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("Halvix64.cfg").toStdString();
    State s;
    // The file does not exist yet, which counts as a failed load.
    EXPECT_FALSE(LoadSettings(path, s.t));
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before it is loaded.
    std::ofstream(path) << FileOf(GoodLines());
    EXPECT_TRUE(LoadSettings(path, s.t));
    EXPECT_EQ(s.port.LastBaudRate, 115200);
    // A directory where the file should be is no file.
    State d;
    EXPECT_FALSE(LoadSettings(dir.path().toStdString(), d.t));
}

TEST(Settings, SaveCreatesAMissingConfigDirectory)
{
    QTemporaryDir dir;
    // Three directory levels are missing, not just the last one.
    const std::string path = dir.filePath("not/yet/there/Halvix64.cfg").toStdString();
    State s;
    InstallDefaultPalette(s.palette);
    ScriptedDialogs dialogs;
    ASSERT_TRUE(SaveSettings(path, s.t, dialogs));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(ReadFile(path), FormatSettings(s.t));
    // Hidden files are listed too, so that a leftover temporary file with a leading dot would
    // show.
    EXPECT_EQ(QDir(QFileInfo(QString::fromStdString(path)).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Halvix64.cfg"});
}

TEST(Settings, DirectoryThatCannotBeMadeIsReported)
{
    QTemporaryDir dir;
    // An ordinary file stands where a parent directory is needed. That stops root as well, which
    // missing permissions would not.
    const std::string blocker = dir.filePath("file").toStdString();
    std::ofstream(blocker) << "x";
    State s;
    ScriptedDialogs dialogs;
    EXPECT_FALSE(SaveSettings(blocker + "/sub/Halvix64.cfg", s.t, dialogs));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // The message names the directory that could not be made, not the settings file.
    EXPECT_EQ(dialogs.messages[0], "\r      Failed to create config directory:      \r      " + blocker + "/sub      \r");
}

TEST(Settings, SaveKeepsTheFilesPermissionsAndALinkToIt)
{
    QTemporaryDir dir;
    // The real file and the link lie in different folders. A save that renamed a new file onto the
    // link's path would replace the link and leave the real file old.
    const std::string real = dir.filePath("dotfiles/Halvix64.cfg").toStdString();
    const std::string link = dir.filePath("Halvix64.cfg").toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir("dotfiles"));
    std::ofstream(real) << "old\n";
    // Tighter than the mode a new file usually gets, so a replacement that did not take over the
    // permissions would show.
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    State s;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(SaveSettings(link, s.t, dialogs));
    struct stat st{};
    // lstat looks at the link itself, while the stat below follows it to the file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(real), FormatSettings(s.t));
}

namespace {

// A complete, valid file that differs from NewState in device and baud rate, so a save that got
// through by mistake cannot look the same.
constexpr const char* kOldFile = "v4b\n/dev/ttyOLD\n9600\nMonospace\n12\n7\n0\n50\n"
                                 "0x000000\n0x000080\n0x008000\n0x008080\n0x800000\n0x800080\n0x808000\n0xC0C0C0\n"
                                 "0x808080\n0x0000FF\n0x00FF00\n0x00FFFF\n0xFF0000\n0xFF00FF\n0xFFFF00\n0xFFFFFF\n";

// A save that fails must leave the old file byte for byte, no temporary
// file, and the message naming the settings file.
void ExpectFailedSaveKeepsOldFile(const std::string& dir, const std::string& path, ScriptedDialogs& dialogs)
{
    EXPECT_EQ(ReadFile(path), kOldFile);
    // No temporary file is left beside it.
    QStringList files = QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden);
    // FullTmpfsLeavesTheOldFile makes this file to use up the space; for the other callers there
    // is nothing to remove.
    files.removeAll("filler");
    EXPECT_EQ(files, QStringList{"Halvix64.cfg"});
    // Exactly one message, and it gives the path that was passed in, not that of a temporary file.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "\r      Failed to write to config file:      \r      " + path + "      \r");
}

State NewState()
{
    State s;
    s.port = {"/dev/ttyNEW", 115200};
    InstallDefaultPalette(s.palette);
    return s;
}

} // namespace

TEST(Settings, FullDiskLeavesTheOldFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("Halvix64.cfg").toStdString();
    std::ofstream(path) << kOldFile;
    State s = NewState();
    ScriptedDialogs dialogs;
    // A file-size limit fails the write as a full disk would, for any user.
    struct rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going past the limit raises SIGXFSZ, which by default kills the process. When it is ignored,
    // the write fails with EFBIG and the save can report it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The sixteen colour lines alone take 16 * 9 = 144 bytes, so the new text cannot fit into 100.
    // Just the soft limit is lowered, so any user may raise it again. The old file was written
    // before the limit applied.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later: the limit holds for the whole process and must be
    // lifted before the test writes anything else.
    const bool saved = SaveSettings(path, s.t, dialogs);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    ExpectFailedSaveKeepsOldFile(dir.path().toStdString(), path, dialogs);
}

namespace {

// A small tmpfs, where the system lets us mount one (root).
struct SmallTmpfs {
    // Both the mount point and the owner of its clean-up; it must outlive the mount.
    QTemporaryDir dir;
    bool mounted = false;
    // A failed mount is not an error here; the tests look at mounted and skip themselves.
    explicit SmallTmpfs(const char* options)
    {
        mounted = ::mount("tmpfs", dir.path().toLocal8Bit().constData(), "tmpfs", 0, options) == 0;
    }
    // This body runs before dir is destroyed, so the mount is gone when the temporary directory is
    // removed. MNT_DETACH succeeds even if something in it is still open.
    ~SmallTmpfs()
    {
        if (mounted)
            ::umount2(dir.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    // Gives a path inside the mount, since the tmpfs lies over the temporary directory itself.
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
};

} // namespace

TEST(Settings, FullTmpfsLeavesTheOldFile)
{
    SmallTmpfs fs("size=16k");
    if (!fs.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string path = fs.Path("Halvix64.cfg");
    // Written before the space is used up, so the old file is whole when the save begins.
    std::ofstream(path) << kOldFile;
    {
        // Fill what is left.
        std::ofstream fill(fs.Path("filler"), std::ios::binary);
        const std::string block(1024, 'x');
        // Up to 64 KiB go into 16 KiB, so the space runs out before the loop does. Flushing each
        // block lets the stream notice the failed write and end the loop.
        for (int i = 0; i < 64 && fill; ++i)
            fill << block << std::flush;
    }
    State s = NewState();
    ScriptedDialogs dialogs;
    EXPECT_FALSE(SaveSettings(path, s.t, dialogs));
    ExpectFailedSaveKeepsOldFile(fs.dir.path().toStdString(), path, dialogs);
}

TEST(Settings, ReadOnlyDirectoryLeavesTheOldFile)
{
    State s = NewState();
    ScriptedDialogs dialogs;
    // An ordinary user is stopped by permissions; root is not and takes the other way below.
    if (::geteuid() != 0) {
        QTemporaryDir dir;
        const std::string path = dir.filePath("Halvix64.cfg").toStdString();
        std::ofstream(path) << kOldFile;
        // Neither may be written (a writable file would be saved in place).
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        // Without write permission on the directory no temporary file can be made in it and none
        // renamed there.
        ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0555), 0);
        // The mode is restored right after the save, so that QTemporaryDir can delete its contents
        // at the end.
        EXPECT_FALSE(SaveSettings(path, s.t, dialogs));
        ::chmod(dir.path().toLocal8Bit().constData(), 0755);
        ExpectFailedSaveKeepsOldFile(dir.path().toStdString(), path, dialogs);
        return;
    }
    // Root writes through permissions: make the file system itself read-only.
    SmallTmpfs fs("size=64k");
    if (!fs.mounted)
        GTEST_SKIP() << "running as root and cannot mount a tmpfs here";
    const std::string path = fs.Path("Halvix64.cfg");
    std::ofstream(path) << kOldFile;
    // MS_REMOUNT changes the mounted file system in place, so the old file written just before
    // stays there while all further writes fail.
    ASSERT_EQ(::mount("tmpfs", fs.dir.path().toLocal8Bit().constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_FALSE(SaveSettings(path, s.t, dialogs));
    ExpectFailedSaveKeepsOldFile(fs.dir.path().toStdString(), path, dialogs);
}

namespace {

// Runs f as an ordinary user: root may write anywhere, so a directory it may
// not write needs another user. The result is f's, from a child process.
bool AsOrdinaryUser(const std::function<bool()>& f)
{
    // Already an ordinary user: f runs in this process, without a fork.
    if (::geteuid() != 0)
        return f();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed while the process still has the right to do so, and f runs only if
        // both changes succeeded; otherwise the result is false.
        const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && f();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // Only the exit status comes back: whatever f changes in memory stays in the child. A failed
    // fork or a child killed by a signal also counts as false.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Where a temporary file cannot be put beside the settings file, or must not
// replace it, the file is written in place: a writable file in a directory
// the user may not write, and a link to a FIFO (the FIFO stays a FIFO; one
// that nobody reads fails at once instead of holding the exit).
TEST(Settings, FilesThatCannotBeReplacedAreWrittenInPlace)
{
    QTemporaryDir dir;
    // QTemporaryDir makes a directory for its owner alone. The other user has to pass through it
    // to reach the locked folder.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    State s = NewState();
    const std::string want = FormatSettings(s.t);

    const std::string locked = dir.filePath("locked").toStdString();
    const std::string path = locked + "/Halvix64.cfg";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    std::ofstream(path) << kOldFile;
    // The file may be written by anyone, the folder by nobody but root. That leaves writing into
    // the existing file as the one way to save.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    // The dialogs are created and checked inside the function, because as root it runs in a child
    // process whose objects are lost.
    EXPECT_TRUE(AsOrdinaryUser([&] {
        ScriptedDialogs dialogs;
        return SaveSettings(path, s.t, dialogs) && dialogs.messages.empty();
    }));
    EXPECT_EQ(ReadFile(path), want);
    ::chmod(locked.c_str(), 0755);

    const std::string fifo = dir.filePath("fifo").toStdString();
    const std::string link = dir.filePath("Halvix64.cfg").toStdString();
    // The settings path is a link to a FIFO in the same folder.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    {
        ScriptedDialogs dialogs;
        // A non-blocking open for writing fails at once when a FIFO has no reader; a blocking one
        // would hang the test here.
        EXPECT_FALSE(SaveSettings(link, s.t, dialogs)) << "nobody reads the FIFO";
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0], "\r      Failed to write to config file:      \r      " + link + "      \r");
    }
    // Opened without blocking, since no writer exists yet. From here on a write to the FIFO can
    // succeed.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        ScriptedDialogs dialogs;
        // The text is far smaller than a pipe's buffer, so the save finishes although nothing has
        // been read yet.
        EXPECT_TRUE(SaveSettings(link, s.t, dialogs));
        EXPECT_TRUE(dialogs.messages.empty());
    }
    char buf[4096];
    const ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    // A failed read gives -1, which is turned into an empty string instead of a huge length.
    EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), want);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // QDir::System is needed for the FIFO to be listed at all. The locked folder does not appear,
    // because directories are not asked for.
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    files.sort();
    EXPECT_EQ(files, (QStringList{"Halvix64.cfg", "fifo"}));
}

namespace {

// A null device of our own (the same device as /dev/null) where one can be
// made and written: a save that wrongly renamed a file over it would, as
// root, take the machine's /dev/null with it. Otherwise /dev/null itself,
// whose folder an ordinary user may not write.
std::string NullDevice(const QTemporaryDir& dir)
{
    const std::string node = dir.filePath("null").toStdString();
    // Creating a device node takes privileges, so this usually fails for an ordinary user, who
    // then gets /dev/null.
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        // A node can exist and still be unusable, as on a file system mounted with nodev, so it is
        // opened once before it is relied on.
        const int fd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return node;
        }
        ::unlink(node.c_str());
    }
    return "/dev/null";
}

std::string LinkTarget(const std::string& link)
{
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. It fails
    // on anything but a link, so a link replaced by an ordinary file is reported as "(no link)".
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n < 0 ? "(no link)" : std::string(buf, size_t(n));
}

} // namespace

// A settings file that is a link keeps being one: a link to the null device
// is written into (the device stays), a link to a file not made yet makes
// that file, and a loop of links is reported and left as it is.
TEST(Settings, ALinkStaysALinkWhereverItLeads)
{
    State s = NewState();
    const std::string want = FormatSettings(s.t);
    {
        QTemporaryDir dir;
        const std::string null = NullDevice(dir);
        const std::string link = dir.filePath("Halvix64.cfg").toStdString();
        ASSERT_EQ(::symlink(null.c_str(), link.c_str()), 0);
        ScriptedDialogs dialogs;
        EXPECT_TRUE(SaveSettings(link, s.t, dialogs));
        EXPECT_TRUE(dialogs.messages.empty());
        // The link still holds the same text, and below, what it leads to is still the character
        // device 1,3 and not an ordinary file.
        EXPECT_EQ(LinkTarget(link), null);
        struct stat st {};
        ASSERT_EQ(::stat(null.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
        QStringList files = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Present when NullDevice could make its own node in this folder, absent when it returned
        // /dev/null.
        files.removeAll("null");
        EXPECT_EQ(files, QStringList{"Halvix64.cfg"}) << "no temporary file";
    }
    {
        QTemporaryDir dir;
        const std::string link = dir.filePath("Halvix64.cfg").toStdString();
        // A relative target in a folder that does not exist. It counts from the link's own folder,
        // not from the working directory, and the save has to create dotfiles as well.
        ASSERT_EQ(::symlink("dotfiles/Halvix64.cfg", link.c_str()), 0);
        ScriptedDialogs dialogs;
        EXPECT_TRUE(SaveSettings(link, s.t, dialogs));
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(LinkTarget(link), "dotfiles/Halvix64.cfg");
        EXPECT_EQ(ReadFile(dir.filePath("dotfiles/Halvix64.cfg").toStdString()), want);
    }
    {
        QTemporaryDir dir;
        const std::string link = dir.filePath("Halvix64.cfg").toStdString();
        // Halvix64.cfg leads to other and other back to Halvix64.cfg, so following them never
        // reaches a file.
        ASSERT_EQ(::symlink("other", link.c_str()), 0);
        ASSERT_EQ(::symlink("Halvix64.cfg", dir.filePath("other").toLocal8Bit().constData()), 0);
        ScriptedDialogs dialogs;
        EXPECT_FALSE(SaveSettings(link, s.t, dialogs));
        EXPECT_EQ(dialogs.messages,
                  std::vector<std::string>{"\r      Failed to write to config file:      \r      " + link + "      \r"});
        // Neither link may be replaced by a file, even though that would have let the save go
        // through.
        EXPECT_EQ(LinkTarget(link), "other");
        EXPECT_EQ(LinkTarget(dir.filePath("other").toStdString()), "Halvix64.cfg");
    }
}
