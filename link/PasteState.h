// The paste state many parts look at: a paste is in progress while PastePos
// is not 0.
#pragma once
#include <cstdint>
#include <string>

namespace halvix {

struct PasteState {
    int32_t PastePos = 0;
    int32_t PasteLength = 0;
    std::string PasteText;
    bool InProgress() const { return PastePos != 0; }
};

} // namespace halvix
