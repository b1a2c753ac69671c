// Finding the serial ports the system really has, through sysfs, in a
// stable order: USB and other ports first, built-in UARTs (ttyS) last,
// each group in natural numeric order.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace halvix {

extern const char* const kNoPortsFound; // "  - no ports found -  "

struct PortRoots {
    std::string sysClassTty = "/sys/class/tty";
    std::string dev = "/dev";
    // The UART type of a serial8250 port (TIOCGSERIAL), or -1 when it cannot
    // be read. The default opens the device as the serial port does.
    std::function<int(const std::string& devicePath)> uartType;
};

// The real roots, unless HALVIX_SYS_CLASS_TTY or HALVIX_DEV_DIR name others
// (a fake sysfs tree for testing the port list of the running program).
PortRoots PortRootsFromEnvironment();

// The UART type read from the device, or -1.
int ProbeUartType(const std::string& devicePath);

bool IsSerialPort(const std::string& name, const PortRoots& roots = {});
void ListSerialPorts(std::vector<std::string>& list, const PortRoots& roots = {});
// The name under DEV/serial/by-id/ that leads to the same device as
// devicePath (a node, or a link to one), empty when none does. That name
// holds the USB adapter's serial number, so it still finds the adapter when
// it comes back under another node name.
std::string StableDeviceName(const std::string& devicePath, const PortRoots& roots = {});

// The ordering step on its own.
void SortPortList(std::vector<std::string>& list);

} // namespace halvix
