// A stand-in for the small board at the other end of the serial line, as far
// as file transfers go. It listens on a terminal device; F11 is answered with
// "XMODEM RECEIVE\r\n", the CAN that follows with ACK, and the command
// "XMODEM RECEIVE\r" by running lrzsz's `rx` on the line; F12 is answered
// with "XMODEM SEND\r\n" and `sx` sending a file. Both run in plain
// 128-byte checksum mode, the only mode the program speaks.
//
// `rx` does not sit on the line itself. It reads from a terminal of its
// own, so emptying its input (as it does whenever it answers) drops what it
// has not read, as on a serial port; but it writes to a pipe that the board
// copies to the line. On a pseudo-terminal its exit's
// drain-and-flush would otherwise throw away its last answer (the ACK of the
// EOT) whenever the other end has not read it within a millisecond or two;
// a serial port's drain waits until the byte has left.
//
// Header-only so that tests and the halvix-fakeboard tool share it.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace halvix::fakeboard {

class FakeBoard {
public:
    struct Options {
        std::string uploadTarget;   // where `rx` stores what the program uploads
        std::string downloadSource; // what `sx` sends when F12 arrives
        std::string workDir;        // for the padded copy and the peers' log
    };

    // fd: the board's end of the line, a terminal device; not owned.
    FakeBoard(int fd, Options options) : fd_(fd), opt_(std::move(options)) {}
    ~FakeBoard() { Stop(); }
    FakeBoard(const FakeBoard&) = delete;
    FakeBoard& operator=(const FakeBoard&) = delete;

    void Start()
    {
        MakeRaw();
        stop_ = false;
        thread_ = std::thread([this] { Loop(); });
    }
    void Stop()
    {
        stop_ = true;
        const pid_t child = child_.load();
        if (child > 0)
            ::kill(child, SIGKILL);
        if (thread_.joinable())
            thread_.join();
    }

    // Transfers whose lrzsz program has ended, and how the last one ended.
    int Finished() const { return finished_.load(); }
    int LastExitStatus() const { return lastStatus_.load(); }
    // The padded copy that `sx` sends: the file with NULs up to a whole block,
    // so no other filler reaches the program.
    static std::string PadToBlocks(std::string bytes)
    {
        if (bytes.size() % 128 != 0)
            bytes.append(128 - bytes.size() % 128, '\0');
        return bytes;
    }

private:
    enum class State { Idle, AwaitCan, AwaitCommand };

    void MakeRaw()
    {
        termios t{};
        if (::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    void Say(const std::string& s)
    {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }
    static bool EndsWith(const std::string& s, const std::string& tail)
    {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }

    void Loop()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            for (ssize_t i = 0; i < n && !stop_; ++i)
                Handle(buf[i]);
        }
    }

    void Handle(char c)
    {
        window_ += c;
        if (window_.size() > 64)
            window_.erase(0, window_.size() - 64);
        if (state_ == State::AwaitCan && c == '\x18') {
            Say("\x06");
            state_ = State::AwaitCommand;
            window_.clear();
        } else if (state_ == State::AwaitCommand && EndsWith(window_, "XMODEM RECEIVE\r")) {
            state_ = State::Idle;
            window_.clear();
            std::remove(opt_.uploadTarget.c_str());
            // rx refuses absolute paths: run it in the target's folder.
            const size_t slash = opt_.uploadTarget.rfind('/');
            const std::string folder = slash == std::string::npos ? "." : opt_.uploadTarget.substr(0, slash + 1);
            RunPeer({"rx", "-b", opt_.uploadTarget.substr(slash + 1)}, folder, true);
        } else if (EndsWith(window_, "\x1b[23~")) { // F11: the board will receive
            Say("XMODEM RECEIVE\r\n");
            state_ = State::AwaitCan;
            window_.clear();
        } else if (EndsWith(window_, "\x1b[24~")) { // F12: the board will send
            state_ = State::Idle;
            window_.clear();
            const std::string padded = opt_.workDir + "/board-send.bin";
            {
                std::ifstream in(opt_.downloadSource, std::ios::binary);
                const std::string bytes{std::istreambuf_iterator<char>(in), {}};
                std::ofstream(padded, std::ios::binary) << PadToBlocks(bytes);
            }
            Say("XMODEM SEND\r\n");
            RunPeer({"sx", "-b", padded});
        }
    }

