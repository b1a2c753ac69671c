// The line's rate as any whole number of baud. <termios.h> knows only the
// rates that have a speed code; the kernel's termios2 takes any number
// (BOTHER) and reports the rate the driver really set. The kernel's headers
// clash with the C library's, so these calls live in a file of their own
// and this header includes neither.
#pragma once
#include <cstdint>

namespace halvix {

// Sets the input and output rate to `baud`, keeping the other attributes.
// 0, or -1 with errno.
int SetAnyRate(int fd, uint32_t baud);

// The output rate the driver has set, in baud. 0, or -1 with errno.
int ReadRate(int fd, uint32_t& baud);

} // namespace halvix
