// Floods through the real I/O thread from a pseudo-terminal that writes far
// faster than the screen drains: every byte arrives, in order, however long
// the screen lags or holds; replies to ENQ and typed text go out at once
// rather than at the next pass. Runs under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <thread>

#include "app/Terminal.h"
#include "link/SerialThread.h"
#include "platform/Console.h"
#include "platform/Dialogs.h"
#include "tests/support/CapturingConsole.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/SerialFakes.h"
#include "tests/support/Wait.h"

using namespace halvix;
using namespace halvix::test;

namespace {

using namespace std::chrono_literals;

// Lines of 80 columns, each numbered, each followed by `tail` and CR LF.
std::string NumberedLines(int count, const std::string& tail = "")
{
    std::string out;
    char head[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(head, sizeof head, "%07d ", i);
        std::string line = head;
        for (size_t c = line.size(); c < 80; ++c)
            line += char('!' + (i * 3 + int(c)) % 94);
        out += line + tail + "\r\n";
    }
    return out;
}

// The board: writes the whole stream into the pty as fast as it takes it and
// counts the ACKs that come back, on its own thread.
class FloodWriter {
public:
    FloodWriter(int master, std::string stream) : master_(master), stream_(std::move(stream))
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~FloodWriter()
    {
        stop_ = true;
        thread_.join();
    }
    bool AllWritten() const { return written_.load() == stream_.size(); }
    int Acks() const { return acks_.load(); }
    size_t Written() const { return written_.load(); }

private:
    void Run()
    {
        size_t at = 0;
        while (!stop_) {
            pollfd p{master_, short(POLLIN | (at < stream_.size() ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 5) <= 0)
                continue;
            if (p.revents & POLLIN) {
                char buf[4096];
                const ssize_t n = ::read(master_, buf, sizeof buf);
                for (ssize_t i = 0; i < n; ++i)
                    acks_ += buf[i] == 0x06;
            }
            if ((p.revents & POLLOUT) && at < stream_.size()) {
                const ssize_t n = ::write(master_, stream_.data() + at, std::min<size_t>(4096, stream_.size() - at));
                if (n > 0) {
                    at += size_t(n);
                    written_ = at;
                }
            }
        }
    }

    int master_;
    std::string stream_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> written_{0};
    std::atomic<int> acks_{0};
    std::thread thread_;
};

struct FloodFixture : ::testing::Test {
    SteadyClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    Terminal term{clock, dialogs, console};
    SerialThread thread{term.link, term.deviceIo, clock, console};
    PtyPair pty;

    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        thread.Start();
        term.serial.OpenSerialPort(pty.path, 460800, 8, 0, 1);
        ASSERT_TRUE(term.link.IsOnline());
    }
    void TearDown() override
    {
        term.serial.CloseSerialPort();
        thread.RequestStop();
        thread.Join();
    }
};

// Several times the receive ring, so a reader that drops what does not fit
// would lose most of it.
constexpr size_t kFloodBytes = 4 * kRxSize;

TEST_F(FloodFixture, FloodArrivesWholeAndInOrderWhileTheReaderLagsAndHolds)
{
    const std::string stream = NumberedLines(int(kFloodBytes / 82) + 1);
    FloodWriter writer(pty.master, stream);

    // Let the ring fill and stay full for a while (a held screen), then drain
    // it in small bites with pauses (a screen slower than the line).
    ASSERT_TRUE(WaitUntil([&] { return term.link.RxRoom() == 0; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(writer.AllWritten()) << "the pty took everything: the flood proves nothing";

    std::string got;
    got.reserve(stream.size());
    const auto end = std::chrono::steady_clock::now() + 60s;
    uint8_t b;
    while (got.size() < stream.size() && std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 16384 && term.link.TakeRxByte(b); ++i)
            got += char(b);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(got.size(), stream.size());
    EXPECT_TRUE(got == stream) << "bytes arrived changed or out of order";
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(term.link.RxEmpty()) << "more arrived than was sent";
}

std::string RowTrim(const Terminal& t, int row)
{
    std::string s = t.text.RowText(row);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

TEST_F(FloodFixture, ScreenShowsTheLastLinesOfAFloodAndEveryEnqIsAnswered)
{
    const int lines = int(kFloodBytes / 83) + 1;
    const std::string stream = NumberedLines(lines, "\x05");
    FloodWriter writer(pty.master, stream);

    // The receive timer's ticks, back to back on this (the GUI) thread.
    const auto end = std::chrono::steady_clock::now() + 150s;
    while ((!writer.AllWritten() || !term.link.RxEmpty() || writer.Acks() < lines) &&
           std::chrono::steady_clock::now() < end) {
        term.pump.NoteIdle();
        term.pump.ReceiveTick();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(writer.AllWritten()) << writer.Written() << " of " << stream.size() << " bytes written, "
                                     << writer.Acks() << " of " << lines << " ACKs";
    ASSERT_TRUE(WaitUntil([&] { return writer.Acks() >= lines; })) << writer.Acks() << " of " << lines << " ACKs";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(writer.Acks(), lines);

    const std::string all = NumberedLines(lines);
    // The last 23 lines fill rows 1 to 23; the final CR LF leaves row 24 empty.
    for (int row = 1; row <= 23; ++row) {
        SCOPED_TRACE(row);
        const size_t at = size_t(lines - 24 + row) * 82;
        EXPECT_EQ(RowTrim(term, row), all.substr(at, 80));
    }
    EXPECT_EQ(RowTrim(term, 24), "");
    EXPECT_EQ(term.text.model().CursorRow, 24);
    EXPECT_EQ(term.text.model().CursorCol, 1);
}

// Real time, but a sleep between passes that would last a minute: only the
// wake-up can get a queued text out within the test's patience.
class MinuteSleepClock final : public Clock {
public:
    Tick Now() const override { return real_.Now(); }
    void SleepMs(int ms) override { real_.SleepMs(ms); }
    void Poll() override { real_.Poll(); }
    bool SleepMsOrWake(int ms, int wakeFd) override { return WaitReadableMs(wakeFd, ms * 3000); }

private:
    SteadyClock real_;
};

// A reply that finds the queue still busy waits for the I/O thread's write,
// not for a fixed step: here every step would last a minute, so only the
// write's wake-up gets the reply queued in time.
TEST(IoWakeTest, AReplyWaitingForTheQueueIsTakenAsSoonAsTheThreadWrites)
{
    class MinuteStepClock final : public Clock {
    public:
        Tick Now() const override { return real_.Now(); }
        void SleepMs(int ms) override { real_.SleepMs(ms * 3000); }
        void Poll() override { real_.Poll(); }
        bool SleepMsOrWake(int ms, int wakeFd) override { return WaitReadableMs(wakeFd, ms * 3000); }

    private:
        SteadyClock real_;
    } clock;
    Link link{clock, {}};
    ASSERT_TRUE(link.SendText(std::string(20, 'a')));
    // The I/O thread's side: write the queue out a moment later.
    std::thread io([&] {
        std::this_thread::sleep_for(5ms);
        link.AdvanceTx(20);
    });
    const auto before = std::chrono::steady_clock::now();
    const bool taken = link.SendText("\x06");
    io.join();
    EXPECT_TRUE(taken);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "the reply waited out a whole step";
    EXPECT_EQ(link.TxQueued(), 1u);
}

TEST(IoWakeTest, QueuedTextStartsAPassAtOnceAndAStopRequestEndsTheSleep)
{
    MinuteSleepClock clock;
    Link link{clock, {}};
    PosixDeviceIo device;
    CapturingConsole console;
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const int fd = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    LinkProbe::State(link).DevicePath = pty.path;
    LinkProbe::State(link).DeviceHandle = fd;
    link.MarkOnline();
    SerialThread thread{link, device, clock, console};
    thread.Start();

    // Replies and pastes (SendText) and typed keys (SendKeyText) alike.
    struct Send {
        std::string text;
        bool typed;
    };
    std::string got;
    for (const Send& s : {Send{"first", false}, Send{"typed", true}, Send{"third", false}, Send{"keys", true}}) {
        const std::string& text = s.text;
        // Let the thread settle into its long sleep.
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(s.typed ? link.SendKeyText(text) : link.SendText(text));
        ASSERT_TRUE(WaitUntil([&] {
            got += pty.Take();
            return got.size() >= text.size();
        })) << text << " waited for the next pass";
        EXPECT_EQ(got, text);
        got.clear();
    }

    const auto before = std::chrono::steady_clock::now();
    thread.RequestStop();
    thread.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    link.MarkOffline();
    ::close(fd);
}

} // namespace
