/*
 * Replaces each '\r' one for one, so "\r\n" becomes two breaks.
 */
#include "platform/Dialogs.h"

namespace halvix {

std::string MessageDisplayText(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c == '\r')
            c = '\n';
    return out;
}

} // namespace halvix
