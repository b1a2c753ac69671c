// What the keyboard handlers remember between keys, for the parts that act
// on it: the receive tick, the status row and the transfers.
#pragma once
#include <cstdint>

#include "platform/Clock.h"

namespace halvix {

struct KeyboardState {
    uint8_t LastKeyCode = 0;
    // When a key last went down or up: scrolling the screen away goes on
    // while the keyboard is in use.
    Tick LastKeyTime = 0;
    // Set when Ctrl-C is typed; cleared when a transfer starts, which reads
    // it to abort.
    bool CtrlCSeen = false;
    // The lamp-test key: while set, the status row shows every label.
    bool LampTest = false;
};

} // namespace halvix
