// The log file: the text that reaches the screen, recorded byte for byte
// (0x20..0x7E, TAB, LF, CR) as the character writer hands it over.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/Link.h"
#include "platform/Dialogs.h"
#include "term/LogHook.h"

namespace halvix {

class LogFile final : public LogHook {
public:
    static constexpr size_t kBufferSize = 4096;

    LogFile(PendingError& error, Dialogs& dialogs);
    // Flushes and closes quietly.
    ~LogFile() override;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // "LOG to file": asks for a file ("Save File As", asking before it
    // overwrites) and starts it empty. Cancelled: nothing changes.
    void StartLog();
    // "STOP logging": logging off, then flush and close, ignoring failures.
    void StopLog();

    // LoggingOn() (LogHook): true while the file is open for writing.
    // The same flag, for displays that read it on every tick.
    const bool& LoggingFlag() const { return on_; }
    // The append start: re-opens the last chosen file (which must exist)
    // for appending; false (logging off, file closed) when there is none or
    // it cannot be opened. The caller reports the failure.
    bool ReopenForAppend();
    // Appends one byte; a CR also flushes. A failure stops logging and posts
    // the write-failure code once.
    void LogByte(uint8_t ch) override;

    // Time-stamped lines: each line written from now on begins with
    // "[YYYY-MM-DD hh:mm:ss.mmm] ", the time of its first byte as the time
    // source gives it. Off, the file holds the bytes alone.
    void SetStamps(bool on) { stamps_ = on; }
    bool Stamps() const { return stamps_; }
    // The time of the byte being logged, ms since 1970.
    void SetTimeSource(std::function<int64_t()> now) { now_ = std::move(now); }

    // The file name the dialog last returned (empty until the first choice).
    const std::string& FileName() const { return fileName_; }

private:
    bool Open(int flags);
    bool Flush();
    // Logging off, then flush and close, each ignoring its own failure.
    void CloseQuietly();
    void WriteFailed();
    // Appends one byte to the buffer; false when the buffer could not be
    // written out to make room (logging has stopped then).
    bool Put(uint8_t ch);

    PendingError& error_;
    Dialogs& dialogs_;
    std::string fileName_;
    int fd_ = -1;
    size_t used_ = 0;
    bool stamps_ = false;
    // The next byte logged begins a line.
    bool atLineStart_ = true;
    std::function<int64_t()> now_;
    std::array<uint8_t, kBufferSize> buf_{};
};

} // namespace halvix
