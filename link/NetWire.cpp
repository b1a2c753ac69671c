/*
 * Keeps one output buffer for a network line, where Telnet commands and framed data leave in the
 * order they were appended. Control passes requests through a lock-free ring to Pump, which puts
 * them in that buffer, while Decode takes data, replies and modem lines from the codec. The sender
 * reads Output and reports through Sent what went. Begin resets all of this before the I/O thread
 * uses the line.
 */
#include "link/NetWire.h"

#include <sys/ioctl.h>

namespace halvix {

using namespace telnet;

void NetWire::Begin(LineKind kind, uint32_t baud)
{
    kind_.store(kind, std::memory_order_release);
    askedBaud_ = baud;
    out_.clear();
    outPos_ = 0;
    rateReported_ = false;
    breakOn_ = false;
    ownBits_ = 0;
    ownKnown_ = 0;
    modem_.store(0, std::memory_order_release);
    // Catching the read index up with the write index drops requests still queued from the
    // previous connection.
    controlRead_.store(controlWrite_.load(std::memory_order_relaxed), std::memory_order_release);
    codec_.Reset();
    if (kind == LineKind::Rfc2217)
        out_ = codec_.Open(baud);
}

void NetWire::Control(uint8_t value)
{
    if (Kind() != LineKind::Rfc2217)
        return;
    const uint32_t w = controlWrite_.load(std::memory_order_relaxed);
    // The indexes run freely and only their difference counts, even after they wrap: write 70 and
    // read 6 differ by 64, so the ring is full and the request is dropped.
    if (w - controlRead_.load(std::memory_order_acquire) >= kControlQueue)
        return;
    control_[w % kControlQueue] = value;
    controlWrite_.store(w + 1, std::memory_order_release);
}

void NetWire::Break() { Control(kControlBreakOn); }

NetWire::ModemLines NetWire::Modem() const
{
    const int32_t v = modem_.load(std::memory_order_acquire);
    return {v & 0xFFFF, (v >> 16) & 0xFFFF};
}

void NetWire::PublishModem(int bits, int known)
{
    modem_.store(int32_t((bits & 0xFFFF) | ((known & 0xFFFF) << 16)), std::memory_order_release);
}

size_t NetWire::Decode(uint8_t* buf, size_t n)
{
    if (Kind() != LineKind::Rfc2217)
        return n;
    const size_t data = codec_.Decode(buf, n, buf);
    TakeReplies();
    int bits = ownBits_;
    int known = ownKnown_;
    if (const std::optional<uint8_t> m = codec_.ModemState()) {
        if (*m & kModemCts)
            bits |= TIOCM_CTS;
        if (*m & kModemDsr)
            bits |= TIOCM_DSR;
        if (*m & kModemRi)
            bits |= TIOCM_RI;
        if (*m & kModemCd)
            bits |= TIOCM_CD;
        known |= TIOCM_CTS | TIOCM_DSR | TIOCM_RI | TIOCM_CD;
    }
    PublishModem(bits, known);
    return data;
}

void NetWire::TakeReplies()
{
    if (codec_.HasReplies() && Room()) {
        const std::string replies = codec_.TakeReplies();
        out_ += replies;
    }
}

std::optional<uint32_t> NetWire::TakeRateRefused()
{
    const std::optional<uint32_t> set = codec_.ServerBaud();
    // An equal rate leaves rateReported_ unset, so a different one reported later in the
    // connection is still returned, once.
    if (rateReported_ || !set || *set == askedBaud_)
        return std::nullopt;
    rateReported_ = true;
    return set;
}

void NetWire::Pump(Tick now)
{
    if (Kind() != LineKind::Rfc2217)
        return;
    TakeReplies();
    // Checked before the queue, so a break that is due ends first and a queued one can begin in
    // the same pass.
    if (breakOn_ && int64_t(now - breakOffAt_) >= 0) {
        breakOn_ = false;
        out_ += TelnetCodec::SetControl(kControlBreakOff);
    }
    uint32_t r = controlRead_.load(std::memory_order_relaxed);
    const uint32_t w = controlWrite_.load(std::memory_order_acquire);
    while (r != w && Room()) {
        const uint8_t value = control_[r % kControlQueue];
        ++r;
        if (value == kControlBreakOn) {
            if (breakOn_)
                continue; // one break at a time
            breakOn_ = true;
            breakOffAt_ = now + kBreakMs;
        }
        out_ += TelnetCodec::SetControl(value);
        switch (value) {
        case kControlDtrOn: ownBits_ |= TIOCM_DTR; ownKnown_ |= TIOCM_DTR; break;
        case kControlDtrOff: ownBits_ &= ~TIOCM_DTR; ownKnown_ |= TIOCM_DTR; break;
        case kControlRtsOn: ownBits_ |= TIOCM_RTS; ownKnown_ |= TIOCM_RTS; break;
        case kControlRtsOff: ownBits_ &= ~TIOCM_RTS; ownKnown_ |= TIOCM_RTS; break;
        default: break;
        }
    }
    controlRead_.store(r, std::memory_order_release);
    // Keeps the server's four lines as Decode last published them and replaces only DTR and RTS.
    const ModemLines m = Modem();
    PublishModem((m.bits & ~(TIOCM_DTR | TIOCM_RTS)) | ownBits_, (m.known & ~(TIOCM_DTR | TIOCM_RTS)) | ownKnown_);
}

void NetWire::Frame(const uint8_t* data, size_t n)
{
    if (outPos_ == out_.size()) {
        out_.clear();
        outPos_ = 0;
    }
    if (Kind() == LineKind::Rfc2217) {
        const size_t at = out_.size();
        // Reserves for the worst case, every byte doubled: 100 bytes get 200, then the buffer
        // shrinks to what Encode wrote.
        out_.resize(at + 2 * n);
        const size_t framed = codec_.Encode(data, n, reinterpret_cast<uint8_t*>(out_.data()) + at);
        out_.resize(at + framed);
    } else {
        out_.append(reinterpret_cast<const char*>(data), n);
    }
}

void NetWire::Sent(size_t n)
{
    // With 10000 bytes waiting and 8192 sent, the front is erased and 1808 remain at position 0; a
    // pointer taken from Output earlier is then stale.
    outPos_ += n;
    if (outPos_ >= out_.size()) {
        out_.clear();
        outPos_ = 0;
    } else if (outPos_ >= kOutLimit) {
        // A server that reads slowly never lets the output empty: drop
        // what went, so the buffer stays bounded.
        out_.erase(0, outPos_);
        outPos_ = 0;
    }
}

} // namespace halvix
