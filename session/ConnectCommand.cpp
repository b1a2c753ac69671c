#include "session/ConnectCommand.h"

#include "platform/Dialogs.h"

namespace halvix {

ConnectCommand::ConnectCommand(SerialPort& port, ConnectDialogSeam& dialog, bool& dialogOpen)
    : port_(port), dialog_(dialog), dialogOpen_(dialogOpen)
{
}

void ConnectCommand::Connect(ConnectMode mode)
{
    Link& link = port_.link();
    PortSettings& settings = port_.settings();
    port_.StopWaiting();

    // An I/O thread stuck in a device call would never let go of the device.
    const int32_t call = link.CallInProgress();
    if (link.IoStalled(kHeartbeatLimitMs)) {
        link.error.Post(LinkError::IoThreadBusy, {}, {call, link.ReadBusy() ? 1 : 0, link.WriteBusy() ? 1 : 0, 0});
        return;
    }

    if (!settings.LastDevicePath.empty() && settings.LastBaudRate != 0) {
        DialogPort = settings.LastDevicePath;
        DialogBaud = settings.LastBaudRate;
    } else {
        DialogPort.clear();
        DialogBaud = 0;
        settings.LastDevicePath.clear();
        settings.LastBaudRate = 0;
    }

    bool confirmed;
    if (mode == ConnectMode::Quick && !DialogPort.empty()) {
        // A quick connection that fails leaves no remembered port behind;
        // one that succeeds records it again.
        settings.LastDevicePath.clear();
        settings.LastBaudRate = 0;
        confirmed = true;
    } else {
        DialogOpenScope open(dialogOpen_);
        confirmed = dialog_.Run(DialogPort, DialogBaud);
    }

    if (confirmed)
        port_.OpenSerialPort(DialogPort, DialogBaud, 8, 0, 1);
}

void ConnectCommand::Disconnect()
{
    port_.StopWaiting();
    if (port_.link().IsOnline() || port_.Connecting())
        port_.CloseSerialPort();
}

} // namespace halvix
