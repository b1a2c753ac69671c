#include "transfer/XmodemLine.h"

#include <algorithm>
#include <string>

#include "transfer/Xmodem.h"

namespace halvix {

using namespace xmodem;

namespace {
// Longest stretch of one wait without looking at Ctrl-C, the link and exit.
constexpr int64_t kSliceMs = 5;
// A peer that has been quiet this long has nothing more to say.
constexpr int64_t kQuietMs = 100;
// One cancel: CANs enough that a receiver still short of up to six bytes of
// a block has two left in a row for the next block's start. No backspaces
// after them, as senders that expect a shell at the other end send to wipe
// the CANs off its command line: the board is no shell (its command mode
// takes CAN as "ready?"), backspaces that reach its command line after the
// receiver has stopped may be echoed after our purge and move the cursor on
// the screen, and a receiver still in the block takes them for more data.
constexpr size_t kCancelCans = 8;
// A peer heard asking again is sent the cancel again, this many times in
// all at most.
constexpr int kCancelRounds = 3;
// How long the cancel listens for a receiver asking again; it goes again
// only within this time. One that took our CANs for the rest of a damaged
// block empties its input until the line has been quiet for a second
// (lrzsz's rx) and then asks; the rest is for a slow or loaded line. The
// peer's last words after the last cancel are given a little longer; the
// window is back within about two seconds whatever the peer does.
constexpr int64_t kCancelMs = 2000;
constexpr int64_t kCancelTailMs = 200;
} // namespace

XmodemLine::XmodemLine(Link& link, const KeyboardState& keys, const bool& exitRequested)
    : link_(link), keys_(keys), exit_(exitRequested),
      connectTime_(link.ConnectedSince())
{
}

int64_t XmodemLine::ByteGapMs() const { return kByteGapMs + link_.LineMs(1); }

int64_t XmodemLine::AnswerMs(size_t sent) const { return kAnswerMs + link_.LineMs(sent + 1); }

int64_t XmodemLine::StopAnswerMs(size_t sent) const { return kStopAnswerMs + link_.LineMs(sent + 1); }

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

void XmodemLine::Cancel(std::string_view asksAgain, bool peerMidBlock)
{
    if (Closed()) {
        DropQueued();
        link_.FlushRx();
        return;
    }
    const std::string cancel(kCancelCans, char(CAN));
    Send(cancel);
    if (asksAgain.empty()) {
        Purge();
        return;
    }
    const Tick start = link_.clock().Now();
    Tick lastHeard = start;
    int rounds = 1;
    // Until the peer has been heard asking or stopping, it may be in the
    // middle of emptying its input: its silence says nothing.
    bool mayBeEmptying = peerMidBlock;
    bool stopped = false, lastWasCan = false;
    const int64_t longestMs = kCancelMs + kCancelTailMs + link_.LineMs(size_t(kCancelRounds) * kCancelCans + 1);
    while (!Closed() && link_.ElapsedMs(start) < longestMs) {
        uint8_t b = 0;
        if (link_.TakeRxByte(b) || link_.ReadRxByte(b, kSliceMs)) {
            lastHeard = link_.clock().Now();
            // Two CANs from the peer: it has stopped (lrzsz's rx answers a
            // cancel with its own) and will ask nothing more.
            stopped = stopped || (b == CAN && lastWasCan);
            lastWasCan = b == CAN;
            const bool asks = asksAgain.find(char(b)) != std::string_view::npos;
            if (asks || stopped)
                mayBeEmptying = false;
            // An answer heard while our CANs are still queued was given
            // before they could arrive, and they will find the receiver at
            // a block's start; one heard after they went out may come from
            // a receiver that emptied them away.
            if (asks && !stopped && link_.TxQueued() == 0 && rounds < kCancelRounds &&
                link_.ElapsedMs(start) < kCancelMs) {
                Send(cancel);
                ++rounds;
            }
            continue;
        }
        // Until our own bytes are out, the peer has not had its say.
        if (link_.TxQueued() > 0 || mayBeEmptying)
            lastHeard = link_.clock().Now();
        else if (link_.ElapsedMs(lastHeard) >= kQuietMs + link_.LineMs(1))
            break;
    }
    link_.FlushRx();
}

} // namespace halvix
