// What the keyboard handlers remember between keys.
#pragma once
#include <cstdint>

#include "platform/Clock.h"

namespace halvix {

struct KeyboardState {
    uint8_t LastKeyCode = 0;
    // Set when Ctrl-C is typed; cleared when a transfer starts, which reads
    // it to abort.
    bool CtrlCSeen = false;
    // The lamp-test key: while set, the status row shows every label.
    bool LampTest = false;
};

} // namespace halvix
