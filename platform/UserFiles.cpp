#include "platform/UserFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

SaveTarget ResolveSaveTarget(const std::string& path)
{
    // As many links as the kernel follows in one path before ELOOP.
    constexpr int kMaxLinks = 40;
    SaveTarget t;
    t.path = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        // What cannot be looked at (a missing folder, one we may not
        // search) is left to the save, which then fails with the reason.
        if (::lstat(t.path.c_str(), &st) != 0) {
            t.kind = SaveTarget::Kind::Missing;
            return t;
        }
        if (!S_ISLNK(st.st_mode)) {
            t.kind = S_ISREG(st.st_mode) ? SaveTarget::Kind::Regular : SaveTarget::Kind::Other;
            return t;
        }
        std::error_code ec;
        const std::filesystem::path to = std::filesystem::read_symlink(t.path, ec);
        if (ec || links == kMaxLinks) {
            t.error = ec ? ec.value() : ELOOP;
            t.kind = SaveTarget::Kind::Unreachable;
            return t;
        }
        // A relative link is read from the folder the link is in.
        t.path = to.is_absolute() ? to.string() : (std::filesystem::path(t.path).parent_path() / to).string();
    }
}

int ReplaceFile(const std::string& path, std::string_view data)
{
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // Named for this process, so two programs saving at once never write
    // into the same temporary file; one left by a crash is replaced.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // The new file keeps the permissions the user gave the old one.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0)
        (void)::fchmod(fd, old.st_mode & 07777);
    int failure = 0;
    if (!WriteAll(fd, data) || ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temp.c_str());
        return failure;
    }
    // The rename itself reaches the disk with the folder.
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

} // namespace halvix
