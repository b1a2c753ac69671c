#include "transfer/XmodemLine.h"

#include <algorithm>

#include "transfer/Xmodem.h"

namespace halvix {

using namespace xmodem;

namespace {
// Longest stretch of one wait without looking at Ctrl-C, the link and exit.
constexpr int64_t kSliceMs = 5;
// A peer that has been quiet this long has nothing more to say.
constexpr int64_t kQuietMs = 100;
} // namespace

XmodemLine::XmodemLine(Link& link, const KeyboardState& keys, const bool& exitRequested)
    : link_(link), keys_(keys), exit_(exitRequested),
      connectTime_(link.ConnectedSince())
{
}

int64_t XmodemLine::ByteGapMs() const { return kByteGapMs + link_.LineMs(1); }

int64_t XmodemLine::AnswerMs(size_t sent) const { return kAnswerMs + link_.LineMs(sent + 1); }

bool XmodemLine::Closed() const
{
    return !link_.IsOnline() || link_.ConnectedSince() != connectTime_;
}

std::optional<XmodemLine::Got> XmodemLine::Interrupted() const
{
    if (Closed())
        return Got::Closed;
    if (exit_)
        return Got::Exit;
    if (keys_.CtrlCSeen)
        return Got::CtrlC;
    return std::nullopt;
}

XmodemLine::Got XmodemLine::Next(uint8_t& b, int64_t timeoutMs, bool heedStops)
{
    const Tick start = link_.clock().Now();
    for (;;) {
        const std::optional<Got> why = heedStops ? Interrupted() : Closed() ? std::optional(Got::Closed) : std::nullopt;
        if (why)
            return *why;
        if (link_.TakeRxByte(b))
            return Got::Byte;
        const int64_t left = timeoutMs - link_.ElapsedMs(start);
        if (left < 0)
            return Got::TimedOut;
        if (link_.ReadRxByte(b, std::clamp<int64_t>(left, 1, kSliceMs)))
            return Got::Byte;
    }
}

XmodemLine::Got XmodemLine::WaitFor(uint8_t value, int64_t timeoutMs)
{
    const Tick start = link_.clock().Now();
    for (;;) {
        uint8_t b = 0;
        const Got got = Next(b, std::max<int64_t>(0, timeoutMs - link_.ElapsedMs(start)));
        if (got != Got::Byte || b == value)
            return got;
    }
}

bool XmodemLine::Send(std::string_view bytes)
{
    if (Closed())
        return false;
    link_.SendText(bytes); // a queue that stays full shows up as a missing answer
    return true;
}

bool XmodemLine::SendByte(uint8_t b)
{
    const char c = char(b);
    return Send(std::string_view(&c, 1));
}

void XmodemLine::Purge()
{
    const Tick start = link_.clock().Now();
    Tick lastHeard = start;
    const int64_t quietMs = kQuietMs + link_.LineMs(1);
    const int64_t longestMs = AnswerMs(kBlockSize);
    while (!Closed() && link_.ElapsedMs(start) < longestMs) {
        uint8_t b = 0;
        if (link_.TakeRxByte(b)) {
            lastHeard = link_.clock().Now();
            continue;
        }
        // Until our own bytes are out, the peer has not had its say.
        if (link_.TxQueued() > 0)
            lastHeard = link_.clock().Now();
        else if (link_.ElapsedMs(lastHeard) >= quietMs)
            break;
        if (link_.ReadRxByte(b, kSliceMs))
            lastHeard = link_.clock().Now();
    }
    link_.FlushRx();
}

void XmodemLine::Cancel()
{
    if (Closed()) {
        DropQueued();
        link_.FlushRx();
        return;
    }
    Send(std::string_view("\x18\x18", 2));
    Purge();
}

} // namespace halvix
