// A serial port and its I/O thread over a RecordingDevice, wired as the
// program wires them, on the clock the test chooses (its constructor takes
// the clock's arguments).
#pragma once
#include <utility>

#include "link/SerialPort.h"
#include "link/SerialThread.h"
#include "tests/support/CapturingConsole.h"
#include "tests/support/SerialFakes.h"

namespace halvix::test {

template <class ClockT>
struct ThreadedPort {
    template <class... ClockArgs>
    explicit ThreadedPort(ClockArgs&&... args) : clock(std::forward<ClockArgs>(args)...)
    {
    }
    ClockT clock;
    Link link{clock, {}};
    RecordingDevice device{&link};
    CapturingConsole console;
    PortSettings settings;
    SerialPort port{link, device, settings};
    SerialThread thread{link, device, clock, console};
};

} // namespace halvix::test
