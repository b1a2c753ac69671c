// Ending a worker thread on the way out without waiting for ever: a thread
// stuck in a device call (a serial port, a sound card) must not keep the
// process alive.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/Clock.h"

namespace halvix {

// Joins t once finished is set, if that happens within ms milliseconds;
// false, with the thread left running, otherwise. The stop must have been
// requested already.
inline bool JoinWithin(std::thread& t, const std::atomic<bool>& finished, Clock& clock, int ms)
{
    if (!t.joinable())
        return true;
    const Tick start = clock.Now();
    while (!finished.load(std::memory_order_acquire)) {
        if (int64_t(clock.Now() - start) >= ms)
            return false;
        clock.SleepMs(2);
    }
    t.join();
    return true;
}

} // namespace halvix
