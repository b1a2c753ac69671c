// Single passes of the I/O thread's loop against a scripted device on a
// fake clock: block sizes, the phase deadlines, the sleep, failures.
#include <gtest/gtest.h>

#include "session/ConnectCommand.h"
#include "link/SerialPort.h"
#include "link/SerialThread.h"
#include "tests/support/CapturingConsole.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/SerialFakes.h"

using namespace halvix;
using namespace halvix::test;

namespace {

constexpr Tick kStart = 10000;
const std::string kPath = "/dev/ttyACM3";

struct PassFixture : ::testing::Test {
    FakeClock clock{kStart};
    Link link{clock, {}};
    ScriptedDevice device{clock};
    CapturingConsole console;
    SerialThread thread{link, device, clock, console, [] { return TimeOfDay{9, 5, 3, 7}; }};

    void GoOnline()
    {
        LinkProbe::State(link).DevicePath = kPath;
        LinkProbe::State(link).DeviceBaud = 115200;
        LinkProbe::State(link).DeviceHandle = ScriptedDevice::kFd;
        link.MarkOnline();
    }
    // Queues bytes straight into the transmit ring, without a send's wait
    // and length limit.
    void Queue(const std::string& bytes) { LinkProbe::PutTx(link, bytes); }
    std::string Received()
    {
        std::string out;
        uint8_t b;
        while (link.TakeRxByte(b))
            out += char(b);
        return out;
    }
    // Runs one pass and returns how long it took on the fake clock.
    uint64_t Pass()
    {
        const Tick t0 = clock.Now();
        thread.RunPass();
        EXPECT_EQ(link.Heartbeat(), clock.Now());
        return clock.Now() - t0;
    }
};

std::string Pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char('A' + i % 23);
    return s;
}

TEST_F(PassFixture, WaitingBytesArriveInBlocksOf4KiBWithinOnePass)
{
    GoOnline();
    device.input = Pattern(9000);
    Pass();
    EXPECT_EQ(device.reads, (std::vector<size_t>{4096, 4096, 808, 0}));
    EXPECT_EQ(Received(), Pattern(9000));
    EXPECT_EQ(link.LastRx(), kStart);
}

TEST_F(PassFixture, ReadingGoesOnAtItsDeadlineWhileWritingStopsAtIts)
{
    GoOnline();
    device.input = Pattern(250);
    device.refill = true;
    device.readCostMs = 5;
    device.writeCostMs = 5;
    device.writeCap = 50;
    Queue(Pattern(255));
    // Reads end at +5, +10 (still at the deadline, so once more) and +15.
    // The write window runs to +25: writes end at +20 and +25.
    EXPECT_EQ(Pass(), 35u); // and the shortest sleep, 10 ms
    EXPECT_EQ(device.reads.size(), 3u);
    EXPECT_EQ(device.writes, (std::vector<size_t>{50, 50}));
    EXPECT_EQ(link.TxQueued(), 155u);
}

TEST_F(PassFixture, PassLastsAbout20MsAndSleepsAtLeast10UnlessTheLineIsQuiet)
{
    constexpr uint64_t kQuiet = SerialThread::kQuietSleepMs;
    struct Case {
        bool online;
        uint8_t countdown; // a close or a pause waits for passes
        std::string input;
        uint64_t readCostMs;
        uint64_t passMs;
        size_t reads;
    } cases[] = {
        {false, 0, "", 0, kQuiet, 0},    // idle: a long sleep that connecting ends
        {false, 3, "", 0, 20, 0},        // idle, passes awaited: 20 ms
        {true, 0, "", 0, kQuiet, 1},     // quiet line: a long sleep that input ends
        {true, 0, "", 6, kQuiet + 6, 1}, // the same after a slow empty read
        {true, 0, "abc", 0, 20, 2},  // input came: 20 - 0
        {true, 3, "", 0, 20, 1},     // passes awaited: 20 - 0
        {true, 3, "", 6, 20, 1},     // a slow empty read: 6 + 14
        {true, 3, "", 15, 25, 1},    // a read slower than 10 ms: 15 + 10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.online << " " << int(c.countdown) << " " << c.input << " " << c.readCostMs);
        LinkProbe::State(link).ConnectionState = c.online ? Online : Offline;
        LinkProbe::State(link).DeviceHandle = c.online ? ScriptedDevice::kFd : -1;
        LinkProbe::State(link).IoCountdown = c.countdown;
        device.input = c.input;
        device.readCostMs = c.readCostMs;
        device.reads.clear();
        EXPECT_EQ(Pass(), c.passMs);
        EXPECT_EQ(device.reads.size(), c.reads);
    }
}

