#include "app/ErrorDialogs.h"

#include <sys/stat.h>

#include "link/SerialPort.h"

namespace halvix {

namespace {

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

std::string DeviceCallName(int32_t call)
{
    switch (call) {
    case 1: return "Close Device";
    case 2: return "Open Device";
    case 3: return "IO Control";
    case 4: return "Flush Tx Data";
    case 5: return "Set Attributes";
    case 6: return "Read Data";
    case 7: return "Write Data";
    default: return "other";
    }
}

std::string ErrorMessageText(int32_t code, const std::string& device, const std::array<int32_t, 4>& d,
                             const std::string& logFileName)
{
    const std::string comms = "\r      Communications Error      \r\r      ";
    const std::string log = logFileName.empty() ? "(filename not specified)" : logFileName;
    auto n = [](int32_t v) { return std::to_string(v); };
    switch (code) {
    case 1:
        return comms + "Failed to open serial port:      \r      " + device + kPad + "\r" +
               (d[0] == kOpenInUse ? "\r      The device is in use by another program      \r" : "");
    case 2: return comms + "Failed to flush serial port:      \r      " + device + kPad + "\r";
    case 3: return comms + "Failed to configure serial port:      \r      " + device + kPad + "\r";
    case 4:
        return comms + "Error reading data from serial port:      \r      " + device + kPad + "\r\r" + kPad +
               "Connection has been Closed" + kPad + "\r";
    case 5:
        return comms + "Error writing data to serial port:      \r      " + device + kPad + "\r\r" + kPad +
               "Connection has been Closed" + kPad + "\r";
    case 6: return "\r      Failed to Append to existing Log File:      \r      " + log + kPad + "\r";
    case 7: return "\r      Could not create new Log File:      \r      " + log + kPad + "\r";
    case 12: return "\r      Writing to the Log File failed, logging stopped:      \r      " + log + kPad + "\r";
    case 8: return "\r      Selected font size is too small      \r";
    case 9:
        return "\r      Selected font size is too large      \r\r      need: " + n(d[0]) + " x " + n(d[1]) +
               " pixels" + kPad + "\r" + kPad + "have: " + n(d[2]) + " x " + n(d[3]) + " pixels" + kPad + "\r";
    case 10:
        return "\r      Communications System " + SideName(d) + "is Busy" + kPad + "\r\r" + kPad +
               "Waiting on function:  " + DeviceCallName(d[0]) + kPad + "\r" + kPad +
               "Please wait 30 seconds, then try again" + kPad + "\r";
    case 11:
        return "\r      Missing Decimal Digit(s) following  \"/\"  Character      \r\r"
               "      Enter  //  if a single  /  character is required,      \r"
               "      otherwise there must be at least ONE decimal      \r"
               "      digit after each  /  character.  Any digits beyond      \r"
               "      the 3rd are treated as plain text.      \r";
    default:
        return "\r      An unknown error (" + n(code) + ") has occured" + kPad + "\r" + kPad + "data : " + n(d[0]) +
               ", " + n(d[1]) + ", " + n(d[2]) + ", " + n(d[3]) + kPad + "\r";
    }
}

std::string VanishedDeviceText(const std::string& path)
{
    return "\r      Serial device symlink missing:      \r      " + path + kPad + "\r" + "\r" + kPad +
           "If you are using a USB to serial bridge," + kPad + "\r" + kPad + "please check that the USB cable has not" +
           kPad + "\r" + kPad + "been unplugged." + kPad + "\r";
}

bool DeviceNodeExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

ErrorDialogs::ErrorDialogs(Link& link, Dialogs& dialogs, std::function<void()> closeSerialPort,
                           std::function<std::string()> logFileName)
    : link_(link), dialogs_(dialogs), closeSerialPort_(std::move(closeSerialPort)),
      logFileName_(std::move(logFileName))
{
}

void ErrorDialogs::ErrorTick()
{
    if (link_.IsOnline() && !DeviceNodeExists(link_.state.DevicePath)) {
        const std::string path = link_.state.DevicePath;
        if (closeSerialPort_)
            closeSerialPort_();
        // A read or write that failed on the vanishing device while it was
        // being closed reports the same unplug: show it once.
        link_.error.Drop(4, path);
        link_.error.Drop(5, path);
        dialogs_.ShowError(VanishedDeviceText(path));
    }
    // One failure a tick, taken before its dialog shows, so a failure posted
    // while it is open, or waiting behind it, is shown by a later tick in a
    // dialog of its own.
    PendingError::Record r = link_.error.Take();
    if (r.ErrorCode != 0) {
        const std::string log = (r.ErrorCode == 6 || r.ErrorCode == 7 || r.ErrorCode == 12) && logFileName_ ? logFileName_() : "";
        dialogs_.ShowError(ErrorMessageText(r.ErrorCode, r.ErrorDevice, r.ErrorData, log));
    }
}

} // namespace halvix
