// Modem lines for a pseudo-terminal, for the window test of network ports:
// preloaded into ser2net (LD_PRELOAD), it gives the pty it serves the lines
// a real UART has, which a pty lacks (the kernel answers ENOTTY):
// - DTR and RTS as ser2net last set them (TIOCMSET, TIOCMBIS, TIOCMBIC);
// - CTS, DSR, RI and CD as the test last wrote them, a decimal number of
//   TIOCM_* bits in the file HALVIX_LINES_IN names;
// and writes every request that sets a line or a break to the file
// HALVIX_LINES_LOG, one a line after the CLOCK_MONOTONIC time in ms
// ("81234 TIOCMSET 6", "81240 TIOCMBIS 2", "81300 TIOCSBRK", ...), so the
// test sees what the far end asked of the driver, and when.
// Only the device HALVIX_LINES_TTY names is touched; every other request
// goes to the kernel.
#include <asm/ioctls.h>
#include <asm/termios.h>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kOwnLines = TIOCM_DTR | TIOCM_RTS;
constexpr int kInputLines = TIOCM_CTS | TIOCM_DSR | TIOCM_RI | TIOCM_CD;

std::mutex& Lock()
{
    static std::mutex m;
    return m;
}

// DTR and RTS as last set.
int& Own()
{
    static int bits = 0;
    return bits;
}

bool IsTheTty(int fd)
{
    const char* path = std::getenv("HALVIX_LINES_TTY");
    struct stat want {};
    struct stat got {};
    return path && ::stat(path, &want) == 0 && ::fstat(fd, &got) == 0 && S_ISCHR(got.st_mode) &&
           got.st_rdev == want.st_rdev;
}

int InputLines()
{
    const char* path = std::getenv("HALVIX_LINES_IN");
    FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f)
        return 0;
    int bits = 0;
    if (std::fscanf(f, "%d", &bits) != 1)
        bits = 0;
    std::fclose(f);
    return bits & kInputLines;
}

void Note(const char* what, long value, bool withValue)
{
    const char* path = std::getenv("HALVIX_LINES_LOG");
    if (!path)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
    char line[96];
    const int n = withValue ? std::snprintf(line, sizeof line, "%lld %s %ld\n", ms, what, value)
                            : std::snprintf(line, sizeof line, "%lld %s\n", ms, what);
    // One write per line, appended: the test reads the file while it grows.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!::write(fd, line, size_t(n));
    ::close(fd);
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    using Ioctl = int (*)(int, unsigned long, ...);
    static const Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));

    switch (request) {
    case TIOCMGET:
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
        if (!IsTheTty(fd))
            break;
        {
            std::lock_guard<std::mutex> g(Lock());
            int* bits = static_cast<int*>(arg);
            if (request == TIOCMGET) {
                *bits = Own() | InputLines();
                return 0;
            }
            if (request == TIOCMSET) {
                Own() = *bits & kOwnLines;
                Note("TIOCMSET", *bits, true);
            } else if (request == TIOCMBIS) {
                Own() |= *bits & kOwnLines;
                Note("TIOCMBIS", *bits, true);
            } else {
                Own() &= ~(*bits & kOwnLines);
                Note("TIOCMBIC", *bits, true);
            }
        }
        return 0;
    case TIOCSBRK:
    case TIOCCBRK:
    case TCSBRK:
    case TCSBRKP:
        if (IsTheTty(fd)) {
            std::lock_guard<std::mutex> g(Lock());
            Note(request == TIOCSBRK ? "TIOCSBRK" : request == TIOCCBRK ? "TIOCCBRK"
                 : request == TCSBRK ? "TCSBRK" : "TCSBRKP",
                 long(reinterpret_cast<intptr_t>(arg)), request == TCSBRK || request == TCSBRKP);
        }
        break; // the pty takes a break itself
    default:
        break;
    }
    return real(fd, request, arg);
}
