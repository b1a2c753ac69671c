/*
 * Translates between plain serial data and a Telnet stream, and tracks what both sides have
 * negotiated. Open resets the codec and returns the first bytes to send; after that Decode runs a
 * state machine over whatever arrives, passing commands to Command, Negotiate and SbByte.
 * Negotiation answers are only queued, so the caller has to collect them with TakeReplies and send
 * them after decoding. Encode changes nothing, but its framing follows the BINARY state that
 * Decode updates.
 */
#include "link/TelnetCodec.h"

#include <cstring>

namespace halvix {

using namespace telnet;

namespace {

// What we are willing to have on: BINARY, SUPPRESS-GO-AHEAD and
// COM-PORT-OPTION for what we send; BINARY, SUPPRESS-GO-AHEAD and the
// server's ECHO for what it sends. We never echo ourselves: the far side
// does that, if anyone.
bool AcceptLocal(uint8_t option)
{
    return option == kOptBinary || option == kOptSga || option == kOptComPort;
}

bool AcceptRemote(uint8_t option)
{
    return option == kOptBinary || option == kOptSga || option == kOptEcho;
}

void AppendOne(std::string& s, uint8_t b)
{
    s += char(b);
}

// For bytes inside a subnegotiation, where a single 255 would be read as the start of a command.
void AppendDoubled(std::string& s, uint8_t b)
{
    s += char(b);
    if (b == kIac)
        s += char(kIac);
}

std::string OneByteCommand(uint8_t command, uint8_t value)
{
    return TelnetCodec::ComPortCommand(command, &value, 1);
}

} // namespace

void TelnetCodec::Reset()
{
    state_ = State::Data;
    verb_ = 0;
    crSeen_ = false;
    sbLen_ = 0;
    sbRaw_ = 0;
    sbOverflow_ = false;
    local_.fill(Q::No);
    remote_.fill(Q::No);
    // Has to be cleared together with replyCount_: Queue takes a nonzero entry as already listed
    // in replyOrder_, so a leftover would keep a new answer from being sent.
    pending_.fill(0);
    replyCount_ = 0;
    modemState_.reset();
    serverBaud_.reset();
    serverValues_.fill(std::nullopt);
}

std::string TelnetCodec::Open(uint32_t baud)
{
    Reset();
    std::string s;
    auto ask = [&s](uint8_t verb, uint8_t option) {
        AppendOne(s, kIac);
        AppendOne(s, verb);
        AppendOne(s, option);
    };
    ask(kWill, kOptBinary);
    ask(kDo, kOptBinary);
    ask(kWill, kOptSga);
    ask(kDo, kOptSga);
    ask(kWill, kOptComPort);
    // WantYes marks our own requests, so the server's matching DO or WILL is taken as the answer
    // and not answered again. It also counts as binary in LocalNvt and RemoteNvt, so data is
    // treated as binary until the server refuses.
    local_[kOptBinary] = Q::WantYes;
    local_[kOptSga] = Q::WantYes;
    local_[kOptComPort] = Q::WantYes;
    remote_[kOptBinary] = Q::WantYes;
    remote_[kOptSga] = Q::WantYes;

    // The port settings follow at once, without waiting for the server to agree to
    // COM-PORT-OPTION.
    s += SetBaudrate(baud);
    s += OneByteCommand(kSetDatasize, 8);
    s += OneByteCommand(kSetParity, 1);
    s += OneByteCommand(kSetStopsize, 1);
    s += OneByteCommand(kSetControl, kControlNoFlow);
    s += OneByteCommand(kSetModemstateMask, 255);
    return s;
}

// The input and output must not overlap, because the output can outgrow the input and is written
// with memcpy.
size_t TelnetCodec::Encode(const uint8_t* in, size_t n, uint8_t* out) const
{
    uint8_t* const first = out;
    const uint8_t* const end = in + n;
    if (LocalNvt()) {
        for (; in < end; ++in) {
            const uint8_t b = *in;
            *out++ = b;
            if (b == kIac)
                *out++ = kIac;
            else if (b == '\r')
                *out++ = 0;
        }
        return size_t(out - first);
    }
    while (in < end) {
        // Each copied run includes its IAC, and a second one is added after it: 41 FF 42 goes out
        // as 41 FF, FF, then 42.
        const auto* iac = static_cast<const uint8_t*>(std::memchr(in, kIac, size_t(end - in)));
        const uint8_t* const stop = iac ? iac + 1 : end;
        std::memcpy(out, in, size_t(stop - in));
        out += stop - in;
        in = stop;
        if (iac)
            *out++ = kIac;
    }
    return size_t(out - first);
}

std::string TelnetCodec::Encode(std::string_view data) const
{
    // Sized for the worst case, every byte doubled, then cut to the length really written.
    std::string out(2 * data.size(), '\0');
    out.resize(Encode(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                      reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

// No input byte yields more than one output byte, so out never overtakes p; that is what makes
// decoding in place work.
size_t TelnetCodec::Decode(const uint8_t* in, size_t n, uint8_t* out)
{
    uint8_t* const first = out;
    const uint8_t* p = in;
    const uint8_t* const end = in + n;
    while (p < end) {
        switch (state_) {
        case State::Data:
            // Asked again on every return to the Data state, since a negotiation in the middle of
            // the buffer can switch the mode for the bytes after it.
            if (RemoteNvt()) {
                while (p < end && *p != kIac) {
                    const uint8_t b = *p++;
                    if (!(crSeen_ && b == 0))
                        *out++ = b;
                    // Updated for a dropped NUL as well, so only the first one goes: 0D 00 00
                    // gives 0D 00.
                    crSeen_ = b == '\r';
                }
            } else {
                // The usual case: long runs without IAC, moved as blocks,
                // and data bytes 255 (IAC IAC) taken two at a time.
                while (p < end) {
                    if (*p != kIac) {
                        const auto* iac = static_cast<const uint8_t*>(std::memchr(p, kIac, size_t(end - p)));
                        const uint8_t* const stop = iac ? iac : end;
                        // memmove, because in place the source and destination overlap once
                        // anything has been removed. The run holds at least one byte, so out[-1]
                        // below is valid.
                        std::memmove(out, p, size_t(stop - p));
                        out += stop - p;
                        p = stop;
                        // Kept in binary mode too, so a switch back to the
                        // CR NUL rule sees the same last byte however the
                        // stream was split.
                        crSeen_ = out[-1] == '\r';
                    } else if (end - p >= 2 && p[1] == kIac) {
                        *out++ = kIac;
                        crSeen_ = false;
                        p += 2;
                    } else
                        break;
                }
            }
            // p stands on an IAC here. Keeping that in state_ lets the next call finish the
            // command if this was the last byte.
            if (p < end) {
                ++p;
                state_ = State::Iac;
            }
            break;
        case State::Iac:
            // Set before the call, because Command may move on to Verb or Sb.
            state_ = State::Data;
            Command(*p++, out);
            break;
        case State::Verb:
            state_ = State::Data;
            Negotiate(verb_, *p++);
            break;
        case State::Sb:
        case State::SbIac:
            SbByte(*p++, out);
            break;
        }
    }
    return size_t(out - first);
}

std::string TelnetCodec::Decode(std::string_view received)
{
    std::string out(received.size(), '\0');
    out.resize(Decode(reinterpret_cast<const uint8_t*>(received.data()), received.size(),
                      reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

// The byte after an IAC, in data mode.
void TelnetCodec::Command(uint8_t b, uint8_t*& out)
{
    switch (b) {
    // Reached for pairs in plain mode and for pairs split between two calls; the block path in
    // Decode takes the others.
    case kIac:
        *out++ = kIac;
        crSeen_ = false;
        break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
        verb_ = b;
        state_ = State::Verb;
        break;
    case kSb:
        sbLen_ = 0;
        sbRaw_ = 0;
        sbOverflow_ = false;
        state_ = State::Sb;
        break;
    default:
        // NOP, DM, BRK, AYT, GA, an SE out of place and the undefined ones
        // carry nothing for a serial line.
        break;
    }
}

// Each request is answered once: a request that matches the state we are
// in (or waiting for) is the answer to ours and gets none, and a refused
// option stays refused without a second refusal.
void TelnetCodec::Negotiate(uint8_t verb, uint8_t option)
{
    // WILL and WONT speak of the server's side of an option, DO and DONT of ours.
    const bool remote = verb == kWill || verb == kWont;
    // An option is one byte and each table has 256 entries, so no option number from the server is
    // out of range.
    Q& q = remote ? remote_[option] : local_[option];
    const Side side = remote ? RemoteSide : LocalSide;
    const uint8_t agree = remote ? kDo : kWill;
    const uint8_t refuse = remote ? kDont : kWont;
    if (verb == kWill || verb == kDo) {
        if (q == Q::WantYes) {
            q = Q::Yes;
        } else if (q == Q::No) {
            // From No, WILL ECHO is accepted with DO ECHO, while DO ECHO is refused with WONT
            // ECHO. In Yes or Refused the request changes nothing and gets no answer.
            const bool accept = remote ? AcceptRemote(option) : AcceptLocal(option);
            q = accept ? Q::Yes : Q::Refused;
            Queue(side, accept ? agree : refuse, option);
        }
    } else if (verb == kWont || verb == kDont) {
        // Only switching off an option that was on is acknowledged; in WantYes the same verb is
        // the server's refusal of our request. The test must come before q changes.
        if (q == Q::Yes)
            Queue(side, refuse, option);
        if (q == Q::Yes || q == Q::WantYes)
            q = Q::No;
    }
}

void TelnetCodec::Queue(Side side, uint8_t verb, uint8_t option)
{
    // The side is the high part of the slot and the option its low byte: the server's ECHO is 256
    // + 1 = 257, and TakeReplies gets 1 back with the mask. A slot is listed once while pending,
    // so replyOrder_ cannot overflow.
    const uint16_t slot = uint16_t(side + option);
    if (pending_[slot] == 0)
        replyOrder_[replyCount_++] = slot;
    pending_[slot] = verb;
}

std::string TelnetCodec::TakeReplies()
{
    std::string s;
    s.reserve(replyCount_ * 3);
    for (size_t i = 0; i < replyCount_; ++i) {
        const uint16_t slot = replyOrder_[i];
        AppendOne(s, kIac);
        AppendOne(s, pending_[slot]);
        AppendOne(s, uint8_t(slot & 0xFF));
        // Frees the slot, so that a later answer for it is listed again.
        pending_[slot] = 0;
    }
    replyCount_ = 0;
    return s;
}

void TelnetCodec::SbByte(uint8_t b, uint8_t*& out)
{
    auto keep = [this](uint8_t v) {
        if (sbLen_ < sb_.size())
            sb_[sbLen_++] = v;
        else
            sbOverflow_ = true;
    };
    ++sbRaw_;
    if (state_ == State::SbIac) {
        if (b == kIac) {
            keep(kIac);
            state_ = State::Sb;
        } else {
            // IAC SE ends it; any other command ends it unfinished (dropped)
            // and is carried out.
            state_ = State::Data;
            if (b == kSe)
                SbDone();
            else
                Command(b, out);
            // Leaves before the limit check, which at byte 512 would turn the Verb state Command
            // may just have set back into Data.
            return;
        }
    } else if (b == kIac)
        state_ = State::SbIac;
    else
        keep(b);
    if (sbRaw_ >= kSbGiveUp)
        state_ = state_ == State::SbIac ? State::Iac : State::Data;
}

void TelnetCodec::SbDone()
{
    // The length is checked before the command byte is read. The buffer holds the option, the
    // command and then the value.
    if (sbOverflow_ || sbLen_ < 2 || sb_[0] != kOptComPort)
        return;
    const uint8_t command = sb_[1];
    const uint8_t* const value = sb_.data() + 2;
    const size_t n = sbLen_ - 2;
    // The rate comes high byte first: 0 0 150 0 is 150 * 256 = 38400. An answer of the wrong
    // length is ignored and the previous value stays.
    if (command == kServerOffset + kSetBaudrate && n == 4)
        serverBaud_ = (uint32_t(value[0]) << 24) | (uint32_t(value[1]) << 16) | (uint32_t(value[2]) << 8) | value[3];
    else if (command > kServerOffset + kSetBaudrate && command <= kServerOffset + kPurgeData && n == 1) {
        // Commands 102 to 112 give indexes 2 to 12, within the 13 entries.
        serverValues_[command - kServerOffset] = value[0];
        if (command == kServerOffset + kNotifyModemstate)
            modemState_ = value[0];
    }
}

std::optional<uint8_t> TelnetCodec::ServerValue(uint8_t answer) const
{
    // 101 passes this test but yields none, as SbDone keeps the rate in serverBaud_ instead.
    if (answer <= kServerOffset || answer > kServerOffset + kPurgeData)
        return std::nullopt;
    return serverValues_[answer - kServerOffset];
}

std::string TelnetCodec::ComPortCommand(uint8_t command, const uint8_t* value, size_t n)
{
    std::string s;
    // Six framing bytes, plus room for every value byte to be doubled. SetControl(8) becomes FF FA
    // 2C 05 08 FF F0.
    s.reserve(6 + 2 * n);
    AppendOne(s, kIac);
    AppendOne(s, kSb);
    AppendOne(s, kOptComPort);
    AppendDoubled(s, command);
    for (size_t i = 0; i < n; ++i)
        AppendDoubled(s, value[i]);
    AppendOne(s, kIac);
    AppendOne(s, kSe);
    return s;
}

std::string TelnetCodec::SetControl(uint8_t value)
{
    return OneByteCommand(kSetControl, value);
}

std::string TelnetCodec::SetBaudrate(uint32_t baud)
{
    // High byte first, whatever the host's byte order: 115200 is sent as 00 01 C2 00.
    const uint8_t value[4] = {uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8), uint8_t(baud)};
    return ComPortCommand(kSetBaudrate, value, sizeof value);
}

} // namespace halvix
