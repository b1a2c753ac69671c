#include "platform/UserFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvix {

bool ReadRegularFile(const std::string& path, std::string& out, uint64_t maxBytes, Oversize oversize)
{
    const bool startOnly = oversize == Oversize::ReadTheStart;
    out.clear();
    // Non-blocking, so opening a FIFO does not wait for a writer; what is
    // not a regular file is refused before anything is read from it.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (startOnly || uint64_t(st.st_size) <= maxBytes);
    if (ok) {
        out.reserve(size_t(std::min<uint64_t>(uint64_t(st.st_size), maxBytes)) + 1);
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                // A file that grows while it is read stops at the limit too.
                if (out.size() + size_t(n) > maxBytes) {
                    if (startOnly)
                        out.append(buf, size_t(maxBytes - out.size()));
                    else
                        ok = false;
                    break;
                }
                out.append(buf, size_t(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    if (!ok)
        out.clear();
    return ok;
}

int OpenForWriting(const std::string& path, int extraFlags, bool keepNonBlocking)
{
    int fd;
    do {
        fd = ::open(path.c_str(), extraFlags | O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 || keepNonBlocking)
        return fd;
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, std::string_view data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

} // namespace halvix
