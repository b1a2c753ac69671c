// Network ports for real: the I/O thread and the port against a scripted
// server on 127.0.0.1, with the exact bytes on the wire. Runs under TSan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <sys/socket.h>

#include "link/NetConnector.h"
#include "session/Reconnect.h"
#include "link/SerialPort.h"
#include "link/SerialThread.h"
#include "link/TelnetCodec.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/ThreadedPort.h"
#include "tests/support/Wait.h"

using namespace halvix;
using namespace halvix::telnet;
using namespace halvix::test;

namespace {

std::string Bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += char(uint8_t(b));
    return s;
}

std::string Cmd(uint8_t verb, uint8_t option) { return Bytes({kIac, verb, option}); }

// What ser2net's rfc2217 accepter sends unasked on accepting.
std::string Ser2netGreeting()
{
    return Cmd(kWill, kOptSga) + Cmd(kDo, kOptSga) + Cmd(kWill, kOptEcho) + Cmd(kDont, kOptEcho) +
           Cmd(kDo, kOptBinary) + Cmd(kWill, kOptBinary) + Cmd(kDo, kOptComPort);
}

std::string Doubled(const std::string& s)
{
    std::string out;
    for (char c : s) {
        out += c;
        if (uint8_t(c) == kIac)
            out += c;
    }
    return out;
}

// Every byte value, then a long run of 255.
std::string EveryByte()
{
    std::string s;
    for (int b = 0; b < 256; ++b)
        s += char(b);
    return s + std::string(300, char(0xFF));
}

// The scripted server listens on 127.0.0.1, or on ::1 for the IPv6 cases.
template <Loopback kOn>
struct NetLinkOn : ::testing::Test, ThreadedPort<SteadyClock> {
    ScriptedServer server{4, 0, kOn};

    void SetUp() override { thread.Start(); }
    void TearDown() override
    {
        port.CloseSerialPort();
        thread.RequestStop();
        thread.Join();
    }
    // Starts connecting and lets the GUI side's tick run until the attempt
    // has ended.
    void Connect(const std::string& url, int32_t baud = 9600)
    {
        port.OpenSerialPort(url, baud, 8, 0, 1);
        ASSERT_TRUE(link.IsOffline());
        ASSERT_TRUE(port.Connecting());
        ASSERT_TRUE(WaitUntil([&] {
            port.PollConnect();
            return !port.Connecting();
        }));
    }
    void ConnectAndAccept(const std::string& url, int32_t baud = 9600)
    {
        Connect(url, baud);
        ASSERT_TRUE(link.IsOnline());
        ASSERT_TRUE(server.Accept());
    }
    // An rfc2217:// connection through its opening, answered as ser2net
    // answers it.
    void Negotiate(int32_t baud = 9600)
    {
        ConnectAndAccept(server.Url("rfc2217"), baud);
        TelnetCodec reference;
        const std::string opening = reference.Open(uint32_t(baud));
        ASSERT_EQ(server.Read(opening.size()), opening);
        ASSERT_TRUE(server.Send(Ser2netGreeting()));
        // Its WILL ECHO is the only request not already an answer.
        ASSERT_EQ(server.Read(3), Cmd(kDo, kOptEcho));
    }
    std::string Received(size_t n)
    {
        std::string out;
        WaitUntil([&] {
            uint8_t b;
            while (link.TakeRxByte(b))
                out += char(b);
            return out.size() >= n;
        });
        return out;
    }
    void Send(const std::string& text)
    {
        for (size_t at = 0; at < text.size(); at += 200)
            ASSERT_TRUE(link.SendText(text.substr(at, 200), 5000));
    }
    PendingError::Record NextError()
    {
        PendingError::Record r;
        WaitUntil([&] { return (r = link.error.Take()).ErrorCode != LinkError::None; });
        return r;
    }
};

using NetLinkFixture = NetLinkOn<Loopback::V4>;
using NetLinkIpv6Fixture = NetLinkOn<Loopback::V6>;

TEST_F(NetLinkFixture, Rfc2217OpensAtTheRateAndCarriesEveryByteValueBothWays)
{
    Negotiate(9600);
    EXPECT_EQ(link.Path(), server.Url("rfc2217"));
    EXPECT_EQ(link.Baud(), 9600);
    EXPECT_EQ(settings.LastDevicePath, server.Url("rfc2217"));
    EXPECT_FALSE(link.Attempting());

    Send(EveryByte());
    EXPECT_EQ(server.Read(Doubled(EveryByte()).size()), Doubled(EveryByte()));

    // Split in odd places, an IAC IAC across two segments included.
    const std::string framed = Doubled(EveryByte());
    ASSERT_TRUE(server.Send(framed.substr(0, 256)));
    ASSERT_TRUE(server.Send(framed.substr(256)));
    EXPECT_EQ(Received(EveryByte().size()), EveryByte());
    EXPECT_TRUE(link.IsOnline());
}

