// The interpreter of DLE ... CR graphics command lines: the second stage of
// the receive path.
#pragma once
#include <cstdint>
#include <string>

#include "gfx/GraphicsLayer.h"
#include "link/Link.h"
#include "platform/Console.h"
#include "transfer/PasteState.h"

namespace halvix {

class GfxInterpreter {
public:
    GfxInterpreter(GraphicsLayer& layer, Link& link, Console& console, const PasteState& paste);

    // One byte in; what the character writer gets out (0..251 bytes).
    std::string GfxFeedChar(uint8_t ch);

private:
    GraphicsLayer& layer_;
    Link& link_;
    Console& console_;
    const PasteState& paste_;
};

} // namespace halvix
