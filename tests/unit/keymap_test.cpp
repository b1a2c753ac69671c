// Key events into key codes by what the key means, whatever the layout.
#include <gtest/gtest.h>

#include "platform/KeyMap.h"

using namespace halvix;

namespace {

TEST(KeyMap, KeysByMeaningWhateverTheLayout)
{
    // The scan code names the place of the key: 10 to 19 are the digits 1 to 0, 38 is the A place.
    // A Latin letter goes by its meaning, so Q at place 38 stays 'Q', while a Cyrillic letter
    // there falls back to the place and gives 'A'.
    const struct {
        const char* name;
        int qtKey;
        Qt::KeyboardModifiers mods;
        // Zero in the synthesised cases, which leaves only the Qt key to decide.
        quint32 scanCode;
        // Zero when the key has no code here, as for the German # key.
        uint16_t vk;
    } cases[] = {
        {"US digit", Qt::Key_7, Qt::AltModifier, 16, '7'},
        {"AZERTY 1 key gives &", Qt::Key_Ampersand, Qt::AltModifier, 10, '1'},
        {"AZERTY 7 key gives egrave", Qt::Key_Egrave, Qt::AltModifier, 16, '7'},
        {"AZERTY 0 key gives agrave", Qt::Key_Agrave, Qt::ControlModifier, 19, '0'},
        {"German # key is no digit", Qt::Key_NumberSign, Qt::AltModifier, 51, 0},
        {"Cyrillic letter at the A place", 0x0424 /* Cyrillic EF */, Qt::AltModifier, 38, 'A'},
        {"Cyrillic letter at the comma place", 0x0411 /* Cyrillic BE */, Qt::AltModifier, 59, VK_OEM_COMMA},
        {"Latin letter follows the layout", Qt::Key_Q, Qt::AltModifier, 38, 'Q'},
        {"comma", Qt::Key_Comma, Qt::AltModifier, 59, VK_OEM_COMMA},
        {"period", Qt::Key_Period, Qt::AltModifier, 60, VK_OEM_PERIOD},
        {"keypad digit stays a keypad key", Qt::Key_1, Qt::KeypadModifier, 87, VK_NUMPAD0 + 1},
        {"synthesised shifted digit", Qt::Key_Exclam, Qt::ShiftModifier, 0, '1'},
        {"synthesised letter", Qt::Key_M, Qt::AltModifier, 0, 'M'},
        {"Scroll Lock", Qt::Key_ScrollLock, Qt::NoModifier, 78, VK_SCROLL},
    };
    for (const auto& c : cases) {
        QKeyEvent e(QEvent::KeyRelease, c.qtKey, c.mods, c.scanCode, 0, 0);
        EXPECT_EQ(VirtualKeyOf(e), c.vk) << c.name;
    }
}

} // namespace
