#include "receive/ReceivePump.h"

#include <algorithm>

namespace halvix {

ReceivePump::ReceivePump(Link& link, TextLayer& text, VtInterpreter& vt, GfxInterpreter& gfx,
                         const PasteState& paste, const CellGeometry& cell)
    : link_(link), text_(text), vt_(vt), gfx_(gfx), paste_(paste), cell_(cell)
{
}

void ReceivePump::ProcessByte(uint8_t b)
{
    if (b == 0x05) {
        if (!paste_.InProgress() && link_.IsOnline())
            link_.SendReply("\x06");
        return;
    }
    // Most bytes are text that both interpreters hand on unchanged; they go
    // straight on without a string per stage.
    if (vt_.PassesAsText(b)) {
        ToWriter(b);
        return;
    }
    const std::string s1 = vt_.VtProcessByte(b);
    for (char c1 : s1)
        ToWriter(uint8_t(c1));
}

void ReceivePump::ToWriter(uint8_t c)
{
    if (gfx_.TakesAsText(c)) {
        text_.WriteChar(c);
        return;
    }
    const std::string s2 = gfx_.GfxFeedChar(c);
    for (char c2 : s2)
        text_.WriteChar(uint8_t(c2));
}

void ReceivePump::WatchForXmodem(uint8_t b)
{
    if (b == '\n' || b == '\r' || (b >= 0x20 && b <= 0x7E)) {
        if (XmodemWatch.size() >= 31)
            XmodemWatch.erase(0, 1);
        XmodemWatch += char(b);
    }
    if (XmodemWatch.find("XMODEM RECEIVE\r\n") != std::string::npos)
        XmodemRecvRequest = true;
    if (XmodemWatch.find("XMODEM SEND\r\n") != std::string::npos)
        XmodemSendRequest = true;
    XmodemRequest = XmodemRecvRequest || XmodemSendRequest;
}

void ReceivePump::UpdateDrawPause()
{
    // Painting pauses above 98 % so the drain can catch up, and resumes once
    // the backlog has fallen below 95 %.
    const uint32_t waiting = link_.RxWaiting();
    const int percent = int(uint64_t(waiting) * 100 / kRxSize);
    if (percent > 98)
        drawPaused_ = true;
    else if (percent < 95)
        drawPaused_ = false;
}

void ReceivePump::PlaceCursor()
{
    if (!view_)
        return;
    const ScreenModel& m = text_.model();
    const int top = (std::clamp(m.CursorRow, 1, kRows) - 1) * cell_.CellHeight;
    const int left = (std::clamp(m.CursorCol, 1, kCols) - 1) * cell_.CellWidth;
    if (view_->CursorTop() != top)
        view_->SetCursorTop(top);
    if (view_->CursorLeft() != left)
        view_->SetCursorLeft(left);
}

void ReceivePump::ReceiveTick()
{
    Clock& clock = link_.clock();
    // While the GUI has been busy for a while, work on every second tick only.
    tickParity_ = !tickParity_;
    if (link_.ElapsedMs(LastIdleTime) > 100 && tickParity_)
        return;
    const Tick start = clock.Now();
    ScreenModel& m = text_.model();

    if (view_)
        view_->FadeInStep();
    Stalled = link_.IoStalled(300);

    if (view_) {
        const uint32_t colour = (view_->ShiftHeld() != view_->CapsLockOn()) ? clLime : clRed;
        if (view_->CursorColour() != colour)
            view_->SetCursorColour(colour);
        const int phase = int((clock.Now() / 250) % 4);
        if (phase != lastPhase_ || m.CursorMoved) {
            view_->SetCursorVisible((phase < 2 || m.CursorMoved) && m.CursorEnabled && !paste_.InProgress());
            m.CursorMoved = false;
            lastPhase_ = phase;
            view_->BlinkTimeUpdate(phase);
        }
        view_->StatusUpdate();
        view_->PanelsUpdate();
    }
    UpdateDrawPause();

    if (XmodemArmMs != 0) {
        XmodemArmMs = std::max(0, XmodemArmMs - kInterval);
        if (XmodemArmMs == 0)
            XmodemWatch.clear();
    }

    if (ScrollAway) {
        if (m.CursorRow > 1) {
            text_.ScrollArea(1, 1, kCols, kRows, +1);
            m.CursorRow -= 1;
            m.CursorMoved = true;
        }
        ScrollAway = m.CursorRow > 1 && link_.ElapsedMs(LastKeyTime) < 1000;
    }

    if (!HoldScreen && !XmodemRecvRequest && !XmodemSendRequest) {
        uint8_t b = 0;
        // The clock is read once per 32 bytes (a read costs as much as a
        // byte of text), and after every CR, which ends each graphics
        // command, the only bytes that can take long. The escape sequences
        // among them are stamped with the latest reading.
        Tick now = start;
        vt_.BorrowTime(&now);
        // A nearly full ring means the I/O thread has left the rest waiting
        // in the device and sleeps out its pass. Every 16 KiB the drain
        // frees wakes it to fill the room again while the drain goes on,
        // instead of the two taking turns and the device waiting for both.
        const bool wasFull = link_.RxWaiting() >= kRxSize / 4 * 3;
        uint32_t untilWake = kRxSize / 16;
        bool took = false;
        // An answer to the device that had to wait for room in the send
        // queue may have used up the tick's time: look at once.
        link_.StartReplies();
        for (uint32_t n = 0;; ++n) {
            if ((n % 32 == 0 || b == '\r' || link_.TakeReplyWaited()) && int64_t((now = clock.Now()) - start) >= 30)
                break;
            if (!link_.TakeRxByte(b))
                break;
            if (wasFull && --untilWake == 0) {
                link_.WakeIo();
                untilWake = kRxSize / 16;
            }
            ProcessByte(b);
            took = true;
            if (XmodemArmMs != 0) {
                WatchForXmodem(b);
                if (XmodemRequest) {
                    XmodemWatch.clear();
                    break;
                }
            }
        }
        link_.EndReplies();
        vt_.BorrowTime(nullptr);
        if (took)
            lastActivity_ = start;
    }

    PlaceCursor();
}

void ReceivePump::NoteActivity() { lastActivity_ = link_.clock().Now(); }

int ReceivePump::NextTickMs() const
{
    if (!view_ || view_->Animating())
        return kInterval;
    const ScreenModel& m = text_.model();
    // Everything that counts per tick or must follow the line closely.
    if (!link_.RxEmpty() || HoldScreen || ScrollAway || XmodemArmMs != 0 || XmodemRecvRequest ||
        XmodemSendRequest || Stalled || paste_.InProgress() || m.CursorMoved ||
        link_.ElapsedMs(lastActivity_) < kQuietAfterMs || link_.ElapsedMs(LastIdleTime) > 100)
        return kInterval;

    const Tick now = link_.clock().Now();
    // The moments, from now, at which the window would look different.
    std::array<int64_t, 4> due{kSlowestTick, INT64_MAX, INT64_MAX, INT64_MAX};
    // The cursor shows in the first half of each second of blinking and
    // hides in the second.
    if (m.CursorEnabled)
        due[1] = 500 - int64_t(now % 500);
    const std::array<int64_t, 2> ages = view_->MsUntilAgesChange();
    due[2] = ages[0];
    due[3] = ages[1];
    // One tick serves every change that falls within a regular interval of
    // the first.
    const int64_t first = *std::min_element(due.begin(), due.end());
    int64_t at = first;
    for (int64_t d : due) {
        if (d < first + kInterval)
            at = std::max(at, d);
    }
    return int(std::clamp<int64_t>(at, kInterval + 1, kSlowestTick));
}

} // namespace halvix
