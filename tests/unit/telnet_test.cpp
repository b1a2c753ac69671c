#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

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

std::string Cmd(uint8_t verb, uint8_t option)
{
    return Bytes({kIac, verb, option});
}

// The greeting ser2net's rfc2217 accepter sends as soon as it accepts.
std::string Ser2netGreeting()
{
    return Cmd(kWill, kOptSga) + Cmd(kDo, kOptSga) + Cmd(kWill, kOptEcho) + Cmd(kDont, kOptEcho) +
           Cmd(kDo, kOptBinary) + Cmd(kWill, kOptBinary) + Cmd(kDo, kOptComPort);
}

// A codec that has opened and been answered as ser2net answers.
TelnetCodec Negotiated()
{
    TelnetCodec c;
    c.Open(115200);
    c.Decode(Ser2netGreeting());
    c.TakeReplies();
    return c;
}

std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789ABCDEF";
    std::string h;
    for (unsigned char b : s) {
        if (!h.empty())
            h += ' ';
        h += digits[b >> 4];
        h += digits[b & 15];
    }
    return h;
}

TEST(TelnetOpen, AsksForBinarySgaComPortThenSetsTheLine)
{
    TelnetCodec c;
    const std::string expected = Bytes({
        255, 251, 0,   255, 253, 0,   255, 251, 3,   255, 253, 3,   255, 251, 44,          // options
        255, 250, 44,  1,   0,   0,   0x25, 0x80, 255, 240,                                 // 9600
        255, 250, 44,  2,   8,   255, 240,                                                  // 8 bits
        255, 250, 44,  3,   1,   255, 240,                                                  // no parity
        255, 250, 44,  4,   1,   255, 240,                                                  // 1 stop
        255, 250, 44,  5,   1,   255, 240,                                                  // no flow
        255, 250, 44,  11,  255, 255, 255, 240,                                             // all modem bits
    });
    EXPECT_EQ(Hex(c.Open(9600)), Hex(expected));
    EXPECT_FALSE(c.HasReplies());
    EXPECT_FALSE(c.ComPortAgreed());
}

TEST(TelnetOpen, RateGoesInNetworkOrderWith255Doubled)
{
    const std::string options = Cmd(kWill, 0) + Cmd(kDo, 0) + Cmd(kWill, 3) + Cmd(kDo, 3) + Cmd(kWill, 44);
    struct Case {
        uint32_t baud;
        std::string value;
    } cases[] = {
        {115200, Bytes({0x00, 0x01, 0xC2, 0x00})},
        {4000000, Bytes({0x00, 0x3D, 0x09, 0x00})},
        {65535, Bytes({0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})},
        {0x0001C2FF, Bytes({0x00, 0x01, 0xC2, 0xFF, 0xFF})},
        {0xFF0000FF, Bytes({0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF})},
        {0, Bytes({0, 0, 0, 0})},
    };
    for (const Case& k : cases) {
        TelnetCodec c;
        const std::string open = c.Open(k.baud);
        const std::string rate = Bytes({255, 250, 44, 1}) + k.value + Bytes({255, 240});
        EXPECT_EQ(Hex(open.substr(0, options.size())), Hex(options)) << k.baud;
        EXPECT_EQ(Hex(open.substr(options.size(), rate.size())), Hex(rate)) << k.baud;
        EXPECT_EQ(Hex(TelnetCodec::SetBaudrate(k.baud)), Hex(rate)) << k.baud;
    }
}

TEST(TelnetControl, SetControlBytesForDtrRtsAndBreak)
{
    struct Case {
        uint8_t value;
        int expected;
    } cases[] = {
        {kControlDtrOn, 8},   {kControlDtrOff, 9},   {kControlRtsOn, 11},
        {kControlRtsOff, 12}, {kControlBreakOn, 5},  {kControlBreakOff, 6},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Hex(TelnetCodec::SetControl(k.value)), Hex(Bytes({255, 250, 44, 5, k.expected, 255, 240})));
    const uint8_t v = 255;
    EXPECT_EQ(Hex(TelnetCodec::ComPortCommand(kPurgeData, &v, 1)), Hex(Bytes({255, 250, 44, 12, 255, 255, 255, 240})));
}

