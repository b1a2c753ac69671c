/*
 * Builds XMODEM blocks, words the messages for failed transfers and runs requested transfers from
 * the timer tick. TransferTick runs each transfer to its end within the one call, keeps and
 * reports its result, and only then tells the request watch that it has ended. The exit flag is
 * shared by reference with the transfers, so RequestExit can reach one that is already running.
 */
#include "transfer/Xmodem.h"

#include <cstdio>

namespace halvix {

std::string XmodemBlock(uint8_t number, std::string_view data128)
{
    std::string block;
    block.reserve(xmodem::kBlockSize);
    block += char(xmodem::SOH);
    block += char(number);
    // Block 1 carries 254 here: the two bytes add up to 255, which lets a receiver check the
    // number.
    block += char(255 - number);
    uint8_t sum = 0;
    for (size_t i = 0; i < xmodem::kBlockData; ++i) {
        // Short data is filled up with NULs, which leave the sum unchanged; bytes past 128 are
        // ignored.
        const char c = i < data128.size() ? data128[i] : '\0';
        block += c;
        // The sum wraps at 256, so 200 + 100 is kept as 44.
        sum = uint8_t(sum + uint8_t(c));
    }
    block += char(sum);
    return block;
}

std::string XmodemFailureText(bool upload, XmodemEnd end)
{
    const char* reason = nullptr;
    switch (end) {
    case XmodemEnd::Completed:
    case XmodemEnd::NotStarted:
    case XmodemEnd::ProgramExit: // the window is going away: nobody to read it
        return {};
    case XmodemEnd::TimedOut: reason = "No answer from the remote side (time-out)"; break;
    case XmodemEnd::TooManyErrors: reason = "Too many errors in one block"; break;
    case XmodemEnd::OutOfSequence: reason = "A block arrived out of sequence"; break;
    case XmodemEnd::RemoteCancelled: reason = "Cancelled by the remote side"; break;
    case XmodemEnd::UserAborted: reason = "Cancelled with Ctrl-C"; break;
    case XmodemEnd::LinkClosed: reason = "The connection was closed"; break;
    }
    std::string text = upload ? "\r      XModem upload not completed      \r\r      "
                              : "\r      XModem download not completed      \r\r      ";
    text += reason;
    text += "      \r";
    if (!upload)
        text += "      Nothing has been saved      \r";
    return text;
}

Dialogs::FileDialogRequest DownloadDialogRequest()
{
    Dialogs::FileDialogRequest request;
    request.title = "XModem SAVE";
    request.defaultExt = ".bas";
    request.overwritePrompt = true;
    return request;
}

XmodemTransfer::XmodemTransfer(Link& link, TextLayer& text, TransferWatch& requests, KeyboardState& keys,
                               Dialogs& dialogs, std::function<void(bool)> enableTransferTimer)
    : peers_{link, text, keys, dialogs, exitRequested_}, requests_(requests),
      enableTransferTimer_(std::move(enableTransferTimer))
{
}

bool XmodemTransfer::TransferTick()
{
    if (!requests_.Take())
        return false;
    // The waits below process events; this tick must not run again inside them.
    if (enableTransferTimer_)
        enableTransferTimer_(false);
    // A Ctrl-C seen before the transfer starts must not count against it.
    peers_.keys.CtrlCSeen = false;
    running_ = true;

    if (requests_.UploadPending()) {
        LastUpload = exitRequested_ ? XmodemEnd::ProgramExit : XmodemUpload(peers_).Run();
        Report(true, LastUpload);
        requests_.UploadEnded();
    }
    if (requests_.DownloadPending()) {
        // An exit requested during the upload ends a pending download here without running it.
        LastDownload = exitRequested_ ? XmodemEnd::ProgramExit : XmodemDownload(peers_).Run();
        Report(false, LastDownload);
        requests_.DownloadEnded();
    }

    running_ = false;
    if (enableTransferTimer_)
        enableTransferTimer_(true);
    return true;
}

void XmodemTransfer::Report(bool upload, XmodemEnd end)
{
    const std::string failure = XmodemFailureText(upload, end);
    // An exit may be requested while a transfer fails for another reason, so the flag is tested
    // besides the text.
    if (!failure.empty() && !exitRequested_)
        peers_.dialogs.ShowMessage(failure);
}

} // namespace halvix
