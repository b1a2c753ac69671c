// The failures the error timer shows, each posted as one of these codes
// with the device's path and up to four data words (PendingError). The
// numbers are what a message for an unknown code prints, so they stay put.
#pragma once
#include <cstdint>

namespace halvix {

enum class LinkError : int32_t {
    None = 0,
    OpenFailed = 1,       // data[0]: kOpenInUse when another program has the device
    FlushFailed = 2,
    ConfigureFailed = 3,
    ReadFailed = 4,       // the I/O thread closed the link; data[0]: kHungUp when the device hung up
    WriteFailed = 5,      // the I/O thread closed the link
    LogAppendFailed = 6,
    LogCreateFailed = 7,
    FontTooSmall = 8,
    FontTooLarge = 9,     // data: the width and height needed, then those available
    IoThreadBusy = 10,    // data: the device call it is stuck in, read busy, write busy
    BadControlString = 11, // a '/' without a decimal digit after it
    LogWriteFailed = 12,
    RateNotSet = 13,      // data: the rate asked for, the rate the driver set (0: refused)
    NetConnectFailed = 14, // device: the address; data: NetFailure, its detail
    NetClosed = 15,        // the I/O thread closed the link; data: NetFailure, its detail
    NetRateRefused = 16,   // data: the rate asked for, the rate the server set; the link stays up
};

// The first data word of OpenFailed when another program has the device: it
// is locked, or held exclusively.
constexpr int32_t kOpenInUse = 1;

// The first data word of ReadFailed when the device hung up (its read found
// the end: a USB bridge unplugged or re-enumerating, a pty's other side
// closed) rather than failing with an error.
constexpr int32_t kHungUp = 1;

} // namespace halvix
