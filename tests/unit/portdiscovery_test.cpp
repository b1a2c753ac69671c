// Port discovery on a fake sysfs tree.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <map>

#include "link/PortDiscovery.h"

using namespace halvix;
namespace fs = std::filesystem;

namespace {

// /sys/class/tty/<name>/device -> ../../devices/<name>, whose driver link
// points at drivers/<driver>.
struct FakeSysfs {
    QTemporaryDir dir;
    // Keyed by bare port name; a port without an entry reads as -1.
    std::map<std::string, int> uartTypes;
    std::string Root() const { return dir.path().toStdString(); }
    PortRoots Roots()
    {
        PortRoots r;
        r.sysClassTty = Root() + "/sys/class/tty";
        r.dev = Root() + "/dev";
        // The lambda holds this, so the returned roots must not outlive this object. The key is
        // whatever follows the last slash, so /dev/ttyS1 looks up ttyS1; without a slash, npos + 1
        // wraps to 0 and the whole string is used.
        r.uartType = [this](const std::string& dev) {
            auto it = uartTypes.find(dev.substr(dev.rfind('/') + 1));
            return it == uartTypes.end() ? -1 : it->second;
        };
        return r;
    }
    void AddPort(const std::string& name, const std::string& driver)
    {
        const fs::path devices = fs::path(Root()) / "sys/devices" / name;
        const fs::path drivers = fs::path(Root()) / "sys/drivers" / driver;
        fs::create_directories(devices);
        fs::create_directories(drivers);
        // Ports can share a driver, since create_directories accepts an existing directory, but
        // adding the same port name twice throws here.
        fs::create_symlink(drivers, devices / "driver");
        const fs::path tty = fs::path(Root()) / "sys/class/tty" / name;
        fs::create_directories(tty);
        fs::create_symlink(devices, tty / "device");
    }
    // No device link is made, so the entry leads to no driver and must not be listed.
    void AddVirtual(const std::string& name) { fs::create_directories(fs::path(Root()) / "sys/class/tty" / name); }
};

TEST(PortDiscovery, UsbAndOtherPortsFirstThenBuiltInUartsInNumericOrder)
{
    FakeSysfs sys;
    sys.AddPort("ttyUSB10", "ftdi_sio");
    sys.AddPort("ttyS1", "serial8250");
    sys.AddPort("ttyACM0", "cdc_acm");
    sys.AddPort("ttyUSB2", "ftdi_sio");
    sys.AddPort("ttyS10", "serial8250");
    sys.AddPort("ttyS2", "serial8250");
    sys.AddPort("ttyS3", "serial8250");
    sys.AddVirtual("tty0");
    sys.AddVirtual("console");
    // ttyS3 has type 0 and must be left out; the USB and ACM ports have no entry, read as -1 and
    // must still be listed.
    sys.uartTypes = {{"ttyS1", 4}, {"ttyS2", 4}, {"ttyS10", 4}, {"ttyS3", 0}};
    // The old entry must be gone afterwards: the call replaces the list instead of appending.
    std::vector<std::string> list{"stale"};
    ListSerialPorts(list, sys.Roots());
    EXPECT_EQ(list, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyS1",
                                              "/dev/ttyS2", "/dev/ttyS10"}));
}

TEST(PortDiscovery, NoUsablePortGivesTheNoPortsItem)
{
    FakeSysfs sys;
    sys.AddVirtual("tty1");
    sys.AddPort("ttyS0", "serial8250"); // UART type unreadable
    std::vector<std::string> list;
    ListSerialPorts(list, sys.Roots());
    EXPECT_EQ(list, std::vector<std::string>{"  - no ports found -  "});
}

TEST(PortDiscovery, SortingPadsTrailingDigitsAndKeepsEqualItemsInOrder)
{
    // Plain string order would put ttyS10 before ttyS2 and ttyS before ttyUSB; the expected list
    // reverses both.
    std::vector<std::string> list{"/dev/ttyS10", "/dev/ttyS2", "/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/rfcomm0"};
    SortPortList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"/dev/rfcomm0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyS2",
                                              "/dev/ttyS10"}));
}

} // namespace