// One request on its own, to a codec that has not opened (every option off)
// and to one that has just sent its Open bytes.
TEST(TelnetNegotiation, AnswersEachRequestAsTheOptionTableSays)
{
    struct Case {
        bool opened;
        uint8_t verb;
        uint8_t option;
        std::string reply;
    } cases[] = {
        // Not opened: what we like is accepted, the rest refused.
        {false, kDo, kOptBinary, Cmd(kWill, kOptBinary)},
        {false, kDo, kOptSga, Cmd(kWill, kOptSga)},
        {false, kDo, kOptComPort, Cmd(kWill, kOptComPort)},
        {false, kDo, kOptEcho, Cmd(kWont, kOptEcho)},
        {false, kDo, 24, Cmd(kWont, 24)},
        {false, kDo, 255, Cmd(kWont, 255)},
        {false, kWill, kOptBinary, Cmd(kDo, kOptBinary)},
        {false, kWill, kOptSga, Cmd(kDo, kOptSga)},
        {false, kWill, kOptEcho, Cmd(kDo, kOptEcho)},
        {false, kWill, kOptComPort, Cmd(kDont, kOptComPort)},
        {false, kWill, 31, Cmd(kDont, 31)},
        {false, kDont, kOptBinary, ""},
        {false, kDont, 24, ""},
        {false, kWont, kOptEcho, ""},
        {false, kWont, 24, ""},
        // Opened: a request for what we asked for is the answer to it.
        {true, kDo, kOptBinary, ""},
        {true, kDo, kOptSga, ""},
        {true, kDo, kOptComPort, ""},
        {true, kWill, kOptBinary, ""},
        {true, kWill, kOptSga, ""},
        {true, kDont, kOptBinary, ""},
        {true, kDont, kOptComPort, ""},
        {true, kWont, kOptSga, ""},
        {true, kDo, kOptEcho, Cmd(kWont, kOptEcho)},
        {true, kWill, kOptEcho, Cmd(kDo, kOptEcho)},
        {true, kWill, kOptComPort, Cmd(kDont, kOptComPort)},
        {true, kDo, 24, Cmd(kWont, 24)},
        {true, kWill, 24, Cmd(kDont, 24)},
    };
    for (const Case& k : cases) {
        TelnetCodec c;
        if (k.opened)
            c.Open(9600);
        EXPECT_EQ(c.Decode(Cmd(k.verb, k.option)), "");
        EXPECT_EQ(Hex(c.TakeReplies()), Hex(k.reply))
            << (k.opened ? "opened " : "") << int(k.verb) << " " << int(k.option);
    }
}

TEST(TelnetNegotiation, StatesFollowTheAnswers)
{
    TelnetCodec c;
    c.Open(9600);
    c.Decode(Cmd(kDo, kOptComPort) + Cmd(kDont, kOptBinary) + Cmd(kWill, kOptSga) + Cmd(kWont, kOptBinary));
    EXPECT_TRUE(c.ComPortAgreed());
    EXPECT_FALSE(c.LocalEnabled(kOptBinary));
    EXPECT_FALSE(c.LocalEnabled(kOptSga)); // not answered yet
    EXPECT_TRUE(c.RemoteEnabled(kOptSga));
    EXPECT_FALSE(c.RemoteEnabled(kOptBinary));
    EXPECT_EQ(c.TakeReplies(), "");

    TelnetCodec refused;
    refused.Open(9600);
    refused.Decode(Cmd(kDont, kOptComPort));
    EXPECT_FALSE(refused.ComPortAgreed());
    EXPECT_EQ(refused.TakeReplies(), "");
}

