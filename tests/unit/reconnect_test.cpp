// Waiting for a vanished device and connecting to it again: a fake /dev
// tree of links to real pseudo-terminals, the port opening them for real,
// time on a fake clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

#include "session/Reconnect.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/SerialFakes.h"
#include "tests/support/Wait.h"

using namespace halvix;
using namespace halvix::test;
namespace fs = std::filesystem;

namespace {

struct ReconnectFixture : ::testing::Test {
    FakeClock clock;
    Link link{clock, {}};
    PosixDeviceIo device;
    PortSettings settings;
    SerialPort port{link, device, settings};
    fs::path dev;
    PortRoots roots;
    Reconnector reconnect{port, RootsFor()};

    PortRoots RootsFor()
    {
        dev = fs::path(::testing::TempDir()) / ("halvix-dev-" + std::to_string(::getpid()));
        fs::remove_all(dev);
        fs::create_directories(dev / "serial" / "by-id");
        roots.dev = dev.string();
        return roots;
    }
    ~ReconnectFixture() override
    {
        port.CloseSerialPort();
        fs::remove_all(dev);
    }
    // DEV/name leads to the pty; so does the by-id name, when given.
    void Plug(const std::string& name, const PtyPair& pty, const std::string& byId = "")
    {
        fs::remove(dev / name);
        fs::create_symlink(pty.path, dev / name);
        if (!byId.empty()) {
            fs::remove(dev / "serial" / "by-id" / byId);
            fs::create_symlink("../../" + name, dev / "serial" / "by-id" / byId);
        }
    }
    void Unplug(const std::string& name)
    {
        fs::remove(dev / name);
        for (const auto& e : fs::directory_iterator(dev / "serial" / "by-id"))
            if (fs::read_symlink(e.path()) == "../../" + name)
                fs::remove(e.path());
    }
    void Connect(const std::string& name, int32_t baud = 57600)
    {
        port.OpenSerialPort((dev / name).string(), baud, 8, 0, 1);
        ASSERT_TRUE(link.IsOnline());
        reconnect.Connected();
    }
    // The link fails as the I/O thread fails it, and the error timer hands
    // it over.
    bool Vanish()
    {
        const std::string path = link.Path();
        port.CloseSerialPort();
        return reconnect.TakeOver(path);
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n && !link.IsOnline(); ++i) {
            clock.Advance(Reconnector::kLookMs);
            reconnect.Look();
        }
    }
};

TEST_F(ReconnectFixture, TheSameNodeComingBackIsOpenedAgainAtTheSameRate)
{
    PtyPair first;
    Plug("ttyACM0", first);
    Connect("ttyACM0", 57600);
    EXPECT_EQ(reconnect.StableName(), ""); // no by-id name for this one
    Unplug("ttyACM0");
    ASSERT_TRUE(Vanish());
    EXPECT_TRUE(reconnect.Waiting());
    EXPECT_EQ(link.WaitingFor(), (dev / "ttyACM0").string());
    Ticks(20);
    EXPECT_TRUE(link.IsOffline()); // nothing there yet, and no failure told
    EXPECT_EQ(link.error.Take().ErrorCode, LinkError::None);

    PtyPair second;
    Plug("ttyACM0", second);
    Ticks(1);
    ASSERT_TRUE(link.IsOnline());
    EXPECT_FALSE(reconnect.Waiting());
    EXPECT_EQ(link.Path(), (dev / "ttyACM0").string());
    EXPECT_EQ(link.Baud(), 57600);
}

