// Opening a serial device in raw mode at a chosen rate and character format,
// and closing it again. Runs on the GUI thread; meets the I/O thread only
// through ConnectionState and the AwaitIoPasses handshake.
#pragma once
#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <utility>
#include <termios.h>

#include "link/DeviceIo.h"
#include "link/Link.h"
#include "link/NetConnector.h"
#include "platform/Clock.h"

namespace halvix {

struct BaudEntry {
    int32_t rate;
    speed_t code;
};

// The rates with a speed code of their own. Any other whole rate from
// kMinBaud to kMaxBaud is set through termios2.
inline constexpr std::array<BaudEntry, 30> BaudTable{{
    {50, B50},     {75, B75},     {110, B110},     {134, B134},       {150, B150},       {200, B200},
    {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

constexpr int32_t kMinBaud = 50;
constexpr int32_t kMaxBaud = 4000000;
constexpr int32_t kFallbackBaud = 38400;

// The rate a request really gets: itself from kMinBaud to kMaxBaud, else 38400.
int32_t EffectiveBaud(int32_t requested);

// The speed code of a rate in BaudTable; B0 for any other rate.
speed_t SpeedCode(int32_t rate);

// Whether the rate a driver reports having set is the one asked for: off
// by at most 2 % (the kernel's own tolerance when it names a rate by its
// speed code). A rate of 0 is a refusal.
bool RateCloseEnough(int32_t asked, uint32_t readBack);

// The raw attributes applied on every open, built from a zeroed record.
// A rate without a speed code gets 38400 here; the open then sets the real
// one through termios2.
// Data bits 5..7 give CS5..CS7, anything else CS8; parity 1 odd, 2 even,
// anything else none; stop bits 2 give two, anything else one.
termios BuildAttributes(int32_t baud, int32_t dataBits, int32_t parity, int32_t stopBits);

// The port and rate of the last successful connection; kept in the settings
// file, read and cleared by the CONNECT command.
struct PortSettings {
    std::string LastDevicePath;
    int32_t LastBaudRate = 0;
};

class SerialPort {
public:
    SerialPort(Link& link, DeviceIo& device, PortSettings& settings);
    // What a successful open restarts above the link (the escape timer, a
    // held display), told the time the connection began.
    void SetOpenedHook(std::function<void(Tick)> hook) { opened_ = std::move(hook); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Success shows as ConnectionState Online; failure as OpenFailed,
    // FlushFailed, ConfigureFailed or RateNotSet with the path in the link's
    // PendingError, and the link Offline.
    void OpenSerialPort(const std::string& path, int32_t baud, int32_t dataBits, int32_t parity, int32_t stopBits);
    // A network port (rfc2217://, tcp://) is connected to in the
    // background: the link shows the attempt (Link::Attempt) and stays
    // Offline until PollConnect finds the connection made.
    // Always leaves the link Offline with no descriptor held and no attempt
    // running.
    void CloseSerialPort();

    // GUI thread, on its ticks: takes a finished attempt (the link goes
    // online, or the failure is posted) and gives up one past its time.
    void PollConnect();
    bool Connecting() const { return connector_.Running(); }
    // While quiet, a failure to open or connect is not posted for the error
    // dialog but kept for QuietFailure: a reconnection retries instead.
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    // The user ends a wait for a vanished device (DISCONNECT, Ctrl+Space, a
    // new connection): failures are told again.
    void StopWaiting()
    {
        link_.SetWaitingFor({});
        quiet_ = false;
        ++waitsEnded_;
    }
    // How many times the user has ended a wait (or a connection of it).
    uint32_t WaitsEnded() const { return waitsEnded_; }
    // The failure kept since the last look (LinkError::None when none).
    LinkError TakeQuietFailure() { return std::exchange(quietFailure_, LinkError::None); }
    // How long an attempt may take.
    int ConnectLimitMs = NetConnector::kTimeLimitMs;

    Link& link() { return link_; }
    PortSettings& settings() { return settings_; }

private:
    void FailOpen(LinkError code, const std::string& path, std::array<int32_t, 4> data = {});
    // Sets a rate that has no speed code, then reads the rate back. False
    // (the failure posted, the device closed) when the driver refuses it or
    // sets another.
    bool ApplyRate(const std::string& path, int fd, int32_t rate);
    // The device is open and set up: the link goes online on it.
    void GoOnline(const std::string& path, int32_t rate);
    void OpenNetworkPort(const std::string& path, int32_t baud);
    // Closes the descriptor held (if any) and forgets the device, without
    // waiting for the I/O thread: for a descriptor it cannot be using.
    void ReleaseDevice();
    void EndAttempt();

    Link& link_;
    DeviceIo& device_;
    PortSettings& settings_;
    std::function<void(Tick)> opened_;
    void Post(LinkError code, const std::string& path, std::array<int32_t, 4> data = {});
    bool quiet_ = false;
    uint32_t waitsEnded_ = 0;
    LinkError quietFailure_ = LinkError::None;
    NetConnector connector_;
    // The attempt's kind, rate and start.
    NetAddress attemptAddress_;
    int32_t attemptBaud_ = 0;
    Tick attemptStart_ = 0;
};

} // namespace halvix