TEST(TelnetNegotiation, NoAnswerToAnAnswer)
{
    TelnetCodec c;
    // Accepted once; the same request again is not answered.
    c.Decode(Cmd(kDo, kOptBinary));
    EXPECT_EQ(Hex(c.TakeReplies()), Hex(Cmd(kWill, kOptBinary)));
    c.Decode(Cmd(kDo, kOptBinary) + Cmd(kDo, kOptBinary));
    EXPECT_EQ(c.TakeReplies(), "");
    // Refused once; asking again gets nothing, nor does its acknowledgement.
    c.Decode(Cmd(kDo, kOptEcho));
    EXPECT_EQ(Hex(c.TakeReplies()), Hex(Cmd(kWont, kOptEcho)));
    c.Decode(Cmd(kDont, kOptEcho) + Cmd(kDo, kOptEcho) + Cmd(kDo, kOptEcho));
    EXPECT_EQ(c.TakeReplies(), "");
    // Switched off: the change is acknowledged once.
    c.Decode(Cmd(kDont, kOptBinary));
    EXPECT_EQ(Hex(c.TakeReplies()), Hex(Cmd(kWont, kOptBinary)));
    c.Decode(Cmd(kDont, kOptBinary));
    EXPECT_EQ(c.TakeReplies(), "");
    // The server's echo: accepted, then its repeat ignored.
    c.Decode(Cmd(kWill, kOptEcho) + Cmd(kWill, kOptEcho));
    EXPECT_EQ(Hex(c.TakeReplies()), Hex(Cmd(kDo, kOptEcho)));
    EXPECT_TRUE(c.RemoteEnabled(kOptEcho));
    // Our own WILL is answered by the server's DO, which gets nothing back.
    TelnetCodec o;
    o.Open(9600);
    o.Decode(Cmd(kDo, kOptComPort) + Cmd(kDo, kOptComPort));
    EXPECT_EQ(o.TakeReplies(), "");
}

TEST(TelnetNegotiation, Ser2netGreetingGetsOnlyTheEchoAnswer)
{
    TelnetCodec c;
    c.Open(115200);
    EXPECT_EQ(c.Decode(Ser2netGreeting() + "ok"), "ok");
    EXPECT_EQ(Hex(c.TakeReplies()), Hex(Cmd(kDo, kOptEcho)));
    for (uint8_t o : {kOptBinary, kOptSga, kOptComPort})
        EXPECT_TRUE(c.LocalEnabled(o)) << int(o);
    for (uint8_t o : {kOptBinary, kOptSga, kOptEcho})
        EXPECT_TRUE(c.RemoteEnabled(o)) << int(o);
    EXPECT_FALSE(c.LocalEnabled(kOptEcho));
    EXPECT_TRUE(c.ComPortAgreed());
    // ser2net saying it all again changes nothing.
    c.Decode(Ser2netGreeting());
    EXPECT_EQ(c.TakeReplies(), "");
}

TEST(TelnetNegotiation, Ser2netGreetingBeforeOpenIsAnsweredInFull)
{
    TelnetCodec c;
    c.Decode(Ser2netGreeting());
    EXPECT_EQ(Hex(c.TakeReplies()), Hex(Cmd(kDo, kOptSga) + Cmd(kWill, kOptSga) + Cmd(kDo, kOptEcho) +
                                         Cmd(kWill, kOptBinary) + Cmd(kDo, kOptBinary) +
                                         Cmd(kWill, kOptComPort)));
}

TEST(TelnetNegotiation, LaterAnswerReplacesOneNotYetTaken)
{
    TelnetCodec c;
    c.Decode(Cmd(kWill, kOptEcho) + Cmd(kDo, kOptSga) + Cmd(kWont, kOptEcho));
    EXPECT_EQ(Hex(c.TakeReplies()), Hex(Cmd(kDont, kOptEcho) + Cmd(kWill, kOptSga)));
}

