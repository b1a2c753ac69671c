// What the character writer needs of the log file.
#pragma once
#include <cstdint>

namespace halvix {

class LogHook {
public:
    virtual ~LogHook() = default;
    // True while the log file is open. Asked for every character the
    // writer draws, so it reads a flag rather than calling through.
    bool LoggingOn() const { return on_; }
    // Appends one received byte; on CR also flushes. A failure stops logging
    // (the file is flushed and closed quietly).
    virtual void LogByte(uint8_t ch) = 0;

protected:
    bool on_ = false;
};

} // namespace halvix
