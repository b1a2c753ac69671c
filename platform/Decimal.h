// Decimal numbers as the program reads them everywhere: the settings file,
// the rate box and the parameters of VT sequences.
#pragma once
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace halvix {

// Decimal digits with an optional '+' or '-' in front and nothing else
// around them, the value within int32; nothing for an empty text, any other
// byte, or a value out of range.
inline std::optional<int32_t> ParseDecimal(std::string_view s)
{
    // std::from_chars takes a '-' but no '+'.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-')
            return std::nullopt;
    }
    int32_t v = 0;
    const char* const end = s.data() + s.size();
    const std::from_chars_result r = std::from_chars(s.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    return v;
}

} // namespace halvix
