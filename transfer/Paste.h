// Typing a whole text into the remote side at a pace it can follow: the
// clipboard's text or a text file, cleaned up by PrepareText, then fed out on
// the transfer timer's ticks. While the remote side behaves like a command
// line, each tick sends a burst of at most one line and the next line waits
// for the echo of the last one's LF (or for a quiet spell); within a second
// of an escape sequence from the remote side (a full-screen program drawing),
// one byte goes per tick, with a pause after every CR.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/Link.h"
#include "session/PasteState.h"
#include "platform/Dialogs.h"

namespace halvix {

enum class PasteSource { Clipboard, TextFile };

// The longest text file a paste reads: its position is a 32-bit count.
constexpr uint64_t kMaxPasteFile = 0x7FFFFFF0;

// The transfer timer, whose interval the paste switches.
struct PasteTimer {
    std::function<int()> Interval;
    std::function<void(int)> SetInterval;
};

class Paste {
public:
    static constexpr int kIdleInterval = 300;
    static constexpr int kPasteInterval = 15;
    // Slow mode lasts this long after an escape sequence from the remote side.
    static constexpr int64_t kSlowAfterEscapeMs = 1000;
    // Without an echoed LF, a burst goes after this much quiet, plus the
    // time a byte takes on the line (200 ms at 50 baud).
    static constexpr int64_t kQuietMs = 180;
    // In slow mode, the quiet awaited after a CR.
    static constexpr int64_t kSlowQuietMs = 300;
    static constexpr size_t kBurst = 160;
    static constexpr size_t kFastBurst = 40;
    static constexpr int32_t kFastBaud = 120000;

    // The clipboard's text, or nothing when it holds none.
    using ClipboardText = std::function<std::optional<std::string>()>;

    Paste(PasteState& state, Link& link, Tick& lastEscapeTime, Dialogs& dialogs);

    void SetClipboard(ClipboardText f) { clipboard_ = std::move(f); }
    void SetTimer(PasteTimer t) { timer_ = std::move(t); }

    // "from clipboard" / "from text file": nothing while a paste runs, and no
    // paste when there is no text.
    void StartPaste(PasteSource source);
    // "CANCEL paste": bytes already queued still go out.
    void CancelPaste();
    // One transfer-timer tick without an XMODEM request.
    void PasteTick();

private:
    void EndPaste();
    void BurstStep();
    void SlowStep();

    PasteState& s_;
    Link& link_;
    Tick& lastEscapeTime_;
    Dialogs& dialogs_;
    ClipboardText clipboard_;
    PasteTimer timer_;
};

} // namespace halvix
