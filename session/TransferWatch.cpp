/*
 * Spots a transfer request in the received bytes and latches it until the transfer takes it.
 */
#include "session/TransferWatch.h"

#include <algorithm>
#include <utility>

namespace halvix {

void TransferWatch::Elapse(int32_t tickMs)
{
    if (armMs_ == 0)
        return;
    // Stops at 0, which means unarmed: 250 ms in ticks of 100 goes 150, 50, 0.
    armMs_ = std::max(0, armMs_ - tickMs);
    if (armMs_ == 0)
        watched_.clear();
}

bool TransferWatch::Watch(uint8_t b)
{
    // Other bytes are skipped without breaking a match in progress.
    if (b == '\n' || b == '\r' || (b >= 0x20 && b <= 0x7E)) {
        if (watched_.size() >= kWatchLength)
            watched_.erase(0, 1);
        watched_ += char(b);
    }
    if (watched_.find("XMODEM RECEIVE\r\n") != std::string::npos)
        upload_ = true;
    if (watched_.find("XMODEM SEND\r\n") != std::string::npos)
        download_ = true;
    waiting_ = upload_ || download_;
    if (!waiting_)
        return false;
    watched_.clear();
    return true;
}

bool TransferWatch::Take() { return std::exchange(waiting_, false); }

} // namespace halvix
