#include "link/DeviceIo.h"

#include "link/AnyRate.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvix {

std::string DeviceIo::TtyName(int fd)
{
    char name[256];
    // ttyname_r returns an error number, not -1, so anything but 0 means no name.
    if (fd < 0 || ::ttyname_r(fd, name, sizeof name) != 0)
        return {};
    return name;
}

int DeviceIo::LockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }

ssize_t DeviceIo::Send(int fd, const void* buf, size_t count) { return ::send(fd, buf, count, MSG_NOSIGNAL); }

int DeviceIo::SetRate(int fd, uint32_t baud) { return SetAnyRate(fd, baud); }

int DeviceIo::GetRate(int fd, uint32_t& baud) { return ReadRate(fd, baud); }

ssize_t DeviceIo::Receive(int fd, void* buf, size_t count)
{
    const ssize_t n = ::recv(fd, buf, count, 0);
    // End of stream (0) and failure (-1) skip the extra call, so errno from recv reaches the
    // caller intact.
    if (n > 0) {
        // Not a lasting setting: the kernel may go back to delaying, so it
        // is asked again after every read. It also sends an acknowledgement
        // that is being held back.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
    return n;
}

bool DeviceIo::HungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // poll reports these two flags unasked; waiting data alone sets POLLIN and gives false. The
    // zero timeout makes it return at once.
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

int PosixDeviceIo::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int PosixDeviceIo::Close(int fd) { return ::close(fd); }

ssize_t PosixDeviceIo::Read(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }

ssize_t PosixDeviceIo::Write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }

int PosixDeviceIo::Ioctl(int fd, unsigned long request, uintptr_t arg) { return ::ioctl(fd, request, arg); }

int PosixDeviceIo::SetAttr(int fd, int when, const termios& attrs) { return ::tcsetattr(fd, when, &attrs); }

} // namespace halvix
