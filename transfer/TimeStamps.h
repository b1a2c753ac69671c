// Wall-clock times as the capture view and the log show them, in local
// time.
#pragma once
#include <cstdint>
#include <string>

namespace halvix {

// "hh:mm:ss.mmm" for ms since 1970; empty for 0 (no time known).
std::string FormatLineTime(int64_t ms);
// "[YYYY-MM-DD hh:mm:ss.mmm] ", the start of a time-stamped log line.
std::string FormatLogStamp(int64_t ms);

} // namespace halvix