TEST_F(ReconnectFixture, AnAdapterBackUnderAnotherNodeIsFoundByItsStableName)
{
    PtyPair first;
    Plug("ttyUSB0", first, "usb-FTDI_FT232R_A12345-if00-port0");
    Connect("ttyUSB0");
    EXPECT_EQ(reconnect.StableName(), (dev / "serial/by-id/usb-FTDI_FT232R_A12345-if00-port0").string());
    Unplug("ttyUSB0");
    ASSERT_TRUE(Vanish());
    PtyPair second;
    Plug("ttyUSB1", second, "usb-FTDI_FT232R_A12345-if00-port0");
    Ticks(1);
    ASSERT_TRUE(link.IsOnline());
    EXPECT_EQ(link.Path(), second.path); // the node the stable name leads to
    // Another adapter on ttyUSB0 is not ours.
    PtyPair stranger;
    Plug("ttyUSB0", stranger, "usb-Prolific_B999-if00");
    EXPECT_EQ(reconnect.Candidate(), second.path);

    // Unplugged from its new node, it is still the connection waited for.
    Unplug("ttyUSB1");
    ASSERT_TRUE(Vanish());
    EXPECT_EQ(link.WaitingFor(), (dev / "ttyUSB0").string());
    PtyPair third;
    Plug("ttyUSB2", third, "usb-FTDI_FT232R_A12345-if00-port0");
    Ticks(1);
    ASSERT_TRUE(link.IsOnline());
    EXPECT_EQ(link.Path(), third.path);
}

TEST_F(ReconnectFixture, AnotherAdapterOnTheOldNodeIsNotTakenForOurs)
{
    PtyPair ours;
    Plug("ttyUSB0", ours, "usb-FTDI_FT232R_A12345-if00-port0");
    Connect("ttyUSB0");
    Unplug("ttyUSB0");
    ASSERT_TRUE(Vanish());
    // USB numbering gives the freed node to the next adapter plugged in.
    PtyPair stranger;
    Plug("ttyUSB0", stranger, "usb-Prolific_B999-if00");
    Ticks(8);
    EXPECT_TRUE(link.IsOffline());
    EXPECT_TRUE(reconnect.Waiting());
    PtyPair back;
    Plug("ttyUSB1", back, "usb-FTDI_FT232R_A12345-if00-port0");
    Ticks(1);
    ASSERT_TRUE(link.IsOnline());
    EXPECT_EQ(link.Path(), back.path);
}

