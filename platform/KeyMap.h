// Qt key events -> the key codes and key-press bytes the keyboard handlers use.
#pragma once
#include <QKeyEvent>
#include <cstdint>
#include <optional>

#include "platform/KeyCodes.h"

namespace halvix {

// The virtual-key code of a Qt key (0 when it has none).
uint16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers mods);
// The virtual-key code of a key event, matched by what the key means
// whatever the keyboard layout: the digit row gives its digits also where
// they need Shift (AZERTY), a non-Latin layout's letter keys give the letter
// of their place, and a symbol typed elsewhere than the digit row is not
// taken for the digit whose shifted symbol it is on US keyboards. Events
// without a scan code (synthesised ones) fall back to the Qt key alone.
uint16_t VirtualKeyOf(const QKeyEvent& e);
ShiftState ShiftOf(Qt::KeyboardModifiers mods);
// The character byte a key-press delivers, if the key types one that fits
// in a byte (Latin-1); Ctrl+letter gives its control code.
std::optional<uint8_t> KeyPressByte(const QKeyEvent& e);

} // namespace halvix
