/*
 * Turns the settings file's path into that of an INI file beside it, and loads and saves two
 * switches there; an empty path means defaults and no write.
 */
#include "app/ExtraSettings.h"

#include <QSettings>
#include <QString>

namespace halvix {

namespace {

const QString kReconnect = QStringLiteral("connection/reconnect");
const QString kLogTimes = QStringLiteral("log/timestamps");

} // namespace

std::string ExtraSettingsPath(const std::string& settingsPath)
{
    if (settingsPath.empty())
        return {};
    const size_t slash = settingsPath.rfind('/');
    // Keeps the slash: "/a/b.cfg" gives "/a/Halvix64.ini", while a bare "b.cfg" gives the relative
    // "Halvix64.ini".
    return (slash == std::string::npos ? std::string() : settingsPath.substr(0, slash + 1)) + "Halvix64.ini";
}

ExtraSettings LoadExtraSettings(const std::string& path)
{
    ExtraSettings s;
    if (path.empty())
        return s;
    const QSettings ini(QString::fromStdString(path), QSettings::IniFormat);
    s.reconnect = ini.value(kReconnect, s.reconnect).toBool();
    s.logTimes = ini.value(kLogTimes, s.logTimes).toBool();
    return s;
}

bool SaveExtraSettings(const std::string& path, const ExtraSettings& s)
{
    if (path.empty())
        return false;
    QSettings ini(QString::fromStdString(path), QSettings::IniFormat);
    ini.setValue(kReconnect, s.reconnect);
    ini.setValue(kLogTimes, s.logTimes);
    // setValue may leave the change in memory; sync writes it now, so status below can report a
    // failed write.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

} // namespace halvix
