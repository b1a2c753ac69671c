#include "app/Settings.h"

#include <QFontInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "platform/Decimal.h"
#include "platform/UserFiles.h"

namespace halvix {

std::string AccountHome()
{
    // Without HOME (a service, `env -i`), the account's own home directory,
    // not the root of the file system.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string SettingsPath(const char* xdgConfigHome, const char* home, const std::string& title)
{
    std::string dir;
    if (xdgConfigHome && *xdgConfigHome)
        dir = std::string(xdgConfigHome) + "/";
    else
        dir = ((home && *home) ? std::string(home) : AccountHome()) + "/.config/";
    return dir + title + ".cfg";
}

std::string SettingsPathFromEnvironment(const std::string& title)
{
    return SettingsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), title);
}

std::string_view TrimLine(std::string_view s)
{
    while (!s.empty() && uint8_t(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && uint8_t(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

namespace {

// The number ends at the first blank; what follows it is a comment.
std::string_view NumberPart(std::string_view line)
{
    line = TrimLine(line);
    const size_t blank = line.find_first_of(" \t");
    return line.substr(0, blank);
}

} // namespace

std::optional<int32_t> ParseSettingsInt(std::string_view line) { return ParseDecimal(NumberPart(line)); }

std::optional<uint32_t> ParseSettingsColour(std::string_view line) { return ParseColourValue(NumberPart(line)); }

namespace {

// A family name as a font can have it: UTF-8 without control characters.
// Anything else is written back changed (each stray byte as a three-byte
// replacement character), and may then be too long to read at all.
bool UsableFamily(std::string_view family)
{
    if (family.empty())
        return false;
    for (char c : family)
        if (uint8_t(c) < 0x20 || c == 0x7F)
            return false;
    const QString q = QString::fromUtf8(family.data(), qsizetype(family.size()));
    return q.toUtf8() == QByteArray(family.data(), qsizetype(family.size()));
}

} // namespace

bool ReadSettings(std::istream& in, SettingsTargets& t)
{
    std::string line;
    if (!ReadLimitedLine(in, line) || line != kSettingsTag)
        return false;

    // Line 2: the device.
    if (!ReadLimitedLine(in, line))
        return false;
    t.port.LastDevicePath = std::string(TrimLine(line));

    // Line 3: the baud rate, unchecked.
    if (!ReadLimitedLine(in, line))
        return false;
    std::optional<int32_t> v = ParseSettingsInt(line);
    if (!v)
        return false;
    t.port.LastBaudRate = *v;

    // Lines 4 and 5: the screen font. A family or size that cannot give a
    // usable screen leaves the built-in font.
    if (!ReadLimitedLine(in, line))
        return false;
    const std::string family(TrimLine(line));
    const bool usable = UsableFamily(family);
    if (!usable)
        t.ScreenFont = DefaultScreenFont();
    else
        t.ScreenFont.setFamily(QString::fromUtf8(family.data(), qsizetype(family.size())));
    if (!ReadLimitedLine(in, line) || !(v = ParseSettingsInt(line)))
        return false;
    if (*v >= 1 && *v <= kMaxFontPoints && usable)
        t.ScreenFont.setPointSize(*v);
    else
        t.ScreenFont = DefaultScreenFont();

    // Line 6: font colour choice.
    if (!ReadLimitedLine(in, line) || !(v = ParseSettingsInt(line)))
        return false;
    if (*v >= 1 && *v <= 8)
        t.checks.FontColourItem = *v;
    t.palette.SwapBW = *v == 8;
    t.palette.DefaultFg = *v >= 1 && *v <= 6 ? *v : 7;
    t.FgIndex = t.palette.DefaultFg;

    // Line 7: text colour mode.
    if (!ReadLimitedLine(in, line) || !(v = ParseSettingsInt(line)))
        return false;
    if (*v >= 0 && *v <= 2)
        t.checks.DimmableItem = *v;
    t.palette.TextColourMode = *v >= 0 && *v <= 2 ? *v : 0;

    // Line 8: bell volume.
    if (!ReadLimitedLine(in, line) || !(v = ParseSettingsInt(line)))
        return false;
    t.BellVolume = std::clamp(*v, 0, 100);

    // Lines 9..24: the palette, stored un-inverted.
    for (size_t i = 0; i < 16; ++i) {
        if (!ReadLimitedLine(in, line))
            return false;
        const std::optional<uint32_t> c = ParseSettingsColour(line);
        if (!c)
            return false;
        t.palette.Palette[i] = *c;
    }
    if (t.palette.SwapBW)
        InvertBW(t.palette);
    return true;
}

bool LoadSettings(const std::string& path, SettingsTargets& t)
{
    // Only a regular file is read: a FIFO here would wait for a writer
    // before the window ever showed.
    std::string text;
    if (path.empty() || !ReadRegularFile(path, text, kReadFileStart, Oversize::ReadTheStart))
        return false;
    std::istringstream in(text);
    return ReadSettings(in, t);
}

int32_t FontPointSize(const QFont& font)
{
    if (font.pointSize() > 0)
        return font.pointSize();
    return QFontInfo(font).pointSize();
}

std::string FormatSettings(const SettingsTargets& t)
{
    std::string out;
    auto line = [&out](const std::string& s) {
        out += s;
        out += '\n';
    };
    line(kSettingsTag);
    line(t.port.LastDevicePath);
    line(std::to_string(t.port.LastBaudRate));
    line(t.ScreenFont.family().toStdString());
    line(std::to_string(FontPointSize(t.ScreenFont)));
    line(std::to_string(t.palette.SwapBW ? 8 : t.palette.DefaultFg));
    line(std::to_string(t.palette.TextColourMode));
    line(std::to_string(t.BellVolume));
    for (uint32_t c : UninvertedPalette(t.palette)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%06X", unsigned(c));
        line(buf);
    }
    return out;
}

namespace {

// Whether the settings go straight into the file rather than into a
// temporary file renamed over it. A file that is not a regular one (a link
// to /dev/null, a FIFO) must stay what it is, and a file the user may write
// in a directory they may not can only be saved in place.
bool WriteInPlace(const SaveTarget& target, const std::filesystem::path& dir)
{
    if (target.kind == SaveTarget::Kind::Other)
        return true;
    return target.kind == SaveTarget::Kind::Regular && ::access(dir.empty() ? "." : dir.c_str(), W_OK) != 0 &&
           ::access(target.path.c_str(), W_OK) == 0;
}

} // namespace

bool SaveSettings(const std::string& settingsPath, const SettingsTargets& t, Dialogs& dialogs)
{
    // Through a symbolic link, the file it leads to is saved and the link kept.
    const SaveTarget target = ResolveSaveTarget(settingsPath);
    if (target.kind == SaveTarget::Kind::Unreachable) {
        dialogs.ShowMessage(kConfigWriteError + settingsPath + "      \r");
        return false;
    }
    const std::string& path = target.path;
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!dir.empty()) {
        std::filesystem::create_directories(dir, ec);
        if (ec || !std::filesystem::is_directory(dir, ec)) {
            dialogs.ShowMessage(kConfigDirError + dir.string() + "      \r");
            return false;
        }
    }

    const std::string data = FormatSettings(t);
    bool ok;
    if (WriteInPlace(target, dir)) {
        // Non-blocking: a FIFO that nobody reads fails at once rather than
        // holding the exit.
        const int fd = OpenForWriting(path, O_TRUNC, true);
        ok = fd >= 0 && WriteAll(fd, data);
        if (fd >= 0)
            ok = ::close(fd) == 0 && ok;
    } else {
        ok = ReplaceFile(path, data) == 0;
    }
    if (!ok)
        dialogs.ShowMessage(kConfigWriteError + settingsPath + "      \r");
    return ok;
}

bool SettleScreenFont(QFont& font, const std::function<bool(const CellGeometry&)>& fits)
{
    const CellGeometry c = MeasureCell(font);
    if (c.CellWidth >= 8 && fits(c))
        return false;
    font = DefaultScreenFont();
    return true;
}

} // namespace halvix
