// Only the kernel's terminal headers here: <termios.h> defines a different
// struct termios under the same name.
#include "link/AnyRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace halvix {

int SetAnyRate(int fd, uint32_t baud)
{
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    // The output rate from c_ospeed; the input rate follows it (no CIBAUD bits).
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ::ioctl(fd, TCSETS2, &t);
}

int ReadRate(int fd, uint32_t& baud)
{
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    baud = t.c_ospeed;
    return 0;
}

} // namespace halvix