TEST(TelnetData, DoubledIacIsOneDataByteAndTwoByteCommandsAreSkipped)
{
    TelnetCodec c = Negotiated();
    const std::string in = Bytes({'a', 255, 255, 'b', 255, kNop, 255, kDm, 'c', 255, kBrk, 255, kAyt, 255, kGa,
                                  255, kSe, 255, 200, 'd', 255, 255, 255, 255});
    EXPECT_EQ(Hex(c.Decode(in)), Hex(Bytes({'a', 255, 'b', 'c', 'd', 255, 255})));
    EXPECT_EQ(c.TakeReplies(), "");
}

TEST(TelnetData, EncodeDoublesEvery255AndRoundTrips)
{
    TelnetCodec c = Negotiated();
    EXPECT_EQ(Hex(c.Encode(Bytes({255}))), "FF FF");
    EXPECT_EQ(Hex(c.Encode(Bytes({'x', 255, 255, 'y', '\r', 0}))), Hex(Bytes({'x', 255, 255, 255, 255, 'y', '\r', 0})));
    EXPECT_EQ(c.Encode(""), "");
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    all += all;
    EXPECT_EQ(c.Encode(all).size(), all.size() + 2);
    EXPECT_EQ(Hex(c.Decode(c.Encode(all))), Hex(all));
}

// Without BINARY a CR travels as CR NUL (plain Telnet); with it, as it is.
TEST(TelnetData, CrNulOnlyWhileBinaryIsOff)
{
    TelnetCodec plain;
    EXPECT_EQ(Hex(plain.Encode(Bytes({'\r', '\n', '\r', 255}))), Hex(Bytes({'\r', 0, '\n', '\r', 0, 255, 255})));
    EXPECT_EQ(Hex(plain.Decode(Bytes({'a', '\r', 0, 'b', '\r', '\n', 0, '\r'}))), Hex(Bytes({'a', '\r', 'b', '\r', '\n', 0, '\r'})));
    EXPECT_EQ(Hex(plain.Decode(Bytes({0, 0}))), Hex(Bytes({0}))); // the NUL of the CR before
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    all += std::string("\r\r\0\r", 4);
    TelnetCodec roundTrip;
    EXPECT_EQ(Hex(roundTrip.Decode(roundTrip.Encode(all))), Hex(all));

    TelnetCodec binary = Negotiated();
    EXPECT_EQ(Hex(binary.Encode(Bytes({'\r'}))), "0D");
    EXPECT_EQ(Hex(binary.Decode(Bytes({'\r', 0}))), "0D 00");
}

TEST(TelnetData, DecodesInPlace)
{
    TelnetCodec c = Negotiated();
    std::string buf = Bytes({'a', 255, 255, 'b', 255, kNop, 'c', 255, 250, 44, 107, 48, 255, 240, 'd'});
    auto* p = reinterpret_cast<uint8_t*>(buf.data());
    const size_t n = c.Decode(p, buf.size(), p);
    EXPECT_EQ(Hex(buf.substr(0, n)), Hex(Bytes({'a', 255, 'b', 'c', 'd'})));
    EXPECT_EQ(c.ModemState(), 48);
}

