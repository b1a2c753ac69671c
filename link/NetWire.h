// What a network port adds to the link: the kind of line, the Telnet codec
// of an rfc2217:// port, the bytes that must go out ahead of the data
// (answers to the server's negotiation, DTR/RTS/break commands), and the
// modem lines the server reports.
//
// Threads: Begin runs on the GUI thread while the I/O thread cannot be
// using the line (before the link goes online). Control, Break and Modem
// are for the GUI thread at any time; the rest is the I/O thread's.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "link/NetAddress.h"
#include "link/TelnetCodec.h"
#include "platform/Clock.h"

namespace halvix {

class NetWire {
public:
    // How long Alt+B holds the break on an rfc2217:// port.
    static constexpr int kBreakMs = 250;
    // While this many bytes wait to go out, no more data is framed and the
    // server's negotiation answers wait in the codec (which holds at most
    // one per option): a server that does not read cannot make us buffer
    // without end.
    static constexpr size_t kOutLimit = 8192;
    // DTR/RTS/break requests queued for the I/O thread; more are dropped.
    static constexpr uint32_t kControlQueue = 64;

    // GUI thread, the line not in use: a new connection of this kind. An
    // rfc2217:// connection starts with the codec's opening bytes for the
    // rate.
    void Begin(LineKind kind, uint32_t baud);
    LineKind Kind() const { return kind_.load(std::memory_order_acquire); }
    bool IsNetwork() const { return Kind() != LineKind::Device; }
    // The rate asked for on connecting.
    uint32_t AskedBaud() const { return askedBaud_; }

    // GUI thread: SET-CONTROL values (telnet::kControl*) for an rfc2217://
    // port, sent in order ahead of queued data; ignored on other lines.
    void Control(uint8_t value);
    // Break on, and kBreakMs later off again.
    void Break();

    // The modem lines as TIOCM_* bits, and which of them are known: DTR
    // and RTS once we have set them, CTS, DSR, RI and CD once the server
    // has reported them.
    struct ModemLines {
        int bits = 0;
        int known = 0;
    };
    ModemLines Modem() const;

    // I/O thread.
    // Received bytes in place to the data they carry; returns its length.
    // Answers the negotiation owes go into the output.
    size_t Decode(uint8_t* buf, size_t n);
    // The rate the server set instead of the one asked for, once per
    // connection.
    std::optional<uint32_t> TakeRateRefused();
    // Moves queued control requests, and the end of a break that is due,
    // into the output.
    void Pump(Tick now);
    // Whether a break waits to be ended (the thread keeps its regular
    // passes until then).
    bool BreakRunning() const { return breakOn_; }
    // Frames data for sending (255 doubled on an rfc2217:// port) after
    // what waits already; n at most kOutLimit.
    void Frame(const uint8_t* data, size_t n);
    // Whether more data may be framed now.
    bool Room() const { return Pending() < kOutLimit; }
    // The bytes waiting to be sent, and how many of them went.
    const uint8_t* Output() const { return reinterpret_cast<const uint8_t*>(out_.data()) + outPos_; }
    size_t Pending() const { return out_.size() - outPos_; }
    void Sent(size_t n);

private:
    void TakeReplies();
    void PublishModem(int bits, int known);

    std::atomic<LineKind> kind_{LineKind::Device};
    uint32_t askedBaud_ = 0;
    TelnetCodec codec_;
    std::string out_;
    size_t outPos_ = 0;
    bool rateReported_ = false;
    bool breakOn_ = false;
    Tick breakOffAt_ = 0;
    // Modem bits in the low half, known bits in the high half.
    std::atomic<int32_t> modem_{0};
    int ownBits_ = 0;  // DTR and RTS as we set them (I/O thread)
    int ownKnown_ = 0;

    std::array<uint8_t, kControlQueue> control_{};
    std::atomic<uint32_t> controlWrite_{0};
    std::atomic<uint32_t> controlRead_{0};
};

} // namespace halvix