TEST_F(PassFixture, EveryPassCountsIoCountdownDownToZeroAndNoFurther)
{
    LinkProbe::State(link).IoCountdown = 2;
    thread.RunPass();
    EXPECT_EQ(LinkProbe::State(link).IoCountdown.load(), 1);
    thread.RunPass();
    thread.RunPass();
    EXPECT_EQ(LinkProbe::State(link).IoCountdown.load(), 0);
    EXPECT_TRUE(device.reads.empty());
    EXPECT_TRUE(device.writes.empty());
}

TEST_F(PassFixture, BytesTheDeviceDoesNotAcceptStayQueuedForTheNextWrite)
{
    GoOnline();
    device.writeCap = 100;
    Queue(Pattern(250));
    Pass();
    EXPECT_EQ(device.writes, (std::vector<size_t>{100, 100, 50}));
    EXPECT_EQ(device.output, Pattern(250));
    EXPECT_EQ(link.TxQueued(), 0u);
    EXPECT_EQ(link.LastTx(), kStart + 3);

    // When one write fills the window the rest waits for later passes.
    device.output.clear();
    device.writes.clear();
    device.writeCostMs = 10;
    Queue(Pattern(250));
    Pass();
    EXPECT_EQ(device.writes, std::vector<size_t>{100});
    EXPECT_EQ(link.TxQueued(), 150u);
    Pass();
    Pass();
    EXPECT_EQ(device.output, Pattern(250));
}

TEST_F(PassFixture, DeviceWithNoRoomOrNothingToGiveKeepsTheLinkUp)
{
    struct Case {
        int ScriptedDevice::*errnoField;
        int err;
        size_t writeCalls;
        uint32_t queuedAfter;
    } cases[] = {
        // A full device ends the write window at once; the bytes wait.
        {&ScriptedDevice::writeErrno, EAGAIN, 1, 3},
        {&ScriptedDevice::writeErrno, EINTR, 1, 3},
        // An empty non-blocking read ends the read phase; writing goes on.
        {&ScriptedDevice::readErrno, EAGAIN, 1, 0},
    };
    GoOnline();
    Queue("abc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        device.readErrno = device.writeErrno = 0;
        device.*c.errnoField = c.err;
        device.writeCalls = 0;
        Pass();
        EXPECT_EQ(size_t(device.writeCalls), c.writeCalls);
        EXPECT_EQ(link.TxQueued(), c.queuedAfter);
        EXPECT_EQ(link.Connection(), Online);
        EXPECT_EQ(link.error.Peek().ErrorCode, LinkError::None);
        EXPECT_TRUE(device.closed.empty());
    }
}

TEST_F(PassFixture, WriteThatAcceptsNothingChangesNothing)
{
    GoOnline();
    device.writeCap = 0;
    Queue("xyz");
    Pass();
    EXPECT_EQ(device.writes.size(), 10u); // one per millisecond of the window
    EXPECT_EQ(link.TxQueued(), 3u);
    EXPECT_EQ(link.LastTx(), 0u);
    EXPECT_EQ(link.Connection(), Online);
}

