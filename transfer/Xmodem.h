// XMODEM with 128-byte blocks and the one-byte arithmetic checksum. The
// remote side asks for a transfer with a request line that the receive pump
// spots; the next transferTimer tick runs the whole transfer, letting the window
// process events while it waits for bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "session/KeyboardState.h"
#include "link/Link.h"
#include "platform/Dialogs.h"
#include "session/TransferWatch.h"
#include "term/TextLayer.h"
#include "transfer/XmodemLine.h"

namespace halvix {

namespace xmodem {
constexpr uint8_t SOH = 0x01;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CAN = 0x18;
constexpr size_t kBlockData = 128;
constexpr size_t kBlockSize = 132;
// Longest wait for an answer, or for the next block; when it runs out the
// block (upload) or the answer (download) goes again. It and the gap below
// count from when what they wait for can have crossed the line (see
// XmodemLine): at 50 baud a block takes 26.4 s, its bytes 200 ms each.
constexpr int64_t kAnswerMs = 3000;
// Longest gap between two bytes of one block.
constexpr int64_t kByteGapMs = 50;
// Once the user has stopped an upload, the longest wait for the answer to
// the block in flight, beyond the block's own time on the line. A receiver
// that has the whole block answers within milliseconds; one that lost a
// byte of it waits for that byte (lrzsz's rx for 2 s) and the cancel must
// not wait for that (see XmodemLine::Cancel).
constexpr int64_t kStopAnswerMs = 200;
// A block may go wrong (refused, damaged, short, unanswered) this many times
// and be tried again; once more ends the transfer.
constexpr int kMaxRetries = 10;
} // namespace xmodem

// How a transfer ended.
enum class XmodemEnd {
    Completed,       // the file went across whole
    NotStarted,      // file dialog cancelled, or nothing to send
    TimedOut,        // the other side stopped answering
    TooManyErrors,   // one block failed more than xmodem::kMaxRetries times
    OutOfSequence,   // a block number that is neither the next nor a repeat
    RemoteCancelled, // the other side sent two CANs in a row
    UserAborted,     // Ctrl-C
    LinkClosed,      // the device went away or was disconnected
    ProgramExit,     // the window is closing
};

// SOH, number, 255 - number, the 128 data bytes, the sum of the data bytes.
std::string XmodemBlock(uint8_t number, std::string_view data128);

// The message for a transfer that ended without the file arriving whole;
// empty for every other end.
std::string XmodemFailureText(bool upload, XmodemEnd end);

// The download's file dialog, "XModem SAVE".
Dialogs::FileDialogRequest DownloadDialogRequest();

// What a transfer works with.
struct XmodemPeers {
    Link& link;
    TextLayer& text;
    KeyboardState& keys;
    Dialogs& dialogs;
    const bool& exitRequested;
};

// Sends a file to a remote receiver that has said "XMODEM RECEIVE".
class XmodemUpload {
public:
    explicit XmodemUpload(const XmodemPeers& peers)
        : p_(peers), line_(peers.link, peers.keys, peers.exitRequested) {}
    XmodemEnd Run();

private:
    enum class Answer { Ack, Nak, Cancelled, TimedOut, Interrupted };
    // The receiver's answer to what was sent last, waiting at most waitMs.
    // With heedStops false, Ctrl-C and exit do not end the wait (a closed
    // link still does).
    Answer AwaitAnswer(int64_t waitMs, bool heedStops = true);
    // Sends one block, or the EOT, until it is acknowledged, fails too
    // often or the transfer is otherwise over.
    XmodemEnd SendBlock(const std::string& block);
    // How an outside stop (Ctrl-C, link, exit) ends the upload.
    XmodemEnd Stopped() const;
    XmodemEnd Finish(XmodemEnd end);

    XmodemPeers p_;
    XmodemLine line_;
    // The receiver may be running: an unfinished upload must tell it.
    bool started_ = false;
    // A block (or the EOT) has gone out and its answer has not come yet.
    bool inFlight_ = false;
    // The size of the block (or EOT) that went out last.
    size_t sentSize_ = 0;
};

// Receives a file from a remote sender that has said "XMODEM SEND".
class XmodemDownload {
public:
    explicit XmodemDownload(const XmodemPeers& peers)
        : p_(peers), line_(peers.link, peers.keys, peers.exitRequested) {}
    XmodemEnd Run();

private:
    enum class Verdict { Accept, Repeat, Damaged, OutOfSequence };
    // Reads the 131 bytes after SOH: Byte when all came, TimedOut when one
    // is late (a short block), or why the transfer was stopped.
    XmodemLine::Got ReadBlockBody();
    Verdict Judge() const;
    // Asks for the awaited block again; false when it has failed too often.
    bool Refuse();
    // Whether an EOT is the sender's end rather than a stray byte of a
    // garbled block: nothing follows it.
    bool EotStandsAlone();
    XmodemEnd Fail(XmodemEnd why);
    XmodemEnd Stopped(XmodemLine::Got why);
    // A stop (Ctrl-C, the window closing) while the sender is sending a
    // block, or about to: the block is let through first, so the CANs come
    // where the sender reads its answer and none of its bytes arrive after
    // the cancel, to be drawn as text. midBlock: its first bytes are read.
    void LetBlockInFlightEnd(bool midBlock);
    void Save();

    XmodemPeers p_;
    XmodemLine line_;
    uint8_t body_[xmodem::kBlockSize - 1] = {};
    std::string data_;
    uint8_t lastNumber_ = 0;
    bool anyAccepted_ = false;
    int retries_ = 0;
};

// The XMODEM half of the transferTimer tick.
class XmodemTransfer {
public:
    XmodemTransfer(Link& link, TextLayer& text, TransferWatch& requests, KeyboardState& keys, Dialogs& dialogs,
                   std::function<void(bool)> enableTransferTimer);
    XmodemTransfer(const XmodemTransfer&) = delete;
    XmodemTransfer& operator=(const XmodemTransfer&) = delete;

    // Runs the transfers the board asked for (upload first when both
    // lines were seen). Returns false when none was asked for, so the tick
    // belongs to the paste.
    bool TransferTick();
    // For owners that create their timer after the transfer object.
    void SetEnableTransferTimer(std::function<void(bool)> f) { enableTransferTimer_ = std::move(f); }

    // A transfer is running (the window's close waits for it to end).
    bool Running() const { return running_; }
    // Ends the running transfer as Ctrl-C would, telling the peer and
    // saving nothing, and shows no message about it.
    void RequestExit() { exitRequested_ = true; }
    bool ExitRequested() const { return exitRequested_; }

    XmodemEnd LastUpload = XmodemEnd::NotStarted;
    XmodemEnd LastDownload = XmodemEnd::NotStarted;

private:
    void Report(bool upload, XmodemEnd end);

    bool exitRequested_ = false;
    bool running_ = false;
    XmodemPeers peers_;
    TransferWatch& requests_;
    std::function<void(bool)> enableTransferTimer_;
};

} // namespace halvix
