#include "link/SerialThread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/StopThread.h"

namespace halvix {

TimeOfDay LocalTimeOfDay()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, int(ts.tv_nsec / 1000000)};
}

std::string FormatRxDump(const uint8_t* block, size_t n, const TimeOfDay& at)
{
    char header[96];
    std::snprintf(header, sizeof header, "%.2dh %.2dm %.2ds %.3dms   %d bytes\n", at.Hours, at.Minutes, at.Seconds,
                  at.Milliseconds, int(n));
    std::string out = header;
    out += DumpNotation(std::string_view(reinterpret_cast<const char*>(block), n));
    out += "\n\n";
    return out;
}

void DumpRxData(Console& console, const uint8_t* block, size_t n, const TimeOfDay& at)
{
    console.Write(FormatRxDump(block, n, at));
}

namespace {

// A non-blocking device that has nothing to give, or no room to take, says
// so with EAGAIN; an interrupted call did nothing. Neither is a failure of
// the device.
bool NothingMoved(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

void CountDownPendingLines(std::atomic<int32_t>& lines)
{
    int32_t v = lines.load(std::memory_order_acquire);
    while (v > 0 && !lines.compare_exchange_weak(v, v - 1, std::memory_order_acq_rel)) {
    }
}

} // namespace

SerialThread::SerialThread(Link& link, DeviceIo& device, Clock& clock, Console& console,
                             TimeOfDaySource timeOfDay)
    : link_(link), device_(device), clock_(clock), console_(console), timeOfDay_(std::move(timeOfDay))
{
}

SerialThread::~SerialThread()
{
    RequestStop();
    Join();
}

void SerialThread::Start()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { Execute(); });
}

void SerialThread::RequestStop()
{
    stop_.store(true, std::memory_order_release);
    link_.WakeIo();
}

void SerialThread::Join()
{
    if (thread_.joinable())
        thread_.join();
}

bool SerialThread::StopWithin(int ms)
{
    RequestStop();
    return JoinWithin(thread_, finished_, clock_, ms);
}

void SerialThread::Execute()
{
    while (!stop_.load(std::memory_order_acquire))
        RunPass();
    finished_.store(true, std::memory_order_release);
}

void SerialThread::Active(Tick t)
{
    lastActive_ = t;
    everActive_ = true;
}

bool SerialThread::Cold(Tick t) const
{
    return !everActive_ || int64_t(t - lastActive_) >= warmMs.load(std::memory_order_relaxed);
}

template <typename Sleep>
void SerialThread::QuietSleep(Sleep sleep)
{
    // A thread asleep by choice is not a stalled one, however old its
    // heartbeat; on waking it beats before it says it is awake.
    LinkState& s = link_.state;
    s.IoWaiting.store(true, std::memory_order_seq_cst);
    // A call for regular passes that came after this pass looked (and so
    // woke nobody) ends the long sleep before it starts.
    if (!link_.WarmPending())
        sleep();
    s.ThreadHeartbeat.store(clock_.Now(), std::memory_order_release);
    s.IoWaiting.store(false, std::memory_order_release);
}

bool SerialThread::CountdownRunning() const { return link_.state.IoCountdown.load(std::memory_order_acquire) != 0; }

bool SerialThread::LinkOnline() const { return link_.state.ConnectionState.load(std::memory_order_acquire) == Online; }

