// Network port addresses, and what a network port adds to the link: the
// framing of data, the modem commands and break, the modem lines reported,
// and the bound on what waits to be sent.
#include <gtest/gtest.h>

#include <string>
#include <sys/ioctl.h>

#include "app/StatusRow.h"
#include "link/NetAddress.h"
#include "link/NetWire.h"
#include "link/TelnetCodec.h"

using namespace halvix;
using namespace halvix::telnet;

namespace {

std::string Bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += char(uint8_t(b));
    return s;
}

std::string TakeOutput(NetWire& w)
{
    std::string s(reinterpret_cast<const char*>(w.Output()), w.Pending());
    w.Sent(w.Pending());
    return s;
}

std::string DecodeAll(NetWire& w, std::string in)
{
    const size_t n = w.Decode(reinterpret_cast<uint8_t*>(in.data()), in.size());
    return in.substr(0, n);
}

TEST(NetAddress, ParsesWhatAUserTypes)
{
    struct Case {
        const char* path;
        bool ok;
        LineKind kind;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"rfc2217://127.0.0.1:2217", true, LineKind::Rfc2217, "127.0.0.1", 2217},
        {"tcp://lab-pi.local:3001", true, LineKind::RawTcp, "lab-pi.local", 3001},
        {"rfc2217://[::1]:2217", true, LineKind::Rfc2217, "::1", 2217},
        {"tcp://[fe80::1%eth0]:1", true, LineKind::RawTcp, "fe80::1%eth0", 1},
        {"tcp://host:65535", true, LineKind::RawTcp, "host", 65535},
        {"tcp://host:65536", false, {}, "", 0},
        {"tcp://host:0", false, {}, "", 0},
        {"tcp://host:", false, {}, "", 0},
        {"tcp://host", false, {}, "", 0},
        {"tcp://:80", false, {}, "", 0},
        {"tcp://host:+80", false, {}, "", 0},
        {"tcp://host:80/x", false, {}, "", 0},
        {"tcp://::1:80", false, {}, "", 0},
        {"tcp://[::1:80", false, {}, "", 0},
        {"tcp://[host]:80", false, {}, "", 0},
        {"rfc2217://a b:80", false, {}, "", 0},
        {"/dev/ttyUSB0", false, {}, "", 0},
        {"telnet://host:23", false, {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<NetAddress> a = ParseNetAddress(c.path);
        ASSERT_EQ(a.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(a->kind, c.kind);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
    }
    EXPECT_TRUE(IsNetworkPath("tcp://nonsense"));
    EXPECT_FALSE(IsNetworkPath("/dev/tcp://x"));
}

TEST(NetWire, RawTcpPassesEveryByteAsItIs)
{
    NetWire w;
    w.Begin(LineKind::RawTcp, 9600);
    EXPECT_EQ(w.Pending(), 0u);
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    w.Frame(reinterpret_cast<const uint8_t*>(all.data()), all.size());
    EXPECT_EQ(TakeOutput(w), all);
    EXPECT_EQ(DecodeAll(w, all), all);
    // No lines to set: the commands are not sent.
    w.Control(kControlDtrOn);
    w.Break();
    w.Pump(0);
    EXPECT_EQ(w.Pending(), 0u);
    EXPECT_EQ(w.Modem().known, 0);
}

TEST(NetWire, Rfc2217OpensFramesAndUnframes)
{
    NetWire w;
    w.Begin(LineKind::Rfc2217, 9600);
    TelnetCodec reference;
    EXPECT_EQ(TakeOutput(w), reference.Open(9600));
    const std::string data = Bytes({'A', 0xFF, 0xFF, 'B', 0x0D, 0x00});
    w.Frame(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    // BINARY is asked for from the start: only 255 changes.
    EXPECT_EQ(TakeOutput(w), Bytes({'A', 0xFF, 0xFF, 0xFF, 0xFF, 'B', 0x0D, 0x00}));
    // The server's greeting is answered; its data comes undoubled.
    const std::string greeting = Bytes({kIac, kDo, kOptBinary, kIac, kWill, kOptBinary, kIac, kDo, kOptComPort});
    EXPECT_EQ(DecodeAll(w, greeting + Bytes({'x', 0xFF, 0xFF, 'y'})), Bytes({'x', 0xFF, 'y'}));
}

TEST(NetWire, ModemCommandsAndBreakGoOutInOrderWithTheBreakEndedOnTime)
{
    NetWire w;
    w.Begin(LineKind::Rfc2217, 115200);
    TakeOutput(w);
    w.Control(kControlDtrOn);
    w.Control(kControlRtsOff);
    w.Break();
    w.Pump(1000);
    EXPECT_EQ(TakeOutput(w), TelnetCodec::SetControl(kControlDtrOn) + TelnetCodec::SetControl(kControlRtsOff) +
                                 TelnetCodec::SetControl(kControlBreakOn));
    EXPECT_TRUE(w.BreakRunning());
    w.Break(); // a second break while one runs is not stacked
    w.Pump(1000 + NetWire::kBreakMs - 1);
    EXPECT_EQ(w.Pending(), 0u);
    w.Pump(1000 + NetWire::kBreakMs);
    EXPECT_EQ(TakeOutput(w), TelnetCodec::SetControl(kControlBreakOff));
    EXPECT_FALSE(w.BreakRunning());
    // DTR and RTS show as set; the server's lines stay unknown.
    const NetWire::ModemLines m = w.Modem();
    EXPECT_EQ(m.known, TIOCM_DTR | TIOCM_RTS);
    EXPECT_EQ(m.bits, TIOCM_DTR);
    EXPECT_EQ(ModemLinesText(m.bits, m.known), "DTR rts --- ---");
}

TEST(NetWire, ModemStateAndRateAnswersFromTheServer)
{
    NetWire w;
    w.Begin(LineKind::Rfc2217, 9600);
    TakeOutput(w);
    EXPECT_EQ(ModemLinesText(w.Modem().bits, w.Modem().known), "--- --- --- ---");
    // NOTIFY-MODEMSTATE: CTS and CD on, DSR and RI off.
    DecodeAll(w, Bytes({kIac, kSb, kOptComPort, kNotifyModemstate + kServerOffset, kModemCts | kModemCd | 0x01,
                        kIac, kSe}));
    EXPECT_EQ(ModemLinesText(w.Modem().bits, w.Modem().known), "--- --- CTS dsr");
    // A server that sets the rate asked for says nothing more.
    DecodeAll(w, Bytes({kIac, kSb, kOptComPort, kSetBaudrate + kServerOffset, 0, 0, 0x25, 0x80, kIac, kSe}));
    EXPECT_FALSE(w.TakeRateRefused());
    // One that sets another is reported once.
    DecodeAll(w, Bytes({kIac, kSb, kOptComPort, kSetBaudrate + kServerOffset, 0, 1, 0xC2, 0x00, kIac, kSe}));
    EXPECT_EQ(w.TakeRateRefused(), 115200u);
    EXPECT_FALSE(w.TakeRateRefused());
}

TEST(NetWire, AServerThatNeverReadsCannotGrowTheOutput)
{
    NetWire w;
    w.Begin(LineKind::Rfc2217, 9600);
    // Requests that each want an answer, a megabyte of them, and nothing
    // sent meanwhile.
    std::string flood;
    while (flood.size() < (1u << 20))
        flood += Bytes({kIac, kDo, kOptBinary, kIac, kDont, kOptBinary});
    for (size_t at = 0; at < flood.size(); at += 4096) {
        std::string part = flood.substr(at, 4096);
        EXPECT_EQ(DecodeAll(w, part), "");
        w.Pump(0);
        const uint8_t block[250] = {};
        if (w.Room())
            w.Frame(block, sizeof block);
    }
    EXPECT_LE(w.Pending(), NetWire::kOutLimit + TelnetCodec::kMaxReplyBytes + 2 * 250);
    // Sending a little at a time keeps it bounded too.
    for (int i = 0; i < 10000; ++i) {
        w.Sent(std::min<size_t>(w.Pending(), 7));
        const uint8_t block[250] = {};
        if (w.Room())
            w.Frame(block, sizeof block);
        std::string more = Bytes({kIac, kDo, kOptBinary, kIac, kDont, kOptBinary});
        DecodeAll(w, more);
    }
    EXPECT_LE(w.Pending(), NetWire::kOutLimit + TelnetCodec::kMaxReplyBytes + 2 * 250);
}

TEST(StatusRowTexts, ConnectingCountsWholeSecondsDown)
{
    EXPECT_EQ(AttemptText(5000), "connecting, 5 s left");
    EXPECT_EQ(AttemptText(4001), "connecting, 5 s left");
    EXPECT_EQ(AttemptText(4000), "connecting, 4 s left");
    EXPECT_EQ(AttemptText(-20), "connecting, 0 s left");
}

} // namespace
