/*
 * Writes diagnostics to stdout, flushing after each call, and turns device bytes into printable
 * text before CodeLine hands them to the virtual WriteLine.
 */
#include "platform/Console.h"

#include <cstdio>

namespace halvix {

void StdoutConsole::WriteLine(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void StdoutConsole::Write(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Console::CodeLine(std::string_view verdict, std::string_view lead, std::string_view deviceBytes)
{
    if (DiagMode != 2)
        return;
    // Only deviceBytes goes through the notation; verdict and lead are written as given.
    std::string line(verdict);
    line += lead;
    line += DumpNotation(deviceBytes);
    WriteLine(line);
}

std::string DumpNotation(std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so bytes from 128 up stay positive and c >> 4 stays within hex.
    for (unsigned char c : bytes) {
        switch (c) {
        case 7: out += "<BEL>"; break;
        case 8: out += "<BS>"; break;
        case 9: out += "<TAB>"; break;
        case 10: out += "<LF>"; break;
        case 13: out += "<CR>"; break;
        case 27: out += "<ESC>"; break;
        case 127: out += "<DEL>"; break;
        default:
            if (c >= 32 && c <= 126) {
                out += static_cast<char>(c);
            } else {
                // High half first: 0x9B gives indexes 9 and 11, so <9B>.
                out += '<';
                out += hex[c >> 4];
                out += hex[c & 15];
                out += '>';
            }
        }
    }
    return out;
}

} // namespace halvix
