// Stand-ins for a serial device: a real pseudo-terminal pair, a recorder
// around the real device calls that can also make them fail, and a scripted
// device on a fake clock for single-pass tests of the I/O thread.
#pragma once
#include <pty.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "link/DeviceIo.h"
#include "link/Link.h"
#include "platform/Clock.h"
#include "tests/support/FakeClock.h"

namespace halvix::test {

// The test holds the master side (the "board"); the slave's path is the device.
struct PtyPair {
    int master = -1;
    std::string path;

    PtyPair()
    {
        int slave = -1;
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        path = name;
        ::close(slave);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() { Hangup(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master >= 0; }
    // Whatever the device has sent so far.
    std::string Take()
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            out.append(buf, size_t(n));
        return out;
    }
    bool Send(const std::string& bytes) { return ::write(master, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }
    void Hangup()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
};

// The real device calls, recorded, each able to fail on request. Safe to
// share between the I/O thread and the test.
class RecordingDevice final : public DeviceIo {
public:
    explicit RecordingDevice(const Link* watch = nullptr) : watch_(watch) {}

    struct Call {
        std::string what;
        int32_t deviceCall;
        int32_t connectionState;
    };

    int Open(const char* path, int flags, mode_t mode) override
    {
        Note("open");
        return real_.Open(path, flags, mode);
    }
    int Close(int fd) override
    {
        Note("close");
        if (inRead.load())
            closesDuringRead.fetch_add(1);
        std::lock_guard<std::mutex> g(m_);
        closed_.push_back(fd);
        return real_.Close(fd);
    }
    ssize_t Read(int fd, void* buf, size_t count) override
    {
        reads.fetch_add(1);
        if (int e = readErrno.load()) {
            errno = e;
            return -1;
        }
        // A slow read (a device call that takes its time) marks itself, so a
        // close that comes meanwhile is seen.
        inRead.store(true);
        if (int ms = readDelayMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const ssize_t n = real_.Read(fd, buf, count);
        inRead.store(false);
        if (n > 0) {
            std::lock_guard<std::mutex> g(m_);
            readSizes_.push_back(size_t(n));
        }
        return n;
    }
    ssize_t Write(int fd, const void* buf, size_t count) override
    {
        if (int e = writeErrno.load()) {
            errno = e;
            return -1;
        }
        return real_.Write(fd, buf, std::min(count, writeCap.load()));
    }
    int Ioctl(int fd, unsigned long request, uintptr_t arg) override
    {
        Note(request == TCFLSH ? "flush" : request == TIOCEXCL ? "exclusive" : "ioctl");
        if (request == TCFLSH && flushErrno.load()) {
            errno = flushErrno.load();
            return -1;
        }
        return real_.Ioctl(fd, request, arg);
    }
    int SetAttr(int fd, int when, const termios& attrs) override
    {
        Note("setattr");
        {
            std::lock_guard<std::mutex> g(m_);
            attrs_ = attrs;
            when_ = when;
        }
        if (int e = setAttrErrno.load()) {
            errno = e;
            return -1;
        }
        return real_.SetAttr(fd, when, attrs);
    }
    int SetRate(int fd, uint32_t baud) override
    {
        Note("setrate");
        if (int e = setRateErrno.load()) {
            errno = e;
            return -1;
        }
        return real_.SetRate(fd, baud);
    }
    // The rate the driver reports, or the one the test makes it report.
    int GetRate(int fd, uint32_t& baud) override
    {
        Note("getrate");
        if (int e = getRateErrno.load()) {
            errno = e;
            return -1;
        }
        const int result = real_.GetRate(fd, baud);
        if (const int64_t forced = readBack.load(); forced >= 0)
            baud = uint32_t(forced);
        return result;
    }

    std::vector<int> Closed() const { std::lock_guard<std::mutex> g(m_); return closed_; }
    std::vector<size_t> ReadSizes() const { std::lock_guard<std::mutex> g(m_); return readSizes_; }
    std::vector<Call> Calls() const { std::lock_guard<std::mutex> g(m_); return calls_; }
    termios LastAttrs() const { std::lock_guard<std::mutex> g(m_); return attrs_; }
    int LastWhen() const { std::lock_guard<std::mutex> g(m_); return when_; }
    void ClearReadSizes() { std::lock_guard<std::mutex> g(m_); readSizes_.clear(); }

    std::atomic<int> reads{0};
    std::atomic<int> readDelayMs{0};
    std::atomic<bool> inRead{false};
    std::atomic<int> closesDuringRead{0};
    std::atomic<int> readErrno{0};
    std::atomic<int> writeErrno{0};
    std::atomic<int> flushErrno{0};
    std::atomic<int> setAttrErrno{0};
    std::atomic<int> setRateErrno{0};
    std::atomic<int> getRateErrno{0};
    std::atomic<int64_t> readBack{-1}; // a driver that settles for this rate
    std::atomic<size_t> writeCap{SIZE_MAX};

private:
    void Note(const char* what)
    {
        std::lock_guard<std::mutex> g(m_);
        calls_.push_back({what, watch_ ? int32_t(watch_->CallInProgress()) : -1, watch_ ? watch_->Connection() : -1});
    }

    PosixDeviceIo real_;
    const Link* watch_;
    mutable std::mutex m_;
    std::vector<Call> calls_;
    std::vector<int> closed_;
    std::vector<size_t> readSizes_;
    termios attrs_{};
    int when_ = -1;
};

// A device that exists only in the test: it gives out the bytes in `input`,
// keeps what is written in `output`, and lets the fake clock run for each
// call (a call that takes no time at all would let a poll run forever).
class ScriptedDevice final : public DeviceIo {
public:
    static constexpr int kFd = 42;
    explicit ScriptedDevice(FakeClock& clock) : clock_(clock) {}

    int Open(const char*, int, mode_t) override { return kFd; }
    int Close(int fd) override
    {
        closed.push_back(fd);
        return 0;
    }
    bool HungUp(int) override { return hungUp; }
    ssize_t Read(int, void* buf, size_t count) override
    {
        clock_.Advance(readCostMs);
        if (readErrno) {
            errno = readErrno;
            return -1;
        }
        const size_t n = std::min(count, input.size());
        std::memcpy(buf, input.data(), n);
        input.erase(0, n);
        reads.push_back(n);
        if (refill && input.empty())
            input = std::string(count, 'r');
        return ssize_t(n);
    }
    ssize_t Write(int, const void* buf, size_t count) override
    {
        ++writeCalls;
        clock_.Advance(writeCostMs);
        if (writeErrno) {
            errno = writeErrno;
            return -1;
        }
        const size_t n = std::min(count, writeCap);
        output.append(static_cast<const char*>(buf), n);
        writes.push_back(n);
        return ssize_t(n);
    }
    int Ioctl(int, unsigned long, uintptr_t) override { return 0; }
    int SetAttr(int, int, const termios&) override { return 0; }

    std::string input;
    bool refill = false; // the device always has more to give
    std::string output;
    std::vector<size_t> reads;
    bool hungUp = false; // reads of 0 are the device hanging up
    std::vector<size_t> writes; // what each successful write took
    int writeCalls = 0;
    std::vector<int> closed;
    uint64_t readCostMs = 0;
    uint64_t writeCostMs = 1;
    size_t writeCap = SIZE_MAX;
    int readErrno = 0;
    int writeErrno = 0;

private:
    FakeClock& clock_;
};

} // namespace halvix::test
