#include "platform/Clock.h"

#include <ctime>
#include <thread>

namespace halvix {

Tick SteadyClock::Now() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Tick>(ts.tv_sec) * 1000u + static_cast<Tick>(ts.tv_nsec) / 1000000u;
}

void SteadyClock::SleepMs(int ms)
{
    if (ms <= 0)
        return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace halvix

namespace halvix {
void SteadyClock::Poll() { std::this_thread::yield(); }
} // namespace halvix