// One stream with everything in it, split in two at every position (and,
// separately, into single bytes), gives what it gives in one piece.
TEST(TelnetData, SplitAtEveryPositionGivesTheSameResult)
{
    const std::string stream =
        Bytes({'h', 'i', 255, 255, 255}) + Bytes({255, 'x'}) + Cmd(kDo, kOptEcho) + "ab" + Cmd(kDo, 24) +
        Bytes({255, kNop, 'c', 255, 250, 44, 107, 255, 255, 255, 240}) +
        Bytes({255, 250, 44, 101, 0, 0, 255, 255, 0xFF, 0xFF, 255, 240, 'e'}) + Bytes({255, 250, 44, 105}) +
        Bytes({1, 255, 240, 255, 255, 'z', 255});

    struct Result {
        std::string data, replies;
        std::optional<uint8_t> modem;
        std::optional<uint32_t> baud;
        std::optional<uint8_t> control;
    };
    auto finish = [](TelnetCodec& c, std::string data) {
        return Result{std::move(data), c.TakeReplies(), c.ModemState(), c.ServerBaud(), c.ServerValue(105)};
    };
    TelnetCodec whole = Negotiated();
    const Result expected = finish(whole, whole.Decode(stream));
    EXPECT_EQ(Hex(expected.data), Hex(Bytes({'h', 'i', 255, 255, 'x', 'a', 'b', 'c', 'e', 255, 'z'})));
    EXPECT_EQ(Hex(expected.replies), Hex(Cmd(kWont, kOptEcho) + Cmd(kWont, 24)));
    EXPECT_EQ(expected.modem, 255);
    EXPECT_EQ(expected.baud, 0xFFFFu);
    EXPECT_EQ(expected.control, 1);

    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        TelnetCodec c = Negotiated();
        std::string data = c.Decode(stream.substr(0, cut));
        data += c.Decode(stream.substr(cut));
        const Result r = finish(c, data);
        EXPECT_EQ(Hex(r.data), Hex(expected.data)) << "cut at " << cut;
        EXPECT_EQ(Hex(r.replies), Hex(expected.replies)) << "cut at " << cut;
        EXPECT_EQ(r.modem, expected.modem) << "cut at " << cut;
        EXPECT_EQ(r.baud, expected.baud) << "cut at " << cut;
        EXPECT_EQ(r.control, expected.control) << "cut at " << cut;
    }
    TelnetCodec bytewise = Negotiated();
    std::string data;
    for (char ch : stream)
        data += bytewise.Decode(std::string(1, ch));
    EXPECT_EQ(Hex(data), Hex(expected.data));
    EXPECT_EQ(Hex(bytewise.TakeReplies()), Hex(expected.replies));

    // The sending side: a text with 255s encoded in two pieces cut anywhere
    // is the same as in one.
    const std::string text = Bytes({255, 'a', 255, 255, 'b', '\r', 0, 255});
    TelnetCodec enc = Negotiated();
    for (size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(enc.Encode(text.substr(0, cut)) + enc.Encode(text.substr(cut)), enc.Encode(text)) << cut;
}

// The CR NUL rule looks at the last data byte, binary stretches included:
// a CR before BINARY goes on, then a doubled IAC, then BINARY off and a NUL.
// The NUL is data (the 255 came last), however the stream is split.
TEST(TelnetData, CrNulRuleSeesTheSameLastByteAcrossBinaryStretches)
{
    const std::string stream = "\r" + Cmd(kWill, kOptBinary) + Bytes({255, 255}) + Cmd(kWont, kOptBinary) +
                               std::string(1, '\0') + "x";
    const std::string expected = "\r" + Bytes({255}) + std::string(1, '\0') + "x";
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        TelnetCodec c;
        std::string data = c.Decode(stream.substr(0, cut));
        data += c.Decode(stream.substr(cut));
        EXPECT_EQ(Hex(data), Hex(expected)) << "cut at " << cut;
    }
}

