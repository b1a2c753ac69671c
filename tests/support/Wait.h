// Waiting in threaded tests for a condition another thread brings about.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace halvix::test {

// Polls every millisecond; false when the condition has not come true
// within the limit.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace halvix::test
