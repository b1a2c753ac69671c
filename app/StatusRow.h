// The display half of the receive tick: the window titles, the eight labels
// of the status row (last byte and cursor, receive and transmit ages,
// receive-ring fill, online and logging lamps, paste count, modem lines),
// the busy pointer, the bell-volume panel's time-out and the focus picture.
// Captions, colours and visibility go to the window only when they change,
// so a quiet tick repaints nothing.
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/DeviceIo.h"
#include "link/Link.h"
#include "session/PasteState.h"
#include "session/DisplayHold.h"
#include "session/KeyboardState.h"
#include "session/TransferWatch.h"
#include "receive/ReceivePump.h"
#include "term/TextLayer.h"
#include "term/VtInterpreter.h"

namespace halvix {

// Label colours, packed B*65536 + G*256 + R like the cursor's.
// kNoBackground: the label draws no background at all.
constexpr uint32_t kLabelLime = 0x00FF00;
constexpr uint32_t kLabelRed = 0x0000FF;
constexpr uint32_t kLabelYellow = 0x00FFFF;
constexpr uint32_t kLabelAqua = 0xFFFF00;
constexpr uint32_t kLabelGrey = 0x808080;
constexpr uint32_t kNoBackground = 0x1FFFFFFF;

// The labels of the status row, left to right.
enum StatusLabelIndex : int {
    StatusTextLabel = 0, RxAgeLabel, TxAgeLabel, RxFillLabel, OnlineLampLabel, LoggingLampLabel, PasteCountLabel,
    ModemLinesLabel, kStatusLabels
};

// The window caption names the program; online, the device and its rate
// come first.
inline constexpr std::string_view kProgramCaption = "Corvane (LINUX)   (build: 27-september-2021)  test";
inline constexpr std::string_view kOfflineAppTitle = "offline";

// Texts of the labels, from the values they show.
// "1B row=05 col=81 key=0D"; a key of FF shows as the two characters \n.
std::string StatusText(uint8_t lastChar, int32_t row, int32_t col, uint8_t lastKey);
// "01.2s" below a minute, "02:05" below an hour, " >1h " from then on.
std::string AgeText(int64_t ms);
// Receive-ring fill in whole percent, 0..99.
int RxFillPercent(uint32_t waiting);
// How many milliseconds from an age of ms until its text changes (kNever
// once it shows " >1h ").
constexpr int64_t kNever = INT64_MAX;
int64_t MsUntilAgeTextChanges(int64_t ms);
// Grey below 10 %, aqua below 40 %, yellow below 70 %, red from there.
uint32_t RxFillColour(int percent);
// "[000123]" while a paste runs (PastePos not 0), otherwise "000000".
std::string PasteCountText(int32_t pastePos, int32_t pasteLength);
// "DTR rts CTS dsr" (upper case: line active) from TIOCMGET bits.
std::string ModemLinesText(int bits);
// The same for a network port: a line neither reported nor set shows as ---.
std::string ModemLinesText(int bits, int known);
// The first label while a network port is being connected to:
// "connecting, 4 s left".
std::string AttemptText(int64_t msLeft);
inline constexpr std::string_view kModemLinesUnread = "--- --- --- ---";
inline constexpr std::string_view kModemLinesOffline = "## lamp test ##";

// Which labels show, from the link and the activity around it.
struct StatusConditions {
    bool offline = true;
    bool stalled = false;
    bool lampTest = false;
    bool loggingOn = false;
    bool pasting = false;
    bool waiting = false; // for a vanished device to come back
};
std::array<bool, kStatusLabels> StatusVisibility(const StatusConditions& c);

// The window parts the status row sets.
class StatusRowView {
public:
    virtual ~StatusRowView() = default;
    // The state of a label as the window has it now (read once, on attach).
    virtual std::string LabelCaption(int label) const = 0;
    virtual uint32_t LabelColour(int label) const = 0;
    virtual bool LabelVisible(int label) const = 0;
    virtual void SetLabelCaption(int label, std::string_view text) = 0;
    virtual void SetLabelColour(int label, uint32_t packed) = 0;
    virtual void SetLabelVisible(int label, bool visible) = 0;
    virtual void SetTitles(std::string_view windowCaption, std::string_view applicationTitle) = 0;
    virtual void SetBusyPointer(bool busy) = 0;
    // Hides the bell-volume panel and puts it back at the panel's top-left.
    virtual void HideVolumePanel() = 0;
    virtual bool FocusPictureVisible() const = 0;
    // Puts the picture at the top right of the text layer and shows it.
    virtual void ShowFocusPicture() = 0;
    // Hides the picture and moves it to the left edge.
    virtual void HideFocusPicture() = 0;
};

class StatusRow {
public:
    StatusRow(Link& link, TextLayer& text, const KeyboardState& keys, const ReceivePump& pump,
              const DisplayHold& hold, const TransferWatch& transfers, const PasteState& paste,
              const VtInterpreter& vt, DeviceIo& device);

    // Takes the labels' current captions, colours and visibility as the
    // starting point.
    void SetView(StatusRowView* view);

    // Steps of the receive tick.
    // On a change of the blink phase: the busy pointer and the online lamp.
    void BlinkTimeUpdate(int phase);
    // Titles, labels, visibility.
    void Update();
    // Bell-volume panel time-out and focus picture.
    void PanelsUpdate();
    // For a tick that may wait: how long until the receive and the transmit
    // age change their text, and whether something counts down per tick
    // (the volume panel) or is forced on (the lamp test).
    std::array<int64_t, 2> MsUntilAgesChange() const;
    bool Animating() const;

    // State of other parts that the row shows; a null flag reads false.
    struct Sources {
        const bool* LoggingOn = nullptr;
        const bool* LampTest = nullptr;
        const bool* AppActive = nullptr;
        const bool* DialogOpen = nullptr;
    };
    Sources sources;

    // Set to 3000 by the bell-volume keys when they show the panel; counted
    // down here, the panel hides when it reaches 0.
    int32_t VolumeTimeoutMs = 0;

    // The link state shown last in the titles (-1: none yet).
    int32_t TitleState = -1;

private:
    std::string titleAttempt_; // the connection attempt the titles show
    std::string titleWaiting_; // the device they say is waited for
    static bool Read(const bool* flag) { return flag && *flag; }
    void SetCaption(int label, std::string_view text);
    void SetColour(int label, uint32_t packed);
    void SetVisible(int label, bool visible);
    void UpdateTitles();
    void UpdateAges(bool stalled);
    void UpdateFill();
    void UpdatePaste();
    void UpdateModemLines();
    bool CaptionChanged(int label, std::string_view text);

    Link& link_;
    TextLayer& text_;
    const KeyboardState& keys_;
    const DisplayHold& hold_;
    const TransferWatch& transfers_;
    const ReceivePump& pump_;
    const PasteState& paste_;
    const VtInterpreter& vt_;
    DeviceIo& device_;
    StatusRowView* view_ = nullptr;
    std::array<std::string, kStatusLabels> captions_;
    std::array<uint32_t, kStatusLabels> colours_{};
    std::array<bool, kStatusLabels> visible_{};
    bool busy_ = false;
};

} // namespace halvix
