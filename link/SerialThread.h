// The serial I/O thread: the only code that reads from or writes to the
// device. Each pass of about kPassMs reads what the device has into the
// receive ring, writes what the transmit ring holds, and sleeps the rest.
// Bytes queued for sending and input from the device end the sleep early; on
// a quiet line the sleep is longer, since those events end it anyway.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "link/DeviceIo.h"
#include "link/Link.h"
#include "link/NetConnector.h"
#include "platform/Clock.h"
#include "platform/Console.h"

namespace halvix {

struct TimeOfDay {
    int Hours = 0;
    int Minutes = 0;
    int Seconds = 0;
    int Milliseconds = 0;
};

using TimeOfDaySource = std::function<TimeOfDay()>;

// The local time of day from the system's wall clock.
TimeOfDay LocalTimeOfDay();

// The received-data dump: a header with the time of day and the length, the
// bytes in dump notation on one line, then an empty line.
std::string FormatRxDump(const uint8_t* block, size_t n, const TimeOfDay& at);
void DumpRxData(Console& console, const uint8_t* block, size_t n, const TimeOfDay& at);

class SerialThread {
public:
    static constexpr size_t kBlock = 250;
    // A read takes up to kReadBlock bytes: a read call costs far more than
    // the bytes it moves, and a pseudo-terminal hands over up to 4 KiB at
    // once. While received data is dumped, reads keep to kBlock, the dump's
    // block.
    static constexpr size_t kReadBlock = 4096;
    // The regular pace of the passes.
    static constexpr int kPassMs = 20;
    // The sleep on a quiet line or offline, which every event that needs a
    // pass ends early. Meanwhile the thread counts as waiting, not stalled.
    static constexpr int kQuietSleepMs = 1000;
    // For this long after bytes moved, or after the user's input asked for
    // it (Link::WarmIo), the passes keep their regular pace: a processor
    // left asleep for long can take milliseconds to wake, which a typed key
    // should not wait for.
    static constexpr int kWarmMs = 5000;
    std::atomic<int> warmMs{kWarmMs}; // tests shorten it

    SerialThread(Link& link, DeviceIo& device, Clock& clock, Console& console,
                  TimeOfDaySource timeOfDay = LocalTimeOfDay);
    // Stops and joins the thread if it runs.
    ~SerialThread();
    SerialThread(const SerialThread&) = delete;
    SerialThread& operator=(const SerialThread&) = delete;

    // Starts the thread body. The program never stops it; tests and a clean
    // exit do, through RequestStop and the destructor.
    void Start();
    void RequestStop();
    void Join();
    // Requests the stop and joins if the thread ends within ms milliseconds; false (thread still running) otherwise. A thread
    // blocked in a device or console call may never end: exit must not wait
    // for it.
    bool StopWithin(int ms);

    // One loop pass: the pause, the read and write phases, the sleep, the
    // countdown and the heartbeat. The thread body repeats it; tests on a
    // fake clock call it directly (with PauseIO clear).
    void RunPass();

private:
    void Execute();
    // Returns how many bytes it stored.
    size_t ReadPhase(Tick& t, Tick deadline);
    void WritePhase(Tick& t, Tick deadline);
    void Received(const uint8_t* block, size_t n);
    void Fail(LinkError code, std::array<int32_t, 4> data = {});
    // A network port's connection ended (LinkError::NetClosed).
    void FailNet(NetFailure why, int detail);
    // A network port's received block in block_: the data it carries.
    size_t NetReceived(size_t n);
    // One send of what waits for a network port; false when the socket
    // took nothing (full, or failed).
    bool NetWriteStep();
    bool LinkOnline() const;
    bool CountdownRunning() const;
    void Active(Tick t);
    // No bytes moved and no call for regular passes for warmMs.
    bool Cold(Tick t) const;
    template <typename Sleep>
    void QuietSleep(Sleep sleep);

    Link& link_;
    DeviceIo& device_;
    Clock& clock_;
    Console& console_;
    TimeOfDaySource timeOfDay_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
    uint8_t block_[kReadBlock] = {};
    // This pass began because the device had input (thread's own).
    bool wokenByInput_ = false;
    // When bytes last moved or the GUI last asked for regular passes.
    Tick lastActive_ = 0;
    bool everActive_ = false;
};

} // namespace halvix