TEST_F(PassFixture, FailedReadOrWriteTakesTheLinkOfflineAndClosesTheDeviceOnce)
{
    struct Case {
        int ScriptedDevice::*errnoField;
        LinkError code;
    } cases[] = {{&ScriptedDevice::readErrno, LinkError::ReadFailed},
                 {&ScriptedDevice::writeErrno, LinkError::WriteFailed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int32_t(c.code));
        FakeClock clk{kStart};
        Link lnk{clk, {}};
        ScriptedDevice dev{clk};
        dev.readCostMs = 2;
        dev.*c.errnoField = EIO;
        SerialThread th{lnk, dev, clk, console};
        PortSettings settings;
        bool dialogOpen = false;
        SerialPort port{lnk, dev, settings};
        struct NoDialog : ConnectDialogSeam {
            bool Run(std::string&, int32_t&) override { return false; }
        } noDialog;
        ConnectCommand command{port, noDialog, dialogOpen};

        LinkProbe::State(lnk).DevicePath = kPath;
        LinkProbe::State(lnk).DeviceBaud = 9600;
        LinkProbe::State(lnk).DeviceHandle = ScriptedDevice::kFd;
        lnk.MarkOnline();
        ASSERT_TRUE(lnk.SendText("queued"));

        th.RunPass();
        const PendingError::Record e = lnk.error.Peek();
        EXPECT_EQ(e.ErrorCode, c.code);
        EXPECT_EQ(e.ErrorDevice, kPath);
        EXPECT_EQ(lnk.Connection(), Offline);
        EXPECT_EQ(lnk.Handle(), -1);
        EXPECT_EQ(lnk.CallInProgress(), CallNone);
        EXPECT_FALSE(lnk.ReadBusy());
        EXPECT_FALSE(lnk.WriteBusy());
        EXPECT_EQ(lnk.Path(), kPath);
        EXPECT_EQ(lnk.Baud(), 9600);
        EXPECT_EQ(dev.closed, std::vector<int>{ScriptedDevice::kFd});
        // After a failed read the write phase is skipped and the pass sleeps
        // as an offline one does, until a connection wakes it.
        if (c.code == LinkError::ReadFailed) {
            EXPECT_TRUE(dev.writes.empty());
            EXPECT_EQ(lnk.TxQueued(), 6u);
            EXPECT_EQ(lnk.Heartbeat(), kStart + 2 + SerialThread::kQuietSleepMs);
        }

        command.Disconnect();
        port.CloseSerialPort();
        EXPECT_EQ(dev.closed.size(), 1u);
    }
}

TEST_F(PassFixture, LineFeedsCountPendingLinesDownAsTheyAreRead)
{
    struct Case {
        uint32_t ringRoom; // room left in the receive ring before the pass
        int32_t pending;
        std::string input;
        int32_t pendingAfter;
        std::string leftInDevice;
    } cases[] = {
        {0, 3, "a\nb\n\nc\n\n", 3, "a\nb\n\nc\n\n"},
        {4, 3, "a\nb\n\nc\n\n", 1, "\nc\n\n"},
        {kRxSize - 1, 5, "x\ny\n", 3, ""},
        {kRxSize - 1, 0, "\n\n", 0, ""},
    };
    GoOnline();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        link.FlushRx();
        while (link.RxRoom() > c.ringRoom)
            link.StoreRx('f');
        LinkProbe::State(link).PendingLines = c.pending;
        device.input = c.input;
        device.reads.clear();
        Pass();
        EXPECT_EQ(link.LinesAwaitingEcho(), c.pendingAfter);
        EXPECT_EQ(device.input, c.leftInDevice);
        EXPECT_EQ(link.RxRoom(), 0u + (c.ringRoom == kRxSize - 1 ? kRxSize - 1 - c.input.size() : 0));
    }
}

TEST_F(PassFixture, AFullReceiveRingLeavesTheBytesInTheDeviceUntilThereIsRoom)
{
    GoOnline();
    while (link.StoreRx('f')) {
    }
    device.input = Pattern(600);
    Pass();
    EXPECT_TRUE(device.reads.empty()) << "no read while the ring is full";
    EXPECT_EQ(device.input, Pattern(600));

    // The screen takes 300 bytes; the next pass reads exactly that many.
    uint8_t b;
    for (int i = 0; i < 300; ++i)
        link.TakeRxByte(b);
    Pass();
    EXPECT_EQ(device.reads, (std::vector<size_t>{300}));
    EXPECT_EQ(link.RxRoom(), 0u);

    std::string all;
    while (link.TakeRxByte(b))
        all += char(b);
    Pass();
    while (link.TakeRxByte(b))
        all += char(b);
    EXPECT_EQ(all, std::string(kRxSize - 1 - 300, 'f') + Pattern(600));
}