TEST(TelnetComPort, ModemStateIsUnknownUntilTheServerSendsIt)
{
    TelnetCodec c = Negotiated();
    EXPECT_FALSE(c.ModemState().has_value());
    c.Decode(Bytes({255, 250, 44, 107, kModemCts | kModemDsr | kModemCd | 1, 255, 240}));
    EXPECT_EQ(c.ModemState(), kModemCts | kModemDsr | kModemCd | 1);
    c.Decode(Bytes({255, 250, 44, 107, kModemRi, 255, 240}));
    EXPECT_EQ(c.ModemState(), kModemRi);
    EXPECT_EQ(c.ServerValue(107), kModemRi);
    // Wrong lengths, another option, an overflowing one: ignored.
    c.Decode(Bytes({255, 250, 44, 107, 255, 240}));
    c.Decode(Bytes({255, 250, 44, 107, 16, 32, 255, 240}));
    c.Decode(Bytes({255, 250, 45, 107, 16, 255, 240}));
    c.Decode(Bytes({255, 250, 44, 107, 16}) + std::string(100, '\0') + Bytes({255, 240}));
    EXPECT_EQ(c.ModemState(), kModemRi);
    // A new connection forgets it.
    c.Open(9600);
    EXPECT_FALSE(c.ModemState().has_value());
}

TEST(TelnetComPort, BaudrateAnswerGivesTheRateTheServerSet)
{
    TelnetCodec c = Negotiated();
    EXPECT_FALSE(c.ServerBaud().has_value());
    c.Decode(Bytes({255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240}));
    EXPECT_EQ(c.ServerBaud(), 9600u);
    c.Decode(Bytes({255, 250, 44, 101, 0, 1, 0xC2, 255, 255, 255, 240}));
    EXPECT_EQ(c.ServerBaud(), 0x0001C2FFu);
    c.Decode(Bytes({255, 250, 44, 101, 0, 0, 0x25, 255, 240})); // short: ignored
    EXPECT_EQ(c.ServerBaud(), 0x0001C2FFu);
    // The other answers are kept by number.
    c.Decode(Bytes({255, 250, 44, 102, 8, 255, 240, 255, 250, 44, 103, 1, 255, 240, 255, 250, 44, 106, 0x60, 255, 240}));
    EXPECT_EQ(c.ServerValue(102), 8);
    EXPECT_EQ(c.ServerValue(103), 1);
    EXPECT_EQ(c.ServerValue(106), 0x60);
    EXPECT_FALSE(c.ServerValue(104).has_value());
    EXPECT_FALSE(c.ServerValue(101).has_value());
    EXPECT_FALSE(c.ServerValue(7).has_value());
    EXPECT_FALSE(c.ServerValue(200).has_value());
    EXPECT_EQ(c.TakeReplies(), "");
}

TEST(TelnetHostile, MegabyteOfDoubledIacIsHalfAMegabyteOf255)
{
    TelnetCodec c = Negotiated();
    const std::string in(1 << 20, char(255));
    const std::string out = c.Decode(in);
    EXPECT_EQ(out.size(), size_t(1 << 19));
    EXPECT_EQ(out.find_first_not_of(char(255)), std::string::npos);
    EXPECT_FALSE(c.HasReplies());
    EXPECT_EQ(c.Decode("ok"), "ok");
}

TEST(TelnetHostile, FloodsOfRequestsGetBoundedAnswers)
{
    TelnetCodec c = Negotiated();
    std::string same;
    for (int i = 0; i < 100000; ++i)
        same += Cmd(kDo, 24);
    EXPECT_EQ(c.Decode(same), "");
    EXPECT_EQ(Hex(c.TakeReplies()), Hex(Cmd(kWont, 24)));

    // Every request for every option, over and over, switching ours on and
    // off: at most one answer per option and side waits.
    std::mt19937 rng(7);
    std::string mixed;
    const uint8_t verbs[] = {kWill, kWont, kDo, kDont};
    for (int i = 0; i < 100000; ++i)
        mixed += Cmd(verbs[rng() % 4], uint8_t(rng()));
    EXPECT_EQ(c.Decode(mixed), "");
    const std::string replies = c.TakeReplies();
    EXPECT_LE(replies.size(), TelnetCodec::kMaxReplyBytes);
    EXPECT_EQ(replies.size() % 3, 0u);
    EXPECT_EQ(c.Decode("still data"), "still data");

    std::string toggles;
    for (int i = 0; i < 100000; ++i)
        toggles += Cmd(kDont, kOptBinary) + Cmd(kDo, kOptBinary) + Cmd(kWont, kOptSga) + Cmd(kWill, kOptSga);
    c.Decode(toggles);
    EXPECT_EQ(Hex(c.TakeReplies()), Hex(Cmd(kWill, kOptBinary) + Cmd(kDo, kOptSga)));
}

