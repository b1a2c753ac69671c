/*
 * Formats the texts of the terminal's status row and passes changes on to a view. Update collects
 * the state of the link, screen, keyboard and paste into captions, colours and visibility, while
 * BlinkTimeUpdate handles the lamp colour and busy pointer, and PanelsUpdate the volume panel and
 * focus picture. The last caption, colour and visibility of each label are cached, so an unchanged
 * value costs no view call. SetView fills these caches from the view, which keeps the comparison
 * true to what is on screen.
 */
#include "app/StatusRow.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>

namespace halvix {

namespace {

// The row is refreshed every 15 ms; its texts are formatted into a buffer on
// the stack so that a quiet tick allocates nothing.
struct Text {
    char s[40] = {};
    int n = 0;
    // snprintf returns the length it wanted, or a negative value on error. The clamp keeps the
    // view inside the buffer: a result of 50 gives the 39 characters that were stored.
    std::string_view view() const { return {s, size_t(std::clamp(n, 0, int(sizeof s) - 1))}; }
};

// The key code comes last in the text, so the check on the final two characters concerns only the
// key: 0xFF shows as a backslash and an "n", the same width as two hex digits.
Text FormatStatus(uint8_t lastChar, int32_t row, int32_t col, uint8_t lastKey)
{
    Text t;
    t.n = std::snprintf(t.s, sizeof t.s, "%.2X row=%.2d col=%.2d key=%.2X", unsigned(lastChar), int(row), int(col),
                        unsigned(lastKey));
    const std::string_view v = t.view();
    if (v.size() >= 2 && v.substr(v.size() - 2) == "FF") {
        t.s[v.size() - 2] = '\\';
        t.s[v.size() - 1] = 'n';
    }
    return t;
}

Text FormatAge(int64_t ms)
{
    // A time stamped by the I/O thread just after this tick read the clock
    // is a moment in the future: it shows as no time at all.
    ms = std::max<int64_t>(ms, 0);
    Text t;
    char d[24];
    if (ms < 60000) {
        // Zero padding gives every digit a fixed place: 12345 becomes "12345" and shows "12.3s",
        // and 7 becomes "00007" and shows "00.0s". Tenths are cut off, not rounded.
        std::snprintf(d, sizeof d, "%.5d", int(ms));
        t.n = std::snprintf(t.s, sizeof t.s, "%c%c.%cs", d[0], d[1], d[2]);
    } else if (ms < 3600000) {
        // Two digits of minutes, then five of milliseconds: 125000 gives "0205000", of which the
        // first four digits show as "02:05".
        std::snprintf(d, sizeof d, "%.2d%.5d", int(ms / 60000), int(ms % 60000));
        t.n = std::snprintf(t.s, sizeof t.s, "%c%c:%c%c", d[0], d[1], d[2], d[3]);
    } else {
        t.n = std::snprintf(t.s, sizeof t.s, " >1h ");
    }
    return t;
}

Text FormatFill(int percent)
{
    Text t;
    t.n = std::snprintf(t.s, sizeof t.s, "%.2d%%", percent);
    return t;
}

Text FormatPaste(int32_t pastePos, int32_t pasteLength)
{
    Text t;
    if (pastePos != 0) {
        // PastePos counts from 1, and 0 means no paste. At position 1 of 10 the count is 10, at
        // position 10 it is 1. The 64-bit subtraction cannot overflow, and the clamp keeps six
        // digits.
        const int64_t n = std::clamp<int64_t>(int64_t(pasteLength) - pastePos + 1, 0, 999999);
        t.n = std::snprintf(t.s, sizeof t.s, "[%.6d]", int(n));
    } else {
        t.n = std::snprintf(t.s, sizeof t.s, "000000");
    }
    return t;
}

Text FormatModemLines(int bits)
{
    Text t;
    // Capitals mean the line is set, small letters that it is clear.
    t.n = std::snprintf(t.s, sizeof t.s, "%s %s %s %s", (bits & TIOCM_DTR) ? "DTR" : "dtr",
                        (bits & TIOCM_RTS) ? "RTS" : "rts", (bits & TIOCM_CTS) ? "CTS" : "cts",
                        (bits & TIOCM_DSR) ? "DSR" : "dsr");
    return t;
}

} // namespace

std::string StatusText(uint8_t lastChar, int32_t row, int32_t col, uint8_t lastKey)
{
    return std::string(FormatStatus(lastChar, row, col, lastKey).view());
}

std::string ModemLinesText(int bits, int known)
{
    std::string s;
    const std::pair<int, const char*> lines[] = {
        {TIOCM_DTR, "dtr"}, {TIOCM_RTS, "rts"}, {TIOCM_CTS, "cts"}, {TIOCM_DSR, "dsr"}};
    for (const auto& [bit, name] : lines) {
        if (!s.empty())
            s += ' ';
        // A line whose state is not known shows dashes whatever its bit says: with only CTS known
        // and set, the text is "--- --- CTS ---".
        if (!(known & bit)) {
            s += "---";
            continue;
        }
        std::string word = name;
        if (bits & bit)
            for (char& c : word)
                c = char(c - 'a' + 'A');
        s += word;
    }
    return s;
}

std::string AttemptText(int64_t msLeft)
{
    // Rounds up, so 1 ms still shows 1 s and 2001 ms shows 3 s; 0 appears only once the limit is
    // reached or passed.
    const int64_t s = std::max<int64_t>(0, (msLeft + 999) / 1000);
    return "connecting, " + std::to_string(s) + " s left";
}

std::string AgeText(int64_t ms) { return std::string(FormatAge(ms).view()); }

// Must use the same limits and steps as FormatAge, or the shown age would lag behind or be redrawn
// for nothing.
int64_t MsUntilAgeTextChanges(int64_t ms)
{
    // A time in the future shows as zero, so the wait first runs until it becomes the present.
    if (ms < 0)
        return -ms;
    // Tenths change every 100 ms: at 12345 the next change is 55 ms away. At 59999 the 1 ms left
    // also leads to the minutes format.
    if (ms < 60000)
        return 100 - ms % 100;
    if (ms < 3600000)
        return 1000 - ms % 1000;
    return kNever;
}

int RxFillPercent(uint32_t waiting)
{
    // The product is taken in 64 bits so that a large count cannot wrap. The cap of 99 keeps a
    // full buffer within two digits.
    return int(std::min<uint64_t>(uint64_t(waiting) * 100 / kRxSize, 99));
}

uint32_t RxFillColour(int percent)
{
    if (percent < 10)
        return kLabelGrey;
    if (percent < 40)
        return kLabelAqua;
    if (percent < 70)
        return kLabelYellow;
    return kLabelRed;
}

std::string PasteCountText(int32_t pastePos, int32_t pasteLength)
{
    return std::string(FormatPaste(pastePos, pasteLength).view());
}

std::string ModemLinesText(int bits) { return std::string(FormatModemLines(bits).view()); }

std::array<bool, kStatusLabels> StatusVisibility(const StatusConditions& c)
{
    std::array<bool, kStatusLabels> v{};
    v[StatusTextLabel] = true;
    // The ages stay visible offline during a stall, because their captions and colours then report
    // on the stuck I/O thread.
    v[RxAgeLabel] = v[TxAgeLabel] = !c.offline || c.stalled || c.lampTest;
    v[RxFillLabel] = v[OnlineLampLabel] = v[ModemLinesLabel] = !c.offline || c.lampTest;
    // A vanished board being waited for shows on the lamp.
    v[OnlineLampLabel] = v[OnlineLampLabel] || c.waiting;
    v[LoggingLampLabel] = c.loggingOn || c.lampTest;
    v[PasteCountLabel] = c.pasting || c.lampTest;
    return v;
}

StatusRow::StatusRow(Link& link, TextLayer& text, const KeyboardState& keys, const ReceivePump& pump,
                     const DisplayHold& hold, const TransferWatch& transfers, const PasteState& paste,
                     const VtInterpreter& vt, DeviceIo& device)
    : link_(link), text_(text), keys_(keys), hold_(hold), transfers_(transfers), pump_(pump), paste_(paste), vt_(vt),
      device_(device)
{
}

void StatusRow::SetView(StatusRowView* view)
{
    view_ = view;
    // Detaching with null leaves the caches alone; the setters go on updating them without a view.
    if (!view_)
        return;
    for (int i = 0; i < kStatusLabels; ++i) {
        captions_[size_t(i)] = view_->LabelCaption(i);
        colours_[size_t(i)] = view_->LabelColour(i);
        visible_[size_t(i)] = view_->LabelVisible(i);
    }
}

// Returns true when the text differs, even with no view attached. UpdateFill and UpdatePaste use
// this to choose a new colour only along with a new caption.
bool StatusRow::CaptionChanged(int label, std::string_view text)
{
    if (captions_[size_t(label)] == text)
        return false;
    captions_[size_t(label)].assign(text);
    if (view_)
        view_->SetLabelCaption(label, text);
    return true;
}

void StatusRow::SetCaption(int label, std::string_view text) { CaptionChanged(label, text); }

void StatusRow::SetColour(int label, uint32_t packed)
{
    if (colours_[size_t(label)] == packed)
        return;
    colours_[size_t(label)] = packed;
    if (view_)
        view_->SetLabelColour(label, packed);
}

void StatusRow::SetVisible(int label, bool visible)
{
    if (visible_[size_t(label)] == visible)
        return;
    visible_[size_t(label)] = visible;
    if (view_)
        view_->SetLabelVisible(label, visible);
}

// Waiting holds the lamp at steady yellow. A held display gives yellow on even phases and lime on
// odd ones; otherwise the lamp is lime.
void StatusRow::BlinkTimeUpdate(int phase)
{
    const bool busy = pump_.Stalled() || transfers_.Pending();
    if (busy != busy_) {
        busy_ = busy;
        if (view_)
            view_->SetBusyPointer(busy);
    }
    // While the display is held the lamp blinks lime and yellow.
    SetColour(OnlineLampLabel, link_.Waiting() || (hold_.Held() && phase % 2 == 0) ? kLabelYellow : kLabelLime);
}

void StatusRow::UpdateTitles()
{
    const int32_t state = link_.Connection();
    const std::string& attempt = link_.Attempt().path;
    const std::string& waiting = link_.WaitingFor();
    // Compares the device names as well as the state, since an attempt or a wait can begin, end or
    // change device while the link stays offline.
    if (state == TitleState && attempt == titleAttempt_ && waiting == titleWaiting_)
        return;
    titleAttempt_ = attempt;
    titleWaiting_ = waiting;
    if (view_) {
        // Waiting is tested before an attempt, so it wins when both names are set.
        if (state == Offline && !waiting.empty()) {
            const std::string text = "waiting for " + waiting;
            view_->SetTitles(text + "   " + std::string(kProgramCaption), text);
        } else if (state == Offline && !attempt.empty()) {
            view_->SetTitles("connecting to " + attempt + "   " + std::string(kProgramCaption), "connecting");
        } else if (state == Offline) {
            view_->SetTitles(kProgramCaption, kOfflineAppTitle);
        } else if (state == Online) {
            // A plain TCP port has no rate to show.
            const std::string device = link_.net.Kind() == LineKind::RawTcp
                                           ? link_.Path()
                                           : link_.Path() + ":" + std::to_string(link_.Baud());
            view_->SetTitles(device + "   " + std::string(kProgramCaption), device);
        }
    }
    TitleState = state;
}

void StatusRow::UpdateAges(bool stalled)
{
    // During a stall both ages count from the heartbeat, so they show how long the I/O thread has
    // been silent rather than when data last moved.
    const Tick heartbeat = link_.Heartbeat();
    const Tick rx = stalled ? heartbeat : link_.LastRx();
    const Tick tx = stalled ? heartbeat : link_.LastTx();
    SetCaption(RxAgeLabel, FormatAge(link_.ElapsedMs(rx)).view());
    SetCaption(TxAgeLabel, FormatAge(link_.ElapsedMs(tx)).view());
    // While the I/O thread is stuck, yellow marks the side it is stuck in.
    SetColour(RxAgeLabel, !stalled ? kNoBackground : link_.ReadBusy() ? kLabelYellow : kLabelLime);
    SetColour(TxAgeLabel, !stalled ? kNoBackground : link_.WriteBusy() ? kLabelYellow : kLabelLime);
}

std::array<int64_t, 2> StatusRow::MsUntilAgesChange() const
{
    // Receive first, then transmit. Both count from the last traffic, not from the heartbeat
    // UpdateAges uses in a stall.
    return {MsUntilAgeTextChanges(link_.ElapsedMs(link_.LastRx())),
            MsUntilAgeTextChanges(link_.ElapsedMs(link_.LastTx()))};
}

bool StatusRow::Animating() const { return VolumeTimeoutMs != 0 || Read(sources.LampTest); }

void StatusRow::UpdateFill()
{
    const int percent = RxFillPercent(link_.RxWaiting());
    // The colour depends on the percentage alone, so an unchanged caption needs no new colour.
    // Going from 9 to 10 percent changes both, grey to aqua.
    if (CaptionChanged(RxFillLabel, FormatFill(percent).view()))
        SetColour(RxFillLabel, RxFillColour(percent));
}

void StatusRow::UpdatePaste()
{
    // The colour is chosen when the count changes: lime if the last escape time is more than 500
    // ms ago, else aqua.
    if (CaptionChanged(PasteCountLabel, FormatPaste(paste_.PastePos, paste_.PasteLength).view()))
        SetColour(PasteCountLabel, link_.ElapsedMs(vt_.LastEscapeTime) > 500 ? kLabelLime : kLabelAqua);
}

void StatusRow::UpdateModemLines()
{
    if (!link_.IsOnline()) {
        SetCaption(ModemLinesLabel, kModemLinesOffline);
        return;
    }
    // Network links take their line states from the protocol and return before the ioctl below,
    // which is for a local device.
    if (link_.net.IsNetwork()) {
        // What the server reported and what we set; the rest unknown.
        const NetWire::ModemLines lines = link_.net.Modem();
        SetCaption(ModemLinesLabel, ModemLinesText(lines.bits, lines.known));
        return;
    }
    int bits = 0;
    const int fd = link_.Handle();
    // A negative handle skips the ioctl, and a failed ioctl shows the unread text, so the zero in
    // bits is never shown as four clear lines.
    if (fd >= 0 && device_.Ioctl(fd, TIOCMGET, reinterpret_cast<uintptr_t>(&bits)) == 0)
        SetCaption(ModemLinesLabel, FormatModemLines(bits).view());
    else
        SetCaption(ModemLinesLabel, kModemLinesUnread);
}

void StatusRow::Update()
{
    UpdateTitles();
    const ScreenModel& m = text_.model();
    if (link_.Waiting() && link_.IsOffline())
        SetCaption(StatusTextLabel, "waiting for " + link_.WaitingFor());
    else if (link_.Attempting() && link_.IsOffline())
        SetCaption(StatusTextLabel, AttemptText(link_.Attempt().limitMs - link_.ElapsedMs(link_.Attempt().start)));
    else
        SetCaption(StatusTextLabel, FormatStatus(m.LastChar, m.CursorRow, m.CursorCol, keys_.LastKeyCode).view());
    // Read once, so the ages and the visibility below agree on the stall within one update.
    const bool stalled = pump_.Stalled();
    UpdateAges(stalled);
    UpdateFill();
    UpdatePaste();
    UpdateModemLines();

    StatusConditions c;
    c.offline = link_.IsOffline();
    c.waiting = c.offline && link_.Waiting();
    SetCaption(OnlineLampLabel, c.waiting ? "waiting" : "online");
    // Sets yellow at once instead of waiting for the next BlinkTimeUpdate, which picks the same
    // colour while waiting.
    if (c.waiting)
        SetColour(OnlineLampLabel, kLabelYellow);
    c.stalled = stalled;
    c.lampTest = Read(sources.LampTest);
    c.loggingOn = Read(sources.LoggingOn);
    c.pasting = paste_.PastePos != 0;
    // Visibility comes last, so a label that appears already has its current caption.
    const std::array<bool, kStatusLabels> v = StatusVisibility(c);
    for (int i = 0; i < kStatusLabels; ++i)
        SetVisible(i, v[size_t(i)]);
}

void StatusRow::PanelsUpdate()
{
    if (VolumeTimeoutMs != 0) {
        // Stops at exactly 0, so the panel is hidden once, in the call that ends the countdown.
        // The countdown runs on without a view.
        VolumeTimeoutMs = std::max(0, VolumeTimeoutMs - ReceivePump::kInterval);
        if (VolumeTimeoutMs == 0 && view_)
            view_->HideVolumePanel();
    }
    if (!view_)
        return;
    // The crossed-out keyboard says that typing goes nowhere: the window
    // lacks the focus or a dialog has it.
    if (Read(sources.AppActive) && !Read(sources.DialogOpen)) {
        // Asks the view for the picture's state, so it is shown or hidden only on a change.
        if (view_->FocusPictureVisible())
            view_->HideFocusPicture();
    } else if (!view_->FocusPictureVisible()) {
        view_->ShowFocusPicture();
    }
}

} // namespace halvix