// Fake time that records which descriptor each sleep watched for input and
// reports the sleep ended by input whenever one was watched and the test
// says input came.
class InputSleepClock final : public Clock {
public:
    explicit InputSleepClock(FakeClock& time) : time_(time) {}
    Tick Now() const override { return time_.Now(); }
    void SleepMs(int ms) override { time_.SleepMs(ms); }
    void Poll() override { time_.Poll(); }
    Woken SleepMsOrInput(int ms, int, int inputFd) override
    {
        watched.push_back(inputFd);
        if (inputFd >= 0 && inputComes) {
            time_.Advance(1);
            return Woken::Input;
        }
        time_.SleepMs(ms);
        return Woken::TimeUp;
    }
    std::vector<int> watched; // -1: the sleep did not watch the device
    bool inputComes = false;

private:
    FakeClock& time_;
};

TEST(PassSleep, WatchesTheDeviceUnlessTheRingIsFullOrAnInputWakeBroughtNothing)
{
    FakeClock time{kStart};
    InputSleepClock clock{time};
    Link link{clock, {}};
    ScriptedDevice device{time};
    CapturingConsole console;
    SerialThread thread{link, device, clock, console};
    LinkProbe::State(link).DeviceHandle = ScriptedDevice::kFd;
    link.MarkOnline();
    constexpr int kFd = ScriptedDevice::kFd;

    struct Step {
        std::string input;  // what the device has at the pass
        bool inputComes;    // the sleep after it is ended by input
        bool fillRing;      // the ring is full before the pass
        int watched;        // the descriptor that sleep watched
    } steps[] = {
        {"", false, false, kFd},   // quiet line: a full sleep, watching
        {"abc", true, false, kFd}, // bytes came: watching, and woken by more
        {"def", true, false, kFd}, // that wake brought bytes: watching on
        {"", true, false, -1},     // that wake brought nothing: not watching
        {"", true, false, kFd},    // after a full sleep it watches again
        {"", false, false, -1},    // the wake brought nothing again
        {"ghi", true, true, -1},   // the ring is full: bytes wait, no watch
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.input + " " + std::to_string(clock.watched.size()));
        if (st.fillRing) {
            while (link.StoreRx('f')) {
            }
        }
        device.input = st.input;
        clock.inputComes = st.inputComes;
        thread.RunPass();
        ASSERT_FALSE(clock.watched.empty());
        EXPECT_EQ(clock.watched.back(), st.watched);
    }

    // Offline: a plain sleep, no device to watch.
    link.MarkOffline();
    const size_t before = clock.watched.size();
    thread.RunPass();
    EXPECT_EQ(clock.watched.size(), before);
}

// Bytes moved, or the user at the window, keep the passes at their regular
// pace for a while; then a quiet line's sleep is long again.
TEST_F(PassFixture, PassesKeepTheirPaceForAWhileAfterBytesMovedOrAWarmCall)
{
    GoOnline();
    EXPECT_EQ(Pass(), uint64_t(SerialThread::kQuietSleepMs)) << "never active: cold";
    device.input = "abc";
    EXPECT_EQ(Pass(), 20u);
    Received();
    uint64_t quietFor = 0;
    while (quietFor < SerialThread::kWarmMs - 20)
        quietFor += Pass();
    EXPECT_EQ(quietFor, uint64_t(SerialThread::kWarmMs - 20)) << "20 ms passes until the warm time is up";
    EXPECT_EQ(Pass(), uint64_t(SerialThread::kQuietSleepMs));

    Queue("k"); // a key typed
    EXPECT_EQ(Pass(), 20u);
    EXPECT_EQ(device.output, "k");
    EXPECT_EQ(Pass(), 20u);

    // The GUI's call, once cold again.
    clock.Advance(SerialThread::kWarmMs);
    EXPECT_EQ(Pass(), uint64_t(SerialThread::kQuietSleepMs));
    link.WarmIo();
    EXPECT_EQ(Pass(), 20u);
}

