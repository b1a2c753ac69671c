#include "platform/KeyMap.h"

#include <string>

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

} // namespace

uint16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers mods)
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
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return uint16_t(qtKey);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return uint16_t(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return uint16_t(VK_F1 + (qtKey - Qt::Key_F1));
    for (const KeyRow& r : kKeys)
        if (r.qt == qtKey)
            return r.vk;
    for (const KeyRow& r : kShiftedDigits)
        if (r.qt == qtKey)
            return r.vk;
    return 0;
}

namespace {

// X key codes (evdev and the older XFree86 numbering agree here) of the
// keys whose meaning does not depend on the layout's symbols.
constexpr uint32_t kDigitRowFirst = 10; // '1' .. '9', then '0' at 19
constexpr uint32_t kDigitRowLast = 19;

struct LetterRow {
    uint32_t first;
    const char* letters;
};
// Where a non-Latin layout puts its letters, the letter of the US key there.
constexpr LetterRow kLetterRows[] = {{24, "QWERTYUIOP"}, {38, "ASDFGHJKL"}, {52, "ZXCVBNM"}};
constexpr uint32_t kCommaKey = 59;
constexpr uint32_t kPeriodKey = 60;

bool IsShiftedDigitSymbol(int qtKey)
{
    for (const KeyRow& r : kShiftedDigits)
        if (r.qt == qtKey)
            return true;
    return false;
}

} // namespace

uint16_t VirtualKeyOf(const QKeyEvent& e)
{
    const uint32_t code = e.nativeScanCode();
    const Qt::KeyboardModifiers mods = e.modifiers();
    const uint16_t vk = VirtualKeyOf(e.key(), mods);
    if (code == 0 || (mods & Qt::KeypadModifier))
        return vk;
    if (code >= kDigitRowFirst && code <= kDigitRowLast)
        return code == kDigitRowLast ? uint16_t('0') : uint16_t('1' + (code - kDigitRowFirst));
    if (IsShiftedDigitSymbol(e.key()))
        return 0;
    if (vk == 0) {
        for (const LetterRow& r : kLetterRows) {
            const size_t n = std::char_traits<char>::length(r.letters);
            if (code >= r.first && code < r.first + n)
                return uint16_t(r.letters[code - r.first]);
        }
        if (code == kCommaKey)
            return VK_OEM_COMMA;
        if (code == kPeriodKey)
            return VK_OEM_PERIOD;
    }
    return vk;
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
    // Some platforms leave Ctrl+letter without text.
    if ((e.modifiers() & Qt::ControlModifier) && e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z)
        return uint8_t(e.key() - Qt::Key_A + 1);
    switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return uint8_t('\r');
    case Qt::Key_Backspace: return uint8_t('\b');
    case Qt::Key_Escape: return uint8_t(0x1B);
    default: return std::nullopt;
    }
}

} // namespace halvix
