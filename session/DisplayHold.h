// Whether the screen takes in what the board sends. Scroll Lock and Alt+8
// hold the display (received bytes wait in the ring until it is released);
// Alt+6 scrolls the screen away, one line per receive tick, until the cursor
// reaches the top row or the keyboard has been quiet for a second.
#pragma once

namespace halvix {

class DisplayHold {
public:
    bool Held() const { return held_; }
    void Toggle() { held_ = !held_; }
    // A new connection shows what comes from the start.
    void Release() { held_ = false; }

    // A held display does not scroll away.
    void StartScrollAway()
    {
        if (!held_)
            scrollingAway_ = true;
    }
    bool ScrollingAway() const { return scrollingAway_; }
    void EndScrollAway() { scrollingAway_ = false; }

private:
    bool held_ = false;
    bool scrollingAway_ = false;
};

} // namespace halvix
