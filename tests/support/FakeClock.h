// Time that moves only when told to; a sleep advances it at once.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/Clock.h"

namespace halvix {

class FakeClock final : public Clock {
public:
    explicit FakeClock(Tick start = 1000000) : now_(start) {}
    Tick Now() const override { return now_.load(std::memory_order_acquire); }
    void SleepMs(int ms) override { Advance(ms > 0 ? ms : 0); }
    void Poll() override { Advance(1); }
    void Advance(uint64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }
    void Set(Tick t) { now_.store(t, std::memory_order_release); }

private:
    std::atomic<Tick> now_;
};

} // namespace halvix
