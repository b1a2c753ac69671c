/*
 * Turns millisecond counts since 1970 into local-time text; both formatters share one split into
 * calendar fields and milliseconds.
 */
#include "transfer/TimeStamps.h"

#include <cstdio>
#include <ctime>

namespace halvix {

namespace {

struct LocalParts {
    std::tm tm{};
    int ms = 0;
};

LocalParts Split(int64_t ms)
{
    LocalParts p;
    // Floor division, so a time before 1970 still has 0..999 ms.
    int64_t seconds = ms / 1000;
    int64_t rest = ms % 1000;
    // For -1 the division gives second 0 and rest -1, which become second -1 and 999 ms.
    if (rest < 0) {
        rest += 1000;
        seconds -= 1;
    }
    const std::time_t t = std::time_t(seconds);
    localtime_r(&t, &p.tm);
    p.ms = int(rest);
    return p;
}

} // namespace

std::string FormatLineTime(int64_t ms)
{
    if (ms == 0)
        return {};
    const LocalParts p = Split(ms);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec, p.ms);
    return buf;
}

std::string FormatLogStamp(int64_t ms)
{
    // Zero is formatted like any other time here, so a log without a time source still gets full
    // stamps.
    const LocalParts p = Split(ms);
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", p.tm.tm_year + 1900, p.tm.tm_mon + 1,
                  p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec, p.ms);
    return buf;
}

} // namespace halvix
