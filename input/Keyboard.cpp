#include "input/Keyboard.h"

#include "input/LocalCommands.h"

namespace halvix {

namespace {

// Cursor and editing keys, on key-down, whatever Shift or Ctrl is held.
const char* KeyDownText(uint16_t key)
{
    switch (key) {
    case VK_PRIOR: return "\x1b[5~";
    case VK_NEXT: return "\x1b[6~";
    case VK_END: return "\x1b[4~";
    case VK_HOME: return "\x1b[1~";
    case VK_LEFT: return "\x1b[D";
    case VK_UP: return "\x1b[A";
    case VK_RIGHT: return "\x1b[C";
    case VK_DOWN: return "\x1b[B";
    case VK_INSERT: return "\x1b[2~";
    default: return nullptr;
    }
}

// Function keys on key-up: without Shift F1..F12, with Shift F3..F10.
const char* KeyUpText(uint16_t key, bool shift)
{
    static const char* const plain[12] = {"\x1b[11~", "\x1b[12~", "\x1b[13~", "\x1b[14~", "\x1b[15~", "\x1b[17~",
                                          "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};
    static const char* const shifted[12] = {nullptr,    nullptr,    "\x1b[25~", "\x1b[26~", "\x1b[28~", "\x1b[29~",
                                            "\x1b[31~", "\x1b[32~", "\x1b[33~", "\x1b[34~", nullptr,    nullptr};
    if (key < VK_F1 || key > VK_F12)
        return nullptr;
    return shift ? shifted[key - VK_F1] : plain[key - VK_F1];
}

} // namespace

Keyboard::Keyboard(KeyboardState& state, Link& link, TextLayer& text, DisplayHold& hold, TransferWatch& transfers,
                   const PasteState& paste)
    : state_(state), link_(link), text_(text), hold_(hold), transfers_(transfers), paste_(paste)
{
}

bool Keyboard::KeyDown(uint16_t key, ShiftState shift)
{
    state_.LastKeyTime = link_.clock().Now();
    if (CaptureVisible())
        return false;
    // What a key does on release depends on the modifiers it went down
    // with: Shift+F3 with Shift let go first is still Shift+F3.
    pressedWith_[key] = shift;
    if (localCommands_) {
        // A key that runs a local command on release types nothing: no
        // key-press follows (Ctrl+2 would type NUL, Ctrl+8 DEL).
        if (IsLocalCommandKey(key, shift))
            return true;
    }
    std::string text;
    if (!shift.alt) {
        if (key == VK_TAB) {
            text = "\t";
            state_.LastKeyCode = 9;
        } else if (key == VK_DELETE) {
            text = "\x7f";
            state_.LastKeyCode = 127;
        } else if (key == VK_F10 || key == VK_SCROLL) {
            return true; // keep the toolkit's own handling away; F10 goes out on release
        } else if (const char* t = KeyDownText(key)) {
            text = t;
        }
    }
    if (shift.ctrl && key == VK_RETURN) {
        text = "\n";
        state_.LastKeyCode = 10;
    }
    if (shift.alt && key == VK_RETURN) {
        text = "\r\n";
        state_.LastKeyCode = 0xFF;
    }
    if ((shift.ctrl || shift.alt) && key == VK_0) {
        text = std::string(1, '\0');
        state_.LastKeyCode = 0;
    }
    const bool consumed = !text.empty();
    EmitKeyText(std::move(text), KeyPhase::Down);
    return consumed;
}

void Keyboard::KeyPress(uint8_t key)
{
    if (CaptureVisible())
        return;
    state_.LastKeyCode = key;
    if (key == 0x03)
        state_.CtrlCSeen = true;
    if (paste_.InProgress())
        return;
    const int32_t cs = link_.Connection();
    if (cs == Offline) {
        if (key < 0x07 || (key >= 0x0E && key <= 0x1F)) {
            text_.WriteChar('<');
            text_.WriteChar(uint8_t('0' + key / 10));
            text_.WriteChar(uint8_t('0' + key % 10));
            text_.WriteChar('>');
        } else {
            text_.WriteChar(key);
        }
        link_.MarkKeyTyped();
    } else if (cs == Online) {
        if (!TransferOwnsLink())
            link_.SendKeyText(std::string(1, char(key)));
    }
}

void Keyboard::EmitKeyText(std::string text, KeyPhase phase)
{
    if (paste_.InProgress() || text.empty())
        return;
    const int32_t cs = link_.Connection();
    if (cs == Offline) {
        if (text[0] == '\x1b')
            text = " esc\"" + text + "\" ";
        if (phase == KeyPhase::Down && text[0] == '\0')
            text = "<00>";
        text_.WriteString(text);
    } else if (cs == Online) {
        if (!TransferOwnsLink())
            link_.SendKeyText(text);
    }
}

void Keyboard::KeyUp(uint16_t key, ShiftState shift)
{
    state_.LastKeyTime = link_.clock().Now();
    const auto pressed = pressedWith_.find(key);
    const bool seenDown = pressed != pressedWith_.end();
    const ShiftState downShift = seenDown ? pressed->second : ShiftState{};
    if (seenDown)
        pressedWith_.erase(pressed);
    if (CaptureVisible()) {
        if ((key == VK_RETURN || key == VK_ESCAPE) && closeCapture_)
            closeCapture_();
        return;
    }
    // A key-up without its key-down (the key went down in another window)
    // goes by the modifiers held now.
    const ShiftState at = seenDown ? downShift : shift;
    std::string text;
    if (key == VK_SCROLL)
        hold_.Toggle();
    if (!at.alt && !at.ctrl) {
        if (const char* t = KeyUpText(key, at.shift))
            text = t;
        if (!at.shift && (key == VK_F11 || key == VK_F12))
            transfers_.Arm(link_.LineMs(text.size() + TransferWatch::kRequestLineBytes));
    }
    if (localCommands_ && seenDown)
        localCommands_(key, downShift, text);
    EmitKeyText(std::move(text), KeyPhase::Up);
}

} // namespace halvix
