// The I/O thread running for real against a pseudo-terminal: bytes both
// ways, the pause handshake, failures, a hung-up device. Runs under TSan.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <sys/ioctl.h>
#include <thread>

#include "session/ConnectCommand.h"
#include "link/SerialPort.h"
#include "link/SerialThread.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/SerialFakes.h"
#include "tests/support/ThreadedPort.h"
#include "tests/support/Wait.h"

using namespace halvix;
using namespace halvix::test;

namespace {

struct NoDialog : ConnectDialogSeam {
    bool Run(std::string&, int32_t&) override { return false; }
};

struct LiveLinkFixture : ::testing::Test, ThreadedPort<SteadyClock> {
    bool dialogOpen = false;
    NoDialog noDialog;
    ConnectCommand command{port, noDialog, dialogOpen};
    PtyPair pty;

    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        thread.Start();
    }
    void TearDown() override
    {
        link.ResumeSerialIO();
        port.CloseSerialPort();
        thread.RequestStop();
        thread.Join();
    }
    void Open()
    {
        port.OpenSerialPort(pty.path, 115200, 8, 0, 1);
        ASSERT_EQ(link.Connection(), Online);
    }
    bool Offline() const { return link.IsOffline(); }
    // Lets the thread finish the pass it is in and at least two more.
    bool PassesGoBy()
    {
        LinkProbe::State(link).IoCountdown = 3;
        return WaitUntil([&] { return LinkProbe::State(link).IoCountdown.load() == 0; });
    }
    std::string Received()
    {
        std::string out;
        uint8_t b;
        while (link.TakeRxByte(b))
            out += char(b);
        return out;
    }
    void Send(const std::string& text)
    {
        while (!link.SendText(text)) {
        }
    }
};

std::string Pattern(size_t n, size_t seed = 0)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char(' ' + (i * 7 + seed) % 95);
    return s;
}

TEST_F(LiveLinkFixture, WaitingBytesArriveInOneReadOfUpTo4KiB)
{
    Open();
    link.PauseSerialIO();
    ASSERT_TRUE(pty.Send(Pattern(3000)));
    ASSERT_TRUE(WaitUntil([&] {
        int waiting = 0;
        ioctl(link.Handle(), FIONREAD, &waiting);
        return waiting == 3000;
    }));
    device.ClearReadSizes();
    link.ResumeSerialIO();
    ASSERT_TRUE(WaitUntil([&] { return link.RxWaiting() == 3000; }));
    EXPECT_EQ(device.ReadSizes(), (std::vector<size_t>{3000}));
    EXPECT_EQ(Received(), Pattern(3000));
}

