#include "gfx/GfxInterpreter.h"

namespace halvix {

GfxInterpreter::GfxInterpreter(GraphicsLayer& layer, Link& link, Console& console, const PasteState& paste)
    : layer_(layer), link_(link), console_(console), paste_(paste)
{
}

std::string GfxInterpreter::GfxFeedChar(uint8_t ch)
{
    // Command lines are not interpreted yet: every byte goes on unchanged.
    return std::string(1, char(ch));
}

} // namespace halvix
