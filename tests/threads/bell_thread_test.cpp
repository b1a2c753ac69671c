// The bell thread running for real: bells counted by the character writer
// are played one by one, the volume is read per bell, and the thread ends
// promptly when asked. Runs under TSan.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/Wait.h"
#include "tests/support/BellFakes.h"
#include "tests/support/Fixtures.h"

using namespace halvix;
using namespace halvix::test;

namespace {

// Real time, with the thread's sleeps counted.
class CountingClock final : public Clock {
public:
    Tick Now() const override { return real_.Now(); }
    void SleepMs(int ms) override { real_.SleepMs(ms); }
    void Poll() override { real_.Poll(); }
    bool SleepMsOrWake(int ms, int wakeFd) override
    {
        sleeps.fetch_add(1, std::memory_order_relaxed);
        return real_.SleepMsOrWake(ms, wakeFd);
    }
    std::atomic<int> sleeps{0};

private:
    SteadyClock real_;
};

// Holds whoever calls Pass until Open: a sound device stuck in a call.
class Gate {
public:
    void Pass()
    {
        std::unique_lock<std::mutex> l(m_);
        entered_ = true;
        cv_.wait(l, [this] { return open_; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> g(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool Entered()
    {
        std::lock_guard<std::mutex> g(m_);
        return entered_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    bool entered_ = false;
};

// The write system calls the whole process has made; -1 if unknown.
long WriteCalls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value) {
        if (key == "syscw:")
            return value;
    }
    return -1;
}

struct BellThreadFixture : ::testing::Test {
    TermFixture t;
    RecordingPcm pcm;
    BellRequests& bells = t.term.bells;
};

TEST_F(BellThreadFixture, TwentyBellsInABurstPlaySixteenTonesBackToBack)
{
    t.Feed(std::string(20, '\a'));
    ASSERT_EQ(bells.Pending(), 16);
    BellThread bell(bells, t.term.BellVolume, pcm, t.clock);
    bell.Start();
    ASSERT_TRUE(WaitUntil([&] { return bells.Pending() == 0; }));
    bell.RequestStop();
    bell.Join();
    ASSERT_EQ(pcm.writes.size(), 16u);
    for (const auto& w : pcm.writes)
        EXPECT_EQ(w.frames, 4896u);
    EXPECT_EQ(pcm.closes, 16);
}

TEST_F(BellThreadFixture, BellsArrivingWhileItPlaysAreAllConsumed)
{
    BellThread bell(bells, t.term.BellVolume, pcm, t.clock);
    bell.Start();
    // The writer counts while the thread takes bells away.
    for (int burst = 0; burst < 50; ++burst) {
        t.Feed("\a\a\a");
        std::this_thread::yield();
    }
    ASSERT_TRUE(WaitUntil([&] { return bells.Pending() == 0; }));
    const size_t played = pcm.WriteCount();
    EXPECT_GE(played, 16u);
    EXPECT_LE(played, 150u);
    // Volume 0: later bells are consumed without opening the device.
    t.term.BellVolume = 0;
    const int opens = pcm.Opens();
    t.Feed("\a\a\a\a");
    ASSERT_TRUE(WaitUntil([&] { return bells.Pending() == 0; }));
    EXPECT_EQ(pcm.Opens(), opens);
}

// An idle thread sleeps until a bell is counted: no look every 100 ms, and
// no wait before the tone.
TEST_F(BellThreadFixture, ABellRungWhileIdleStartsAtOnce)
{
    SteadyClock real;
    BellThread bell(bells, t.term.BellVolume, pcm, real);
    bell.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t.Feed("\a");
    // The thread's fallback look comes after 10 s, beyond the wait's patience.
    ASSERT_TRUE(WaitUntil([&] { return pcm.WriteCount() >= 1 && bells.Pending() == 0; }, std::chrono::seconds(5)));
}

TEST_F(BellThreadFixture, AStopRequestEndsItWhileIdleAndBetweenBells)
{
    SteadyClock real;
    {
        BellThread idle(bells, t.term.BellVolume, pcm, real);
        idle.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = std::chrono::steady_clock::now();
        idle.RequestStop();
        idle.Join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    }
    // Sixteen bells queued; the stop comes during the first: no more follow.
    BellThread busy(bells, t.term.BellVolume, pcm, real);
    pcm.onOpen = [&] { busy.RequestStop(); };
    for (int i = 0; i < 16; ++i)
        bells.Ring();
    busy.Start();
    busy.Join();
    EXPECT_EQ(pcm.Opens(), 1);
    EXPECT_EQ(bells.Pending(), 15);
}

// After a bell the thread sleeps again: it does not go round its loop while
// nothing is pending (a wake left unread would make every sleep end at once).
TEST_F(BellThreadFixture, AfterABellTheThreadSleepsUntilTheNext)
{
    CountingClock clock;
    BellThread bell(bells, t.term.BellVolume, pcm, clock);
    bell.Start();
    ASSERT_TRUE(WaitUntil([&] { return clock.sleeps.load() >= 1; })); // asleep: the bell wakes it
    t.Feed("\a");
    ASSERT_TRUE(WaitUntil([&] { return pcm.WriteCount() == 1 && bells.Pending() == 0; }));
    const int before = clock.sleeps.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(clock.sleeps.load() - before, 2) << "sleeps in 300 ms of quiet";
    t.Feed("\a");
    EXPECT_TRUE(WaitUntil([&] { return pcm.WriteCount() == 2 && bells.Pending() == 0; }));
}

// A thousand BEL bytes arriving while the thread is busy with the first
// bell wake it once: the sleeping thread's wake is one system call, and the
// bells behind it need none.
TEST_F(BellThreadFixture, AFloodOfBellsWakesTheThreadOnce)
{
    if (WriteCalls() < 0)
        GTEST_SKIP() << "no /proc/self/io";
    CountingClock clock;
    Gate device;
    pcm.onOpen = [&] { device.Pass(); };
    BellThread bell(bells, t.term.BellVolume, pcm, clock);
    bell.Start();
    ASSERT_TRUE(WaitUntil([&] { return clock.sleeps.load() >= 1; })); // asleep
    const long before = WriteCalls();
    t.Feed(std::string(1000, '\a'));
    const long writes = WriteCalls() - before;
    ASSERT_TRUE(WaitUntil([&] { return device.Entered(); }));
    EXPECT_LE(writes, 2) << "write calls for 1000 bells";
    device.Open();
    ASSERT_TRUE(WaitUntil([&] { return bells.Pending() == 0; }));
    EXPECT_EQ(pcm.WriteCount(), 16u);
}

// A sound device that blocks (a busy card, a file plugin writing into a
// pipe nobody reads) holds the thread in its call: the stop gives up after
// its time, and succeeds once the device lets go.
TEST_F(BellThreadFixture, StopWithinGivesUpOnADeviceThatBlocks)
{
    SteadyClock real;
    Gate device;
    pcm.onOpen = [&] { device.Pass(); };
    BellThread bell(bells, t.term.BellVolume, pcm, real);
    bells.Ring();
    bell.Start();
    ASSERT_TRUE(WaitUntil([&] { return device.Entered(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(bell.StopWithin(200));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(190)); // the clock counts whole milliseconds
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    device.Open();
    EXPECT_TRUE(bell.StopWithin(5000));
    EXPECT_EQ(pcm.Opens(), 1);

    // A thread that is not stuck stops at once.
    BellThread idle(bells, t.term.BellVolume, pcm, real);
    idle.Start();
    const auto idleStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(idle.StopWithin(1000));
    EXPECT_LT(std::chrono::steady_clock::now() - idleStart, std::chrono::milliseconds(500));
}

} // namespace
