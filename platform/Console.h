// Diagnostics output. The program writes to standard output.
#pragma once
#include <atomic>
#include <string>
#include <string_view>

namespace halvix {

class Console {
public:
    virtual ~Console() = default;
    virtual void WriteLine(std::string_view line) = 0;
    // Raw text (the received-data dump writes its own line breaks).
    virtual void Write(std::string_view text) = 0;

    // In mode 2, one line for an escape sequence or graphics command: the
    // verdict, the name of its lead byte, then its other bytes. They come from
    // the device, so control and high bytes are written in the dump notation
    // and cannot act on the console.
    void CodeLine(std::string_view verdict, std::string_view lead, std::string_view deviceBytes);

    // 0 off, 1 received data, 2 escape and graphics codes.
    std::atomic<int> DiagMode{0};
};

class StdoutConsole final : public Console {
public:
    void WriteLine(std::string_view line) override;
    void Write(std::string_view text) override;
};

// The received-data dump notation: printable bytes as themselves, a few
// control bytes by name (<ESC>, <CR> ...), every other byte as <XX>.
std::string DumpNotation(std::string_view bytes);

} // namespace halvix
