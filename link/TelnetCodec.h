// The Telnet side of a network serial port (rfc2217://HOST:PORT): the bytes
// that open the connection, data to and from the Telnet framing, answers to
// the server's option negotiation and the COM-PORT-OPTION commands and
// answers. No I/O: the caller moves the bytes between this and the socket.
//
// Everything the codec keeps is of fixed size (no heap), whatever the server
// sends: the subnegotiation buffer, the per-option states and at most one
// pending answer per option and side.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvix {

namespace telnet {

// Commands (the byte after IAC).
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kGa = 249;
constexpr uint8_t kAyt = 246;
constexpr uint8_t kBrk = 243;
constexpr uint8_t kDm = 242;
constexpr uint8_t kNop = 241;
constexpr uint8_t kSe = 240;

// Options.
constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptEcho = 1;
constexpr uint8_t kOptSga = 3;
constexpr uint8_t kOptComPort = 44;

// COM-PORT-OPTION commands from the client; the server answers with the
// same number plus kServerOffset.
constexpr uint8_t kSetBaudrate = 1;
constexpr uint8_t kSetDatasize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopsize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kNotifyLinestate = 6;
constexpr uint8_t kNotifyModemstate = 7;
constexpr uint8_t kSetLinestateMask = 10;
constexpr uint8_t kSetModemstateMask = 11;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
constexpr uint8_t kControlNoFlow = 1;
constexpr uint8_t kControlBreakOn = 5;
constexpr uint8_t kControlBreakOff = 6;
constexpr uint8_t kControlDtrOn = 8;
constexpr uint8_t kControlDtrOff = 9;
constexpr uint8_t kControlRtsOn = 11;
constexpr uint8_t kControlRtsOff = 12;

// Modem state bits (NOTIFY-MODEMSTATE); the low four bits are the deltas.
constexpr uint8_t kModemCts = 16;
constexpr uint8_t kModemDsr = 32;
constexpr uint8_t kModemRi = 64;
constexpr uint8_t kModemCd = 128;

} // namespace telnet

class TelnetCodec {
public:
    // A subnegotiation keeps at most this many bytes (the option byte and
    // its value, undoubled); what comes after is dropped, and a
    // subnegotiation that overflowed is ignored as a whole.
    static constexpr size_t kSbBuffer = 64;
    // A subnegotiation that has not ended within this many bytes after
    // IAC SB (counted as received, a doubled IAC as two) is dropped unread,
    // and what follows is data again; an IAC as the last of those bytes
    // still starts a command. Any IAC inside a subnegotiation other than
    // IAC IAC and IAC SE drops it the same way, and is then taken as the
    // command it starts. So a lost IAC SE costs at most this many bytes.
    static constexpr size_t kSbGiveUp = 512;
    // The most TakeReplies ever returns: one three-byte answer per option
    // and side.
    static constexpr size_t kMaxReplyBytes = 2 * 256 * 3;

    TelnetCodec() { Reset(); }

    // Forgets everything: a new connection that has not been opened.
    void Reset();

    // A new connection: the bytes to send first. They ask for BINARY and
    // SUPPRESS-GO-AHEAD both ways and offer COM-PORT-OPTION, then set the
    // rate (0 asks for the current one), 8 data bits, no parity, one stop
    // bit and no flow control, and ask to be told every modem line change.
    std::string Open(uint32_t baud);

    // Data to send, framed: every 255 doubled. While BINARY is off for what
    // we send (the server refused it), a CR goes as CR NUL, as plain Telnet
    // wants. out must have room for 2 * n bytes; returns the bytes written.
    size_t Encode(const uint8_t* in, size_t n, uint8_t* out) const;
    std::string Encode(std::string_view data) const;

    // Received bytes: writes the data they carry to out and returns its
    // length (never more than n; out may be in itself, the data is moved
    // down). Commands are taken in, answers to negotiation are queued for
    // TakeReplies. The state carries over between calls, so a stream split
    // anywhere gives the same result. While the server's BINARY is off, the
    // NUL of a CR NUL is dropped.
    size_t Decode(const uint8_t* in, size_t n, uint8_t* out);
    std::string Decode(std::string_view received);

    // The answers the negotiation so far owes the server, in the order they
    // first arose. A later answer for the same option and side replaces one
    // not yet taken (the server learns the latest state).
    bool HasReplies() const { return replyCount_ != 0; }
    std::string TakeReplies();

    // Whether an option is on for what we send (we said WILL and the server
    // DO) or for what the server sends (it said WILL and we DO).
    bool LocalEnabled(uint8_t option) const { return local_[option] == Q::Yes; }
    bool RemoteEnabled(uint8_t option) const { return remote_[option] == Q::Yes; }
    // The server has agreed to COM-PORT-OPTION.
    bool ComPortAgreed() const { return LocalEnabled(telnet::kOptComPort); }

    // The server's last NOTIFY-MODEMSTATE byte (telnet::kModem* bits), none
    // until it has sent one.
    std::optional<uint8_t> ModemState() const { return modemState_; }
    // The rate in the server's last SET-BAUDRATE answer: the one it
    // actually set, which need not be the one asked for.
    std::optional<uint32_t> ServerBaud() const { return serverBaud_; }
    // The value of the server's last one-byte COM-PORT answer with this
    // number (102 … 112), e.g. 105 for SET-CONTROL.
    std::optional<uint8_t> ServerValue(uint8_t answer) const;

    // COM-PORT-OPTION commands, framed (255 in a value doubled).
    static std::string ComPortCommand(uint8_t command, const uint8_t* value, size_t n);
    // DTR, RTS and break on and off, the flow control (telnet::kControl*).
    static std::string SetControl(uint8_t value);
    static std::string SetBaudrate(uint32_t baud);

private:
    // The state of one option on one side. Refused is off, with the
    // refusal sent once: the same request again gets no answer.
    enum class Q : uint8_t { No, Yes, WantYes, Refused };
    enum class State : uint8_t { Data, Iac, Verb, Sb, SbIac };
    enum Side : uint16_t { LocalSide = 0, RemoteSide = 256 };

    void Command(uint8_t b, uint8_t*& out);
    void Negotiate(uint8_t verb, uint8_t option);
    void Queue(Side side, uint8_t verb, uint8_t option);
    void SbByte(uint8_t b, uint8_t*& out);
    void SbDone();
    bool RemoteNvt() const { return remote_[telnet::kOptBinary] == Q::No || remote_[telnet::kOptBinary] == Q::Refused; }
    bool LocalNvt() const { return local_[telnet::kOptBinary] == Q::No || local_[telnet::kOptBinary] == Q::Refused; }

    State state_ = State::Data;
    uint8_t verb_ = 0;
    bool crSeen_ = false; // the last data byte was a CR (plain Telnet only)

    std::array<uint8_t, kSbBuffer> sb_{};
    size_t sbLen_ = 0;
    size_t sbRaw_ = 0;
    bool sbOverflow_ = false;

    std::array<Q, 256> local_{};
    std::array<Q, 256> remote_{};
    // The pending answer's verb per side and option (0: none), and the
    // order in which they arose.
    std::array<uint8_t, 512> pending_{};
    std::array<uint16_t, 512> replyOrder_{};
    size_t replyCount_ = 0;

    std::optional<uint8_t> modemState_;
    std::optional<uint32_t> serverBaud_;
    std::array<std::optional<uint8_t>, 13> serverValues_{};
};

} // namespace halvix
