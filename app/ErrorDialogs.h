// The error timer: shows the deferred failure in a modal dialog on the GUI
// thread, and closes the link when the open device's node has gone.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "link/Link.h"
#include "platform/Dialogs.h"

namespace halvix {

// The text for a deferred failure. logFileName is the log-file dialog's
// file name (the log failures).
std::string ErrorMessageText(LinkError code, const std::string& device, const std::array<int32_t, 4>& data,
                             const std::string& logFileName);

// The text shown when the open device's node has disappeared.
std::string VanishedDeviceText(const std::string& path);

// Name of a device operation (in the IoThreadBusy message); "other" for
// unknown values.
std::string DeviceCallName(DeviceCallCode call);

// True when path names something that is not a directory, links followed.
bool DeviceNodeExists(const std::string& path);

class ErrorDialogs {
public:
    ErrorDialogs(Link& link, Dialogs& dialogs, std::function<void()> closeSerialPort,
                 std::function<std::string()> logFileName);

    // One 300 ms tick.
    void ErrorTick();
    // Asked when a connection has vanished (its node went, a read or write
    // failed, its server closed it), with the path: true when the program
    // waits for the device to come back instead, and no dialog is shown.
    void SetVanishedHandler(std::function<bool(const std::string&)> handler) { vanished_ = std::move(handler); }
    // Asked before a failure is shown, with its code and device: false when
    // it has been told already (a wait's repeated tries fail alike).
    void SetTellFilter(std::function<bool(LinkError, const std::string&)> filter) { tell_ = std::move(filter); }

private:
    Link& link_;
    Dialogs& dialogs_;
    std::function<void()> closeSerialPort_;
    std::function<std::string()> logFileName_;
    std::function<bool(const std::string&)> vanished_;
    std::function<bool(LinkError, const std::string&)> tell_;
};

} // namespace halvix