void SerialThread::RunPass()
{
    LinkState& s = link_.state;
    while (s.PauseIO.load(std::memory_order_acquire) && !stop_.load(std::memory_order_acquire)) {
        clock_.SleepMs(kPassMs);
        link_.CountDownIo();
    }

    // Texts queued from here on end this pass's sleep; those queued before
    // go out in its write phase.
    link_.TakeWake();
    const Tick t0 = clock_.Now();
    if (link_.TakeWarm())
        Active(t0);
    Tick t = t0;
    size_t received = 0;
    if (LinkOnline())
        received = ReadPhase(t, t0 + 10);
    const uint32_t queued = link_.TxQueued();
    WritePhase(t, t + 10);
    if (received != 0 || link_.TxQueued() != queued)
        Active(t);

    if (LinkOnline()) {
        const int64_t spent = int64_t(t - t0);
        // Input ends the sleep too, so the peer's answer is read the moment
        // it arrives rather than at the next pass. Not while the receive
        // ring is full: those bytes wait in the device on purpose. And not
        // right after input woke a pass that then read nothing: a device
        // that keeps reporting input it does not give must not keep the
        // thread from sleeping.
        const bool watchInput = link_.RxRoom() > 0 && !(wokenByInput_ && received == 0);
        const int input = watchInput ? s.DeviceHandle.load(std::memory_order_acquire) : -1;
        // On a quiet line every event that needs a pass ends the sleep (input,
        // a queued text, a waiting close), so the pass need not come round
        // every kPassMs to find nothing: each costs a wake-up of the CPU.
        const bool quiet = watchInput && received == 0 && link_.TxQueued() == 0 && !CountdownRunning() && Cold(t) &&
                           link_.net.Pending() == 0 && !link_.net.BreakRunning();
        if (quiet) {
            QuietSleep([&] {
                wokenByInput_ = clock_.SleepMsOrInput(kQuietSleepMs, link_.WakeFd(), input) == Clock::Woken::Input;
            });
        } else {
            const int ms = int(std::max<int64_t>(10, kPassMs - spent));
            wokenByInput_ = clock_.SleepMsOrInput(ms, link_.WakeFd(), input) == Clock::Woken::Input;
        }
    } else {
        wokenByInput_ = false;
        // Connecting and a waiting close wake the thread.
        if (CountdownRunning() || !Cold(t))
            clock_.SleepMsOrWake(kPassMs, link_.WakeFd());
        else
            QuietSleep([&] { clock_.SleepMsOrWake(kQuietSleepMs, link_.WakeFd()); });
    }
    link_.CountDownIo();
    s.ThreadHeartbeat.store(clock_.Now(), std::memory_order_release);
}

size_t SerialThread::ReadPhase(Tick& t, Tick deadline)
{
    LinkState& s = link_.state;
    const bool network = link_.net.IsNetwork();
    size_t received = 0;
    ssize_t n = 0;
    do {
        // Take from the device only what the receive ring has room for: a
        // source that can wait (a pseudo-terminal, a USB board) then waits
        // in the device while the screen catches up, and nothing is lost.
        const size_t room = std::min<size_t>(console_.DiagMode == 1 ? kBlock : kReadBlock, link_.RxRoom());
        if (room == 0)
            break;
        BusyScope reading(s.ReadBusy);
        int err;
        {
            DeviceCallScope call(s, CallRead);
            const int fd = s.DeviceHandle.load(std::memory_order_acquire);
            n = network ? device_.Receive(fd, block_, room) : device_.Read(fd, block_, room);
            err = errno;
        }
        if (n > 0) {
            // A network port's bytes may be Telnet commands as well as
            // data; received counts them all, so a pass woken by commands
            // alone still counts as having read.
            received += size_t(n);
            const size_t data = network ? NetReceived(size_t(n)) : size_t(n);
            if (data != 0) {
                Received(block_, data);
                link_.WakeGui();
            }
        } else if (n == 0 && network) {
            FailNet(NetFailure::Closed, 0);
        } else if (n == 0) {
            // A raw line with nothing to give reads 0, and so does one that
            // has hung up. A hung-up device is gone, even when a new one
            // already stands behind the same name: this descriptor is dead.
            bool hungUp;
            {
                DeviceCallScope call(s, CallRead);
                hungUp = device_.HungUp(s.DeviceHandle.load(std::memory_order_acquire));
            }
            if (hungUp)
                Fail(LinkError::ReadFailed, {kHungUp, 0, 0, 0});
        } else if (n < 0 && !NothingMoved(err)) {
            if (network)
                FailNet(NetFailure::System, err);
            else // EIO: a read that met the hang-up halfway
                Fail(LinkError::ReadFailed, {err == EIO ? kHungUp : 0, 0, 0, 0});
        }
        t = clock_.Now();
    } while (LinkOnline() && n > 0 && t <= deadline);
    return received;
}

