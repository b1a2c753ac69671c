// A serial driver that refuses every rate set through termios2, for the
// window test: preloaded into the real program (LD_PRELOAD), it answers the
// program's TCSETS2 with EINVAL, as a UART that cannot make the rate does,
// and passes every other request on to the kernel.
#include <asm/termbits.h>
#include <asm/ioctls.h>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (request == TCSETS2) {
        errno = EINVAL;
        return -1;
    }
    using Ioctl = int (*)(int, unsigned long, ...);
    static const Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}
