#include "transfer/Paste.h"

#include "transfer/PrepareText.h"
#include "transfer/TextFile.h"

namespace halvix {

Paste::Paste(PasteState& state, Link& link, Tick& lastEscapeTime, Dialogs& dialogs)
    : s_(state), link_(link), lastEscapeTime_(lastEscapeTime), dialogs_(dialogs)
{
}

void Paste::StartPaste(PasteSource source)
{
    if (s_.InProgress())
        return;
    std::string text;
    if (source == PasteSource::Clipboard) {
        if (clipboard_) {
            if (std::optional<std::string> t = clipboard_())
                text = std::move(*t);
        }
    } else {
        const std::string path = ChooseTextFile(dialogs_, "Open Existing File");
        if (!path.empty() && !ReadTextFile(path, text, ByteOrderMark::Drop, kMaxPasteFile))
            text.clear();
    }
    PrepareText(text, true, false);
    // The position is a 32-bit count (a clipboard cannot get near this).
    if (text.empty() || text.size() >= size_t(INT32_MAX))
        return;
    s_.PasteText = std::move(text);
    s_.PasteLength = int32_t(s_.PasteText.size());
    s_.PastePos = 1;
}

void Paste::EndPaste()
{
    s_.PastePos = 0;
    s_.PasteLength = 0;
    s_.PasteText.clear();
    s_.PasteText.shrink_to_fit();
}

void Paste::CancelPaste()
{
    if (s_.InProgress())
        EndPaste();
}

void Paste::PasteTick()
{
    if (!s_.InProgress() && timer_.Interval && timer_.Interval() != kIdleInterval)
        timer_.SetInterval(kIdleInterval);
    if (s_.PastePos == 1) {
        // Starting (again on every tick until the first byte is queued):
        // the first second always goes slowly.
        if (timer_.SetInterval)
            timer_.SetInterval(kPasteInterval);
        const Tick now = link_.clock().Now();
        s_.PasteStartTime = now;
        s_.PasteLastSendTime = now;
        lastEscapeTime_ = now;
        s_.PasteHoldTicks = 0;
        s_.PasteLastChar = 0;
    }
    if (s_.InProgress() && (!link_.IsOnline() || s_.PastePos > s_.PasteLength))
        EndPaste();
    if (!s_.InProgress() || !link_.IsOnline())
        return;
    if (s_.PasteHoldTicks != 0) {
        --s_.PasteHoldTicks;
        return;
    }
    if (link_.ElapsedMs(lastEscapeTime_) > kSlowAfterEscapeMs)
        BurstStep();
    else
        SlowStep();
}

void Paste::BurstStep()
{
    // Quiet is a pause longer than a byte takes on the line.
    if (link_.ElapsedMs(link_.LastRx()) > kQuietMs + link_.LineMs(1))
        link_.ForgetLinesAwaitingEcho();
    if (link_.LinesAwaitingEcho() >= 1)
        return; // the echo of the last line has not arrived

    const size_t limit = link_.Baud() > kFastBaud ? kFastBurst : kBurst;
    const size_t start = size_t(s_.PastePos) - 1;
    size_t end = start;
    while (end < s_.PasteText.size()) {
        const uint8_t b = uint8_t(s_.PasteText[end]);
        s_.PasteLastChar = b;
        if (b == '\r')
            link_.LineSent();
        ++end;
        // A chunk ends after any control byte (CR, TAB or Ctrl-Z) or when full.
        if (b < 0x20 || end - start >= limit)
            break;
    }
    const std::string_view chunk(s_.PasteText.data() + start, end - start);
    if (link_.IsOnline() && link_.SendText(chunk))
        s_.PastePos += int32_t(chunk.size());
    s_.PasteLastSendTime = link_.clock().Now();
}

void Paste::SlowStep()
{
    if (s_.PasteLastChar == '\r' && link_.ElapsedMs(link_.LastRx()) < kSlowQuietMs)
        return; // the remote side is still answering the last line
    const char b = s_.PasteText[size_t(s_.PastePos) - 1];
    s_.PasteLastChar = uint8_t(b);
    if (b == '\r')
        s_.PasteHoldTicks = 2;
    if (link_.IsOnline() && link_.SendText(std::string_view(&b, 1)))
        s_.PastePos += 1;
    s_.PasteLastSendTime = link_.clock().Now();
}

} // namespace halvix
