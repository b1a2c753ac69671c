/*
 * Builds the list of serial ports by filtering the names under sysClassTty and sorting those that
 * pass, and finds a lasting by-id name for a device. ListSerialPorts drives the first job:
 * IsSerialPort judges each name from its sysfs links, and opens the device through ProbeUartType
 * only when the driver is serial8250 and no uartType hook is set. StableDeviceName works apart
 * from the list, by comparing resolved paths. The functions share no state: what they look at
 * comes in through PortRoots.
 */
#include "link/PortDiscovery.h"

#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace halvix {

const char* const kNoPortsFound = "  - no ports found -  ";

PortRoots PortRootsFromEnvironment()
{
    PortRoots r;
    // A variable set to an empty string counts as unset, so the default root stays.
    if (const char* v = std::getenv("HALVIX_SYS_CLASS_TTY"); v && *v)
        r.sysClassTty = v;
    if (const char* v = std::getenv("HALVIX_DEV_DIR"); v && *v)
        r.dev = v;
    return r;
}

int ProbeUartType(const std::string& devicePath)
{
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    int type = -1;
    if (fd > 0) {
        serial_struct ss{};
        if (::ioctl(fd, TIOCGSERIAL, &ss) == 0)
            type = ss.type;
    }
    ::close(fd);
    return type;
}

bool IsSerialPort(const std::string& name, const PortRoots& roots)
{
    if (name == "." || name == "..")
        return false;
    const std::string base = roots.sysClassTty + "/" + name;
    struct stat st{};
    // stat follows the links, so a tty with no driver behind it, such as a virtual console, drops
    // out here.
    if (::stat((base + "/device/driver").c_str(), &st) != 0)
        return false;
    if (::lstat((base + "/device").c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    char target[4096];
    const ssize_t n = ::readlink((base + "/device/driver").c_str(), target, sizeof target - 1);
    if (n < 0)
        return false;
    // readlink adds no terminator, so the length has to come from n.
    std::string driver(target, size_t(n));
    const size_t slash = driver.rfind('/');
    if (slash != std::string::npos)
        driver.erase(0, slash + 1);
    // serial8250 registers ttyS nodes even where no UART exists, so only its ports need the type
    // check; an unreadable type (-1) and an unknown one (0) both fail it.
    if (driver != "serial8250")
        return true;
    const std::string dev = roots.dev + "/" + name;
    const int type = roots.uartType ? roots.uartType(dev) : ProbeUartType(dev);
    return type > 0;
}

namespace {

// Pads the shorter name with '0's at the start of its trailing digits (or at
// its end) so numbers compare by value: ttyUSB2 vs ttyUSB10 -> ttyUSB02.
void PadToEqualLength(std::string& a, std::string& b)
{
    std::string& s = a.size() < b.size() ? a : b;
    const size_t want = std::max(a.size(), b.size());
    size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1])))
        --digits;
    s.insert(digits, want - s.size(), '0');
}

size_t TtySPosition(const std::string& s)
{
    const size_t p = s.find("ttyS");
    return p == std::string::npos ? 0 : p + 1; // 1-based, 0 = absent
}

} // namespace

void SortPortList(std::vector<std::string>& list)
{
    if (list.size() < 2)
        return;
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            std::string a = list[i], b = list[i + 1];
            PadToEqualLength(a, b);
            const size_t pA = TtySPosition(a), pB = TtySPosition(b);
            // Swaps "/dev/ttyS0" with a following "/dev/ttyUSB0" (positions 6 and 0); within a
            // group the padded names decide, so ttyUSB10 moves behind ttyUSB2, compared as
            // ttyUSB02. Equal names must not swap, or the loop would never end.
            if ((pA != 0 && pB == 0) || (pA == pB && a > b)) {
                std::swap(list[i], list[i + 1]);
                exchanged = true;
            }
        }
    }
}

void ListSerialPorts(std::vector<std::string>& list, const PortRoots& roots)
{
    list.clear();
    // Zeroed so that globfree has a valid record even when glob fails.
    glob_t g{};
    const std::string pattern = roots.sysClassTty + "/*";
    if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc; ++i) {
            std::string name = g.gl_pathv[i];
            name.erase(0, name.rfind('/') + 1);
            if (IsSerialPort(name, roots))
                list.push_back("/dev/" + name);
        }
    }
    globfree(&g);
    if (list.empty()) {
        // The placeholder is an ordinary entry, so callers must compare with kNoPortsFound before
        // using an entry as a path.
        list.emplace_back(kNoPortsFound);
        return;
    }
    SortPortList(list);
}

std::string StableDeviceName(const std::string& devicePath, const PortRoots& roots)
{
    char target[PATH_MAX];
    if (!::realpath(devicePath.c_str(), target))
        return {};
    const std::string byId = roots.dev + "/serial/by-id";
    DIR* dir = ::opendir(byId.c_str());
    if (!dir)
        return {};
    std::string found;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string name = byId + "/" + e->d_name;
        char other[PATH_MAX];
        // Several links may lead to one device and readdir promises no order; keeping the smallest
        // name gives the same answer each time.
        if (::realpath(name.c_str(), other) && std::strcmp(other, target) == 0 && (found.empty() || name < found))
            found = name;
    }
    ::closedir(dir);
    return found;
}

} // namespace halvix
