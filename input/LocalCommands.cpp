/*
 * Decides which Alt and Ctrl key combinations are local commands and carries them out when the key
 * is released. Keyboard::KeyDown asks IsLocalCommandKey so that such a combination types nothing,
 * and Run repeats the test before handing the key to RunAlt or RunCtrl. From there a command acts
 * on the link or its device, on the display, or through LocalCommandView on the window. Only Alt+7
 * produces text for the caller to deliver. The parsing and formatting functions at the top keep no
 * state.
 */
#include "input/LocalCommands.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <termios.h>

namespace halvix {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AltOnly(ShiftState s) { return s.alt && !s.ctrl && !s.shift; }
bool CtrlOnly(ShiftState s) { return s.ctrl && !s.alt && !s.shift; }

// Must list the same keys as the switch in RunAlt. A key found only here would be swallowed on
// key-down and then do nothing; one found only there would never get past the test in Run. Alt+5,
// for instance, is in neither and stays an ordinary key.
bool IsAltCommandKey(uint16_t key)
{
    switch (key) {
    case VK_UP: case '1': case '2': case '3': case '4': case '6': case '7': case '8':
    case 'A': case 'B': case 'C': case 'D': case 'L': case 'M': case 'P': case 'R': case 'U': case 'Z':
    case VK_OEM_COMMA: case VK_OEM_PERIOD:
        return true;
    default:
        return false;
    }
}

bool IsCtrlCommandKey(uint16_t key) { return key == VK_SPACE || key == '1' || key == '2' || key == '8'; }

} // namespace

// Reads left to right, one unit per pass. "/0651" gives byte 65 from the first three digits and
// then the plain character '1'; "/300" gives 300 % 256 = 44.
ControlString ParseControlString(std::string_view input)
{
    ControlString out;
    size_t i = 0;
    while (i < input.size()) {
        const char c = input[i];
        if (c != '/') {
            out.bytes += c;
            ++i;
        } else if (i + 1 < input.size() && input[i + 1] == '/') {
            out.bytes += '/';
            i += 2;
        } else if (i + 1 < input.size() && IsDigit(input[i + 1])) {
            // At most three digits make the byte; more stay as plain text.
            size_t j = i + 1;
            // With at most three digits the value cannot pass 999, so the int never overflows.
            int value = 0;
            while (j < input.size() && j < i + 4 && IsDigit(input[j]))
                value = value * 10 + (input[j++] - '0');
            out.bytes += char(uint8_t(value % 256));
            i = j;
        } else {
            // A fresh result drops the bytes gathered so far, so a rejected input never delivers
            // its first half.
            return {};
        }
    }
    // Empty input also ends here: it is valid and yields no bytes.
    out.ok = true;
    return out;
}

// Splits the time by repeated division and lets the largest non-zero unit choose the format.
// 90061000 ms leaves 3661000 after one day, then 61000 after one hour, and reads "1 day, 01h 01m
// 01s". Smaller remainders are cut, not rounded: 1999 ms is "1 second".
std::string FormatElapsed(int64_t ms)
{
    // A time stamp the I/O thread set just after "now" was read is not a
    // duration from the future.
    if (ms < 0)
        ms = 0;
    const int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    const int64_t hours = rest / 3600000;
    rest %= 3600000;
    const int64_t minutes = rest / 60000;
    rest %= 60000;
    const int64_t seconds = rest / 1000;
    const int64_t millis = rest % 1000;
    char buf[96];
    const auto ll = [](int64_t v) { return static_cast<long long>(v); };
    if (days == 1)
        std::snprintf(buf, sizeof buf, "%lld day, %.2lldh %.2lldm %.2llds", ll(days), ll(hours), ll(minutes), ll(seconds));
    else if (days != 0)
        std::snprintf(buf, sizeof buf, "%lld days, %.2lldh %.2lldm %.2llds", ll(days), ll(hours), ll(minutes), ll(seconds));
    else if (hours != 0)
        std::snprintf(buf, sizeof buf, "%lldh %.2lldm %.2llds", ll(hours), ll(minutes), ll(seconds));
    else if (minutes != 0)
        std::snprintf(buf, sizeof buf, "%lldm %.2llds", ll(minutes), ll(seconds));
    else if (seconds == 1)
        return "1 second";
    else if (seconds != 0)
        std::snprintf(buf, sizeof buf, "%lld seconds", ll(seconds));
    else
        std::snprintf(buf, sizeof buf, "%lld ms", ll(millis));
    return buf;
}

