// libFuzzer target: any bytes as the palette file, read over the default
// palette with black and white swapped or not. A file that is taken must
// set every entry from the file; one that is refused must leave exactly the
// default table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/PaletteFile.h"

using namespace halvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file(reinterpret_cast<const char*>(data), size);
    for (bool swapped : {false, true}) {
        Palette p;
        p.SwapBW = swapped;
        InstallDefaultPalette(p);
        std::istringstream in(file);
        const bool taken = ReadPaletteEntries(in, p);
        for (uint32_t c : p.Palette) {
            if (c > 0xFFFFFFu) {
                std::fprintf(stderr, "palette_fuzz: an entry beyond 24 bits: %08X\n", unsigned(c));
                std::abort();
            }
        }
        if (!taken) {
            Palette fresh;
            fresh.SwapBW = swapped;
            InstallDefaultPalette(fresh);
            if (p.Palette != fresh.Palette) {
                std::fprintf(stderr, "palette_fuzz: a refused file left other colours than the defaults\n");
                std::abort();
            }
        }
    }
    return 0;
}
