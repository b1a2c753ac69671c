// A console that keeps what is written to it, for the tests to read.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Console.h"

namespace halvix {

class CapturingConsole final : public Console {
public:
    void WriteLine(std::string_view line) override
    {
        lines.emplace_back(line);
        if (onLine)
            onLine(lines.back());
    }
    void Write(std::string_view text) override { raw += text; }
    std::vector<std::string> lines;
    std::string raw;
    // Called after each line is kept (a test can make a line cost time).
    std::function<void(const std::string&)> onLine;
};

} // namespace halvix