TEST_F(ReconnectFixture, ADeviceThatStaysBusyIsWaitedForQuietlyUntilItIsFree)
{
    PtyPair board;
    Plug("ttyUSB0", board);
    Connect("ttyUSB0");
    ASSERT_TRUE(Vanish());
    // Another program holds it (the lock other serial programs take).
    const int other = ::open(board.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    Ticks(40);
    EXPECT_TRUE(link.IsOffline());
    EXPECT_TRUE(reconnect.Waiting());
    EXPECT_EQ(link.error.Take().ErrorCode, LinkError::None);
    ::close(other);
    Ticks(1);
    EXPECT_TRUE(link.IsOnline());
}

TEST_F(ReconnectFixture, OffOrEndedByTheUserNothingIsWaitedFor)
{
    PtyPair board;
    Plug("ttyUSB0", board);
    Connect("ttyUSB0");
    reconnect.Enabled = false;
    EXPECT_FALSE(Vanish());
    EXPECT_FALSE(reconnect.Waiting());

    reconnect.Enabled = true;
    Connect("ttyUSB0");
    ASSERT_TRUE(Vanish());
    port.StopWaiting(); // DISCONNECT
    Ticks(5);
    EXPECT_TRUE(link.IsOffline());
    EXPECT_FALSE(reconnect.Waiting());
    // Failures are told again.
    port.OpenSerialPort((dev / "nothing").string(), 9600, 8, 0, 1);
    EXPECT_EQ(link.error.Take().ErrorCode, LinkError::OpenFailed);

    // A path other than the connection's is not ours to wait for.
    Connect("ttyUSB0");
    port.CloseSerialPort();
    EXPECT_FALSE(reconnect.TakeOver("/dev/ttyS9"));
}

TEST_F(ReconnectFixture, NothingQueuedBeforeTheVanishingGoesToTheBoardThatComesBack)
{
    PtyPair first;
    Plug("ttyUSB0", first);
    Connect("ttyUSB0");
    link.SendText("stale");
    ASSERT_TRUE(Vanish());
    EXPECT_EQ(link.TxQueued(), 0u);
}

// A pseudo-terminal's number comes back only as another program's
// terminal: a bare /dev/pts/N is never waited for (a link the user named,
// as a simulator makes, still is).
TEST_F(ReconnectFixture, ABarePseudoTerminalIsNeverWaitedFor)
{
    PtyPair board;
    port.OpenSerialPort(board.path, 115200, 8, 0, 1);
    ASSERT_TRUE(link.IsOnline());
    reconnect.Connected();
    EXPECT_FALSE(Vanish());
    EXPECT_FALSE(reconnect.Waiting());

    Plug("ttyV0", board);
    Connect("ttyV0");
    EXPECT_TRUE(Vanish());
}

// Looking four times a second for a node that is there but cannot be
// opened: a failed open holds nothing the I/O thread could be using, so it
// waits for none of its passes.
TEST_F(ReconnectFixture, AFailedOpenWaitsForNothing)
{
    const Tick before = clock.Now();
    port.OpenSerialPort((dev / "nothing").string(), 9600, 8, 0, 1);
    EXPECT_EQ(link.error.Take().ErrorCode, LinkError::OpenFailed);
    const std::string file = (dev / "plain-file").string();
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    port.OpenSerialPort(file, 9600, 8, 0, 1); // not a terminal: configuring fails
    EXPECT_NE(link.error.Take().ErrorCode, LinkError::None);
    EXPECT_EQ(link.Handle(), -1);
    EXPECT_EQ(clock.Now(), before);
}

// A network port whose server accepts and closes at once: each such
// connection is a failed try, so the gaps grow to the longest; one that
// carried data starts them again. A failure each try repeats (a refused
// rate) is told once in the wait, and again after the user ends it.
TEST_F(ReconnectFixture, ANetworkPortThatClosesAtOnceIsTriedAtGrowingGapsAndItsFailureToldOnce)
{
    ScriptedServer server;
    const std::string url = server.Url("tcp");
    auto connectNow = [&] {
        ASSERT_TRUE(server.Accept());
        ASSERT_TRUE(WaitUntil([&] {
            port.PollConnect();
            return link.IsOnline();
        }));
        reconnect.Look();
        ASSERT_FALSE(reconnect.Waiting());
    };
    // Ticks of 50 ms until an attempt starts: the gap it waited.
    auto gap = [&] {
        const Tick from = clock.Now();
        while (!port.Connecting() && clock.Now() - from < 20000) {
            clock.Advance(50);
            reconnect.Look();
        }
        return int(clock.Now() - from);
    };
    auto closed = [&] {
        server.Drop();
        port.CloseSerialPort();
        return reconnect.TakeOver(url);
    };

    port.OpenSerialPort(url, 9600, 8, 0, 1);
    connectNow();
    reconnect.Connected();
    EXPECT_TRUE(reconnect.FirstTelling(LinkError::NetRateRefused, url)); // not waiting: always told
    EXPECT_TRUE(reconnect.FirstTelling(LinkError::NetRateRefused, url));

    std::vector<int> gaps;
    std::vector<bool> told;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(closed());
        gaps.push_back(gap());
        connectNow();
        told.push_back(reconnect.FirstTelling(LinkError::NetRateRefused, url));
    }
    EXPECT_EQ(gaps, (std::vector<int>{500, 1000, 2000, 4000, 5000, 5000}));
    EXPECT_EQ(told, (std::vector<bool>{true, false, false, false, false, false}));
    EXPECT_TRUE(reconnect.FirstTelling(LinkError::NetRateRefused, "tcp://elsewhere:1"));

    // This one carries data: the next wait starts afresh.
    const uint8_t byte = 'x';
    link.StoreRxBlock(&byte, 1);
    ASSERT_TRUE(closed());
    EXPECT_EQ(gap(), 500);
    connectNow();
    EXPECT_TRUE(reconnect.FirstTelling(LinkError::NetRateRefused, url));
    EXPECT_FALSE(reconnect.FirstTelling(LinkError::NetRateRefused, url));

    // The user ends the wait (DISCONNECT): failures are told again.
    ASSERT_TRUE(closed());
    port.StopWaiting();
    EXPECT_TRUE(reconnect.FirstTelling(LinkError::NetRateRefused, url));
    EXPECT_TRUE(reconnect.FirstTelling(LinkError::NetRateRefused, url));
}

} // namespace
