// Connecting threads are bounded: name lookups that hang past the time
// limit, retried every few seconds by a reconnection, do not pile up
// threads. Runs under TSan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "link/NetConnector.h"
#include "tests/support/Wait.h"

using namespace halvix;
using namespace halvix::test;

namespace {

// A lookup that hangs until the test lets it go, then fails as a lookup
// that timed out in the resolver would.
struct HangingLookups {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int inside = 0;
    int mostInside = 0;
    int calls = 0;

    NetConnector::Result operator()(const NetAddress&, int, int)
    {
        std::unique_lock<std::mutex> g(m);
        ++calls;
        mostInside = std::max(mostInside, ++inside);
        cv.wait(g, [&] { return release; });
        --inside;
        return {-1, NetFailure::Resolve, -3};
    }
    void Release()
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
        cv.notify_all();
    }
    int Inside()
    {
        std::lock_guard<std::mutex> g(m);
        return inside;
    }
};

TEST(NetConnector, HangingLookupsKeepAtMostTheBoundOfThreadsAndTheNewestAttemptStillRuns)
{
    HangingLookups lookups;
    std::atomic<int> notified{0};
    {
        NetConnector connector([&] { notified.fetch_add(1); },
                               [&](const NetAddress& a, int cancelFd, int ms) { return lookups(a, cancelFd, ms); });
        const NetAddress address{LineKind::Rfc2217, "board.invalid", 2000};
        // A reconnection retrying a host whose lookups hang: each attempt is
        // given up by the owner's time limit and a new one started.
        for (int i = 0; i < 20; ++i) {
            connector.Start(address, 50);
            if (i < NetConnector::kMaxThreads) {
                ASSERT_TRUE(WaitUntil([&] { return lookups.Inside() == i + 1; }));
            }
        }
        EXPECT_EQ(connector.ThreadsAlive(), NetConnector::kMaxThreads);
        EXPECT_EQ(lookups.Inside(), NetConnector::kMaxThreads);
        EXPECT_TRUE(connector.Running());

        // The lookups end: the newest attempt, which waited for a thread, runs
        // and its result is taken; the given-up ones tell nobody.
        lookups.Release();
        std::optional<NetConnector::Result> r;
        ASSERT_TRUE(WaitUntil([&] { return (r = connector.Take()).has_value(); }));
        EXPECT_EQ(r->fd, -1);
        EXPECT_EQ(r->failure, NetFailure::Resolve);
        EXPECT_EQ(notified.load(), 1);
        ASSERT_TRUE(WaitUntil([&] { return connector.ThreadsAlive() == 0; }));
    }
    std::lock_guard<std::mutex> g(lookups.m);
    EXPECT_EQ(lookups.mostInside, NetConnector::kMaxThreads);
    EXPECT_EQ(lookups.calls, NetConnector::kMaxThreads + 1);
}

} // namespace
