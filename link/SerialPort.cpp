#include "link/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <optional>
#include <utility>

namespace halvix {

int32_t EffectiveBaud(int32_t requested)
{
    return requested >= kMinBaud && requested <= kMaxBaud ? requested : kFallbackBaud;
}

speed_t SpeedCode(int32_t rate)
{
    for (const BaudEntry& e : BaudTable)
        if (e.rate == rate)
            return e.code;
    return B0;
}

bool RateCloseEnough(int32_t asked, uint32_t readBack)
{
    const int64_t off = int64_t(readBack) - int64_t(asked);
    return readBack != 0 && asked > 0 && (off < 0 ? -off : off) * 50 <= int64_t(asked);
}

termios BuildAttributes(int32_t baud, int32_t dataBits, int32_t parity, int32_t stopBits)
{
    termios t;
    std::memset(&t, 0, sizeof t);

    const speed_t known = SpeedCode(EffectiveBaud(baud));
    const speed_t code = known != B0 ? known : B38400;

    tcflag_t size = CS8;
    switch (dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    default: break;
    }
    tcflag_t parityBits = 0;
    if (parity == 1)
        parityBits = PARENB | PARODD;
    else if (parity == 2)
        parityBits = PARENB;
    const tcflag_t stop = stopBits == 2 ? CSTOPB : 0;

    t.c_cflag = CREAD | CLOCAL | size | parityBits | stop;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    return t;
}

SerialPort::SerialPort(Link& link, DeviceIo& device, PortSettings& settings)
    : link_(link), device_(device), settings_(settings), connector_([&link] { link.WakeGui(); })
{
}

void SerialPort::Post(LinkError code, const std::string& path, std::array<int32_t, 4> data)
{
    if (quiet_)
        quietFailure_ = code;
    else
        link_.error.Post(code, path, data);
}

void SerialPort::FailOpen(LinkError code, const std::string& path, std::array<int32_t, 4> data)
{
    // The link has been offline since this open began (a connection before
    // it was closed with its passes awaited), so the I/O thread never used
    // this descriptor: no passes to wait for. A reconnection that retries a
    // node nobody may open four times a second must not spend a core on it.
    ReleaseDevice();
    Post(code, path, data);
}

namespace {

// One device call inside the bracket, with the errno it left behind.
template <class F>
std::pair<int, int> InCall(LinkState& s, DeviceCallCode code, F&& call)
{
    DeviceCallScope scope(s, code);
    const int result = call();
    return {result, errno};
}

} // namespace

void SerialPort::OpenSerialPort(const std::string& path, int32_t baud, int32_t dataBits, int32_t parity,
                                int32_t stopBits)
{
    LinkState& s = link_.state;
    const int32_t was = s.ConnectionState.load(std::memory_order_acquire);
    s.ConnectionState.store(Offline, std::memory_order_release);
    if (was == Online || Connecting())
        CloseSerialPort();
    if (IsNetworkPath(path)) {
        OpenNetworkPort(path, baud);
        return;
    }
    // The line of an earlier network connection that failed is not this one.
    link_.net.Begin(LineKind::Device, 0);

    const auto [fd, openErrno] =
        InCall(s, CallOpen, [&] { return device_.Open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK, 0666); });
    s.DeviceHandle.store(fd, std::memory_order_release);
    if (fd < 0) {
        // An open refused with EBUSY: another program holds the device
        // exclusively.
        FailOpen(LinkError::OpenFailed, path, {openErrno == EBUSY ? kOpenInUse : 0, 0, 0, 0});
        return;
    }

    // A device another program has locked is theirs, whoever we run as
    // (TIOCEXCL below does not stop root). A device that cannot be locked
    // at all is used anyway.
    const auto [locked, lockErrno] = InCall(s, CallIoctl, [&, fd = fd] { return device_.LockExclusive(fd); });
    if (locked != 0 && lockErrno == EWOULDBLOCK) {
        FailOpen(LinkError::OpenFailed, path, {kOpenInUse, 0, 0, 0});
        return;
    }

    // Other processes' opens fail from here on; a device that refuses is used anyway.
    InCall(s, CallIoctl, [&, fd = fd] { return device_.Ioctl(fd, TIOCEXCL, 0); });

    const int32_t rate = EffectiveBaud(baud);
    const termios attrs = BuildAttributes(rate, dataBits, parity, stopBits);
    if (InCall(s, CallFlush, [&, fd = fd] { return device_.Ioctl(fd, TCFLSH, TCIOFLUSH); }).first != 0) {
        FailOpen(LinkError::FlushFailed, path);
        return;
    }
    if (InCall(s, CallSetAttr, [&, fd = fd] { return device_.SetAttr(fd, TCSANOW, attrs); }).first != 0) {
        FailOpen(LinkError::ConfigureFailed, path);
        return;
    }
    if (!ApplyRate(path, fd, rate))
        return;
    GoOnline(path, rate);
}

