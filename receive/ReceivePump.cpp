#include "receive/ReceivePump.h"

#include <algorithm>

namespace halvix {

namespace {
// The GUI counts as busy when it has not been idle for this long.
constexpr int64_t kBusyAfterMs = 100;
// Scrolling away goes on while a key came within this time.
constexpr int64_t kScrollAwayKeysMs = 1000;
} // namespace

ReceivePump::ReceivePump(Link& link, TextLayer& text, VtInterpreter& vt, GfxInterpreter& gfx,
                         const PasteState& paste, const KeyboardState& keys, DisplayHold& hold,
                         TransferWatch& transfers)
    : link_(link), text_(text), vt_(vt), gfx_(gfx), paste_(paste), keys_(keys), hold_(hold), transfers_(transfers)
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
    if (vt_.CollectsParameter(b))
        return;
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
    ToCommand(c);
}

// Kept out of ToWriter, so that the step every byte of text takes stays
// small.
void ReceivePump::ToCommand(uint8_t c)
{
    if (gfx_.CollectsIntoCommand(c))
        return;
    const std::string s2 = gfx_.GfxFeedChar(c);
    for (char c2 : s2)
        text_.WriteChar(uint8_t(c2));
}

void ReceivePump::UpdateDrawPause()
{
    // Painting pauses above kDrawPauseAbove % so the drain can catch up, and
    // resumes once the backlog has fallen below kDrawResumeBelow %.
    const uint32_t waiting = link_.RxWaiting();
    const int percent = int(uint64_t(waiting) * 100 / kRxSize);
    if (percent > kDrawPauseAbove)
        drawPaused_ = true;
    else if (percent < kDrawResumeBelow)
        drawPaused_ = false;
}

void ReceivePump::ReceiveTick()
{
    const Tick start = link_.clock().Now();
    // Between two whole ticks a flood's drain goes on by itself.
    sliceOnly_ = haveWholeTick_ && next_ >= 0 && int64_t(start - lastWholeTick_) < kInterval;
    if (sliceOnly_) {
        if (!hold_.Held() && !transfers_.Pending())
            Drain(start);
        else
            next_ = -1;
        return;
    }
    // While the GUI has been busy for a while, work on every second tick only.
    tickParity_ = !tickParity_;
    if (link_.ElapsedMs(lastIdle_) > kBusyAfterMs && tickParity_)
        return;
    lastWholeTick_ = start;
    haveWholeTick_ = true;
    next_ = -1;
    stalled_ = link_.IoStalled(kStallMs);
    if (view_)
        view_->ShowTick();
    UpdateDrawPause();
    transfers_.Elapse(kInterval);
    if (hold_.ScrollingAway())
        ScrollAwayStep();
    if (wall_)
        text_.SetNow(wall_->NowMs());
    if (!hold_.Held() && !transfers_.Pending())
        Drain(start);
    if (view_)
        view_->FollowCursor();
}

void ReceivePump::ScrollAwayStep()
{
    ScreenModel& m = text_.model();
    if (m.CursorRow > 1) {
        text_.ScrollArea(1, 1, kCols, kRows, +1);
        m.CursorRow -= 1;
        m.CursorMoved = true;
    }
    if (m.CursorRow <= 1 || link_.ElapsedMs(keys_.LastKeyTime) >= kScrollAwayKeysMs)
        hold_.EndScrollAway();
}

uint32_t ReceivePump::TakeCommandRun()
{
    // Inside a command every byte joins it, except an ENQ (answered), an
    // ESC (the start of a sequence) and the CR that ends it; a watched
    // transfer must see every byte itself.
    const size_t room = gfx_.CommandRoom();
    if (room == 0 || vt_.EscActive || transfers_.Armed())
        return 0;
    const uint8_t* at = nullptr;
    const uint32_t limit = uint32_t(std::min<size_t>(link_.PeekRx(at), room));
    uint32_t k = 0;
    while (k < limit && at[k] != 0x05 && at[k] != 0x1B && at[k] != 0x0D)
        ++k;
    gfx_.CollectRun(at, k);
    link_.SkipRx(k);
    return k;
}

