// Picking a board up again: when a connection vanishes (the node goes, a
// read or write fails, a network port's server closes), the program waits
// for the device to come back and connects again at the same rate, without
// a dialog. A USB adapter that returns under another node name is found by
// its name under /dev/serial/by-id. Network ports are tried again with
// growing gaps.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "link/PortDiscovery.h"
#include "link/SerialPort.h"

namespace halvix {

class Reconnector {
public:
    // How often a waiting program looks for its device.
    static constexpr int kLookMs = 250;
    // The gaps between attempts on a network port: the first, doubled up to
    // the longest.
    static constexpr int kFirstGapMs = 500;
    static constexpr int kLongestGapMs = 5000;

    Reconnector(SerialPort& port, PortRoots roots);

    // The "reconnect automatically" menu item.
    bool Enabled = true;

    // A connection was made: remembers its path, rate and stable name.
    void Connected();
    // The connection to path has vanished (the link is offline). True when
    // the program now waits for it instead of showing the failure. A bare
    // pseudo-terminal (/dev/pts/N named as such) is never waited for: its
    // number comes back only as another program's terminal.
    bool TakeOver(const std::string& path);
    // Whether a failure is to be shown: during a wait and the reconnections
    // it makes, each failure of the device waited for is told once, not
    // once per try (a server that refuses the rate and drops every
    // connection would otherwise bring a box every few seconds).
    bool FirstTelling(LinkError code, const std::string& device);
    // Every kLookMs while waiting: tries to connect when the device is
    // there, at the latest when a network port's gap has passed.
    void Look();
    bool Waiting() const { return port_.link().Waiting(); }
    // The user ended the waiting (DISCONNECT, a new connection, Ctrl+Space).
    void Stop();

    // What the waiting would open now (for the tests).
    std::string Candidate() const;
    const std::string& StableName() const { return stable_; }

private:
    SerialPort& port_;
    PortRoots roots_;
    std::string path_;   // the connection's path as the user gave it
    std::string stable_; // its by-id name, if it has one
    // The node our last reconnection opened: where the stable name led, so
    // it can be another than path_, and its failure is the same device's.
    std::string reopened_;
    int32_t baud_ = 0;
    bool network_ = false;
    bool bare_ = false; // a bare pseudo-terminal: never waited for
    // A wait has begun since the user's connection: the reconnections it
    // makes belong to it until one carries data.
    bool inWait_ = false;
    std::vector<std::pair<LinkError, std::string>> told_; // failures shown during it
    uint32_t waitsEndedAt_ = 0; // the port's count of waits the user ended, when it began
    // Whether the wait is still on: the user has not ended it since.
    bool InWait() const { return inWait_ && port_.WaitsEnded() == waitsEndedAt_; }
    bool trying_ = false; // a network attempt of ours is running
    Tick nextTry_ = 0;
    int gapMs_ = kFirstGapMs;
};

} // namespace halvix
