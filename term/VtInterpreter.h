// The VT escape-sequence interpreter: the first stage of the receive path.
#pragma once
#include <cstdint>
#include <string>

#include "link/Link.h"
#include "platform/Console.h"
#include "term/TextLayer.h"
#include "transfer/PasteState.h"

namespace halvix {

class VtInterpreter {
public:
    VtInterpreter(TextLayer& text, Link& link, Console& console, const PasteState& paste);

    // One byte in; what the next stage gets out (0..251 bytes).
    std::string VtProcessByte(uint8_t ch);

    int32_t MouseMode = 0;
    Tick LastEscapeTime = 0;

private:
    TextLayer& text_;
    Link& link_;
    Console& console_;
    const PasteState& paste_;
};

} // namespace halvix
