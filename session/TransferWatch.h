// The XMODEM request: after F11 or F12 is released, the receive drain looks
// for the board's "XMODEM RECEIVE" or "XMODEM SEND" line for a short while.
// A line seen stops the drain and hands the link to the transfer, which
// takes the request on its next tick and keeps the link until it ends.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace halvix {

class TransferWatch {
public:
    // How long the watch stays armed after the key, in ms, once the key
    // and the board's answer have crossed the line.
    static constexpr int32_t kArmMs = 250;
    // The longer request line, "XMODEM RECEIVE" and CR LF.
    static constexpr size_t kRequestLineBytes = 16;
    // The watched text keeps the last kWatchLength printable bytes, line
    // ends included: room for either request line.
    static constexpr size_t kWatchLength = 31;

    // F11 or F12 released; lineMs: how long its bytes and the answer take
    // on the line.
    void Arm(int64_t lineMs = 0) { armMs_ = int32_t(kArmMs + std::clamp<int64_t>(lineMs, 0, INT32_MAX - kArmMs)); }
    bool Armed() const { return armMs_ != 0; }
    // A receive tick of tickMs passed; an arming that runs out forgets what
    // it watched.
    void Elapse(int32_t tickMs);
    // One received byte while armed. True when it completed a request line:
    // the drain stops there and the watched text starts afresh.
    bool Watch(uint8_t b);

    // A request line was seen and its transfer has not ended: the link
    // belongs to the transfer (keys and mouse reports are not sent, the
    // drain waits).
    bool Pending() const { return upload_ || download_; }
    bool UploadPending() const { return upload_; }
    bool DownloadPending() const { return download_; }
    // The transfer's tick: true once for each request seen, when its
    // transfer should start.
    bool Take();
    // The transfer asked for ended.
    void UploadEnded() { upload_ = false; }
    void DownloadEnded() { download_ = false; }

    // As if the board's line had been seen (for the fuzzers and tests).
    void RequestUpload() { upload_ = waiting_ = true; }
    void RequestDownload() { download_ = waiting_ = true; }

    // What the watch holds, for tests.
    const std::string& Watched() const { return watched_; }
    int32_t ArmedMs() const { return armMs_; }

private:
    int32_t armMs_ = 0;
    std::string watched_;
    bool upload_ = false;   // "XMODEM RECEIVE": the board receives
    bool download_ = false; // "XMODEM SEND": the board sends
    bool waiting_ = false;  // seen and not yet taken by the transfer
};

} // namespace halvix
