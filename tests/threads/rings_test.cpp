// A real producer thread against the GUI-side consumer: no byte lost or
// reordered. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "link/Link.h"

using namespace halvix;

TEST(Rings, ProducerThreadAgainstConsumerLosesNothing)
{
    SteadyClock clock;
    Link link(clock, {});
    constexpr uint32_t kCount = 3'000'000; // wraps the ring many times
    std::thread producer([&] {
        for (uint32_t i = 0; i < kCount;) {
            if (link.StoreRx(uint8_t(i * 7)))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    uint32_t got = 0;
    bool inOrder = true;
    while (got < kCount) {
        uint8_t b;
        if (link.TakeRxByte(b)) {
            inOrder &= b == uint8_t(got * 7);
            ++got;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(link.RxEmpty());
}

TEST(Rings, TransmitRingConsumerThreadSeesEveryTextInOrder)
{
    SteadyClock clock;
    Link link(clock, {});
    std::atomic<bool> done{false};
    std::string received;
    std::thread consumer([&] {
        uint8_t block[250];
        while (!done.load() || link.TxQueued() > 0) {
            size_t n = link.PeekTx(block, sizeof block);
            received.append(reinterpret_cast<const char*>(block), n);
            link.AdvanceTx(n);
            if (n == 0)
                std::this_thread::yield();
        }
    });
    std::string expected;
    // 300 texts of 1..255 bytes: about 38 KB, so the ring wraps twice.
    for (int i = 0; i < 300; ++i) {
        std::string t(size_t(1 + (i * 37) % 255), char('A' + i % 26));
        ASSERT_TRUE(link.SendText(t));
        expected += t;
    }
    done = true;
    consumer.join();
    EXPECT_EQ(received, expected);
}