TEST_F(NetLinkFixture, ModemCommandsAndBreakTravelAsSetControlAheadOfLaterData)
{
    Negotiate();
    link.SendControl(kControlDtrOn);
    link.SendControl(kControlRtsOff);
    link.SendBreak();
    Send("after");
    const std::string expected = TelnetCodec::SetControl(kControlDtrOn) + TelnetCodec::SetControl(kControlRtsOff) +
                                 TelnetCodec::SetControl(kControlBreakOn) + "after";
    EXPECT_EQ(server.Read(expected.size()), expected);
    const auto breakOn = std::chrono::steady_clock::now();
    const std::string off = TelnetCodec::SetControl(kControlBreakOff);
    EXPECT_EQ(server.Read(off.size()), off);
    EXPECT_GE(std::chrono::steady_clock::now() - breakOn, std::chrono::milliseconds(NetWire::kBreakMs - 20));
    const NetWire::ModemLines m = link.net.Modem();
    EXPECT_EQ(m.known, TIOCM_DTR | TIOCM_RTS);
    EXPECT_EQ(m.bits, TIOCM_DTR);

    // The server's report fills in the rest.
    ASSERT_TRUE(server.Send(Bytes({kIac, kSb, kOptComPort, kNotifyModemstate + kServerOffset, kModemDsr, kIac, kSe})));
    EXPECT_TRUE(WaitUntil([&] { return link.net.Modem().known & TIOCM_DSR; }));
    EXPECT_EQ(link.net.Modem().bits, TIOCM_DTR | TIOCM_DSR);
}

TEST_F(NetLinkFixture, AnotherRateFromTheServerIsToldOnceAndTheLinkStaysUp)
{
    Negotiate(9600);
    const std::string answer = Bytes({kIac, kSb, kOptComPort, kSetBaudrate + kServerOffset, 0, 1, 0xC2, 0x00, kIac, kSe});
    ASSERT_TRUE(server.Send(answer + answer + "ok"));
    EXPECT_EQ(Received(2), "ok");
    const PendingError::Record r = NextError();
    EXPECT_EQ(r.ErrorCode, LinkError::NetRateRefused);
    EXPECT_EQ(r.ErrorData[0], 9600);
    EXPECT_EQ(r.ErrorData[1], 115200);
    EXPECT_EQ(link.error.Take().ErrorCode, LinkError::None);
    EXPECT_TRUE(link.IsOnline());
}

TEST_F(NetLinkFixture, RawTcpPassesBytesAsTheyAreAndHasNoLines)
{
    ConnectAndAccept(server.Url("tcp"));
    link.SendControl(kControlDtrOn);
    link.SendBreak();
    Send(EveryByte());
    EXPECT_EQ(server.Read(EveryByte().size()), EveryByte());
    EXPECT_EQ(server.ReadFor(100), "");
    ASSERT_TRUE(server.Send(EveryByte()));
    EXPECT_EQ(Received(EveryByte().size()), EveryByte());
    EXPECT_EQ(link.net.Modem().known, 0);
}

// An IPv6 address in brackets, connected for real: each kind of port opens
// to a server on ::1 alone and carries every byte value both ways.
TEST_F(NetLinkIpv6Fixture, BothKindsConnectToTheIpv6LoopbackAndCarryEveryByteValueBothWays)
{
    if (!server.Listening())
        GTEST_SKIP() << "no IPv6 loopback on this machine (listening on [::1]: " << std::strerror(server.Failure())
                     << "); the IPv6 connections are not tested";
    ASSERT_EQ(server.Url("tcp").rfind("tcp://[::1]:", 0), 0u);

    Negotiate(19200);
    EXPECT_EQ(link.Path(), server.Url("rfc2217"));
    EXPECT_EQ(link.Baud(), 19200);
    Send(EveryByte());
    EXPECT_EQ(server.Read(Doubled(EveryByte()).size()), Doubled(EveryByte()));
    ASSERT_TRUE(server.Send(Doubled(EveryByte())));
    EXPECT_EQ(Received(EveryByte().size()), EveryByte());
    link.SendControl(kControlRtsOn);
    EXPECT_EQ(server.Read(TelnetCodec::SetControl(kControlRtsOn).size()), TelnetCodec::SetControl(kControlRtsOn));

    port.CloseSerialPort();
    server.Drop();
    ConnectAndAccept(server.Url("tcp"));
    EXPECT_EQ(link.Path(), server.Url("tcp"));
    Send(EveryByte());
    EXPECT_EQ(server.Read(EveryByte().size()), EveryByte());
    ASSERT_TRUE(server.Send(EveryByte()));
    EXPECT_EQ(Received(EveryByte().size()), EveryByte());
    EXPECT_EQ(server.ReadFor(100), "");
    EXPECT_TRUE(link.IsOnline());
}

