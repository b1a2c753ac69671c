// Two pseudo-terminals joined by a relay thread: the program opens the
// first one's device, the board sits on the second one's terminal side.
// The relay can damage or lose one byte in each direction, as a noisy line
// would.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace halvix::fakeboard {

class PtyRelay {
public:
    PtyRelay()
    {
        char name[128] = {};
        int slave = -1;
        if (::openpty(&programMaster_, &slave, name, nullptr, nullptr) != 0)
            return;
        devicePath_ = name;
        programSlave_ = slave; // held so the device never hangs up while reopened
        if (::openpty(&boardMaster_, &boardSlave_, nullptr, nullptr, nullptr) != 0)
            return;
        for (int fd : {programMaster_, programSlave_, boardMaster_, boardSlave_})
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(programMaster_, F_SETFL, ::fcntl(programMaster_, F_GETFL) | O_NONBLOCK);
        ::fcntl(boardMaster_, F_SETFL, ::fcntl(boardMaster_, F_GETFL) | O_NONBLOCK);
        ok_ = true;
    }
    ~PtyRelay()
    {
        Stop();
        for (int fd : {programMaster_, programSlave_, boardMaster_, boardSlave_})
            if (fd >= 0)
                ::close(fd);
    }
    PtyRelay(const PtyRelay&) = delete;
    PtyRelay& operator=(const PtyRelay&) = delete;

    bool ok() const { return ok_; }
    const std::string& DevicePath() const { return devicePath_; }
    int BoardFd() const { return boardSlave_; }

    // Offsets (from the start of each direction's stream) of the one byte
    // to damage; -1 for none. Set before Start.
    int64_t damageToBoardAt = -1;
    int64_t damageToProgramAt = -1;
    // The same for one byte to lose.
    int64_t dropToBoardAt = -1;
    int64_t dropToProgramAt = -1;
    std::atomic<int> damaged{0};
    std::atomic<int> dropped{0};
    // While set, nothing moves towards the board: what the program sends
    // waits, and goes in one piece once this is cleared.
    std::atomic<bool> holdToBoard{false};
    // Set: the relay lets through what the program sends up to the next
    // block boundary, then holds as above. Blocks of blockLength bytes
    // follow the first blockStart bytes (set before Start).
    std::atomic<bool> holdAtNextBlock{false};
    int64_t blockStart = 0;
    int64_t blockLength = 1;
    // Bytes the program has sent that the relay has not taken yet.
    int WaitingToBoard() const
    {
        int n = 0;
        return ::ioctl(programMaster_, FIONREAD, &n) == 0 ? n : -1;
    }

    void Start()
    {
        stop_ = false;
        thread_ = std::thread([this] { Loop(); });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    // Moves what one side has to the other; false when nothing was there.
    bool Move(int from, int to, int64_t& offset, int64_t damageAt, int64_t dropAt, size_t most = 4096)
    {
        char buf[4096];
        ssize_t n = ::read(from, buf, std::min(sizeof buf, most));
        if (n <= 0)
            return false;
        if (damageAt >= offset && damageAt < offset + n) {
            buf[damageAt - offset] = char(buf[damageAt - offset] ^ 0x5A);
            ++damaged;
        }
        const int64_t read = n;
        if (dropAt >= offset && dropAt < offset + n) {
            const ssize_t at = ssize_t(dropAt - offset);
            std::memmove(buf + at, buf + at + 1, size_t(n - at - 1));
            --n;
            ++dropped;
        }
        offset += read;
        ssize_t done = 0;
        while (done < n && !stop_) {
            const ssize_t w = ::write(to, buf + done, size_t(n - done));
            if (w > 0)
                done += w;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void Loop()
    {
        int64_t toBoard = 0, toProgram = 0;
        int64_t holdAt = -1;
        while (!stop_) {
            if (holdAtNextBlock && holdAt < 0) {
                const int64_t into = std::max<int64_t>(toBoard - blockStart, 0);
                holdAt = blockStart + (into + blockLength - 1) / blockLength * blockLength;
            }
            if (holdAt >= 0 && toBoard >= holdAt) {
                holdToBoard = true;
                holdAtNextBlock = false;
                holdAt = -1;
            }
            const bool hold = holdToBoard;
            pollfd p[2] = {{hold ? -1 : programMaster_, POLLIN, 0}, {boardMaster_, POLLIN, 0}};
            if (::poll(p, 2, 10) <= 0)
                continue;
            const size_t most = holdAt >= 0 ? size_t(holdAt - toBoard) : 4096;
            const bool a = !hold && Move(programMaster_, boardMaster_, toBoard, damageToBoardAt, dropToBoardAt, most);
            const bool b = Move(boardMaster_, programMaster_, toProgram, damageToProgramAt, dropToProgramAt);
            if (!a && !b) // a side hung up: POLLHUP without data
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int programMaster_ = -1, programSlave_ = -1;
    int boardMaster_ = -1, boardSlave_ = -1;
    std::string devicePath_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    bool ok_ = false;
};

} // namespace halvix::fakeboard