size_t SerialThread::NetReceived(size_t n)
{
    const size_t data = link_.net.Decode(block_, n);
    if (const std::optional<uint32_t> set = link_.net.TakeRateRefused())
        link_.error.Post(LinkError::NetRateRefused, link_.state.DevicePath,
                         {int32_t(link_.net.AskedBaud()), int32_t(*set), 0, 0});
    return data;
}

void SerialThread::Received(const uint8_t* block, size_t n)
{
    LinkState& s = link_.state;
    s.LastRxTime.store(clock_.Now(), std::memory_order_release);
    if (console_.DiagMode == 1)
        DumpRxData(console_, block, n, timeOfDay_());
    const uint8_t* const end = block + n;
    for (const uint8_t* at = block; at < end; ++at) {
        at = static_cast<const uint8_t*>(std::memchr(at, 10, size_t(end - at)));
        if (!at)
            break;
        CountDownPendingLines(s.PendingLines);
    }
    link_.StoreRxBlock(block, n); // always has room: the read was sized to it
}

void SerialThread::WritePhase(Tick& t, Tick deadline)
{
    LinkState& s = link_.state;
    const bool network = link_.net.IsNetwork();
    if (network && LinkOnline())
        link_.net.Pump(t);
    while (LinkOnline() && (link_.TxQueued() > 0 || (network && link_.net.Pending() > 0)) && t < deadline) {
        BusyScope writing(s.WriteBusy);
        bool deviceFull = false;
        if (network) {
            deviceFull = !NetWriteStep();
        } else {
            const size_t queued = link_.PeekTx(block_, kBlock);
            ssize_t n;
            int err;
            {
                DeviceCallScope call(s, CallWrite);
                n = device_.Write(s.DeviceHandle.load(std::memory_order_acquire), block_, queued);
                err = errno;
            }
            if (n > 0) {
                s.LastTxTime.store(clock_.Now(), std::memory_order_release);
                link_.AdvanceTx(size_t(n));
            } else if (n < 0) {
                // A full output queue ends this window; the bytes go out in a later pass.
                if (NothingMoved(err))
                    deviceFull = true;
                else
                    Fail(LinkError::WriteFailed);
            }
        }
        t = clock_.Now();
        if (deviceFull)
            break;
    }
}

bool SerialThread::NetWriteStep()
{
    LinkState& s = link_.state;
    NetWire& net = link_.net;
    // The data is framed (255 doubled) as it leaves the ring, behind what
    // waits already: answers, modem commands, a framed block the socket
    // did not take whole.
    if (net.Room() && link_.TxQueued() > 0) {
        const size_t queued = link_.PeekTx(block_, kBlock);
        // Modem commands given before this data was queued are seen now
        // (the data's publication carries them), and go out ahead of it.
        net.Pump(clock_.Now());
        net.Frame(block_, queued);
        link_.AdvanceTx(queued);
    }
    ssize_t n;
    int err;
    {
        DeviceCallScope call(s, CallWrite);
        n = device_.Send(s.DeviceHandle.load(std::memory_order_acquire), net.Output(), net.Pending());
        err = errno;
    }
    if (n > 0) {
        s.LastTxTime.store(clock_.Now(), std::memory_order_release);
        net.Sent(size_t(n));
        return true;
    }
    if (n < 0 && !NothingMoved(err))
        FailNet(NetFailure::System, err);
    return false;
}

void SerialThread::Fail(LinkError code, std::array<int32_t, 4> data)
{
    LinkState& s = link_.state;
    // Read the path and take the descriptor before going Offline: from then
    // on the GUI thread may open the device again and write both.
    const std::string path = s.DevicePath;
    const int fd = s.DeviceHandle.exchange(-1, std::memory_order_acq_rel);
    // Sequentially consistent, as a parking window reads it (WakeGui).
    s.ConnectionState.store(Offline, std::memory_order_seq_cst);
    link_.error.Post(code, path, data);
    link_.WakeGui();
    if (fd >= 0) {
        DeviceCallScope call(s, CallClose);
        device_.Close(fd);
    }
}

void SerialThread::FailNet(NetFailure why, int detail)
{
    Fail(LinkError::NetClosed, {int32_t(why), detail, 0, 0});
}

} // namespace halvix
