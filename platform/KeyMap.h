// Qt key events -> the key codes and key-press bytes the keyboard handlers use.
#pragma once
#include <QKeyEvent>
#include <cstdint>
#include <optional>

#include "platform/KeyCodes.h"

namespace halvix {

// The virtual-key code of a Qt key (0 when it has none). scanCode is the X
// key code (QKeyEvent::nativeScanCode, 0 when unknown): digit keys and, where
// the layout types no Latin letter, letter keys are known by it, so Ctrl and
// Alt with them mean the same key whatever the keyboard layout.
uint16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers mods, uint32_t scanCode = 0);
// The same for a key event, from its key, modifiers and X key code.
uint16_t VirtualKeyOf(const QKeyEvent& e);
ShiftState ShiftOf(Qt::KeyboardModifiers mods);
// The character byte a key-press delivers, if the key types one that fits
// in a byte (Latin-1); Ctrl+letter gives its control code.
std::optional<uint8_t> KeyPressByte(const QKeyEvent& e);

} // namespace halvix
