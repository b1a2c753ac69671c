// The bell thread running for real: bells counted by the character writer
// are played one by one, the volume is read per bell, and the thread ends
// promptly when asked. Runs under TSan.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/Wait.h"
#include "tests/support/BellFakes.h"
#include "tests/support/Fixtures.h"

using namespace halvix;
using namespace halvix::test;

namespace {

struct BellThreadFixture : ::testing::Test {
    TermFixture t;
    RecordingPcm pcm;
    std::atomic<uint8_t>& pending = t.term.text.model().PendingBells;
};

TEST_F(BellThreadFixture, TwentyBellsInABurstPlaySixteenTonesBackToBack)
{
    t.Feed(std::string(20, '\a'));
    ASSERT_EQ(pending.load(), 16);
    BellThread bell(pending, t.term.BellVolume, pcm, t.clock);
    bell.Start();
    ASSERT_TRUE(WaitUntil([&] { return pending.load() == 0; }));
    bell.RequestStop();
    bell.Join();
    ASSERT_EQ(pcm.writes.size(), 16u);
    for (const auto& w : pcm.writes)
        EXPECT_EQ(w.frames, 4896u);
    EXPECT_EQ(pcm.closes, 16);
}

TEST_F(BellThreadFixture, BellsArrivingWhileItPlaysAreAllConsumed)
{
    BellThread bell(pending, t.term.BellVolume, pcm, t.clock);
    bell.Start();
    // The writer counts while the thread takes bells away.
    for (int burst = 0; burst < 50; ++burst) {
        t.Feed("\a\a\a");
        std::this_thread::yield();
    }
    ASSERT_TRUE(WaitUntil([&] { return pending.load() == 0; }));
    const size_t played = pcm.WriteCount();
    EXPECT_GE(played, 16u);
    EXPECT_LE(played, 150u);
    // Volume 0: later bells are consumed without opening the device.
    t.term.BellVolume = 0;
    const int opens = pcm.Opens();
    t.Feed("\a\a\a\a");
    ASSERT_TRUE(WaitUntil([&] { return pending.load() == 0; }));
    EXPECT_EQ(pcm.Opens(), opens);
}

// An idle thread sleeps until a bell is counted: no look every 100 ms, and
// no wait before the tone.
TEST_F(BellThreadFixture, ABellRungWhileIdleStartsAtOnce)
{
    SteadyClock real;
    BellThread bell(pending, t.term.BellVolume, pcm, real);
    t.term.text.model().BellRung = [&bell] { bell.Wake(); };
    bell.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t.Feed("\a");
    // The thread's fallback look comes after 10 s, beyond the wait's patience.
    ASSERT_TRUE(WaitUntil([&] { return pcm.WriteCount() >= 1 && pending.load() == 0; }, std::chrono::seconds(5)));
    t.term.text.model().BellRung = nullptr;
}

TEST_F(BellThreadFixture, AStopRequestEndsItWhileIdleAndBetweenBells)
{
    SteadyClock real;
    {
        BellThread idle(pending, t.term.BellVolume, pcm, real);
        idle.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = std::chrono::steady_clock::now();
        idle.RequestStop();
        idle.Join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    }
    // Sixteen bells queued; the stop comes during the first: no more follow.
    BellThread busy(pending, t.term.BellVolume, pcm, real);
    pcm.onOpen = [&] { busy.RequestStop(); };
    pending = 16;
    busy.Start();
    busy.Join();
    EXPECT_EQ(pcm.Opens(), 1);
    EXPECT_EQ(pending.load(), 15);
}

} // namespace
