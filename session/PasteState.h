// The paste state many parts look at: a paste is in progress while PastePos
// is not 0.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace halvix {

struct PasteState {
    // The 1-based index of the next byte of the prepared text to send.
    int32_t PastePos = 0;
    int32_t PasteLength = 0;
    std::string PasteText;
    // When the current (or last) paste started and when it last tried to
    // send; their difference is how long the last paste took.
    Tick PasteStartTime = 0;
    Tick PasteLastSendTime = 0;
    // Ticks still to skip after a CR in slow mode, and the last byte taken.
    uint8_t PasteHoldTicks = 0;
    uint8_t PasteLastChar = 0;
    bool InProgress() const { return PastePos != 0; }
};

} // namespace halvix