std::string VolumeGaugeText(int volume)
{
    // A volume of 52 gives 10 bars and 10 dashes. The clamp keeps both counts from going negative,
    // which the conversion to size_t would turn into a huge length.
    const int full = std::clamp(volume / LocalCommands::kVolumeStep, 0, 20);
    return "BELL volume:\r" + std::string(size_t(full), '|') + std::string(size_t(20 - full), '-');
}

LocalCommands::LocalCommands(Link& link, DeviceIo& device, DisplayHold& hold, TextLayer& text, BellRequests& bells,
                             KeyboardState& keys, Dialogs& dialogs, bool& dialogOpen, LocalCommandView& view)
    : link_(link), device_(device), hold_(hold), text_(text), bells_(bells), keys_(keys), dialogs_(dialogs),
      dialogOpen_(dialogOpen), view_(view)
{
}

bool IsLocalCommandKey(uint16_t key, ShiftState shift)
{
    return (AltOnly(shift) && IsAltCommandKey(key)) || (CtrlOnly(shift) && IsCtrlCommandKey(key));
}

// For an unbound key, text has to stay untouched: Keyboard::KeyUp may already have put a function
// key's bytes in it before calling its local-command callback.
void LocalCommands::Run(uint16_t key, ShiftState shift, std::string& text)
{
    // The same table decides which keys type nothing on their way down.
    if (!IsLocalCommandKey(key, shift))
        return;
    if (AltOnly(shift))
        RunAlt(key, text);
    else
        RunCtrl(key);
}

void LocalCommands::RunAlt(uint16_t key, std::string& text)
{
    switch (key) {
    case VK_UP:
    case '6':
        hold_.StartScrollAway();
        break;
    case '1': ModemLine(true, TIOCM_DTR); break;
    case '2': ModemLine(false, TIOCM_DTR); break;
    case '3': ModemLine(true, TIOCM_RTS); break;
    case '4': ModemLine(false, TIOCM_RTS); break;
    case '7': text = ControlStringInput(); break;
    case '8': hold_.Toggle(); break;
    case 'A': view_.ClearOrReset(ClearTarget::RingBuffer); break;
    case 'B': DeviceRequest(TCSBRK, 0); break;
    case 'C': view_.ClearOrReset(ClearTarget::GraphicsLayer); break;
    case 'D': view_.ClearOrReset(ClearTarget::TextLayer); break;
    case 'L': ToggleLog(); break;
    case 'M': view_.PopUpMenuAtPointer(); break;
    case 'P': view_.StartClipboardPaste(); break;
    case 'R': view_.ClearOrReset(ClearTarget::Terminal); break;
    case 'U': text_.model().CursorEnabled = !text_.model().CursorEnabled; break;
    case 'Z': view_.CancelPaste(); break;
    case VK_OEM_COMMA: StepBellVolume(false); break;
    case VK_OEM_PERIOD: StepBellVolume(true); break;
    default: break;
    }
}

void LocalCommands::RunCtrl(uint16_t key)
{
    switch (key) {
    case VK_SPACE:
        // An attempt still under way or waiting counts as a connection, so the same key calls it
        // off instead of starting a second one.
        if (link_.IsOnline() || link_.Attempting() || link_.Waiting())
            view_.CloseSerialPort();
        else
            view_.QuickConnect();
        break;
    case '1':
        dialogs_.ShowMessage(view_.ToggleDoubleBuffering() ? "\r      Double Buffering is ON      \r"
                                                           : "\r      Double Buffering is OFF      \r");
        break;
    case '2':
        keys_.LampTest = !keys_.LampTest;
        dialogs_.ShowMessage(keys_.LampTest ? "\r      lamp test is ON      \r" : "\r      lamp test is OFF      \r");
        break;
    case '8': ShowConnectionInfo(); break;
    default: break;
    }
}

// Sends a break or sets and clears modem lines, by whichever route the link has: commands in the
// stream for a network port, ioctl for a local device. For TCSBRK the bits are ignored.
void LocalCommands::DeviceRequest(unsigned long request, int bits)
{
    if (!link_.IsOnline())
        return;
    if (link_.net.IsNetwork()) {
        // An rfc2217:// port takes them as commands in the data stream; a
        // plain tcp:// port has no lines to set.
        if (request == TCSBRK)
            link_.SendBreak();
        else if (bits == TIOCM_DTR)
            link_.SendControl(request == TIOCMBIS ? telnet::kControlDtrOn : telnet::kControlDtrOff);
        else if (bits == TIOCM_RTS)
            link_.SendControl(request == TIOCMBIS ? telnet::kControlRtsOn : telnet::kControlRtsOff);
        return;
    }
    const int fd = link_.Handle();
    if (fd < 0)
        return;
    // TIOCMBIS/TIOCMBIC take a pointer to the bits, TCSBRK a plain 0 (a
    // break of the standard length). A device that refuses either is left
    // as it is, and nobody is told.
    int arg = bits;
    // The break must not get the pointer: on Linux a non-zero TCSBRK argument only waits for the
    // output to drain and sends no break.
    if (request == TCSBRK)
        (void)device_.Ioctl(fd, request, 0);
    else
        (void)device_.Ioctl(fd, request, reinterpret_cast<uintptr_t>(&arg));
}

