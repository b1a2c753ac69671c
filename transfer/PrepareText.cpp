#include "transfer/PrepareText.h"

namespace halvix {

void PrepareText(std::string& text, bool keepCtrlZ, bool pad)
{
    // One pass per rule, in the order the rules apply; each pass keeps the
    // result of repeating its rule until nothing changes.
    std::string out;
    out.reserve(text.size() + 128);

    // Bit 7 cleared; every LF that follows one of the text's own CRs dropped (a CR
    // followed by a run of LFs becomes one CR); the remaining LFs become CR.
    bool afterCr = false;
    for (char c : text) {
        const char b = char(uint8_t(c) & 0x7F);
        if (b == '\n') {
            if (!afterCr)
                out += '\r';
        } else {
            out += b;
            afterCr = b == '\r';
        }
    }

    // Control bytes other than TAB, CR (and Ctrl-Z when kept) go; spaces
    // before a CR go, as do spaces at the very end.
    std::string clean;
    clean.reserve(out.size() + 128);
    for (char b : out) {
        const uint8_t u = uint8_t(b);
        if (u < 0x20 && b != '\t' && b != '\r' && !(keepCtrlZ && u == 0x1A))
            continue;
        if (b == '\r') {
            while (!clean.empty() && clean.back() == ' ')
                clean.pop_back();
        }
        clean += b;
    }
    while (!clean.empty() && clean.back() == ' ')
        clean.pop_back();

    if (!clean.empty() && clean.back() != '\r' && clean.back() != '\x1A')
        clean += '\r';
    if (pad && clean.size() % 128 != 0)
        clean.append(128 - clean.size() % 128, '\0');
    text = std::move(clean);
}

} // namespace halvix