bool SerialPort::ApplyRate(const std::string& path, int fd, int32_t rate)
{
    LinkState& s = link_.state;
    const uint32_t asked = uint32_t(rate);
    if (SpeedCode(rate) == B0 && InCall(s, CallSetAttr, [&] { return device_.SetRate(fd, asked); }).first != 0) {
        FailOpen(LinkError::RateNotSet, path, {rate, 0, 0, 0});
        return false;
    }
    // Every rate is read back, those with a speed code too: a driver that
    // cannot make a rate settles for another without failing the call.
    uint32_t got = 0;
    if (InCall(s, CallIoctl, [&] { return device_.GetRate(fd, got); }).first != 0)
        got = 0;
    if (!RateCloseEnough(rate, got)) {
        FailOpen(LinkError::RateNotSet, path, {rate, int32_t(std::min<uint32_t>(got, INT32_MAX)), 0, 0});
        return false;
    }
    return true;
}

void SerialPort::OpenNetworkPort(const std::string& path, int32_t baud)
{
    const std::optional<NetAddress> address = ParseNetAddress(path);
    if (!address) {
        Post(LinkError::NetConnectFailed, path, {int32_t(NetFailure::BadAddress), 0, 0, 0});
        return;
    }
    attemptAddress_ = *address;
    attemptBaud_ = baud;
    attemptStart_ = link_.clock().Now();
    link_.SetAttempt({path, attemptStart_, ConnectLimitMs});
    connector_.Start(*address, ConnectLimitMs);
}

void SerialPort::EndAttempt()
{
    connector_.Cancel();
    link_.SetAttempt({});
}

void SerialPort::PollConnect()
{
    if (!Connecting())
        return;
    const std::string path = link_.Attempt().path;
    const std::optional<NetConnector::Result> r = connector_.Take();
    if (!r) {
        if (link_.ElapsedMs(attemptStart_) >= ConnectLimitMs) {
            EndAttempt();
            Post(LinkError::NetConnectFailed, path, {int32_t(NetFailure::TimedOut), 0, 0, 0});
        }
        return;
    }
    link_.SetAttempt({});
    if (r->fd < 0) {
        Post(LinkError::NetConnectFailed, path, {int32_t(r->failure), r->detail, 0, 0});
        return;
    }
    // A remote rate is whatever the user asked for: the server's driver
    // decides, and says so if it set another one.
    const int32_t rate = EffectiveBaud(attemptBaud_);
    link_.state.DeviceHandle.store(r->fd, std::memory_order_release);
    link_.net.Begin(attemptAddress_.kind, uint32_t(rate));
    // A new server gets nothing an earlier connection left queued: it
    // starts with the Telnet opening, not with the middle of old text.
    link_.DiscardTx();
    GoOnline(path, rate);
}

void SerialPort::GoOnline(const std::string& path, int32_t rate)
{
    LinkState& s = link_.state;
    const Tick now = link_.clock().Now();
    s.ConnectTime.store(now, std::memory_order_release);
    s.LastRxTime.store(now, std::memory_order_release);
    s.LastTxTime.store(now, std::memory_order_release);
    s.RxAtConnect.store(s.RxTotal.load(std::memory_order_acquire), std::memory_order_release);
    s.DevicePath = path;
    s.DeviceBaud.store(rate, std::memory_order_release);
    settings_.LastDevicePath = path;
    settings_.LastBaudRate = rate;
    // Last: the I/O thread starts using the fields above once it sees Online.
    s.ConnectionState.store(Online, std::memory_order_release);
    // The offline thread may be in a long sleep: the first pass starts now,
    // and the passes keep their regular pace for a while.
    link_.WarmIo();
    link_.WakeIo();
    if (opened_)
        opened_(now);
}

void SerialPort::CloseSerialPort()
{
    EndAttempt();
    LinkState& s = link_.state;
    s.ConnectionState.store(Offline, std::memory_order_release);
    link_.AwaitIoPasses();
    ReleaseDevice();
}

void SerialPort::ReleaseDevice()
{
    LinkState& s = link_.state;
    // Taken in one step: the I/O thread, closing after a failure, takes it the
    // same way, so whichever comes second finds -1 and closes nothing.
    const int fd = s.DeviceHandle.exchange(-1, std::memory_order_acq_rel);
    if (fd >= 0) {
        DeviceCallScope call(s, CallClose);
        device_.Close(fd);
    }
    s.DevicePath.clear();
    s.DeviceBaud.store(0, std::memory_order_release);
    link_.net.Begin(LineKind::Device, 0);
}

} // namespace halvix