void LocalCommands::ModemLine(bool raise, int bits) { DeviceRequest(raise ? TIOCMBIS : TIOCMBIC, bits); }

// An empty result means there is nothing to type, whether the box was cancelled, left empty or
// filled in wrongly; only the last posts an error.
std::string LocalCommands::ControlStringInput()
{
    std::string value;
    bool accepted;
    {
        // The inner block ends this scope as soon as the box returns, before the input is parsed
        // or an error posted.
        DialogOpenScope open(dialogOpen_);
        accepted = dialogs_.InputQuery("Control String Input",
                                       "Enter control codes in Decimal as  /d,  /dd,  or  /ddd.  //  translates to  /\r ",
                                       value);
    }
    if (!accepted)
        return {};
    ControlString parsed = ParseControlString(value);
    if (!parsed.ok) {
        link_.error.Post(LinkError::BadControlString);
        return {};
    }
    // A member of a local is not moved implicitly on return, hence the explicit move.
    return std::move(parsed.bytes);
}

void LocalCommands::ToggleLog()
{
    if (view_.LoggingOn()) {
        view_.StopLog();
        return;
    }
    // Without a file chosen earlier there is nothing to append to, and the key does nothing.
    if (view_.LogFileName().empty())
        return;
    if (!view_.AppendLog())
        link_.error.Post(LinkError::LogAppendFailed);
}

void LocalCommands::StepBellVolume(bool up)
{
    const int v = view_.BellVolume();
    // Worked out in int and limited to 0..100 before the narrowing to uint8_t below: 98 steps up
    // to 100, and 3 steps down to 0 instead of wrapping round.
    const int next = up ? (v + kVolumeStep < 100 ? v + kVolumeStep : 100) : (v - kVolumeStep > 0 ? v - kVolumeStep : 0);
    // The new volume has to be set before the bell is requested at the end, so that the ring lets
    // the user hear it.
    view_.SetBellVolume(uint8_t(next));
    view_.ShowVolumePanel(VolumeGaugeText(next), kVolumePanelMs);
    // One bell at the new loudness, whatever was still waiting.
    bells_.RingAlone();
}

// Builds the box's text with '\r' as the line break. Font and cursor size are always there; times
// and the port's name are added only while online.
std::string LocalCommands::ConnectionInfo()
{
    std::string m = "\r" + kPad + view_.ScreenFontName() + kPad + "\r\r";
    m += kPad + "(" + std::to_string(view_.CursorWidth()) + " x " + std::to_string(view_.CursorHeight()) + ")" + kPad +
         "\r";
    if (link_.IsOnline()) {
        m += "\r" + kPad + "connected for " + FormatElapsed(link_.ElapsedMs(link_.ConnectedSince())) + kPad + "\r";
        m += kPad + "last RxD was " + FormatElapsed(link_.ElapsedMs(link_.LastRx())) + " ago" + kPad + "\r";
        m += kPad + "last TxD was " + FormatElapsed(link_.ElapsedMs(link_.LastTx())) + " ago" + kPad + "\r";
        // The difference is negative when a paste has started but its last send time is still
        // older than the start; that shows as 0.0. Tenths are cut, not rounded: 12345 gives
        // "12.3".
        const int64_t d = std::max<int64_t>(0, int64_t(view_.PasteLastSendTime() - view_.PasteStartTime()));
        m += "\r" + kPad + "last paste took " + std::to_string(d / 1000) + "." + std::to_string(d % 1000 / 100) +
             " seconds" + kPad + "\r";
        if (link_.net.IsNetwork())
            m += "\r" + kPad + "address :  " + link_.Path() + kPad + "\r";
        else
            m += "\r" + kPad + "TTYname :  " + device_.TtyName(link_.Handle()) + kPad + "\r";
    }
    return m;
}

void LocalCommands::ShowConnectionInfo() { dialogs_.ShowMessage(ConnectionInfo()); }

} // namespace halvix
