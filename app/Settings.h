// The settings file: 24 lines tagged "v4b", read once at start-up and
// written once at shut-down.
#pragma once
#include <QFont>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "app/PaletteFile.h"
#include "link/SerialPort.h"
#include "platform/Dialogs.h"
#include "term/Palette.h"

namespace halvix {

// Where the values of the file live while the program runs.
struct SettingsTargets {
    PortSettings& port;         // lines 2, 3
    QFont& ScreenFont;          // lines 4, 5
    Palette& palette;           // lines 6, 7, 9..24
    int32_t& FgIndex;           // the text layer's current foreground
    ColourMenuChecks& checks;   // the checked colour submenu items
    int32_t& BellVolume;        // line 8
};

constexpr const char* kSettingsTag = "v4b";
// Point sizes beyond this make a cell no screen can show 80 of.
constexpr int32_t kMaxFontPoints = 500;

// The home directory of the account the program runs as, from the password
// database (empty if it has none).
std::string AccountHome();
// XDG_CONFIG_HOME + "/", else HOME + "/.config/" (the account's home when
// HOME is unset or empty), then title + ".cfg".
std::string SettingsPath(const char* xdgConfigHome, const char* home, const std::string& title);
// The same from the process environment.
std::string SettingsPathFromEnvironment(const std::string& title);

// Leading and trailing blanks and control characters removed.
std::string_view TrimLine(std::string_view s);
// A decimal integer (sign allowed) after trimming; text after a blank that
// follows the number is ignored. Out of the 32-bit range fails.
std::optional<int32_t> ParseSettingsInt(std::string_view line);
// A palette line: trimmed, "0x"/"$" hexadecimal or decimal.
std::optional<uint32_t> ParseSettingsColour(std::string_view line);

// Applies the file line by line; a value takes effect as soon as its line is
// read, and a bad or missing line stops there. True only when all 24 lines
// were read with the right tag.
bool ReadSettings(std::istream& in, SettingsTargets& t);
// False when there is no file or it cannot be read completely.
bool LoadSettings(const std::string& path, SettingsTargets& t);

// The 24 lines, each ended by LF.
std::string FormatSettings(const SettingsTargets& t);

constexpr const char* kConfigDirError = "\r      Failed to create config directory:      \r      ";
constexpr const char* kConfigWriteError = "\r      Failed to write to config file:      \r      ";

// Writes the whole file beside the old one, flushes it to disk and renames
// it over the old one, so a failure at any step leaves the old file as it
// was. Failures are shown in a message box; returns true on success.
bool SaveSettings(const std::string& path, const SettingsTargets& t, Dialogs& dialogs);

// The screen font's point size as written to the file.
int32_t FontPointSize(const QFont& font);
// Settles the font at start-up: one whose cell is narrower than 8 pixels or
// that would not fit (fits() false) becomes the built-in "Monospace".
// Returns true when it had to fall back.
bool SettleScreenFont(QFont& font, const std::function<bool(const CellGeometry&)>& fits);

} // namespace halvix
