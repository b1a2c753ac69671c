// The calls the link makes on a serial device, behind one interface so a
// test can stand in for the device (a read that really fails, a write the
// device accepts only in part). Results and errno as the POSIX calls give them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <termios.h>

namespace halvix {

class DeviceIo {
public:
    virtual ~DeviceIo() = default;
    virtual int Open(const char* path, int flags, mode_t mode) = 0;
    virtual int Close(int fd) = 0;
    virtual ssize_t Read(int fd, void* buf, size_t count) = 0;
    virtual ssize_t Write(int fd, const void* buf, size_t count) = 0;
    // Requests whose argument is a number (or a pointer passed as one).
    virtual int Ioctl(int fd, unsigned long request, uintptr_t arg) = 0;
    virtual int SetAttr(int fd, int when, const termios& attrs) = 0;
    // The terminal device's name, empty when it has none. The real call
    // unless a stand-in says otherwise.
    virtual std::string TtyName(int fd);
    // An advisory lock on the whole device, not waited for (flock with
    // LOCK_EX | LOCK_NB), as other serial programs take it. The real call
    // unless a stand-in says otherwise.
    virtual int LockExclusive(int fd);
    // A write to a network port's socket: a connection the server has
    // closed fails with EPIPE instead of raising SIGPIPE. The real call
    // unless a stand-in says otherwise.
    virtual ssize_t Send(int fd, const void* buf, size_t count);
    // Sets the line to any whole number of baud, one that has no speed code
    // too, keeping its other attributes. The real call (termios2) unless a
    // stand-in says otherwise.
    virtual int SetRate(int fd, uint32_t baud);
    // The output rate the driver has really set, in baud: a driver may round
    // a rate it cannot make, or fall back to another. The real call unless a
    // stand-in says otherwise.
    virtual int GetRate(int fd, uint32_t& baud);
    // A read from a network port's socket that acknowledges what came at
    // once: a server that writes a block in small pieces with Nagle's
    // algorithm on (ser2net forwards a serial port 64 bytes at a time) holds
    // each piece until the last one is acknowledged, and a delayed
    // acknowledgement costs up to 40 ms a piece. The real call unless a
    // stand-in says otherwise.
    virtual ssize_t Receive(int fd, void* buf, size_t count);
    // Whether the device has hung up (a USB bridge gone, a pseudo-terminal
    // whose other side closed). A raw line's read returns 0 both when it
    // has nothing and when it has hung up: this tells the two apart. The
    // real call (poll) unless a stand-in says otherwise.
    virtual bool HungUp(int fd);
};

// The real calls.
class PosixDeviceIo final : public DeviceIo {
public:
    int Open(const char* path, int flags, mode_t mode) override;
    int Close(int fd) override;
    ssize_t Read(int fd, void* buf, size_t count) override;
    ssize_t Write(int fd, const void* buf, size_t count) override;
    int Ioctl(int fd, unsigned long request, uintptr_t arg) override;
    int SetAttr(int fd, int when, const termios& attrs) override;
};

} // namespace halvix
