// The CONNECT and DISCONNECT commands of the main window's popup menu, and
// the quick-connect key's use of CONNECT.
#pragma once
#include <cstdint>
#include <string>

#include "link/Link.h"
#include "link/SerialPort.h"

namespace halvix {

// The connect dialog's contract: it starts with DialogPort and DialogBaud as
// its initial choice; on OK it has set both and returns true, on Cancel it
// returns false.
class ConnectDialogSeam {
public:
    virtual ~ConnectDialogSeam() = default;
    virtual bool Run(std::string& DialogPort, int32_t& DialogBaud) = 0;
};

// How CONNECT finds the device: Dialog (the menu item) always asks with the
// connect dialog; Quick (the quick-connect key) opens the remembered device
// and rate at once, and asks only when none is remembered.
enum class ConnectMode { Dialog, Quick };

class ConnectCommand {
public:
    static constexpr int64_t kHeartbeatLimitMs = 300;

    // dialogOpen is the main window's modal-dialog flag.
    ConnectCommand(SerialPort& port, ConnectDialogSeam& dialog, bool& dialogOpen);

    // CONNECT.
    void Connect(ConnectMode mode);
    // DISCONNECT.
    void Disconnect();

    // The dialog's choice.
    std::string DialogPort;
    int32_t DialogBaud = 0;

private:
    SerialPort& port_;
    ConnectDialogSeam& dialog_;
    bool& dialogOpen_;
};

} // namespace halvix
