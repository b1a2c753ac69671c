// Wall-clock time that moves only when a test says so.
#pragma once
#include <cstdint>

#include "platform/Clock.h"

namespace halvix {

class FakeWallClock final : public WallClock {
public:
    explicit FakeWallClock(int64_t startMs = 1'800'000'000'000) : now_(startMs) {}
    int64_t NowMs() const override { return now_; }
    void Set(int64_t ms) { now_ = ms; }
    void Advance(int64_t ms) { now_ += ms; }

private:
    int64_t now_;
};

} // namespace halvix