// ser2net forwards a serial port 64 bytes a read with Nagle's algorithm on,
// so an XMODEM block reaches us in two pieces, the second held back until
// the first is acknowledged. The reply that follows each block must not
// wait for the kernel's delayed acknowledgement (40 ms at the least; a
// round takes a few ms without it): the middle round of 31 takes well
// under that.
TEST_F(NetLinkFixture, ABlockInTwoPiecesFromANagleServerIsNotHeldForADelayedAcknowledgement)
{
    ConnectAndAccept(server.Url("tcp"));
    const std::string head(64, 'b'), tail = std::string(67, 'c') + char(0xFF);
    std::vector<std::chrono::steady_clock::duration> rounds;
    for (int i = 0; i < 31; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(server.Send(head));
        ASSERT_TRUE(server.Send(tail));
        ASSERT_EQ(Received(head.size() + tail.size()), head + tail);
        Send("\x06");
        ASSERT_EQ(server.Read(1), "\x06");
        rounds.push_back(std::chrono::steady_clock::now() - start);
    }
    std::nth_element(rounds.begin(), rounds.begin() + 15, rounds.end());
    EXPECT_LT(rounds[15], std::chrono::milliseconds(30));
}

TEST_F(NetLinkFixture, AServerThatClosesTakesTheLinkOfflineWithOneMessageAndNothingLeftQueued)
{
    Negotiate();
    const auto closed = std::chrono::steady_clock::now();
    server.Drop();
    ASSERT_TRUE(WaitUntil([&] { return link.IsOffline(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(1));
    const PendingError::Record r = NextError();
    EXPECT_EQ(r.ErrorCode, LinkError::NetClosed);
    EXPECT_EQ(r.ErrorDevice, server.Url("rfc2217"));
    EXPECT_EQ(r.ErrorData[0], int32_t(NetFailure::Closed));
    EXPECT_EQ(link.error.Take().ErrorCode, LinkError::None);
    EXPECT_EQ(link.Handle(), -1);

    // Text queued as the line died does not reach the next connection.
    LinkProbe::PutTx(link, "stale");
    ConnectAndAccept(server.Url("tcp"));
    Send("fresh");
    EXPECT_EQ(server.Read(5), "fresh");
}

TEST_F(NetLinkFixture, ARefusedConnectionIsToldWithItsReason)
{
    const std::string url = server.Url("rfc2217");
    server.StopListening();
    Connect(url);
    EXPECT_TRUE(link.IsOffline());
    EXPECT_FALSE(link.Attempting());
    const PendingError::Record r = link.error.Take();
    EXPECT_EQ(r.ErrorCode, LinkError::NetConnectFailed);
    EXPECT_EQ(r.ErrorDevice, url);
    EXPECT_EQ(r.ErrorData[0], int32_t(NetFailure::System));
    EXPECT_EQ(r.ErrorData[1], ECONNREFUSED);
}

TEST_F(NetLinkFixture, AHostNameIsLookedUpAndEachOfItsAddressesTried)
{
    // localhost may come first as ::1, where nobody listens: the next
    // address is tried.
    ConnectAndAccept("tcp://localhost:" + std::to_string(server.Port()));
    Send("by name");
    EXPECT_EQ(server.Read(7), "by name");
}

TEST_F(NetLinkFixture, AClosedConnectionIsTriedAgainWithGrowingGapsUntilTheServerIsBack)
{
    Negotiate();
    Reconnector reconnect(port, {});
    reconnect.Connected();
    const std::string url = server.Url("rfc2217");
    const int number = server.Port();
    server.Drop();
    server.StopListening();
    PendingError::Record lost = NextError();
    ASSERT_EQ(lost.ErrorCode, LinkError::NetClosed);
    ASSERT_TRUE(reconnect.TakeOver(lost.ErrorDevice));

    // Refused for a while: no message, still waiting, a few tries only.
    int tries = 0;
    bool was = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1700);
    while (std::chrono::steady_clock::now() < until) {
        port.PollConnect();
        reconnect.Look();
        tries += (port.Connecting() && !was) ? 1 : 0;
        was = port.Connecting();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(reconnect.Waiting());
    EXPECT_EQ(link.error.Take().ErrorCode, LinkError::None);
    EXPECT_GE(tries, 1); // at 0.5 s and 1.5 s after the close
    EXPECT_LE(tries, 2);

    ScriptedServer back(4, number);
    ASSERT_TRUE(WaitUntil([&] {
        port.PollConnect();
        reconnect.Look();
        return link.IsOnline();
    }));
    EXPECT_FALSE(reconnect.Waiting());
    EXPECT_EQ(link.Path(), url);
    ASSERT_TRUE(back.Accept());
    const std::string opening = TelnetCodec().Open(9600);
    EXPECT_EQ(back.Read(opening.size()), opening);
}

// A server whose accept queue is full: new connections hang unanswered.
struct HangingServer {
    ScriptedServer server{0};
    int fillers[3] = {-1, -1, -1};
    HangingServer()
    {
        for (int& fd : fillers) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(server.Port()));
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~HangingServer()
    {
        for (int fd : fillers)
            ::close(fd);
    }
};

TEST_F(NetLinkFixture, AnAttemptEndsAtItsTimeLimitOrWhenGivenUp)
{
    HangingServer hanging;
    port.ConnectLimitMs = 300;
    const auto start = std::chrono::steady_clock::now();
    Connect(hanging.server.Url("tcp"));
    // (The clocks count whole milliseconds.)
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(295));
    EXPECT_TRUE(link.IsOffline());
    const PendingError::Record r = link.error.Take();
    EXPECT_EQ(r.ErrorCode, LinkError::NetConnectFailed);
    EXPECT_EQ(r.ErrorData[0], int32_t(NetFailure::TimedOut));

    // Given up by DISCONNECT: nothing comes of it later.
    port.ConnectLimitMs = NetConnector::kTimeLimitMs;
    port.OpenSerialPort(hanging.server.Url("tcp"), 9600, 8, 0, 1);
    EXPECT_TRUE(link.Attempting());
    port.CloseSerialPort();
    EXPECT_FALSE(link.Attempting());
    EXPECT_FALSE(port.Connecting());
    port.PollConnect();
    EXPECT_TRUE(link.IsOffline());
    EXPECT_EQ(link.error.Take().ErrorCode, LinkError::None);
}

TEST_F(NetLinkFixture, AHostileServerCannotStopTheDataOrTheLink)
{
    Negotiate();
    // A megabyte of IAC IAC is half a megabyte of 255.
    std::thread flood([&] { server.Send(std::string(1u << 20, char(0xFF))); });
    const std::string got = Received(1u << 19);
    flood.join();
    EXPECT_EQ(got, std::string(1u << 19, char(0xFF)));

    // A subnegotiation that never ends costs a bounded stretch, then data
    // flows again.
    ASSERT_TRUE(server.Send(Bytes({kIac, kSb, kOptComPort}) + std::string(TelnetCodec::kSbGiveUp - 1, 'z') + "alive"));
    EXPECT_EQ(Received(5), "alive");

    // Option requests by the hundred thousand: answered, and the line
    // still works.
    std::string requests;
    for (int i = 0; i < 100000; ++i)
        requests += Cmd(i % 2 ? kDont : kDo, uint8_t(i % 256));
    std::thread more([&] { server.Send(requests + "still"); });
    EXPECT_EQ(Received(5), "still");
    more.join();
    EXPECT_TRUE(link.IsOnline());

    // What came back for them is bounded as the codec promises: each
    // option is answered once however often it is asked (an option asked
    // the same again gets no second answer), so never more than one
    // three-byte answer per option and side, kMaxReplyBytes. Here every
    // even option is asked DO, every odd one DONT: a refusal (WONT) for
    // each even option we do not take, and SUPPRESS-GO-AHEAD, agreed at
    // the opening and now asked off, switched off (WONT). Data typed now
    // goes out after them.
    Send("done");
    std::string back;
    while (!back.ends_with("done") && back.size() <= TelnetCodec::kMaxReplyBytes + 4) {
        const std::string piece = server.Read(1);
        if (piece.empty())
            break;
        back += piece;
    }
    ASSERT_TRUE(back.ends_with("done")) << "more answers than one per option and side: " << back.size()
                                        << " bytes came back and the data typed after them was not yet among them";
    const std::string answers = back.substr(0, back.size() - 4);
    EXPECT_LE(answers.size(), TelnetCodec::kMaxReplyBytes);
    std::string expected;
    for (int o = 0; o < 256; ++o)
        if ((o % 2 == 0 && o != kOptBinary && o != kOptComPort) || o == kOptSga)
            expected += Cmd(kWont, uint8_t(o));
    EXPECT_EQ(answers.size(), expected.size());
    EXPECT_EQ(answers, expected);
}

} // namespace