TEST_F(LiveLinkFixture, QueuedTextReachesTheDeviceInOrderAcrossTheRingsWrap)
{
    Open();
    std::string sent, got;
    for (size_t i = 0; sent.size() <= kTxSize + 2000; ++i) {
        const std::string text = Pattern(1 + (i * 37) % 255, i);
        Send(text);
        sent += text;
        got += pty.Take();
    }
    ASSERT_TRUE(WaitUntil([&] {
        got += pty.Take();
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);
    EXPECT_NE(link.LastTx(), link.ConnectedSince());
}

TEST_F(LiveLinkFixture, TextQueuedAfterDisconnectGoesOutAfterTheNextConnect)
{
    Open();
    command.Disconnect();
    ASSERT_TRUE(Offline());
    Send("later");
    ASSERT_TRUE(PassesGoBy());
    EXPECT_EQ(link.TxQueued(), 5u);

    Open();
    std::string got;
    ASSERT_TRUE(WaitUntil([&] {
        got += pty.Take();
        return got.size() >= 5;
    }));
    EXPECT_EQ(got, "later");
}

TEST_F(LiveLinkFixture, PauseStopsBothDirectionsAndTheHeartbeat)
{
    Open();
    ASSERT_TRUE(PassesGoBy());
    link.PauseSerialIO();
    const Tick heartbeat = link.Heartbeat();
    ASSERT_TRUE(pty.Send("in"));
    Send("out");
    ASSERT_TRUE(PassesGoBy());
    EXPECT_TRUE(link.RxEmpty());
    EXPECT_EQ(link.TxQueued(), 3u);
    EXPECT_EQ(pty.Take(), "");
    EXPECT_EQ(link.Heartbeat(), heartbeat);

    link.ResumeSerialIO();
    std::string got;
    ASSERT_TRUE(WaitUntil([&] {
        got += pty.Take();
        return got.size() >= 3 && link.RxWaiting() == 2;
    }));
    EXPECT_EQ(got, "out");
    EXPECT_EQ(Received(), "in");
    EXPECT_TRUE(WaitUntil([&] { return link.Heartbeat() > heartbeat; }));
}

TEST_F(LiveLinkFixture, FailedReadOrWriteClosesTheDeviceOnceAndDisconnectDoesNotCloseAgain)
{
    struct Case {
        std::atomic<int> RecordingDevice::*fault;
        LinkError code;
    } cases[] = {{&RecordingDevice::readErrno, LinkError::ReadFailed},
                 {&RecordingDevice::writeErrno, LinkError::WriteFailed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int32_t(c.code));
        Open();
        const int fd = link.Handle();
        const size_t closedBefore = device.Closed().size();
        (device.*c.fault).store(EIO);
        if (c.code == LinkError::WriteFailed)
            Send("x");
        ASSERT_TRUE(WaitUntil([&] { return Offline(); }));
        ASSERT_TRUE(WaitUntil([&] { return link.Handle() == -1; }));
        ASSERT_TRUE(PassesGoBy());

        const PendingError::Record e = link.error.Take();
        EXPECT_EQ(e.ErrorCode, c.code);
        EXPECT_EQ(e.ErrorDevice, pty.path);
        EXPECT_EQ(link.CallInProgress(), CallNone);
        std::vector<int> closed = device.Closed();
        ASSERT_EQ(closed.size(), closedBefore + 1);
        EXPECT_EQ(closed.back(), fd);

        command.Disconnect();
        port.CloseSerialPort();
        EXPECT_EQ(device.Closed().size(), closedBefore + 1);
        (device.*c.fault).store(0);
        link.DiscardTx(); // the thread is offline: nothing reads TxRead
    }
}

// A line that hangs up (a USB bridge re-enumerating, a pty's other side
// closing) is closed by the thread at once, quiet or not, with the
// hang-up told apart from a read error; the offline thread then idles.
// A new device behind the same name the moment after changes nothing: the
// descriptor held is dead.
TEST_F(LiveLinkFixture, HungUpDeviceIsClosedAtOnceEvenWithANewDeviceBehindItsName)
{
    const std::string name = ::testing::TempDir() + "/halvix-hangup-" + std::to_string(::getpid());
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "on a quiet line, asleep" : "in regular passes");
        thread.warmMs = quiet ? 0 : 60000;
        ::unlink(name.c_str());
        ASSERT_EQ(::symlink(pty.path.c_str(), name.c_str()), 0);
        port.OpenSerialPort(name, 115200, 8, 0, 1);
        ASSERT_EQ(link.Connection(), Online);
        const int fd = link.Handle();
        ASSERT_TRUE(PassesGoBy());

        PtyPair next;
        ASSERT_TRUE(next.ok());
        pty.Hangup();
        ::unlink(name.c_str());
        ASSERT_EQ(::symlink(next.path.c_str(), name.c_str()), 0);

        ASSERT_TRUE(WaitUntil([&] { return Offline() && link.Handle() == -1; }, std::chrono::seconds(2)));
        const PendingError::Record e = link.error.Take();
        EXPECT_EQ(e.ErrorCode, LinkError::ReadFailed);
        EXPECT_EQ(e.ErrorData[0], kHungUp);
        EXPECT_EQ(e.ErrorDevice, name);
        ASSERT_FALSE(device.Closed().empty());
        EXPECT_EQ(device.Closed().back(), fd);

        ASSERT_TRUE(PassesGoBy());
        const int before = device.reads.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(device.reads.load(), before) << "offline, nothing is read";
        std::swap(pty.master, next.master);
        std::swap(pty.path, next.path);
    }
    ::unlink(name.c_str());
}

