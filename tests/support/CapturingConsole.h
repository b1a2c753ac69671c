// A console that keeps what is written to it, for the tests to read.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/Console.h"

namespace halvix {

class CapturingConsole final : public Console {
public:
    void WriteLine(std::string_view line) override { lines.emplace_back(line); }
    void Write(std::string_view text) override { raw += text; }
    std::vector<std::string> lines;
    std::string raw;
};

} // namespace halvix
