// XMODEM with 128-byte blocks and the one-byte arithmetic checksum. The
// remote side asks for a transfer with a request line that the receive pump
// spots; the next transferTimer tick runs the whole transfer, letting the window
// process events while it waits for bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "receive/KeyboardState.h"
#include "link/Link.h"
#include "platform/Dialogs.h"
#include "receive/ReceivePump.h"
#include "term/TextLayer.h"

namespace halvix {

namespace xmodem {
constexpr uint8_t SOH = 0x01;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CAN = 0x18;
constexpr size_t kBlockData = 128;
constexpr size_t kBlockSize = 132;
// Longest wait for an answer, or for the next block.
constexpr int64_t kAnswerMs = 3000;
// Longest gap between two bytes of one block.
constexpr int64_t kByteGapMs = 50;
// A block refused this many times in a row ends the transfer.
constexpr int kMaxNaks = 10;
} // namespace xmodem

// How a transfer ended.
enum class XmodemEnd {
    Completed,       // the file went across whole
    NotStarted,      // file dialog cancelled, or nothing to send
    TimedOut,        // the other side stopped answering
    TooManyErrors,   // one block failed kMaxNaks times
    OutOfSequence,   // a block number that is neither the next nor a repeat
    RemoteCancelled, // the other side sent CAN
    UserAborted,     // Ctrl-C
};

// SOH, number, 255 - number, the 128 data bytes, the sum of the data bytes.
std::string XmodemBlock(uint8_t number, std::string_view data128);

// The message for a transfer that ended without the file arriving whole;
// empty for every other end.
std::string XmodemFailureText(bool upload, XmodemEnd end);

// The file dialogs of the transfers ("XModem LOAD" and "XModem SAVE").
Dialogs::FileDialogSpec UploadDialogSpec();
Dialogs::FileDialogSpec DownloadDialogSpec();

// Reads a file for upload as text lines, each followed by LF.
bool ReadUploadFile(const std::string& path, std::string& out);

// What a transfer works with.
struct XmodemPeers {
    Link& link;
    TextLayer& text;
    KeyboardState& keys;
    Dialogs& dialogs;
};

// Sends a file to a remote receiver that has said "XMODEM RECEIVE".
class XmodemUpload {
public:
    explicit XmodemUpload(const XmodemPeers& peers) : p_(peers) {}
    XmodemEnd Run();

private:
    enum class Answer { Ack, Nak, Can, TimedOut };
    Answer AwaitAnswer();
    // Sends one block until it is acknowledged, refused too often or the
    // transfer is otherwise over.
    XmodemEnd SendBlock(const std::string& block);

    XmodemPeers p_;
};

// Receives a file from a remote sender that has said "XMODEM SEND".
class XmodemDownload {
public:
    explicit XmodemDownload(const XmodemPeers& peers) : p_(peers) {}
    XmodemEnd Run();

private:
    enum class Verdict { Accept, Repeat, Damaged, OutOfSequence };
    // Reads the 131 bytes after SOH; false when a byte is late.
    bool ReadBlockBody();
    Verdict Judge() const;
    XmodemEnd Cancel(XmodemEnd why);
    void Save();

    XmodemPeers p_;
    uint8_t body_[xmodem::kBlockSize - 1] = {};
    std::string data_;
    uint8_t lastNumber_ = 0;
    bool anyAccepted_ = false;
    int naks_ = 0;
};

// The XMODEM half of the transferTimer tick.
class XmodemTransfer {
public:
    XmodemTransfer(Link& link, TextLayer& text, ReceivePump& pump, KeyboardState& keys, Dialogs& dialogs,
                   std::function<void(bool)> enableTransferTimer);

    // Runs the transfers the receive pump asked for (upload first when both
    // lines were seen). Returns false when none was asked for, so the tick
    // belongs to the paste.
    bool TransferTick();
    // For owners that create their timer after the transfer object.
    void SetEnableTransferTimer(std::function<void(bool)> f) { enableTransferTimer_ = std::move(f); }

    XmodemEnd LastUpload = XmodemEnd::NotStarted;
    XmodemEnd LastDownload = XmodemEnd::NotStarted;

private:
    XmodemPeers peers_;
    ReceivePump& pump_;
    std::function<void(bool)> enableTransferTimer_;
};

} // namespace halvix
