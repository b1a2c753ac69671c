// The log file: the text that reaches the screen, recorded byte for byte
// (0x20..0x7E, TAB, LF, CR) as the character writer hands it over.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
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

    // LogHook: true while the file is open for writing.
    bool LoggingOn() const override { return on_; }
    // The same flag, for displays that read it on every tick.
    const bool& LoggingFlag() const { return on_; }
    // The append start: re-opens the last chosen file (which must exist)
    // for appending; false (logging off, file closed) when there is none or
    // it cannot be opened. The caller reports the failure.
    bool ReopenForAppend();
    // Appends one byte; a CR also flushes. A failure stops logging and posts
    // the write-failure code once.
    void LogByte(uint8_t ch) override;

    // The file name the dialog last returned (empty until the first choice).
    const std::string& FileName() const { return fileName_; }

private:
    bool Open(int flags);
    bool Flush();
    // Logging off, then flush and close, each ignoring its own failure.
    void CloseQuietly();
    void WriteFailed();

    PendingError& error_;
    Dialogs& dialogs_;
    std::string fileName_;
    int fd_ = -1;
    bool on_ = false;
    size_t used_ = 0;
    std::array<uint8_t, kBufferSize> buf_{};
};

} // namespace halvix
