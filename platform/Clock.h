// Monotonic millisecond time for everything that measures time.
#pragma once
#include <cstdint>
#include <functional>

namespace halvix {

using Tick = uint64_t;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Tick Now() const = 0;
    virtual void SleepMs(int ms) = 0;
    // One step of a busy poll: gives the core away (real time) or lets
    // a millisecond pass (test time), so polls always end.
    virtual void Poll() = 0;
    // Sleeps like SleepMs, but a real clock ends the sleep as soon as
    // wakeFd (an eventfd or a pipe's read end) becomes readable. True when
    // it was woken. Test time just passes.
    virtual bool SleepMsOrWake(int ms, int /*wakeFd*/)
    {
        SleepMs(ms);
        return false;
    }
    enum class Woken { TimeUp, Wake, Input };
    // Sleeps like SleepMsOrWake, but a real clock also ends the sleep as
    // soon as inputFd (-1 for none) has bytes to read, or reports a hang-up
    // or an error (the caller's read then sees the end of the device).
    virtual Woken SleepMsOrInput(int ms, int wakeFd, int /*inputFd*/)
    {
        return SleepMsOrWake(ms, wakeFd) ? Woken::Wake : Woken::TimeUp;
    }
};

// Waits up to ms for fd to become readable; true if it did.
bool WaitReadableMs(int fd, int ms);
// Waits up to ms for wakeFd or inputFd (either may be -1) to become
// readable, as Clock::SleepMsOrInput describes.
Clock::Woken WaitWakeOrInputMs(int wakeFd, int inputFd, int ms);

// CLOCK_MONOTONIC in milliseconds; sleeps really sleep.
class SteadyClock final : public Clock {
public:
    Tick Now() const override;
    void SleepMs(int ms) override;
    void Poll() override;
    bool SleepMsOrWake(int ms, int wakeFd) override { return WaitReadableMs(wakeFd, ms); }
    Woken SleepMsOrInput(int ms, int wakeFd, int inputFd) override { return WaitWakeOrInputMs(wakeFd, inputFd, ms); }
};

// Wall-clock time in milliseconds since 1970 (UTC): when things happened,
// as a person reads it. Read once per receive tick; tests set it.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual int64_t NowMs() const = 0;
};

// CLOCK_REALTIME in milliseconds.
class SystemWallClock final : public WallClock {
public:
    int64_t NowMs() const override;
};

// Called by the waits of the GUI thread so windows stay alive while they wait.
using EventHook = std::function<void()>;

} // namespace halvix
