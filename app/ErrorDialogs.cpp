/*
 * Words link failures as message texts and shows them in dialogs. ErrorTick drives it: each call
 * first checks that the open device's node still exists and closes the port if it does not, then
 * takes one pending record from link_.error. The hooks vanished_ and tell_, where set, can keep a
 * failure from being shown. ErrorMessageText picks the wording by code, and the four numbers in a
 * record mean something different for each code, so whoever posts a record must fill them as the
 * matching case reads them.
 */
#include "app/ErrorDialogs.h"

#include <sys/stat.h>

#include "link/LinkError.h"
#include "link/NetConnector.h"

namespace halvix {

namespace {

// Names the busy side from two flags, d[1] for receive and d[2] for transmit. Equal flags single
// out neither side and give an empty string. The blank at the end lets the result drop into the
// sentence: 1 and 0 give "Communications System (Serial Receive) is Busy".
std::string SideName(const std::array<int32_t, 4>& d)
{
    if (d[1] == d[2])
        return {};
    if (d[1] == 1)
        return "(Serial Receive) ";
    if (d[2] == 1)
        return "(Serial Transmit) ";
    return {};
}
} // namespace

// CallNone and values outside the enumeration both end at "other". With no default label, a
// compiler can warn when a new enumerator has no case here.
std::string DeviceCallName(DeviceCallCode call)
{
    switch (call) {
    case CallClose: return "Close Device";
    case CallOpen: return "Open Device";
    case CallIoctl: return "IO Control";
    case CallFlush: return "Flush Tx Data";
    case CallSetAttr: return "Set Attributes";
    case CallRead: return "Read Data";
    case CallWrite: return "Write Data";
    case CallNone: break;
    }
    return "other";
}

// Builds the whole message for one failure, with "\r" as the line break. d is read by position,
// and a code that needs no numbers ignores it.
std::string ErrorMessageText(LinkError code, const std::string& device, const std::array<int32_t, 4>& d,
                             const std::string& logFileName)
{
    const std::string comms = "\r      Communications Error      \r\r      ";
    // Without a name the log messages say so in words, not with a blank line.
    const std::string log = logFileName.empty() ? "(filename not specified)" : logFileName;
    auto n = [](int32_t v) { return std::to_string(v); };
    switch (code) {
    // d[0] holds the reason; kOpenInUse adds a line about it, and other values leave the message
    // as it is.
    case LinkError::OpenFailed:
        return comms + "Failed to open serial port:      \r      " + device + kPad + "\r" +
               (d[0] == kOpenInUse ? "\r      The device is in use by another program      \r" : "");
    case LinkError::FlushFailed: return comms + "Failed to flush serial port:      \r      " + device + kPad + "\r";
    case LinkError::ConfigureFailed:
        return comms + "Failed to configure serial port:      \r      " + device + kPad + "\r";
    // d[0] is the rate asked for and d[1] the rate the device took, with 0 for none. 115200 and 0
    // read "does not support 115200 baud"; 250000 and 249600 read "set 249600 baud instead of
    // 250000".
    case LinkError::RateNotSet:
        return comms + "Failed to set the baud rate of serial port:      \r      " + device + kPad + "\r\r" + kPad +
               (d[1] == 0 ? "The device does not support " + n(d[0]) + " baud"
                          : "The device set " + n(d[1]) + " baud instead of " + n(d[0])) +
               kPad + "\r";
    case LinkError::ReadFailed:
        return comms + "Error reading data from serial port:      \r      " + device + kPad + "\r\r" + kPad +
               "Connection has been Closed" + kPad + "\r";
    case LinkError::WriteFailed:
        return comms + "Error writing data to serial port:      \r      " + device + kPad + "\r\r" + kPad +
               "Connection has been Closed" + kPad + "\r";
    // d[0] is a NetFailure and d[1] its detail, both worded by NetFailureText. NetClosed uses the
    // same pair.
    case LinkError::NetConnectFailed:
        return comms + "Failed to connect to:      \r      " + device + kPad + "\r\r" + kPad +
               NetFailureText(NetFailure(d[0]), d[1]) + kPad + "\r";
    case LinkError::NetClosed:
        return comms + "The connection to      \r      " + device + kPad + "\r" + kPad + "was lost: " +
               NetFailureText(NetFailure(d[0]), d[1]) + kPad + "\r\r" + kPad + "Connection has been Closed" + kPad +
               "\r";
    // The same order as for RateNotSet: d[0] asked for, d[1] set.
    case LinkError::NetRateRefused:
        return comms + "The server of      \r      " + device + kPad + "\r" + kPad + "set " + n(d[1]) +
               " baud instead of " + n(d[0]) + kPad + "\r";
    case LinkError::LogAppendFailed:
        return "\r      Failed to Append to existing Log File:      \r      " + log + kPad + "\r";
    case LinkError::LogCreateFailed: return "\r      Could not create new Log File:      \r      " + log + kPad + "\r";
    case LinkError::LogWriteFailed:
        return "\r      Writing to the Log File failed, logging stopped:      \r      " + log + kPad + "\r";
    case LinkError::FontTooSmall: return "\r      Selected font size is too small      \r";
    // d[0] and d[1] are the size needed, d[2] and d[3] the size there is.
    case LinkError::FontTooLarge:
        return "\r      Selected font size is too large      \r\r      need: " + n(d[0]) + " x " + n(d[1]) +
               " pixels" + kPad + "\r" + kPad + "have: " + n(d[2]) + " x " + n(d[3]) + " pixels" + kPad + "\r";
    // d[0] is the device call being waited for; d[1] and d[2] are the side flags that SideName
    // reads.
    case LinkError::IoThreadBusy:
        return "\r      Communications System " + SideName(d) + "is Busy" + kPad + "\r\r" + kPad +
               "Waiting on function:  " + DeviceCallName(DeviceCallCode(d[0])) + kPad + "\r" + kPad +
               "Please wait 30 seconds, then try again" + kPad + "\r";
    case LinkError::BadControlString:
        return "\r      Missing Decimal Digit(s) following  \"/\"  Character      \r\r"
               "      Enter  //  if a single  /  character is required,      \r"
               "      otherwise there must be at least ONE decimal      \r"
               "      digit after each  /  character.  Any digits beyond      \r"
               "      the 3rd are treated as plain text.      \r";
    case LinkError::None: break;
    }
    // Reached by None and by a code without a case above. The code and all four numbers are
    // printed, so that the report still says what was posted.
    return "\r      An unknown error (" + n(int32_t(code)) + ") has occured" + kPad + "\r" + kPad + "data : " +
           n(d[0]) + ", " + n(d[1]) + ", " + n(d[2]) + ", " + n(d[3]) + kPad + "\r";
}

std::string VanishedDeviceText(const std::string& path)
{
    return "\r      Serial device symlink missing:      \r      " + path + kPad + "\r" + "\r" + kPad +
           "If you are using a USB to serial bridge," + kPad + "\r" + kPad + "please check that the USB cable has not" +
           kPad + "\r" + kPad + "been unplugged." + kPad + "\r";
}

// Follows symbolic links, so a link left without its target counts as gone. Whatever makes stat()
// fail counts the same way, not just an absent file.
bool DeviceNodeExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Either callback may be empty, as ErrorTick tests each before calling it. ErrorTick relies on
// closeSerialPort to take the link offline; otherwise the next tick would find the same device
// missing again.
ErrorDialogs::ErrorDialogs(Link& link, Dialogs& dialogs, std::function<void()> closeSerialPort,
                           std::function<std::string()> logFileName)
    : link_(link), dialogs_(dialogs), closeSerialPort_(std::move(closeSerialPort)),
      logFileName_(std::move(logFileName))
{
}

void ErrorDialogs::ErrorTick()
{
    // A network port has no node to vanish: its end shows as a failed read.
    if (link_.IsOnline() && !link_.net.IsNetwork() && !DeviceNodeExists(link_.Path())) {
        // Copied while the port is still open, because the path is needed after closing, for the
        // two Drop calls and the message.
        const std::string path = link_.Path();
        if (closeSerialPort_)
            closeSerialPort_();
        // A read or write that failed on the vanishing device while it was
        // being closed reports the same unplug: show it once.
        link_.error.Drop(LinkError::ReadFailed, path);
        link_.error.Drop(LinkError::WriteFailed, path);
        // When vanished_ returns true it has dealt with the loss, and no dialog is shown.
        if (!(vanished_ && vanished_(path)))
            dialogs_.ShowError(VanishedDeviceText(path));
    }
    // One failure a tick, taken before its dialog shows, so a failure posted
    // while it is open, or waiting behind it, is shown by a later tick in a
    // dialog of its own.
    PendingError::Record r = link_.error.Take();
    // These three codes mean that the connection has ended. They are offered to vanished_ first,
    // and a true result ends the tick.
    const bool lost = r.ErrorCode == LinkError::ReadFailed || r.ErrorCode == LinkError::WriteFailed ||
                      r.ErrorCode == LinkError::NetClosed;
    if (lost && vanished_ && vanished_(r.ErrorDevice))
        return;
    // tell_ returns false to keep a failure quiet. It comes after vanished_, so it is not asked
    // about a loss that was already dealt with there.
    if (r.ErrorCode != LinkError::None && tell_ && !tell_(r.ErrorCode, r.ErrorDevice))
        return;
    // A device that hung up and whose node has gone was unplugged: told as
    // the check above tells it, whichever of the two saw it first.
    if (r.ErrorCode == LinkError::ReadFailed && r.ErrorData[0] == kHungUp && !DeviceNodeExists(r.ErrorDevice)) {
        dialogs_.ShowError(VanishedDeviceText(r.ErrorDevice));
        return;
    }
    if (r.ErrorCode != LinkError::None) {
        const bool aboutLog = r.ErrorCode == LinkError::LogAppendFailed || r.ErrorCode == LinkError::LogCreateFailed ||
                              r.ErrorCode == LinkError::LogWriteFailed;
        // The name is fetched for the three log codes, whose messages print it, and at the time of
        // showing: the dialog has the name that logFileName_ gives now, not one stored with the
        // failure.
        const std::string log = aboutLog && logFileName_ ? logFileName_() : "";
        dialogs_.ShowError(ErrorMessageText(r.ErrorCode, r.ErrorDevice, r.ErrorData, log));
    }
}

} // namespace halvix