    // Runs an lrzsz program and waits for it: on the line itself, or (own
    // terminal) as the class comment describes, moving bytes between it and
    // the line meanwhile. `sx` has the line itself: its last word, the EOT,
    // is answered before it exits.
    void RunPeer(const std::vector<std::string>& args, const std::string& folder = ".", bool ownTerminal = false)
    {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!ownTerminal) {
            RunOnTheLine(argv, folder);
            return;
        }
        int inMaster = -1, inSlave = -1, out[2] = {-1, -1};
        if (::openpty(&inMaster, &inSlave, nullptr, nullptr, nullptr) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            for (int fd : {inMaster, inSlave})
                if (fd >= 0)
                    ::close(fd);
            lastStatus_ = -1;
            ++finished_;
            return;
        }
        for (int fd : {inMaster, inSlave})
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        // Once the peer has gone nobody reads its terminal: what the line
        // still brings is dropped rather than blocking the board.
        ::fcntl(inMaster, F_SETFL, ::fcntl(inMaster, F_GETFL) | O_NONBLOCK);
        termios t{};
        if (::tcgetattr(inSlave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(inSlave, TCSANOW, &t);
        }
        const std::string log = opt_.workDir + "/peer.log";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, inSlave, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]); // the peer holds the only writer: end of file when it exits
        int status = -1;
        if (rc == 0) {
            child_ = pid;
            if (stop_) // a stop that came before the pid was known
                ::kill(pid, SIGKILL);
            status = Relay(pid, inMaster, out[0]);
            child_ = 0;
        }
        ::close(inMaster);
        ::close(inSlave);
        ::close(out[0]);
        lastStatus_ = status;
        MakeRaw();
        ++finished_;
    }

    void RunOnTheLine(std::vector<char*>& argv, const std::string& folder)
    {
        const std::string log = opt_.workDir + "/peer.log";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fd_, 0);
        posix_spawn_file_actions_adddup2(&fa, fd_, 1);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        int status = -1;
        if (rc == 0) {
            child_ = pid;
            if (stop_) // a stop that came before the pid was known
                ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            child_ = 0;
        }
        lastStatus_ = status;
        MakeRaw(); // the peer may leave the line in another mode
        ++finished_;
    }

    // Copies the line to the peer's terminal and the peer's pipe to the
    // line until the peer has exited and everything it wrote is out.
    int Relay(pid_t pid, int inMaster, int outRead)
    {
        int status = -1;
        bool exited = false, outOpen = true;
        char buf[4096];
        while (!exited || outOpen) {
            // Negative descriptors are left out: after the exit only the
            // pipe is read, so what the line brings next is the board's.
            pollfd p[3] = {{exited ? -1 : fd_, POLLIN, 0},
                           {outOpen ? outRead : -1, POLLIN, 0},
                           {exited ? -1 : inMaster, POLLIN, 0}};
            const int ready = ::poll(p, 3, 10);
            if (ready > 0 && (p[0].revents & POLLIN)) {
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                for (ssize_t done = 0; n > 0 && done < n;) {
                    const ssize_t w = ::write(inMaster, buf + done, size_t(n - done));
                    if (w <= 0)
                        break; // the peer is not reading: the bytes are lost
                    done += w;
                }
            }
            if (ready > 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::read(outRead, buf, sizeof buf);
                if (n > 0)
                    Say(std::string(buf, size_t(n)));
                else
                    outOpen = false; // every writer has gone
            }
            if (ready > 0 && (p[2].revents & POLLIN))
                (void)!::read(inMaster, buf, sizeof buf); // an echo, should the peer turn it on
            if (!exited) {
                const pid_t r = ::waitpid(pid, &status, WNOHANG);
                exited = r == pid || (r < 0 && errno != EINTR);
            }
        }
        return status;
    }

    int fd_;
    Options opt_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<pid_t> child_{0};
    std::atomic<int> finished_{0};
    std::atomic<int> lastStatus_{-1};
    State state_ = State::Idle;
    std::string window_;
};

} // namespace halvix::fakeboard
