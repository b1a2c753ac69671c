// A counter another thread can wait on: Signal makes Fd readable until
// Take reads the count back. Backed by an eventfd; if none can be had,
// Signal and Take do nothing and Fd is -1 (waits then just time out).
#pragma once

namespace halvix {

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void Signal();
    void Take();
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace halvix