TEST(TelnetHostile, EndlessSubnegotiationGivesWayToData)
{
    TelnetCodec c = Negotiated();
    // IAC SB, then the option byte and kSbGiveUp - 1 more bytes are the
    // subnegotiation's; the rest is data.
    const std::string tail(10000, 'x');
    const std::string out = c.Decode(Bytes({255, 250, 44}) + tail);
    EXPECT_EQ(out, std::string(tail.size() - (TelnetCodec::kSbGiveUp - 1), 'x'));

    // Given up on an IAC: the byte after it is a command.
    TelnetCodec d = Negotiated();
    const std::string body(TelnetCodec::kSbGiveUp - 2, 'y');
    EXPECT_EQ(d.Decode(Bytes({255, 250, 44}) + body + Bytes({255, 255, 'a'})), Bytes({255, 'a'}));
    TelnetCodec e = Negotiated();
    EXPECT_EQ(e.Decode(Bytes({255, 250, 44}) + body + Bytes({255, kWill, 24, 'a'})), "a");
    EXPECT_EQ(Hex(e.TakeReplies()), Hex(Cmd(kDont, 24)));

    // A doubled IAC counts as two bytes.
    TelnetCodec f = Negotiated();
    const std::string iacs(TelnetCodec::kSbGiveUp - 2, char(255));
    EXPECT_EQ(f.Decode(Bytes({255, 250}) + iacs + "abcd"), "cd");
}

TEST(TelnetHostile, CommandInsideSubnegotiationEndsIt)
{
    TelnetCodec c = Negotiated();
    EXPECT_EQ(c.Decode(Bytes({255, 250, 44, 107, 16, 255, kWill, 24, 'a'})), "a");
    EXPECT_EQ(Hex(c.TakeReplies()), Hex(Cmd(kDont, 24)));
    EXPECT_FALSE(c.ModemState().has_value());
    // A new IAC SB starts over.
    EXPECT_EQ(c.Decode(Bytes({255, 250, 44, 107, 16, 255, 250, 44, 107, 32, 255, 240, 'b'})), "b");
    EXPECT_EQ(c.ModemState(), 32);
    // A two-byte command ends it too, and a stray SE afterwards is skipped.
    EXPECT_EQ(c.Decode(Bytes({255, 250, 44, 107, 64, 255, kNop, 'c', 255, 240})), "c");
    EXPECT_EQ(c.ModemState(), 32);
}

TEST(TelnetHostile, RandomBytesKeepEveryBound)
{
    std::mt19937 rng(12345);
    TelnetCodec c;
    c.Open(9600);
    std::vector<uint8_t> in(1 << 16), out(1 << 16);
    for (int round = 0; round < 64; ++round) {
        // Mostly IACs and commands, so the decoder goes everywhere.
        for (auto& b : in) {
            const uint32_t r = rng();
            b = (r & 3) == 0 ? 255 : (r & 3) == 1 ? uint8_t(240 + (r >> 8) % 16) : uint8_t(r >> 8);
        }
        const size_t n = c.Decode(in.data(), in.size(), out.data());
        EXPECT_LE(n, in.size());
        EXPECT_LE(c.TakeReplies().size(), TelnetCodec::kMaxReplyBytes);
    }
    // Whatever state it was left in, a fresh Open starts clean.
    c.Open(9600);
    EXPECT_EQ(c.Decode("clean"), "clean");
    static_assert(sizeof(TelnetCodec) < 4096, "the codec's state is small and fixed");
}

} // namespace
