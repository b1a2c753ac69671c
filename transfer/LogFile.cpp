#include "transfer/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/UserFiles.h"
#include "transfer/TimeStamps.h"

namespace halvix {

LogFile::LogFile(PendingError& error, Dialogs& dialogs) : error_(error), dialogs_(dialogs) {}

LogFile::~LogFile() { CloseQuietly(); }

bool LogFile::Open(int flags)
{
    CloseQuietly();
    // The log may be a FIFO, read by some other program; one that nobody
    // reads fails here at once instead of holding the window until a
    // reader comes.
    fd_ = OpenForWriting(fileName_, flags);
    on_ = fd_ >= 0;
    atLineStart_ = true;
    return on_;
}

void LogFile::StartLog()
{
    Dialogs::FileDialogRequest request;
    request.title = "Save File As";
    request.overwritePrompt = true;
    // The dialog keeps the last name it gave, and opens on it.
    request.initialDir = fileName_;
    const std::string chosen = dialogs_.SaveFile(request);
    if (chosen.empty())
        return;
    fileName_ = chosen;
    if (!Open(O_CREAT | O_TRUNC)) {
        CloseQuietly();
        error_.Post(LinkError::LogCreateFailed);
    }
}

void LogFile::StopLog() { CloseQuietly(); }

bool LogFile::ReopenForAppend()
{
    if (fileName_.empty())
        return false;
    if (Open(O_APPEND))
        return true;
    CloseQuietly();
    return false;
}

bool LogFile::Put(uint8_t ch)
{
    if (used_ == buf_.size() && !Flush()) {
        WriteFailed();
        return false;
    }
    buf_[used_++] = ch;
    return true;
}

void LogFile::LogByte(uint8_t ch)
{
    if (!on_)
        return;
    // The stamp waits for the line's first byte, so a stamp is never left
    // after the last line, and taking the stamps away leaves the bytes.
    if (stamps_ && atLineStart_) {
        for (char c : FormatLogStamp(now_ ? now_() : 0))
            if (!Put(uint8_t(c)))
                return;
    }
    atLineStart_ = ch == 0x0A;
    if (!Put(ch))
        return;
    if (ch == 0x0D && !Flush())
        WriteFailed();
}

bool LogFile::Flush()
{
    if (fd_ < 0)
        return false;
    size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(fd_, buf_.data() + done, used_ - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Keep what did not get out, for the one last try on closing.
            std::copy(buf_.begin() + ptrdiff_t(done), buf_.begin() + ptrdiff_t(used_), buf_.begin());
            used_ -= done;
            return false;
        }
        done += size_t(n);
    }
    used_ = 0;
    // A file deleted from under the log takes every later line with it
    // unseen: treat it as a failed write.
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && !(S_ISREG(st.st_mode) && st.st_nlink == 0);
}

void LogFile::CloseQuietly()
{
    on_ = false;
    if (fd_ >= 0) {
        Flush();
        ::close(fd_);
        fd_ = -1;
    }
    used_ = 0;
}

void LogFile::WriteFailed()
{
    // Logging stops at once; the lamp goes out and the error timer says why,
    // so nobody relies on a record that is no longer being kept.
    CloseQuietly();
    error_.Post(LinkError::LogWriteFailed);
}

} // namespace halvix
