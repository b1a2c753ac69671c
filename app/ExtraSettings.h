// The settings that came after the settings file's 24 lines, kept in a file
// of their own beside it (Halvix64.ini), so the settings file stays exactly
// as it always was. Read at start-up, written when one changes and at
// shut-down.
#pragma once
#include <string>

namespace halvix {

struct ExtraSettings {
    // Wait for a vanished board and connect to it again.
    bool reconnect = true;
    // Begin each logged line with the time of its first byte.
    bool logTimes = false;
};

// Halvix64.ini in the settings file's directory (empty when there is none).
std::string ExtraSettingsPath(const std::string& settingsPath);
// Missing keys, or a missing file, give the defaults.
ExtraSettings LoadExtraSettings(const std::string& path);
// False when the file could not be written.
bool SaveExtraSettings(const std::string& path, const ExtraSettings& s);

} // namespace halvix
