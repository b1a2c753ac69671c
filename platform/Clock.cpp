#include "platform/Clock.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <thread>

namespace halvix {

Tick SteadyClock::Now() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Tick>(ts.tv_sec) * 1000u + static_cast<Tick>(ts.tv_nsec) / 1000000u;
}

int64_t SystemWallClock::NowMs() const
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + int64_t(ts.tv_nsec) / 1000000;
}

bool WaitReadableMs(int fd, int ms)
{
    if (fd < 0) {
        SteadyClock().SleepMs(ms);
        return false;
    }
    const Tick end = SteadyClock().Now() + Tick(ms > 0 ? ms : 0);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const Tick now = SteadyClock().Now();
        const int left = now >= end ? 0 : int(end - now);
        const int r = poll(&p, 1, left);
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

Clock::Woken WaitWakeOrInputMs(int wakeFd, int inputFd, int ms)
{
    const Tick end = SteadyClock().Now() + Tick(ms > 0 ? ms : 0);
    pollfd p[2] = {{wakeFd, POLLIN, 0}, {inputFd, POLLIN, 0}};
    for (;;) {
        if (p[0].fd < 0 && p[1].fd < 0) {
            const Tick now = SteadyClock().Now();
            SteadyClock().SleepMs(now >= end ? 0 : int(end - now));
            return Clock::Woken::TimeUp;
        }
        const Tick now = SteadyClock().Now();
        const int left = now >= end ? 0 : int(end - now);
        // poll skips entries with a negative descriptor.
        const int r = poll(p, 2, left);
        if (r == 0)
            return Clock::Woken::TimeUp;
        if (r < 0) {
            if (errno != EINTR) { // cannot watch: sleep the time out instead
                p[0].fd = p[1].fd = -1;
            }
            continue;
        }
        if (p[0].revents != 0)
            return Clock::Woken::Wake;
        if ((p[1].revents & POLLNVAL) != 0) {
            // Not a descriptor (any more): sleep on without it.
            p[1].fd = -1;
            continue;
        }
        // Input, or a hang-up or an error: the read that follows finds out
        // which, and a device that is gone is closed by it.
        return Clock::Woken::Input;
    }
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
