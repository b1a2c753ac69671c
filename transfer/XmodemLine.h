// The serial line as a transfer sees it: bytes taken from the receive ring,
// answers queued for the I/O thread, and the three things that end a
// transfer from outside: Ctrl-C, the link going away, and the program
// closing. Every wait lets the window process events, in short slices, so
// each of those is noticed within a few milliseconds.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "link/Link.h"
#include "session/KeyboardState.h"

namespace halvix {

class XmodemLine {
public:
    enum class Got { Byte, TimedOut, CtrlC, Closed, Exit };

    XmodemLine(Link& link, const KeyboardState& keys, const bool& exitRequested);

    // The next received byte, waiting at most timeoutMs for it. A byte
    // already in the ring is taken without a trip through the event loop.
    // With heedStops false only a closed link ends the wait early: Ctrl-C
    // and exit, already seen, must not cut short the wait for the answer
    // that lets the peer hear the cancel.
    Got Next(uint8_t& b, int64_t timeoutMs, bool heedStops = true);
    // Waits for one byte value, dropping every other byte.
    Got WaitFor(uint8_t value, int64_t timeoutMs);
    // The longest gap between two bytes of a block at the link's rate.
    int64_t ByteGapMs() const;
    // The longest wait for the answer to `sent` bytes just queued: they and
    // the answer's first byte cross the line first.
    int64_t AnswerMs(size_t sent) const;
    // The same once the user has stopped the transfer (xmodem::kStopAnswerMs).
    int64_t StopAnswerMs(size_t sent) const;
    // Why the transfer must stop now (Closed, Exit or CtrlC); nothing when
    // it need not.
    std::optional<Got> Interrupted() const;

    // Queues bytes for the device; false, and nothing queued, once the link
    // has closed, so nothing of a transfer reaches a later connection.
    bool Send(std::string_view bytes);
    bool SendByte(uint8_t b);
    // Offline, or connected again to something else since the transfer began.
    bool Closed() const;

    // Drops everything received and not yet read.
    void Flush() { link_.FlushRx(); }
    // Drops what the peer still sends until the line has been quiet for a
    // while (bounded), then empties the receive ring.
    void Purge();
    // Tells the peer the transfer is off, then drops its leftovers so they
    // are not drawn as text. Receivers and senders stop on two CANs in a
    // row; eight go, so that a receiver short of a few bytes of a block
    // takes some of them as the block's rest and still finds two at the
    // next block's start. A receiver that empties its input when the block
    // is bad (lrzsz's rx, until the line has been quiet for a second) loses
    // all of them and asks for the block again: when a byte of `asksAgain`
    // is heard after our CANs went out, the cancel goes again, at most
    // three times in all and only within the first two seconds.
    // peerMidBlock: the peer may be waiting for the rest of a block, so it
    // may stay quiet for a second before it asks; until it has said
    // something, the whole two seconds are listened to.
    // Without asksAgain it is one cancel and a purge, as a sender needs.
    // When the link has closed, sends nothing and drops what is still
    // queued for it and what came from it.
    void Cancel(std::string_view asksAgain = {}, bool peerMidBlock = false);
    // Drops what the transfer queued and the I/O thread has not written.
    void DropQueued() { link_.DiscardTx(); }

private:
    Link& link_;
    const KeyboardState& keys_;
    const bool& exit_;
    const Tick connectTime_;
};

} // namespace halvix
