// libFuzzer target: any bytes as the settings file, read into fresh values
// the way start-up reads it. What the program writes back from whatever it
// read must read back to the same file: a settings file this program wrote
// and cannot take again would lose the user's settings at the next start.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/Settings.h"
#include "term/Palette.h"
#include "tools/fuzz/FuzzApp.h"

using namespace halvix;

namespace {

struct Values {
    PortSettings port;
    QFont ScreenFont = DefaultScreenFont();
    Palette palette;
    int32_t FgIndex = 7;
    ColourMenuChecks checks;
    int32_t BellVolume = 50;
    SettingsTargets targets{port, ScreenFont, palette, FgIndex, checks, BellVolume};
    Values() { InstallDefaultPalette(palette); }
};

std::string ReadThenFormat(const std::string& file, bool* complete = nullptr)
{
    Values v;
    std::istringstream in(file);
    const bool ok = ReadSettings(in, v.targets);
    if (complete)
        *complete = ok;
    return FormatSettings(v.targets);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartOffscreenApp();

    const std::string written = ReadThenFormat(std::string(reinterpret_cast<const char*>(data), size));
    bool complete = false;
    const std::string again = ReadThenFormat(written, &complete);
    if (!complete || again != written) {
        std::fprintf(stderr, "settings_fuzz: a file written from what was read %s\n---\n%s---\n%s---\n",
                     complete ? "reads back differently" : "does not read back whole", written.c_str(), again.c_str());
        std::abort();
    }
    return 0;
}
