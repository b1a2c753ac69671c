#include "platform/KeyMap.h"

#include <string_view>

namespace halvix {

namespace {

struct KeyRow {
    int qt;
    uint16_t vk;
};

// One table for every key that is not a letter, a digit or a keypad key.
constexpr KeyRow kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},   {Qt::Key_Tab, VK_TAB},         {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},    {Qt::Key_Enter, VK_RETURN},    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},  {Qt::Key_Alt, VK_MENU},        {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE},   {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},     {Qt::Key_PageDown, VK_NEXT},   {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},        {Qt::Key_Left, VK_LEFT},       {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},      {Qt::Key_Down, VK_DOWN},       {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},    {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Semicolon, VK_OEM_1},  {Qt::Key_Colon, VK_OEM_1},     {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Plus, VK_OEM_PLUS},    {Qt::Key_Comma, VK_OEM_COMMA}, {Qt::Key_Less, VK_OEM_COMMA},
    {Qt::Key_Minus, VK_OEM_MINUS},  {Qt::Key_Underscore, VK_OEM_MINUS}, {Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Greater, VK_OEM_PERIOD}, {Qt::Key_Slash, VK_OEM_2},   {Qt::Key_Question, VK_OEM_2},
    {Qt::Key_QuoteLeft, VK_OEM_3},  {Qt::Key_AsciiTilde, VK_OEM_3}, {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_BraceLeft, VK_OEM_4},  {Qt::Key_Backslash, VK_OEM_5}, {Qt::Key_Bar, VK_OEM_5},
    {Qt::Key_BracketRight, VK_OEM_6}, {Qt::Key_BraceRight, VK_OEM_6}, {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_QuoteDbl, VK_OEM_7},
};

// Shifted digits arrive as their symbols; the key is still the digit key.
constexpr KeyRow kShiftedDigits[] = {
    {Qt::Key_ParenRight, '0'}, {Qt::Key_Exclam, '1'},     {Qt::Key_At, '2'},        {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},     {Qt::Key_Percent, '5'},    {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},   {Qt::Key_ParenLeft, '9'},
};

// X key codes of the main block (evdev and the older xfree86 rules agree on
// these): the digit row 1..9, 0 and the three letter rows, by position.
constexpr uint32_t kFirstDigitKey = 10, kLastDigitKey = 19;
constexpr const char* kLetterRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
constexpr uint32_t kLetterRowStart[] = {24, 38, 52};
// The comma and period keys beside M, for layouts that type other symbols there.
constexpr uint32_t kCommaKey = 59, kPeriodKey = 60;

uint16_t DigitOfKey(uint32_t scanCode)
{
    if (scanCode < kFirstDigitKey || scanCode > kLastDigitKey)
        return 0;
    return scanCode == kLastDigitKey ? uint16_t('0') : uint16_t('1' + (scanCode - kFirstDigitKey));
}

uint16_t LetterOfKey(uint32_t scanCode)
{
    for (size_t row = 0; row < 3; ++row) {
        const std::string_view letters = kLetterRows[row];
        if (scanCode >= kLetterRowStart[row] && scanCode < kLetterRowStart[row] + letters.size())
            return uint16_t(letters[scanCode - kLetterRowStart[row]]);
    }
    return 0;
}

} // namespace

uint16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers mods, uint32_t scanCode)
{
    if (mods & Qt::KeypadModifier) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return uint16_t(VK_NUMPAD0 + (qtKey - Qt::Key_0));
        switch (qtKey) {
        case Qt::Key_Asterisk: return VK_MULTIPLY;
        case Qt::Key_Plus: return VK_ADD;
        case Qt::Key_Minus: return VK_SUBTRACT;
        case Qt::Key_Period: return VK_DECIMAL;
        case Qt::Key_Slash: return VK_DIVIDE;
        default: break;
        }
    }
    // The digit row by the key itself: on many layouts its keys type
    // symbols, and those symbols sit elsewhere on a US keyboard.
    if (!(mods & Qt::KeypadModifier))
        if (const uint16_t digit = DigitOfKey(scanCode))
            return digit;
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return uint16_t(qtKey);
    // Letters as the layout names them (Z on a German keyboard is Z); a
    // layout without Latin letters has the key's place say which one it is.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return uint16_t(qtKey);
    if (qtKey > 0xFF && qtKey < Qt::Key_Escape)
        if (const uint16_t letter = LetterOfKey(scanCode))
            return letter;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return uint16_t(VK_F1 + (qtKey - Qt::Key_F1));
    for (const KeyRow& r : kKeys)
        if (r.qt == qtKey)
            return r.vk;
    if (scanCode == kCommaKey)
        return VK_OEM_COMMA;
    if (scanCode == kPeriodKey)
        return VK_OEM_PERIOD;
    // Without the key code, shifted digits are taken as a US keyboard types
    // them.
    if (scanCode == 0)
        for (const KeyRow& r : kShiftedDigits)
            if (r.qt == qtKey)
                return r.vk;
    return 0;
}

uint16_t VirtualKeyOf(const QKeyEvent& e)
{
    return VirtualKeyOf(e.key(), e.modifiers(), e.nativeScanCode());
}

ShiftState ShiftOf(Qt::KeyboardModifiers mods)
{
    return {bool(mods & Qt::ShiftModifier), bool(mods & Qt::AltModifier), bool(mods & Qt::ControlModifier)};
}

std::optional<uint8_t> KeyPressByte(const QKeyEvent& e)
{
    const QString t = e.text();
    if (t.size() == 1 && t[0].unicode() <= 0xFF)
        return uint8_t(t[0].unicode());
    // Some platforms leave Ctrl+letter without text, and a layout without
    // Latin letters types its own letter: Ctrl+letter is the letter key's
    // control code.
    if (e.modifiers() & Qt::ControlModifier) {
        const uint16_t vk = VirtualKeyOf(e.key(), e.modifiers(), e.nativeScanCode());
        if (vk >= 'A' && vk <= 'Z')
            return uint8_t(vk - 'A' + 1);
    }
    switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return uint8_t('\r');
    case Qt::Key_Backspace: return uint8_t('\b');
    case Qt::Key_Escape: return uint8_t(0x1B);
    default: return std::nullopt;
    }
}

} // namespace halvix
