#include <cstdio>
#include <string>

#include "transfer/Xmodem.h"

namespace halvix {

using namespace xmodem;

namespace {
void SendByte(Link& link, uint8_t b)
{
    const char c = char(b);
    link.SendText(std::string_view(&c, 1));
}
const std::string kClearProgress = std::string(16, ' ') + "\r";
} // namespace

bool XmodemDownload::ReadBlockBody()
{
    for (uint8_t& b : body_) {
        if (!p_.link.ReadRxByte(b, kByteGapMs))
            return false;
    }
    return true;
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

XmodemEnd XmodemDownload::Cancel(XmodemEnd why)
{
    SendByte(p_.link, CAN);
    p_.text.WriteString(kClearProgress);
    return why;
}

XmodemEnd XmodemDownload::Run()
{
    Link& link = p_.link;
    data_.clear();
    link.FlushRx();
    SendByte(link, NAK);

    for (;;) {
        uint8_t b = 0;
        if (!link.ReadRxByte(b, kAnswerMs))
            return XmodemEnd::TimedOut;
        switch (b) {
        case SOH:
            if (!ReadBlockBody())
                return XmodemEnd::TimedOut;
            if (p_.keys.CtrlCSeen)
                return Cancel(XmodemEnd::UserAborted);
            switch (Judge()) {
            case Verdict::Accept:
                SendByte(link, ACK);
                data_.append(reinterpret_cast<const char*>(body_ + 2), kBlockData);
                lastNumber_ = body_[0];
                anyAccepted_ = true;
                naks_ = 0;
                p_.text.WriteString("  " + std::to_string(data_.size()) + "\r");
                break;
            case Verdict::Repeat:
                SendByte(link, ACK);
                break;
            case Verdict::Damaged:
                if (++naks_ > kMaxNaks)
                    return Cancel(XmodemEnd::TooManyErrors);
                // Whatever is left of a garbled block would be read as the
                // start of the next one.
                link.FlushRx();
                SendByte(link, NAK);
                break;
            case Verdict::OutOfSequence:
                return Cancel(XmodemEnd::OutOfSequence);
            }
            break;
        case EOT:
            SendByte(link, ACK);
            p_.text.WriteString(kClearProgress);
            Save();
            return XmodemEnd::Completed;
        case CAN:
            return XmodemEnd::RemoteCancelled;
        default:
            break; // noise between blocks
        }
    }
}

void XmodemDownload::Save()
{
    while (!data_.empty() && data_.back() == '\0')
        data_.pop_back();
    if (data_.size() < 2 || data_.compare(data_.size() - 2, 2, "\r\n") != 0)
        data_ += "\r\n";

    const std::string path = p_.dialogs.SaveFile(DownloadDialogSpec());
    if (path.empty())
        return;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr;
    if (ok)
        ok = std::fwrite(data_.data(), 1, data_.size(), f) == data_.size();
    if (f)
        ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        p_.dialogs.ShowMessage("\r      Exception writing to file " + path + "      " + "\r");
}

} // namespace halvix