void ReceivePump::Drain(Tick start)
{
    Clock& clock = link_.clock();
    uint8_t b = 0;
    // The clock is read once per 32 bytes taken one at a time (a read costs
    // as much as a byte of text), and after every graphics command that can
    // take long (a thin line cannot: it is at most a row or a column of
    // pixels). The escape sequences among them are stamped with the latest
    // reading. The bytes a command's body takes in runs cost a copy each and
    // are not counted.
    Tick now = clock.Now();
    const Tick sliceStart = now;
    vt_.BorrowTime(&now);
    // A nearly full ring means the I/O thread has left the rest waiting in
    // the device and sleeps out its pass. Every 16 KiB the drain frees wakes
    // it to fill the room again while the drain goes on, instead of the two
    // taking turns and the device waiting for both.
    bool wasFull = link_.RxWaiting() >= kRxSize / 4 * 3;
    uint32_t untilWake = kRxSize / 16;
    auto freed = [&] {
        // The ring may have filled up behind the drain since it began.
        wasFull = wasFull || link_.RxWaiting() >= kRxSize / 4 * 3;
        if (wasFull)
            link_.WakeIo();
        untilWake = kRxSize / 16;
    };
    uint32_t took = 0;
    bool outOfTime = false, ranDry = false;
    // An answer to the device that had to wait for room in the send queue
    // may have used up the tick's time: look at once.
    link_.StartReplies();
    for (uint32_t n = 0;; ++n) {
        // A command is carried out at its CR, the byte before this step.
        if (n % 32 == 0 || (b == '\r' && gfx_.TakeHeavy()) || link_.TakeReplyWaited()) {
            now = clock.Now();
            if (int64_t(now - start) >= kBudgetMs || int64_t(now - sliceStart) >= kSliceMs) {
                outOfTime = true;
                break;
            }
        }
        // The body of a graphics command goes in whole, not byte by byte.
        if (gfx_.GfxCollecting) {
            if (const uint32_t k = TakeCommandRun()) {
                took += k;
                if (untilWake <= k)
                    freed();
                else
                    untilWake -= k;
                continue;
            }
        }
        if (!link_.TakeRxByte(b)) {
            ranDry = true;
            break;
        }
        if (--untilWake == 0)
            freed();
        ProcessByte(b);
        ++took;
        if (transfers_.Armed() && transfers_.Watch(b))
            break;
    }
    link_.EndReplies();
    vt_.BorrowTime(nullptr);
    if (took != 0)
        lastActivity_ = start;
    if (outOfTime && !link_.RxEmpty())
        next_ = 0;
    else if (ranDry && took >= kFloodBytes)
        next_ = kRefillMs;
    else
        next_ = -1;
}

void ReceivePump::NoteIdle() { lastIdle_ = link_.clock().Now(); }

void ReceivePump::NoteActivity() { lastActivity_ = link_.clock().Now(); }

int ReceivePump::NextTickMs() const
{
    if (next_ >= 0) {
        const int64_t sinceWhole = link_.ElapsedMs(lastWholeTick_);
        return int(std::clamp<int64_t>(kInterval - sinceWhole, 0, next_));
    }
    if (sliceOnly_) // a flood's drain ended: the whole tick comes at its time
        return int(std::clamp<int64_t>(kInterval - link_.ElapsedMs(lastWholeTick_), 0, kInterval));
    if (!view_ || view_->Animating())
        return kInterval;
    const ScreenModel& m = text_.model();
    // Everything that counts per tick or must follow the line closely.
    if (!link_.RxEmpty() || hold_.Held() || hold_.ScrollingAway() || transfers_.Armed() || transfers_.Pending() ||
        stalled_ || paste_.InProgress() || m.CursorMoved || link_.ElapsedMs(lastActivity_) < kQuietAfterMs ||
        link_.ElapsedMs(lastIdle_) > kBusyAfterMs)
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
