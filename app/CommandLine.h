// The program's command line: Halvix64 [OPTIONS] [DEVICE [BAUD]].
#pragma once
#include <QStringList>
#include <cstdint>
#include <string>

namespace halvix {

struct CommandLine {
    enum class Action { Run, Help, Version, ListPorts, Error };
    Action action = Action::Run;
    std::string device; // empty: start disconnected
    int32_t baud = 0;   // 0: not given
    // Help: the usage text; Error: the one line that names the problem.
    std::string text;
};

// Reads the arguments (args[0] is the program). Needs no application object.
CommandLine ParseCommandLine(const QStringList& args);

// The exit status of a command line that is refused.
constexpr int kUsageExitStatus = 2;

// The program's version, as the build gives it.
const char* ProgramVersion();

} // namespace halvix
