#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/UserFiles.h"

#include "transfer/Xmodem.h"

namespace halvix {

using namespace xmodem;
using Got = XmodemLine::Got;

namespace {
const std::string kClearProgress = std::string(16, ' ') + "\r";
} // namespace

Got XmodemDownload::ReadBlockBody()
{
    for (uint8_t& b : body_) {
        const Got got = line_.Next(b, line_.ByteGapMs());
        if (got != Got::Byte)
            return got;
    }
    return Got::Byte;
}

XmodemDownload::Verdict XmodemDownload::Judge() const
{
    const uint8_t number = body_[0];
    if (uint8_t(number + body_[1]) != 255)
        return Verdict::Damaged;
    uint8_t sum = 0;
    for (size_t i = 2; i < 2 + kBlockData; ++i)
        sum = uint8_t(sum + body_[i]);
    if (sum != body_[2 + kBlockData])
        return Verdict::Damaged;
    if (number == uint8_t(lastNumber_ + 1))
        return Verdict::Accept;
    // The sender missed our ACK and sent the same block again.
    if (anyAccepted_ && number == lastNumber_)
        return Verdict::Repeat;
    return Verdict::OutOfSequence;
}

bool XmodemDownload::Refuse()
{
    if (++retries_ > kMaxRetries)
        return false;
    // Whatever is left of a garbled block would be read as the start of the
    // next one; the sender is waiting for our answer, so nothing new is lost.
    line_.Flush();
    line_.SendByte(NAK);
    return true;
}

bool XmodemDownload::EotStandsAlone()
{
    uint8_t b = 0;
    const Got got = line_.Next(b, line_.ByteGapMs());
    if (got == Got::Byte)
        line_.Purge();
    return got != Got::Byte;
}

XmodemEnd XmodemDownload::Fail(XmodemEnd why)
{
    line_.Cancel();
    p_.text.WriteString(kClearProgress);
    return why;
}

void XmodemDownload::LetBlockInFlightEnd(bool midBlock)
{
    uint8_t b = 0;
    // The next block (or EOT) follows our last answer at once; a sender
    // that has nothing more to say is given up on after the answer wait.
    if (!midBlock && line_.Next(b, line_.AnswerMs(1), false) != Got::Byte)
        return;
    // The rest of the block, however much of it there is; a gap between
    // two of its bytes ends it.
    for (size_t n = 0; n < kBlockSize && line_.Next(b, line_.ByteGapMs(), false) == Got::Byte; ++n) {
    }
}

XmodemEnd XmodemDownload::Stopped(Got why)
{
    switch (why) {
    case Got::Closed: return Fail(XmodemEnd::LinkClosed);
    case Got::Exit: return Fail(XmodemEnd::ProgramExit);
    case Got::CtrlC: return Fail(XmodemEnd::UserAborted);
    case Got::Byte:
    case Got::TimedOut: break;
    }
    return Fail(XmodemEnd::TimedOut);
}

XmodemEnd XmodemDownload::Run()
{
    data_.clear();
    line_.Flush();
    if (!line_.SendByte(NAK))
        return Stopped(Got::Closed);

    bool lastWasCan = false;
    for (;;) {
        uint8_t b = 0;
        const Got got = line_.Next(b, line_.AnswerMs(1));
        if (got == Got::TimedOut) {
            // Our NAK or ACK may have been lost: ask for the block we await.
            if (!Refuse())
                return Fail(XmodemEnd::TimedOut);
            lastWasCan = false;
            continue;
        }
        if (got == Got::CtrlC || got == Got::Exit)
            LetBlockInFlightEnd(false);
        if (got != Got::Byte)
            return Stopped(got);

        const bool can = b == CAN;
        switch (b) {
        case SOH: {
            const Got body = ReadBlockBody();
            if (body == Got::TimedOut) { // a short block: a byte was lost
                if (!Refuse())
                    return Fail(XmodemEnd::TooManyErrors);
                break;
            }
            if (body == Got::CtrlC || body == Got::Exit)
                LetBlockInFlightEnd(true);
            if (body != Got::Byte)
                return Stopped(body);
            switch (Judge()) {
            case Verdict::Accept:
                line_.SendByte(ACK);
                data_.append(reinterpret_cast<const char*>(body_ + 2), kBlockData);
                lastNumber_ = body_[0];
                anyAccepted_ = true;
                retries_ = 0;
                p_.text.WriteString("  " + std::to_string(data_.size()) + "\r");
                break;
            case Verdict::Repeat:
                line_.SendByte(ACK);
                break;
            case Verdict::Damaged:
                if (!Refuse())
                    return Fail(XmodemEnd::TooManyErrors);
                break;
            case Verdict::OutOfSequence:
                return Fail(XmodemEnd::OutOfSequence);
            }
            break;
        }
        case EOT:
            if (!EotStandsAlone()) { // part of a garbled block
                if (!Refuse())
                    return Fail(XmodemEnd::TooManyErrors);
                break;
            }
            if (const std::optional<Got> why = line_.Interrupted())
                return Stopped(*why);
            line_.SendByte(ACK);
            p_.text.WriteString(kClearProgress);
            Save();
            return XmodemEnd::Completed;
        case CAN:
            // One CAN can be noise; the sender cancels with two in a row.
            if (lastWasCan) {
                line_.Purge();
                p_.text.WriteString(kClearProgress);
                return XmodemEnd::RemoteCancelled;
            }
            break;
        default:
            break; // noise between blocks
        }
        lastWasCan = can;
    }
}

void XmodemDownload::Save()
{
    while (!data_.empty() && data_.back() == '\0')
        data_.pop_back();
    if (data_.size() < 2 || data_.compare(data_.size() - 2, 2, "\r\n") != 0)
        data_ += "\r\n";

    const std::string path = p_.dialogs.SaveFile(DownloadDialogRequest());
    if (path.empty())
        return;
    // A FIFO that nobody reads fails at once instead of holding the window.
    const int fd = OpenForWriting(path, O_CREAT | O_TRUNC);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !f)
        ::close(fd);
    bool ok = f != nullptr;
    if (ok)
        ok = std::fwrite(data_.data(), 1, data_.size(), f) == data_.size();
    if (f)
        ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        p_.dialogs.ShowMessage("\r      Exception writing to file " + path + "      " + "\r");
}

} // namespace halvix
