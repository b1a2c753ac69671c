/*
 * Exercises the link's transmit and receive queues, its timed waits, the waking of a parked window
 * and the list of pending errors, with no device and no I/O thread. The tests play the thread's
 * part: they put received bytes in with StoreRx() and take queued ones out with PeekTx() and
 * AdvanceTx(). Each event pass of a waiting call moves the fake clock by 1 ms, so timeouts run out
 * without real delay and can be measured exactly.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <thread>
#include <vector>

#include "link/Link.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LinkProbe.h"

using namespace halvix;

namespace {

struct LinkFixture : ::testing::Test {
    FakeClock clock;
    int eventPasses = 0;
    // Must stay below the clock and the counter: members are built in the order of declaration,
    // and the link is given both.
    Link link{clock, [this] { ++eventPasses; clock.Advance(1); }};

    std::string Drain()
    {
        std::string out;
        uint8_t block[250];
        size_t n;
        // PeekTx() only copies, so without AdvanceTx() the same bytes would come back forever. A
        // full send of 255 bytes doesn't fit the block and takes more than one round.
        while ((n = link.PeekTx(block, sizeof block)) > 0) {
            out.append(reinterpret_cast<const char*>(block), n);
            link.AdvanceTx(n);
        }
        return out;
    }
    // A failed ASSERT leaves only this helper; the calling test runs on.
    void Queue(size_t n) { ASSERT_TRUE(link.SendText(std::string(n, 'q'))); }
};

TEST_F(LinkFixture, SendTextAcceptsOnlyWhenTheQueueHasAlmostDrained)
{
    Queue(10);
    const Tick t0 = clock.Now();
    EXPECT_TRUE(link.SendText("a")); // 10 < 1 + 16
    EXPECT_EQ(clock.Now(), t0);
    EXPECT_EQ(link.TxQueued(), 11u);

    Drain();
    Queue(17);
    EXPECT_FALSE(link.SendText("b")); // 17 >= 17 and nothing drains
    // The start time taken above still serves, because the accepted sends did not move the clock.
    // The refusal comes after a wait of a little over 200 ms.
    EXPECT_GT(clock.Now() - t0, 200u);
    EXPECT_LE(clock.Now() - t0, 220u);
    EXPECT_EQ(link.TxQueued(), 17u); // nothing partly queued
}

TEST_F(LinkFixture, SendTextCutsAt255BytesAndWrapsInOrder)
{
    std::string text(300, 0);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char(i & 0xFF);
    // Move the ring's indices near the end so the text wraps.
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(link.SendText(std::string(255, 'x')));
        Drain();
    }
    // Guards the setup: 64 rounds of 255 bytes move the index by 16320. If the ring were made
    // larger, the text would no longer wrap and the test would prove less than it says.
    EXPECT_GT(LinkProbe::Tx(link).TxWrite.load() + 255, kTxSize);
    ASSERT_TRUE(link.SendText(text));
    EXPECT_EQ(Drain(), text.substr(0, 255));
}

TEST_F(LinkFixture, ReceiveRingHolds262143BytesAndDropsTheRest)
{
    for (uint32_t i = 0; i < kRxSize - 1; ++i)
        ASSERT_TRUE(link.StoreRx(uint8_t(i)));
    // The ring takes one byte less than its size. The read below frees a single place, so one more
    // byte fits and the next is refused.
    EXPECT_FALSE(link.StoreRx(0xAA));
    EXPECT_EQ(link.RxWaiting(), kRxSize - 1);
    uint8_t b = 0xFF;
    ASSERT_TRUE(link.ReadRxByte(b, 0));
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(link.StoreRx(0xBB));
    EXPECT_FALSE(link.StoreRx(0xCC));
}

TEST_F(LinkFixture, ReadRxByteWithoutTimeoutReturnsAtOnce)
{
    uint8_t b = 7;
    EXPECT_FALSE(link.ReadRxByte(b, 0));
    // A failed read clears the byte, which is why it starts at 7.
    EXPECT_EQ(b, 0);
    EXPECT_EQ(eventPasses, 0);
}

TEST_F(LinkFixture, ReadRxByteWaitsWithEventsAndTimesOut)
{
    uint8_t b = 7;
    const Tick t0 = clock.Now();
    EXPECT_FALSE(link.ReadRxByte(b, 50));
    EXPECT_EQ(b, 0);
    EXPECT_GT(clock.Now() - t0, 50u);
    EXPECT_GE(eventPasses, 1);
}

TEST_F(LinkFixture, WaitForRxByteConsumesUpToTheMatch)
{
    // The wait throws away 65 and 66, consumes the 6 itself and leaves 67 for the next read.
    for (uint8_t c : {65, 66, 6, 67})
        link.StoreRx(c);
    EXPECT_TRUE(link.WaitForRxByte(6, 3000));
    uint8_t b = 0;
    ASSERT_TRUE(link.ReadRxByte(b, 0));
    EXPECT_EQ(b, 67);
    EXPECT_TRUE(link.RxEmpty());
}

TEST_F(LinkFixture, WaitForRxByteTimesOutAndLosesWhatItTook)
{
    link.StoreRx(1);
    link.StoreRx(2);
    const Tick t0 = clock.Now();
    EXPECT_FALSE(link.WaitForRxByte(6, 100));
    EXPECT_GT(clock.Now() - t0, 100u);
    EXPECT_TRUE(link.RxEmpty());
}

TEST_F(LinkFixture, FlushRxAndDiscardTx)
{
    link.StoreRx(1);
    link.StoreRx(2);
    link.StoreRx(3);
    uint8_t b = 0;
    ASSERT_TRUE(link.TakeRxByte(b)); // the reader now knows two more wait
    link.FlushRx();
    EXPECT_TRUE(link.RxEmpty());
    // What the reader knew went with the flush: only the new byte comes.
    link.StoreRx(9);
    ASSERT_TRUE(link.TakeRxByte(b));
    EXPECT_EQ(b, 9);
    EXPECT_FALSE(link.TakeRxByte(b));
    Queue(5);
    link.PauseSerialIO(); // no I/O thread here: gives up after 300 ms
    link.DiscardTx();
    link.ResumeSerialIO();
    EXPECT_EQ(link.TxQueued(), 0u);
    EXPECT_FALSE(link.Paused());
}

TEST_F(LinkFixture, AwaitIoPassesGivesUpAfter300ms)
{
    const Tick t0 = clock.Now();
    link.AwaitIoPasses();
    EXPECT_GT(clock.Now() - t0, 300u);
    EXPECT_LE(clock.Now() - t0, 302u);
}

bool Readable(int fd)
{
    // A zero timeout makes poll() answer at once. It doesn't consume the wake, so the descriptor
    // stays readable until TakeGuiWake().
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// A window whose ticks wait is woken by the next input, once; a window that
// did not park, or could not because bytes already waited or the link state
// changed under it, is not.
TEST_F(LinkFixture, AParkedGuiIsWokenOnceByTheNextInput)
{
    ASSERT_GE(link.GuiWakeFd(), 0);
    link.WakeGui();
    EXPECT_FALSE(Readable(link.GuiWakeFd())) << "not parked";

    ASSERT_TRUE(link.ParkGui(Offline));
    EXPECT_FALSE(Readable(link.GuiWakeFd()));
    link.StoreRx('a');
    link.WakeGui();
    EXPECT_TRUE(Readable(link.GuiWakeFd()));
    link.TakeGuiWake();
    EXPECT_FALSE(Readable(link.GuiWakeFd()));
    link.WakeGui();
    EXPECT_FALSE(Readable(link.GuiWakeFd())) << "a second wake for the same park";

    EXPECT_FALSE(link.ParkGui(Offline)) << "a byte waits";
    link.WakeGui();
    EXPECT_FALSE(Readable(link.GuiWakeFd()));
    uint8_t b;
    ASSERT_TRUE(link.TakeRxByte(b));
    // The link was never online here, so a window that last showed Online has to run another tick
    // instead of sleeping on an outdated state.
    EXPECT_FALSE(link.ParkGui(Online)) << "the state the tick showed is gone";
    link.WakeGui();
    EXPECT_FALSE(Readable(link.GuiWakeFd()));

    ASSERT_TRUE(link.ParkGui(Offline));
    link.UnparkGui();
    link.WakeGui();
    EXPECT_FALSE(Readable(link.GuiWakeFd())) << "woken by other means first";
}

TEST_F(LinkFixture, PendingErrorsWaitInTheirOrderAndEachIsTakenOnce)
{
    link.error.Post(LinkError::OpenFailed, "/dev/a");
    link.error.Post(LinkError::ReadFailed, "/dev/b", {1, 2, 3, 4});
    link.error.Post(LinkError::OpenFailed, "/dev/a"); // the same failure again: still one
    PendingError::Record r = link.error.Take();
    EXPECT_EQ(r.ErrorCode, LinkError::OpenFailed);
    EXPECT_EQ(r.ErrorDevice, "/dev/a");
    r = link.error.Take();
    EXPECT_EQ(r.ErrorCode, LinkError::ReadFailed);
    EXPECT_EQ(r.ErrorDevice, "/dev/b");
    EXPECT_EQ(r.ErrorData[3], 4);
    EXPECT_EQ(link.error.Take().ErrorCode, LinkError::None);
    // A failure that keeps being posted cannot grow the queue without end.
    for (int i = 0; i < 100; ++i)
        link.error.Post(LinkError::IoThreadBusy, "", {i, 0, 0, 0});
    // Each post carried a different number, so it is the limit that has to bound the queue, not
    // the dropping of repeats.
    int taken = 0;
    while (link.error.Take().ErrorCode != LinkError::None)
        ++taken;
    EXPECT_EQ(taken, int(PendingError::kMaxPending));
}

} // namespace
