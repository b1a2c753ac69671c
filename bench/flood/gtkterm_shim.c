/* LD_PRELOAD shim that lets GTKTerm open a pseudo-terminal as its port.
 *
 * GTKTerm looks its port up in udev and reads the modem lines with
 * TIOCMGET; a pty has no udev device and answers the modem-line ioctls with
 * ENOTTY, and GTKTerm closes the port at once. This answers those two
 * calls only:
 *   - a udev query for a /dev/pts/ node that finds nothing gets the udev
 *     device of /dev/null (a real object, so GTKTerm can release it);
 *   - TIOCMGET / TIOCMSET / TIOCMBIS / TIOCMBIC that fail with ENOTTY
 *     succeed, TIOCMGET reporting DTR, RTS, CTS, DSR and CD on.
 * Reads, writes and termios calls go to the pty untouched.
 *
 * Build: cc -shared -fPIC -O2 -o gtkterm_shim.so gtkterm_shim.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>

typedef int (*IoctlFn)(int, unsigned long, void*);
typedef void* (*QueryFn)(void*, const char*);

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    static IoctlFn real;
    if (!real)
        real = (IoctlFn)dlsym(RTLD_NEXT, "ioctl");
    int rc = real(fd, request, arg);
    if (rc < 0 && errno == ENOTTY &&
        (request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC)) {
        if (request == TIOCMGET && arg)
            *(int*)arg = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
        errno = 0;
        rc = 0;
    }
    return rc;
}

void* g_udev_client_query_by_device_file(void* client, const char* file)
{
    static QueryFn real;
    if (!real)
        real = (QueryFn)dlsym(RTLD_NEXT, "g_udev_client_query_by_device_file");
    void* device = real(client, file);
    if (!device && file && strncmp(file, "/dev/pts/", 9) == 0)
        device = real(client, "/dev/null");
    return device;
}
