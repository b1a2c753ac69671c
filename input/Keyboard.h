// Keys into the bytes a VT terminal sends: key-down translates the cursor
// and editing keys, key-press passes typed characters, key-up sends the
// function keys. Offline, everything is echoed on the screen instead.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/KeyCodes.h"
#include "session/KeyboardState.h"
#include "link/Link.h"
#include "session/DisplayHold.h"
#include "session/TransferWatch.h"
#include "term/TextLayer.h"
#include "session/PasteState.h"

namespace halvix {

class Keyboard {
public:
    // Which half of a keystroke text comes from: its key-down or key-up.
    enum class KeyPhase { Down, Up };
    // Local commands run inside key-up; they may set the text to deliver.
    // The modifiers given are those held when the key went down: people
    // often let go of Alt or Ctrl a moment before the key.
    using LocalCommands = std::function<void(uint16_t key, ShiftState shift, std::string& text)>;
    // Enter or Esc released while the capture view is shown closes it.
    using CloseCapture = std::function<void()>;

    Keyboard(KeyboardState& state, Link& link, TextLayer& text, DisplayHold& hold, TransferWatch& transfers,
             const PasteState& paste);

    void SetCaptureVisible(std::function<bool()> f) { captureVisible_ = std::move(f); }
    void SetLocalCommands(LocalCommands f) { localCommands_ = std::move(f); }
    void SetCloseCapture(CloseCapture f) { closeCapture_ = std::move(f); }

    // Returns true when the key is consumed: it ran into a local command,
    // sent its text, or is one the toolkit must not handle itself. No
    // key-press follows a consumed key.
    bool KeyDown(uint16_t key, ShiftState shift);
    void KeyPress(uint8_t key);
    void KeyUp(uint16_t key, ShiftState shift);
    void EmitKeyText(std::string text, KeyPhase phase);

private:
    bool CaptureVisible() const { return captureVisible_ && captureVisible_(); }
    bool TransferOwnsLink() const { return transfers_.Pending(); }
    // The modifiers each key was pressed with, until it is released. A key
    // whose press this window did not see runs no local command.
    std::unordered_map<uint16_t, ShiftState> pressedWith_;

    KeyboardState& state_;
    Link& link_;
    TextLayer& text_;
    DisplayHold& hold_;
    TransferWatch& transfers_;
    const PasteState& paste_;
    std::function<bool()> captureVisible_;
    LocalCommands localCommands_;
    CloseCapture closeCapture_;
};

} // namespace halvix
