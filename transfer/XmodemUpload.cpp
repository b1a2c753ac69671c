#include <algorithm>
#include <string>

#include "transfer/PrepareText.h"
#include "transfer/TextFile.h"
#include "transfer/Xmodem.h"

namespace halvix {

using namespace xmodem;
using Got = XmodemLine::Got;

XmodemEnd XmodemUpload::Stopped() const
{
    if (const std::optional<Got> why = line_.Interrupted()) {
        switch (*why) {
        case Got::Closed: return XmodemEnd::LinkClosed;
        case Got::Exit: return XmodemEnd::ProgramExit;
        case Got::CtrlC: return XmodemEnd::UserAborted;
        case Got::Byte:
        case Got::TimedOut: break;
        }
    }
    return XmodemEnd::TimedOut;
}

XmodemUpload::Answer XmodemUpload::AwaitAnswer(int64_t waitMs, bool heedStops)
{
    const Tick start = p_.link.clock().Now();
    bool lastWasCan = false;
    for (;;) {
        uint8_t b = 0;
        const Got got = line_.Next(b, std::max<int64_t>(0, waitMs - p_.link.ElapsedMs(start)), heedStops);
        if (got == Got::TimedOut) {
            inFlight_ = false;
            return Answer::TimedOut;
        }
        if (got != Got::Byte)
            return Answer::Interrupted;
        if (b == ACK || b == NAK)
            inFlight_ = false;
        if (b == ACK)
            return Answer::Ack;
        if (b == NAK)
            return Answer::Nak;
        // One CAN can be noise; a receiver cancels with two in a row.
        if (b == CAN && lastWasCan) {
            inFlight_ = false;
            return Answer::Cancelled;
        }
        lastWasCan = b == CAN;
        // Anything else is line noise or the remote side talking: ignore it.
    }
}

XmodemEnd XmodemUpload::SendBlock(const std::string& block)
{
    for (int retries = 0;;) {
        // An answer still waiting belongs to an earlier block (a NAK the
        // receiver repeated while it waited for the first one, say).
        line_.Flush();
        if (!line_.Send(block))
            return XmodemEnd::LinkClosed;
        inFlight_ = true;
        sentSize_ = block.size();
        switch (AwaitAnswer(line_.AnswerMs(sentSize_))) {
        case Answer::Ack:
            // A block that went more than once can draw more than one
            // answer; let them come and drop them, so none is taken for the
            // next block's.
            if (retries > 0)
                line_.Purge();
            return XmodemEnd::Completed;
        case Answer::Cancelled: return XmodemEnd::RemoteCancelled;
        case Answer::Interrupted: return Stopped();
        case Answer::TimedOut:
            // The block or its ACK was lost; a receiver that has the block
            // acknowledges the copy.
            if (++retries > kMaxRetries)
                return XmodemEnd::TimedOut;
            break;
        case Answer::Nak:
            if (++retries > kMaxRetries)
                return XmodemEnd::TooManyErrors;
            break; // the receiver wants the block again
        }
    }
}

XmodemEnd XmodemUpload::Finish(XmodemEnd end)
{
    if (end == XmodemEnd::RemoteCancelled) {
        line_.Purge(); // the receiver knows; its leftovers are not text
    } else if (end != XmodemEnd::Completed && (started_ || line_.Closed())) {
        // A receiver empties its input when it answers a block, so CANs
        // that arrive behind the block, before the answer, are lost and it
        // waits on with long time-outs. Let the block in flight be answered
        // first; the CANs then reach a receiver that listens. No answer
        // soon: the block may have lost a byte on the way and the receiver
        // waits for it, so it will take the first CANs as the block's rest
        // and ask again only once it has emptied its input.
        bool unanswered = false;
        if (inFlight_ && !line_.Closed())
            unanswered = AwaitAnswer(line_.StopAnswerMs(sentSize_), false) == Answer::TimedOut;
        // With NAK, ACK or 'C' after our CANs, a receiver shows that it took
        // them for data and is still in the protocol.
        const char asksAgain[] = {char(NAK), char(ACK), 'C'};
        line_.Cancel(std::string_view(asksAgain, sizeof asksAgain), unanswered);
    }
    return end;
}

XmodemEnd XmodemUpload::Run()
{
    // The remote side answers CAN with ACK once it is ready for the command.
    line_.Flush();
    if (!line_.SendByte(CAN))
        return Finish(XmodemEnd::LinkClosed);
    const Got ready = line_.WaitFor(ACK, line_.AnswerMs(1));
    if (ready != Got::Byte)
        return Finish(ready == Got::TimedOut ? XmodemEnd::TimedOut : Stopped());

    const std::string path = ChooseTextFile(p_.dialogs, "XModem LOAD");
    if (path.empty())
        return XmodemEnd::NotStarted;
    std::string data;
    if (!ReadTextFile(path, data, ByteOrderMark::Keep)) {
        data.clear();
        p_.dialogs.ShowMessage("\r      Exception reading from file " + path + "      " + "\r");
    }
    PrepareText(data, false, true);
    if (data.empty())
        return XmodemEnd::NotStarted;

    line_.Flush();
    const std::string_view command = "XMODEM RECEIVE\r";
    if (!line_.Send(command))
        return Finish(XmodemEnd::LinkClosed);
    started_ = true;
    // Receivers repeat their NAK until a block comes, so a lost one is
    // waited out.
    XmodemEnd end = XmodemEnd::Completed;
    for (int tries = 0;; ++tries) {
        const Got go = line_.WaitFor(NAK, line_.AnswerMs(command.size()));
        if (go == Got::Byte)
            break;
        if (go != Got::TimedOut || tries >= kMaxRetries) {
            end = go == Got::TimedOut ? XmodemEnd::TimedOut : Stopped();
            break;
        }
    }

    uint8_t number = 0;
    size_t pos = 0;
    while (pos < data.size() && end == XmodemEnd::Completed) {
        if (line_.Interrupted()) {
            end = Stopped();
            break;
        }
        number = uint8_t(number + 1);
        p_.text.WriteString("  " + std::to_string(data.size() - pos) + " " + "\r");
        const std::string block = XmodemBlock(number, std::string_view(data).substr(pos, kBlockData));
        pos += kBlockData;
        end = SendBlock(block);
    }
    p_.text.WriteString("  wait...\r");
    if (end == XmodemEnd::Completed && line_.Interrupted())
        end = Stopped();
    // The EOT is answered like a block, and goes again when it is refused
    // or its answer does not come: a receiver that never got it would wait.
    if (end == XmodemEnd::Completed)
        end = SendBlock(std::string(1, char(EOT)));
    return Finish(end);
}

} // namespace halvix
