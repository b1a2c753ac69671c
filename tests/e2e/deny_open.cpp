// A device node whose permissions udev has not set yet, for the window
// test: preloaded into the real program (LD_PRELOAD), an open of the path
// in HALVIX_DENY_PATH fails with EACCES for as long as the file named by
// HALVIX_DENY_FLAG exists. Every other open goes to the kernel.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool Denied(const char* path)
{
    const char* deny = getenv("HALVIX_DENY_PATH");
    const char* flag = getenv("HALVIX_DENY_FLAG");
    struct stat st {};
    return path && deny && flag && std::strcmp(path, deny) == 0 && ::stat(flag, &st) == 0;
}

mode_t ModeOf(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode_t(va_arg(ap, int)) : 0;
}

} // namespace

// The open or open64 named: refused while denied, else the kernel's.
static int OpenOrDeny(const char* symbol, const char* path, int flags, mode_t mode)
{
    if (Denied(path)) {
        errno = EACCES;
        return -1;
    }
    using Open = int (*)(const char*, int, ...);
    const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, symbol));
    return real(path, flags, mode);
}

extern "C" int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    return OpenOrDeny("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    return OpenOrDeny("open64", path, flags, mode);
}
