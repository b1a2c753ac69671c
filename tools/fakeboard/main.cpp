// halvix-fakeboard: a pretend board for trying transfers by hand or from an
// end-to-end script. It prints the device path for Halvix64 to open and then
// answers F11 (the board receives, with lrzsz rx) and F12 (the board sends,
// with lrzsz sx) until it is interrupted.
//
//   halvix-fakeboard [--receive-into FILE] [--send FILE] [--workdir DIR] [--link PATH]
//
// --link makes PATH a symbolic link to the device (removed on exit).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "tools/fakeboard/FakeBoard.h"
#include "tools/fakeboard/PtyRelay.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char** argv)
{
    using namespace halvix::fakeboard;
    FakeBoard::Options opt{"received.bin", "", "."};
    std::string link;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--receive-into")
            opt.uploadTarget = argv[i + 1];
        else if (key == "--send")
            opt.downloadSource = argv[i + 1];
        else if (key == "--workdir")
            opt.workDir = argv[i + 1];
        else if (key == "--link")
            link = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    PtyRelay relay;
    if (!relay.ok()) {
        std::perror("openpty");
        return 1;
    }
    if (!link.empty()) {
        ::unlink(link.c_str());
        if (::symlink(relay.DevicePath().c_str(), link.c_str()) != 0) {
            std::perror("symlink");
            return 1;
        }
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    FakeBoard board(relay.BoardFd(), opt);
    board.Start();
    relay.Start();
    std::printf("%s\n", relay.DevicePath().c_str());
    std::fflush(stdout);
    while (!g_stop)
        ::usleep(50000);
    board.Stop();
    relay.Stop();
    if (!link.empty())
        ::unlink(link.c_str());
    return 0;
}
