// The terminal reset: the RESET terminal item, the start and the font
// change clear the screens; the full level also ends what is under way.
#pragma once
#include <cstdint>
#include <functional>

#include "gfx/GraphicsLayer.h"
#include "link/Link.h"
#include "session/PasteState.h"
#include "term/LogHook.h"
#include "term/Palette.h"
#include "term/TextLayer.h"
#include "term/VtInterpreter.h"

namespace halvix {

// What the terminal reset works on.
struct ResetTargets {
    TextLayer& text;
    GraphicsLayer& gfx;
    Link& link;
    VtInterpreter& vt;
    PasteState& paste;
    const Palette& palette;
    // The log file: LoggingOn() says whether it is open ...
    const LogHook* log = nullptr;
    // ... and this switches logging off, then flushes and closes the file,
    // ignoring failures of either step.
    std::function<void()> stopLogging;
};

// Level 0: the full reset (logging off, both rings emptied, any paste ended,
// text attributes, ink, mouse modes, cursor, insert mode and scroll region
// back to their defaults). Every level: both layers cleared, the graphics
// layer hidden, the cursor home. The connection, the palette and the
// collected escape sequence and graphics command are left alone.
void ResetTerminal(int32_t level, ResetTargets& t);

} // namespace halvix
