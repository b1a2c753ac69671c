#include <string>

#include "transfer/PrepareText.h"
#include "transfer/Xmodem.h"

namespace halvix {

using namespace xmodem;

namespace {
void SendByte(Link& link, uint8_t b)
{
    const char c = char(b);
    link.SendText(std::string_view(&c, 1));
}
} // namespace

XmodemUpload::Answer XmodemUpload::AwaitAnswer()
{
    const Tick start = p_.link.clock().Now();
    for (;;) {
        const int64_t left = kAnswerMs - p_.link.ElapsedMs(start);
        uint8_t b = 0;
        if (left < 0 || !p_.link.ReadRxByte(b, left > 0 ? left : 1))
            return Answer::TimedOut;
        if (b == ACK)
            return Answer::Ack;
        if (b == NAK)
            return Answer::Nak;
        if (b == CAN)
            return Answer::Can;
        // Anything else is line noise or the remote side talking: ignore it.
    }
}

XmodemEnd XmodemUpload::SendBlock(const std::string& block)
{
    for (int naks = 0;;) {
        p_.link.SendText(block);
        switch (AwaitAnswer()) {
        case Answer::Ack: return XmodemEnd::Completed;
        case Answer::Can: return XmodemEnd::RemoteCancelled;
        case Answer::TimedOut: return XmodemEnd::TimedOut;
        case Answer::Nak:
            if (++naks > kMaxNaks)
                return XmodemEnd::TooManyErrors;
            break; // the receiver wants the block again
        }
    }
}

XmodemEnd XmodemUpload::Run()
{
    Link& link = p_.link;

    // The remote side answers CAN with ACK once it is ready for the command.
    link.FlushRx();
    SendByte(link, CAN);
    if (!link.WaitForRxByte(ACK, kAnswerMs))
        return XmodemEnd::TimedOut;

    const std::string path = p_.dialogs.OpenFile(UploadDialogSpec());
    if (path.empty())
        return XmodemEnd::NotStarted;
    std::string data;
    if (!ReadUploadFile(path, data)) {
        data.clear();
        p_.dialogs.ShowMessage("\r      Exception reading from file " + path + "      " + "\r");
    }
    PrepareText(data, false, true);
    if (data.empty())
        return XmodemEnd::NotStarted;

    link.FlushRx();
    link.SendText("XMODEM RECEIVE\r");
    XmodemEnd end = link.WaitForRxByte(NAK, kAnswerMs) ? XmodemEnd::Completed : XmodemEnd::TimedOut;

    uint8_t number = 0;
    size_t pos = 0;
    while (pos < data.size() && end == XmodemEnd::Completed && !p_.keys.CtrlCSeen) {
        number = uint8_t(number + 1);
        p_.text.WriteString("  " + std::to_string(data.size() - pos) + " " + "\r");
        const std::string block = XmodemBlock(number, std::string_view(data).substr(pos, kBlockData));
        pos += kBlockData;
        end = SendBlock(block);
    }
    p_.text.WriteString("  wait...\r");

    // After a time-out or a cancel by the receiver there is nobody to tell.
    if (end == XmodemEnd::Completed && p_.keys.CtrlCSeen)
        end = XmodemEnd::UserAborted;
    if (end == XmodemEnd::UserAborted || end == XmodemEnd::TooManyErrors)
        SendByte(link, CAN);
    else if (end == XmodemEnd::Completed)
        SendByte(link, EOT);
    return end;
}

} // namespace halvix
