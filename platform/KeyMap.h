// Qt key events -> the key codes and key-press bytes the keyboard handlers use.
#pragma once
#include <QKeyEvent>
#include <cstdint>
#include <optional>

#include "platform/KeyCodes.h"

namespace halvix {

// The virtual-key code of a Qt key (0 when it has none).
uint16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers mods);
ShiftState ShiftOf(Qt::KeyboardModifiers mods);
// The character byte a key-press delivers, if the key types one that fits
// in a byte (Latin-1); Ctrl+letter gives its control code.
std::optional<uint8_t> KeyPressByte(const QKeyEvent& e);

} // namespace halvix