// Fake time that notes, during each sleep, whether the thread said it was
// waiting and whether it then read as stalled.
class WaitingClock final : public Clock {
public:
    WaitingClock(FakeClock& time, const Link*& link) : time_(time), link_(link) {}
    Tick Now() const override { return time_.Now(); }
    void SleepMs(int ms) override { Note(ms); }
    void Poll() override { time_.Poll(); }
    bool SleepMsOrWake(int ms, int) override
    {
        Note(ms);
        return false;
    }
    Woken SleepMsOrInput(int ms, int, int) override
    {
        Note(ms);
        return Woken::TimeUp;
    }
    struct Sleep {
        int ms;
        bool waiting;
        bool stalledAtEnd;
    };
    std::vector<Sleep> sleeps;

private:
    void Note(int ms)
    {
        const bool waiting = LinkProbe::State(*link_).IoWaiting.load();
        time_.SleepMs(ms);
        sleeps.push_back({ms, waiting, link_->IoStalled(300)});
    }
    FakeClock& time_;
    const Link*& link_;
};

// A thread in its long sleep on a quiet line (or offline) says so: the
// window and CONNECT do not take it for a stalled one, however old its
// heartbeat. A pass that sleeps its regular 20 ms says nothing.
TEST(PassSleep, ALongSleepIsWaitingNotStalled)
{
    FakeClock time{kStart};
    const Link* seen = nullptr;
    WaitingClock clock{time, seen};
    Link link{clock, {}};
    seen = &link;
    ScriptedDevice device{time};
    CapturingConsole console;
    SerialThread thread{link, device, clock, console};

    thread.RunPass(); // offline
    LinkProbe::State(link).DeviceHandle = ScriptedDevice::kFd;
    link.MarkOnline();
    thread.RunPass(); // a quiet line
    LinkProbe::State(link).IoCountdown = 3;
    thread.RunPass(); // passes awaited
    ASSERT_EQ(clock.sleeps.size(), 3u);
    for (size_t i : {0, 1}) {
        EXPECT_EQ(clock.sleeps[i].ms, SerialThread::kQuietSleepMs);
        EXPECT_TRUE(clock.sleeps[i].waiting);
        EXPECT_FALSE(clock.sleeps[i].stalledAtEnd);
    }
    EXPECT_EQ(clock.sleeps[2].ms, 20);
    EXPECT_FALSE(clock.sleeps[2].waiting);
    EXPECT_FALSE(LinkProbe::State(link).IoWaiting.load());
    EXPECT_EQ(link.Heartbeat(), time.Now());

    // Not waiting, and no pass for over 300 ms: stalled.
    time.Advance(301);
    EXPECT_TRUE(link.IoStalled(300));
}

// While dumping, the reads keep to the dump's blocks of 250 bytes.
TEST_F(PassFixture, DiagnosticsMode1DumpsEachBlockBeforeItIsStored)
{
    GoOnline();
    device.input = std::string("OK\r\n\x1b", 5);
    console.DiagMode = 1;
    Pass();
    EXPECT_EQ(console.raw, "09h 05m 03s 007ms   5 bytes\nOK<CR><LF><ESC>\n\n");

    console.raw.clear();
    device.input = Pattern(300);
    Pass();
    EXPECT_EQ(console.raw, "09h 05m 03s 007ms   250 bytes\n" + Pattern(250) + "\n\n" +
                               "09h 05m 03s 007ms   50 bytes\n" + Pattern(300).substr(250) + "\n\n");

    for (int mode : {0, 2}) {
        console.raw.clear();
        console.DiagMode = mode;
        device.input = "quiet";
        Pass();
        EXPECT_EQ(console.raw, "");
    }
}

TEST(DumpRxData, WritesHeaderBytesInNotationAndAnEmptyLine)
{
    struct Case {
        std::vector<uint8_t> bytes;
        TimeOfDay at;
        std::string expected;
    } cases[] = {
        {{79, 75, 13, 10, 27}, {9, 5, 3, 7}, "09h 05m 03s 007ms   5 bytes\nOK<CR><LF><ESC>\n\n"},
        {{0, 1, 200, 255}, {23, 59, 59, 999}, "23h 59m 59s 999ms   4 bytes\n<00><01><C8><FF>\n\n"},
        {{7, 8, 9, 127, 32, 126, 31, 128}, {0, 0, 0, 0}, "00h 00m 00s 000ms   8 bytes\n<BEL><BS><TAB><DEL> ~<1F><80>\n\n"},
    };
    for (const Case& c : cases) {
        CapturingConsole console;
        DumpRxData(console, c.bytes.data(), c.bytes.size(), c.at);
        EXPECT_EQ(console.raw, c.expected);
    }
}

} // namespace
