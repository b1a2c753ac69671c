// The clean-up applied to text before it goes to the remote side: 7-bit
// bytes, CR line ends, no stray control bytes, no trailing spaces, a final
// CR, and optionally NUL padding to whole 128-byte blocks.
#pragma once
#include <string>

namespace halvix {

// keepCtrlZ keeps 0x1A bytes (the paste wants them; an upload does not);
// pad appends NULs until the length is a multiple of 128.
void PrepareText(std::string& text, bool keepCtrlZ, bool pad);

} // namespace halvix