// A read that finds nothing is not a hang-up: an idle line stays up.
TEST_F(LiveLinkFixture, AnIdleLineStaysUp)
{
    thread.warmMs = 0;
    Open();
    ASSERT_TRUE(PassesGoBy());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Offline());
    EXPECT_EQ(link.error.Peek().ErrorCode, LinkError::None);
    ASSERT_TRUE(pty.Send("still here"));
    ASSERT_TRUE(WaitUntil([&] { return link.RxWaiting() == 10; }));
}

TEST_F(LiveLinkFixture, DeviceThatCannotTakeMoreHoldsTheTextBackAndKeepsTheLink)
{
    Open();
    // Nobody reads the other side: the device's queue fills and stays full.
    std::string sent;
    for (size_t i = 0; sent.size() < 256 * 1024; ++i) {
        const std::string text = Pattern(255, i);
        if (!link.SendText(text))
            break;
        sent += text;
    }
    ASSERT_LT(sent.size(), 256u * 1024) << "the device never filled up";
    ASSERT_FALSE(Offline());
    EXPECT_EQ(link.error.Peek().ErrorCode, LinkError::None);

    std::string got;
    ASSERT_TRUE(WaitUntil([&] {
        got += pty.Take();
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);
    EXPECT_FALSE(Offline());
}

// Closing waits for the I/O thread's passes: the descriptor is never closed
// under a read in progress (whose number could meanwhile be reused).
TEST_F(LiveLinkFixture, CloseWaitsUntilTheThreadHasLeftTheDevice)
{
    device.readDelayMs = 30;
    for (int i = 0; i < 3; ++i) {
        Open();
        ASSERT_TRUE(WaitUntil([&] { return device.inRead.load(); }));
        port.CloseSerialPort();
    }
    EXPECT_EQ(device.closesDuringRead.load(), 0);
    EXPECT_EQ(device.Closed().size(), 3u);
}

TEST_F(LiveLinkFixture, StopRequestEndsTheThreadEvenWhilePaused)
{
    link.PauseSerialIO();
    thread.RequestStop();
    thread.Join();
    // A stopped thread no longer answers the handshake.
    LinkProbe::State(link).IoCountdown = 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(LinkProbe::State(link).IoCountdown.load(), 3);
}

// Real time with the sleeps between passes counted, and optionally
// stretched so that only a wake-up can end them within a test's patience.
class CountingClock final : public Clock {
public:
    explicit CountingClock(int stretch = 1) : stretch_(stretch) {}
    Tick Now() const override { return real_.Now(); }
    void SleepMs(int ms) override { real_.SleepMs(ms); }
    void Poll() override { real_.Poll(); }
    // Offline sleeps, which connecting ends.
    bool SleepMsOrWake(int ms, int wakeFd) override { return WaitReadableMs(wakeFd, ms * stretch_); }
    Woken SleepMsOrInput(int ms, int wakeFd, int inputFd) override
    {
        sleeps.fetch_add(1);
        return WaitWakeOrInputMs(wakeFd, inputFd, ms * stretch_);
    }
    std::atomic<int> sleeps{0};

private:
    SteadyClock real_;
    const int stretch_;
};

struct PaceFixture : ThreadedPort<CountingClock> {
    explicit PaceFixture(int stretch) : ThreadedPort(stretch) {}
    PtyPair pty;

    ~PaceFixture()
    {
        port.CloseSerialPort();
        thread.RequestStop();
        thread.Join();
    }
    // Sleeps the thread began within the next ms milliseconds.
    int SleepsWithin(int ms)
    {
        const int before = clock.sleeps.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return clock.sleeps.load() - before;
    }
};

TEST(IoPace, InputFromTheDeviceEndsTheSleepAtOnce)
{
    // Each sleep would last a minute: only the device's input can end it.
    PaceFixture f{3000};
    ASSERT_TRUE(f.pty.ok());
    f.thread.Start();
    f.port.OpenSerialPort(f.pty.path, 460800, 8, 0, 1);
    ASSERT_EQ(f.link.Connection(), Online);
    for (const std::string text : {"first", "second", "third"}) {
        // Let the thread settle into its long sleep; the window's ticks
        // wait too, for the thread to report input.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(f.link.ParkGui(Online));
        ASSERT_TRUE(f.pty.Send(text));
        std::string got;
        ASSERT_TRUE(WaitUntil([&] {
            uint8_t b;
            while (f.link.TakeRxByte(b))
                got += char(b);
            return got.size() >= text.size();
        })) << text << " waited for the next pass";
        EXPECT_EQ(got, text);
        pollfd p{f.link.GuiWakeFd(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 1) << "the window was not told";
        f.link.TakeGuiWake();
    }
    // Closing waits for passes; a wake-up makes sure they come.
    f.link.MarkOffline();
    f.link.WakeIo();
}

TEST(IoPace, QuietOrHungUpLineSleepsLongAFullRingKeepsThePassesAt20Ms)
{
    enum class Line { Quiet, FullRingWithInputWaiting, HungUp };
    struct Case {
        Line line;
        int warmMs;
        int least, most; // sleeps in 500 ms
    } cases[] = {
        // Sleeps that input or a wake-up would end, at most a second long.
        {Line::Quiet, 0, 0, 2},
        {Line::HungUp, 0, 0, 2},
        // About 25 passes of 20 ms: just connected, the passes keep their
        // pace for a while.
        {Line::Quiet, SerialThread::kWarmMs, 10, 30},
        // The bytes waiting in the device need the passes to look for room.
        {Line::FullRingWithInputWaiting, 0, 10, 30},
    };
    // A thread that spun would count thousands.
    for (const Case& c : cases) {
        const Line line = c.line;
        SCOPED_TRACE(testing::Message() << int(line) << " " << c.warmMs);
        PaceFixture f{1};
        ASSERT_TRUE(f.pty.ok());
        f.thread.warmMs = c.warmMs;
        if (line == Line::FullRingWithInputWaiting) {
            // Filled before the thread runs: it is the only other writer.
            while (f.link.StoreRx('f')) {
            }
        }
        f.thread.Start();
        f.port.OpenSerialPort(f.pty.path, 460800, 8, 0, 1);
        ASSERT_EQ(f.link.Connection(), Online);
        if (line == Line::FullRingWithInputWaiting) {
            ASSERT_TRUE(f.pty.Send("waiting"));
        }
        if (line == Line::HungUp)
            f.pty.Hangup();
        f.SleepsWithin(150);

        const int sleeps = f.SleepsWithin(500);
        EXPECT_GE(sleeps, c.least);
        EXPECT_LE(sleeps, c.most);

        if (line == Line::FullRingWithInputWaiting) {
            // Room again: what waited in the device comes in.
            std::string got;
            uint8_t b;
            for (uint32_t i = 0; i < kRxSize - 1; ++i) { // the filler only
                ASSERT_TRUE(f.link.TakeRxByte(b));
                ASSERT_EQ(b, 'f');
            }
            ASSERT_TRUE(WaitUntil([&] {
                while (f.link.TakeRxByte(b))
                    got += char(b);
                return got.size() >= 7;
            }));
            EXPECT_EQ(got, "waiting");
        }
    }
}

} // namespace
