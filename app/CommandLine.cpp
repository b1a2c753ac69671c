/*
 * Turns the argument list into a CommandLine value and prints nothing itself: the caller acts on
 * action and text. The checks run in a fixed order and the first that applies returns: parse
 * errors, help, version, the port list, then DEVICE and BAUD. Help therefore wins over version and
 * over bad positional arguments, but not over an unknown option. When nothing else applies, action
 * keeps its default, Run.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "link/SerialPort.h"

#ifndef HALVIX_VERSION
// Lets a build that does not define the macro compile and still print something as its version.
#define HALVIX_VERSION "unknown"
#endif

namespace halvix {

const char* ProgramVersion() { return HALVIX_VERSION; }

namespace {

// What BAUD may be, for the help and the error.
std::string RateRange()
{
    // Made from the same limits that the BAUD check uses, so the help and the error cannot drift
    // away from it.
    return "a whole number from " + std::to_string(kMinBaud) + " to " + std::to_string(kMaxBaud);
}

constexpr const char* kUsage = "Usage: Halvix64 [OPTIONS] [DEVICE [BAUD]]";

} // namespace

CommandLine ParseCommandLine(const QStringList& args)
{
    QCommandLineParser parser;
    // A single dash takes a whole word: -help means --help, not a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this text and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption listPorts(QStringLiteral("list-ports"),
                                       QStringLiteral("List the serial ports found, one per line, and exit."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(listPorts);

    CommandLine cl;
    // parse() reports a failure by its result, where process() would print the message and end the
    // program itself.
    if (!parser.parse(args)) {
        cl.action = CommandLine::Action::Error;
        // Names the first unknown option alone, which keeps the message to one line. Other
        // failures, such as a value given to an option that takes none, are worded by errorText().
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            cl.text = "Halvix64: unknown option '" + unknown.first().toStdString() +
                      "' (accepted: --help, --version, --list-ports); " + kUsage;
        else
            cl.text = "Halvix64: " + parser.errorText().toStdString() + "; " + kUsage;
        return cl;
    }
    if (parser.isSet(help)) {
        cl.action = CommandLine::Action::Help;
        cl.text = std::string(kUsage) +
                  "\n"
                  "A terminal for a serial line: an 80 x 24 VT screen with a graphics layer.\n"
                  "\n"
                  "  DEVICE            connect to this serial device at start (e.g. /dev/ttyUSB0),\n"
                  "                    or to a network port: rfc2217://HOST:PORT, tcp://HOST:PORT\n"
                  "  BAUD              its rate, " +
                  RateRange() +
                  " (e.g. 921600)\n"
                  "                    (default: the last rate used, else 115200)\n"
                  "  --list-ports      list the serial ports found, one per line, and exit\n"
                  "  -h, --help        show this text and exit\n"
                  "  -v, --version     show the version and exit\n"
                  "\n"
                  "Right-click the window for the menu. Opening serial ports needs membership\n"
                  "of the 'dialout' group. See Halvix64(1).\n";
        return cl;
    }
    if (parser.isSet(version)) {
        cl.action = CommandLine::Action::Version;
        cl.text = std::string("Halvix64 ") + ProgramVersion() + "\n";
        return cl;
    }
    const QStringList pos = parser.positionalArguments();
    if (parser.isSet(listPorts)) {
        // Arguments that would have no effect are refused, not ignored.
        if (!pos.isEmpty()) {
            cl.action = CommandLine::Action::Error;
            cl.text = "Halvix64: --list-ports takes no DEVICE or BAUD; " + std::string(kUsage);
            return cl;
        }
        cl.action = CommandLine::Action::ListPorts;
        return cl;
    }
    if (pos.size() > 2) {
        cl.action = CommandLine::Action::Error;
        cl.text = "Halvix64: too many arguments (" + std::to_string(pos.size()) + "); " + kUsage;
        return cl;
    }
    if (!pos.isEmpty()) {
        cl.device = pos[0].toStdString();
        // An argument can be present and still empty, as from a quoted unset shell variable. It is
        // refused because an empty device in the result means to start disconnected.
        if (cl.device.empty()) {
            cl.action = CommandLine::Action::Error;
            cl.text = "Halvix64: DEVICE is empty; " + std::string(kUsage);
            return cl;
        }
    }
    if (pos.size() == 2) {
        bool ok = false;
        const int rate = pos[1].toInt(&ok, 10);
        // ok is false for text that is not a whole decimal number or does not fit an int, such as
        // "9600x"; the limits then bound the rest. Without a BAUD argument, baud stays 0.
        if (!ok || rate < kMinBaud || rate > kMaxBaud) {
            cl.action = CommandLine::Action::Error;
            cl.text = "Halvix64: BAUD '" + pos[1].toStdString() + "' is not " + RateRange();
            return cl;
        }
        cl.baud = rate;
    }
    return cl;
}

} // namespace halvix
