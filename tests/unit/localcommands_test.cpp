// The Alt and Ctrl commands: which key does what, the control-string parser,
// durations, the bell-volume gauge, the modem-line and break requests on the
// device, and the connection information.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>

#include "input/LocalCommands.h"
#include "link/TelnetCodec.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/SerialFakes.h"

using namespace halvix;
using halvix::test::TermFixture;

namespace {

// The fields are shift, alt and ctrl, in that order.
constexpr ShiftState kAlt{false, true, false}, kCtrl{false, false, true}, kNone{};

// ---------------------------------------------------------------- parser

struct ParseCase {
    const char* input;
    bool ok;
    std::string bytes;
};

TEST(ParseControlString, Table)
{
    // A slash takes up to three decimal digits, and the value is kept modulo 256, so /256 gives
    // NUL. A double slash gives one slash; a slash followed by anything else, or by nothing,
    // rejects the text. In "///" the first two make a slash and the third is left dangling. The
    // expected "\x7b" and "4" are joined at run time because "\x7b4" would be read as one hex
    // escape.
    const ParseCase cases[] = {
        {"/65/66//x", true, "AB/x"},
        {"/1234", true, std::string("\x7b") + "4"}, // 123, then the 4 as text
        {"/300", true, "\x2c"},                      // 300 mod 256 = 44
        {"/0", true, std::string(1, '\0')},
        {"/27[2J//", true, "\x1b[2J/"},
        {"/255/256/9x", true, std::string("\xff") + std::string(1, '\0') + "\x09x"},
        {"plain text", true, "plain text"},
        {"", true, ""},
        {"abc/", false, ""},
        {"/x", false, ""},
        {"ok/65 then / ", false, ""},
        {"///", false, ""},
    };
    for (const ParseCase& c : cases) {
        const ControlString r = ParseControlString(c.input);
        EXPECT_EQ(r.ok, c.ok) << c.input;
        // Checked for rejected input too: "ok/65 then / " must give no bytes at all, not the part
        // before the bad slash.
        EXPECT_EQ(r.bytes, c.bytes) << c.input;
    }
}

// ---------------------------------------------------------------- durations

TEST(FormatElapsed, Table)
{
    // The largest unit is printed without padding and the ones after it with two digits. Rests are
    // cut, not rounded: 1999 ms is still "1 second" and 59999 ms is "59 seconds". Negative spans
    // count as 0 ms.
    const struct {
        // 64 bits wide because 400 days are 34560000000 ms, too many for 32 bits. The LL in that
        // row makes the multiplication itself run in 64 bits.
        int64_t ms;
        const char* text;
    } cases[] = {
        {86400000 + 3600000 + 60000 + 1000 + 1, "1 day, 01h 01m 01s"},
        {2 * 86400000LL + 5 * 3600000 + 7 * 60000 + 9000, "2 days, 05h 07m 09s"},
        {3600000, "1h 00m 00s"},
        {61000, "1m 01s"},
        {59999, "59 seconds"},
        {1000, "1 second"},
        {1999, "1 second"},
        {999, "999 ms"},
        {0, "0 ms"},
        {400LL * 86400000, "400 days, 00h 00m 00s"},
        {-5, "0 ms"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatElapsed(c.ms), c.text) << c.ms;
}

// ---------------------------------------------------------------- fakes

// Records what the commands ask of the window and the features it holds.
class RecordingView final : public LocalCommandView {
public:
    void ClearOrReset(ClearTarget what) override
    {
        // Indexed by the value of ClearTarget, so the names have to follow the order of its
        // enumerators.
        static const char* const names[] = {"clear graphics", "clear text", "flush rx", "reset"};
        calls.push_back(names[int(what)]);
    }
    void PopUpMenuAtPointer() override { calls.push_back("popup menu"); }
    void QuickConnect() override { calls.push_back("quick connect"); }
    void CloseSerialPort() override { calls.push_back("close port"); }
    bool ToggleDoubleBuffering() override
    {
        calls.push_back("double buffering");
        // Flips first and returns the new state, which is what the ON or OFF message of Ctrl+1
        // reports.
        doubleBuffered = !doubleBuffered;
        return doubleBuffered;
    }
    void StartClipboardPaste() override { calls.push_back("paste clipboard"); }
    void CancelPaste() override { calls.push_back("cancel paste"); }
    Tick PasteStartTime() const override { return pasteStart; }
    Tick PasteLastSendTime() const override { return pasteLast; }
    bool LoggingOn() const override { return logging; }
    void StopLog() override
    {
        calls.push_back("stop log");
        // The file name stays, so that the next Alt+L can append to the same log.
        logging = false;
    }
    std::string LogFileName() const override { return logFile; }
    bool AppendLog() override
    {
        calls.push_back("append log " + logFile);
        // A failed append leaves logging off, and the returned false is what makes the command
        // post its error.
        logging = appendWorks;
        return appendWorks;
    }
    uint8_t BellVolume() const override { return volume; }
    void SetBellVolume(uint8_t v) override { volume = v; }
    void ShowVolumePanel(const std::string& gauge, int32_t timeoutMs) override
    {
        calls.push_back("volume panel " + std::to_string(timeoutMs));
        // Kept apart from the calls, so the key table can compare the calls without spelling out
        // the gauge text.
        gauges.push_back(gauge);
    }
    std::string ScreenFontName() const override { return "Test Mono"; }
    int CursorWidth() const override { return 10; }
    int CursorHeight() const override { return 19; }

    std::vector<std::string> calls;
    std::vector<std::string> gauges;
    bool doubleBuffered = false;
    bool logging = false;
    // Set to false to play a log file that can no longer be opened.
    bool appendWorks = true;
    std::string logFile;
    uint8_t volume = 50;
    Tick pasteStart = 0;
    Tick pasteLast = 0;
};

// A serial device that records the ioctl requests (with the bits a pointer
// argument points at) and can refuse them as a pseudo-terminal does.
class IoctlDevice final : public DeviceIo {
public:
    struct Request {
        unsigned long request;
        long arg;
        // Lets EXPECT_EQ compare whole lists of requests.
        bool operator==(const Request&) const = default;
    };
    int Open(const char*, int, mode_t) override { return -1; }
    int Close(int) override { return 0; }
    ssize_t Read(int, void*, size_t) override { return 0; }
    ssize_t Write(int, const void*, size_t count) override { return ssize_t(count); }
    int Ioctl(int fd, unsigned long request, uintptr_t arg) override
    {
        fds.push_back(fd);
        // These two requests pass the address of an int holding the line bits, while TCSBRK passes
        // a plain number. The bits are read during the call, since the int may be a local of the
        // caller that is gone afterwards.
        const bool pointer = request == TIOCMBIS || request == TIOCMBIC;
        requests.push_back({request, pointer ? long(*reinterpret_cast<const int*>(arg)) : long(arg)});
        // Refuses only after the request was recorded, so a test can still count what was asked.
        if (refuse) {
            errno = ENOTTY;
            return -1;
        }
        return 0;
    }
    int SetAttr(int, int, const termios&) override { return 0; }
    // Answers for one descriptor only, so the name in the connection information also shows that
    // the link's own handle was passed.
    std::string TtyName(int fd) override { return fd == kFd ? "/dev/ttyUSB7" : ""; }

    // Only a label: nothing is opened under this number, and the requests made with it end in this
    // fake.
    static constexpr int kFd = 33;
    std::vector<Request> requests;
    std::vector<int> fds;
    bool refuse = false;
};

// Offers two ways to run a command. Run() calls it directly and returns the text it wants typed,
// without sending it; Stroke() goes through the keyboard, which picks the command and delivers
// that text. The second way depends on the constructor having connected the two.
struct CommandFixture : TermFixture {
    RecordingView view;
    IoctlDevice device;
    bool dialogOpen = false;
    // Declared after the view, the device and the flag, because members are built in order of
    // declaration and the commands are given all three.
    LocalCommands commands{term.link, device, term.hold, term.text, term.bells, term.keys, dialogs, dialogOpen, view};

    CommandFixture() { term.keyboard.SetLocalCommands([this](uint16_t k, ShiftState s, std::string& t) { commands.Run(k, s, t); }); }
    void Online()
    {
        GoOnline();
        // Being online is not enough for the modem-line keys: GoOnline() leaves the handle at -1,
        // and no request is made without a descriptor.
        LinkProbe::State(term.link).DeviceHandle.store(IoctlDevice::kFd);
    }
    std::string Run(uint16_t key, ShiftState shift)
    {
        std::string text;
        commands.Run(key, shift, text);
        return text;
    }
    // A key as the window delivers it: down with `down` held, then the byte
    // X types for it unless key-down consumed the key (no key-press comes
    // with Alt held), then up with `up` held.
    void Stroke(uint16_t key, ShiftState down, ShiftState up, int pressByte = -1)
    {
        const bool consumed = term.keyboard.KeyDown(key, down);
        // Tested by the modifiers at key-down, as the window decides about the key-press before
        // any release.
        if (!consumed && !down.alt && pressByte >= 0)
            term.keyboard.KeyPress(uint8_t(pressByte));
        term.keyboard.KeyUp(key, up);
    }
};

// ---------------------------------------------------------------- key table

struct KeyCase {
    const char* name;
    uint16_t key;
    ShiftState shift;
    // Whether the link is up when the key is run: Ctrl+Space closes the port online and offers a
    // connection offline.
    bool online;
    std::vector<std::string> calls;
    std::vector<IoctlDevice::Request> requests;
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, RunsItsCommand)
{
    const KeyCase& c = GetParam();
    CommandFixture f;
    if (c.online)
        f.Online();
    EXPECT_EQ(f.Run(c.key, c.shift), "");
    EXPECT_EQ(f.view.calls, c.calls);
    EXPECT_EQ(f.device.requests, c.requests);
    // Each request must carry the link's own handle.
    for (int fd : f.device.fds)
        EXPECT_EQ(fd, IoctlDevice::kFd);
    EXPECT_EQ(f.Sent(), "") << "a local command sends nothing";
}

using V = std::vector<std::string>;
using R = std::vector<IoctlDevice::Request>;
constexpr ShiftState kAltShift{true, true, false}, kCtrlAlt{false, true, true};

// Modifiers must match exactly: Alt+1 raises DTR, but with Shift or Ctrl added it does nothing.
// TIOCMBIS sets the given line and TIOCMBIC clears it, so raising and dropping differ only in the
// request. Offline the same keys make no request at all. The 3000 in the volume cases is the
// panel's timeout in milliseconds, as the fake view records it. Empty lists mean that the key must
// not reach the view or the device.
INSTANTIATE_TEST_SUITE_P(
    Commands, KeyTable,
    ::testing::Values(
        KeyCase{"Alt1RaisesDtr", '1', kAlt, true, {}, R{{TIOCMBIS, TIOCM_DTR}}},
        KeyCase{"Alt2DropsDtr", '2', kAlt, true, {}, R{{TIOCMBIC, TIOCM_DTR}}},
        KeyCase{"Alt3RaisesRts", '3', kAlt, true, {}, R{{TIOCMBIS, TIOCM_RTS}}},
        KeyCase{"Alt4DropsRts", '4', kAlt, true, {}, R{{TIOCMBIC, TIOCM_RTS}}},
        KeyCase{"AltBSendsBreak", 'B', kAlt, true, {}, R{{TCSBRK, 0}}},
        KeyCase{"ModemLinesOfflineDoNothing", '1', kAlt, false, {}, {}},
        KeyCase{"BreakOfflineDoesNothing", 'B', kAlt, false, {}, {}},
        KeyCase{"AltAFlushesTheRing", 'A', kAlt, false, V{"flush rx"}, {}},
        KeyCase{"AltCClearsGraphics", 'C', kAlt, false, V{"clear graphics"}, {}},
        KeyCase{"AltDClearsText", 'D', kAlt, false, V{"clear text"}, {}},
        KeyCase{"AltRResets", 'R', kAlt, true, V{"reset"}, {}},
        KeyCase{"AltMPopsUpTheMenu", 'M', kAlt, false, V{"popup menu"}, {}},
        KeyCase{"AltPPastesOffline", 'P', kAlt, false, V{"paste clipboard"}, {}},
        KeyCase{"AltPPastesOnline", 'P', kAlt, true, V{"paste clipboard"}, {}},
        KeyCase{"AltZCancelsPaste", 'Z', kAlt, true, V{"cancel paste"}, {}},
        KeyCase{"AltCommaVolume", VK_OEM_COMMA, kAlt, false, V{"volume panel 3000"}, {}},
        KeyCase{"AltPeriodVolume", VK_OEM_PERIOD, kAlt, false, V{"volume panel 3000"}, {}},
        KeyCase{"CtrlSpaceOnlineCloses", VK_SPACE, kCtrl, true, V{"close port"}, {}},
        KeyCase{"CtrlSpaceOfflineConnects", VK_SPACE, kCtrl, false, V{"quick connect"}, {}},
        KeyCase{"Ctrl1DoubleBuffering", '1', kCtrl, false, V{"double buffering"}, {}},
        KeyCase{"ShiftAlt1IsNoCommand", '1', kAltShift, true, {}, {}},
        KeyCase{"CtrlAlt1IsNoCommand", '1', kCtrlAlt, true, {}, {}},
        KeyCase{"Ctrl3IsNoCommand", '3', kCtrl, true, {}, {}},
        KeyCase{"PlainMIsNoCommand", 'M', kNone, true, {}, {}},
        KeyCase{"CtrlAIsNoCommand", 'A', kCtrl, false, {}, {}},
        KeyCase{"AltQIsNoCommand", 'Q', kAlt, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- through the keyboard

// X types '1' for Ctrl+1, NUL for Ctrl+2 and Ctrl+Space, DEL for Ctrl+8. A
// key that runs a command types none of it: nothing reaches the device
// online, nothing is echoed offline.
TEST(CommandKeys, TypeNothingOnlineOrOffline)
{
    const struct {
        const char* name;
        uint16_t key;
        int typed;
    } cases[] = {{"Ctrl1", '1', '1'}, {"Ctrl2", '2', 0}, {"Ctrl8", '8', 0x7F}, {"CtrlSpace", VK_SPACE, 0}};
    for (bool online : {true, false}) {
        for (const auto& c : cases) {
            CommandFixture f;
            if (online)
                f.Online();
            // Stroke() passes the typed byte on unless key-down consumed the key, so a command key
            // that fails to claim its press shows up as a byte sent or echoed.
            f.Stroke(c.key, kCtrl, kCtrl, c.typed);
            const std::string where = std::string(c.name) + (online ? " online" : " offline");
            EXPECT_EQ(f.Sent(), "") << where;
            EXPECT_EQ(f.RowTrim(1), "") << where;
            // Catches an echoed blank, which the trimmed row would hide.
            EXPECT_EQ(f.CursorCol(), 1) << where;
            // Ctrl+1 and Ctrl+Space leave a call in the view, Ctrl+2 and Ctrl+8 a message box.
            // Without this check a key that did nothing at all would pass the test.
            EXPECT_FALSE(f.view.calls.empty() && f.dialogs.messages.empty()) << where << ": the command did not run";
        }
    }
}

// The command is chosen by the modifiers held when the key went down and
// runs when it comes up: quick hands let go of Alt or Ctrl a moment before
// the key. A modifier pressed only after the key changes nothing.
TEST(CommandKeys, DecidedByTheModifiersHeldWhenTheKeyWentDown)
{
    // For the period key pressed alone, the '.' is typed before Alt comes into play, so it is sent
    // and no volume panel appears. With Alt down first and let go early, the same release opens
    // the panel and sends nothing.
    const struct {
        const char* name;
        uint16_t key;
        ShiftState down, up;
        int typed;
        V calls;
        std::string sent;
    } cases[] = {
        {"AltLetGoFirst", VK_OEM_PERIOD, kAlt, kNone, -1, V{"volume panel 3000"}, ""},
        {"AltSevenLetGoFirst", '7', kAlt, kNone, -1, {}, "A"}, // the control string /65
        {"CtrlLetGoFirst", VK_SPACE, kCtrl, kNone, 0, V{"close port"}, ""},
        {"AltPressedAfterTheKey", VK_OEM_PERIOD, kNone, kAlt, '.', {}, "."},
        {"CtrlPressedAfterTheKey", VK_SPACE, kNone, kCtrl, ' ', {}, " "},
        {"ShiftAddedBeforeTheRelease", '1', kCtrl, ShiftState{true, false, true}, '1', V{"double buffering"}, ""},
    };
    for (const auto& c : cases) {
        CommandFixture f;
        f.Online();
        // Queued for each case, but only Alt+7 asks for input; there "/65" turns into the letter
        // A.
        f.dialogs.inputAnswers.push_back(std::string("/65"));
        f.Stroke(c.key, c.down, c.up, c.typed);
        EXPECT_EQ(f.view.calls, c.calls) << c.name;
        EXPECT_EQ(f.Sent(), c.sent) << c.name;
    }
    // A key whose press went elsewhere (a dialog, a menu) runs nothing here.
    CommandFixture f;
    uint16_t k = '8';
    f.term.keyboard.KeyUp(k, kAlt);
    // Alt+8 toggles the hold, so a hold that is still off shows that a release without its press
    // was ignored.
    EXPECT_FALSE(f.term.hold.Held());
}

TEST(ModemLines, ARefusedRequestChangesNothingAndReportsNothing)
{
    CommandFixture f;
    f.Online();
    f.device.refuse = true;
    for (uint16_t k : {'1', '2', '3', '4', 'B'})
        f.Run(k, kAlt);
    // All five keys still ask: one refusal must not stop later requests.
    EXPECT_EQ(f.device.requests.size(), 5u);
    EXPECT_TRUE(f.term.link.IsOnline());
    EXPECT_EQ(f.term.link.Handle(), IoctlDevice::kFd);
    // A refused request is no link error. The link stays online with its handle, and no message is
    // shown.
    EXPECT_EQ(f.term.link.error.Peek().ErrorCode, LinkError::None);
    EXPECT_TRUE(f.dialogs.messages.empty());
    EXPECT_TRUE(f.dialogs.errors.empty());
}

// A pseudo-terminal refuses the modem-line requests for real.
TEST(ModemLines, RealPseudoTerminalRefusalIsSwallowed)
{
    halvix::test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int fd = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    TermFixture t;
    RecordingView view;
    // The real device layer takes the place of the recording fake, so the objects are put together
    // here instead of using CommandFixture.
    PosixDeviceIo device;
    bool open = false;
    LocalCommands c(t.term.link, device, t.term.hold, t.term.text, t.term.bells, t.term.keys, t.dialogs, open, view);
    t.GoOnline();
    LinkProbe::State(t.term.link).DeviceHandle.store(fd);
    std::string text;
    for (uint16_t k : {'1', '2', '3', '4', 'B'})
        c.Run(k, kAlt, text);
    EXPECT_TRUE(t.term.link.IsOnline());
    EXPECT_EQ(t.term.link.error.Peek().ErrorCode, LinkError::None);
    EXPECT_TRUE(t.dialogs.messages.empty());
    EXPECT_EQ(device.TtyName(fd), pty.path);
    // Nothing may arrive at the other end of the pair: the keys must not type into the line when
    // their request is refused.
    EXPECT_EQ(pty.Take(), "");
    ::close(fd);
}

TEST(ModemLines, OnlineWithoutADescriptorAsksNothing)
{
    CommandFixture f;
    f.GoOnline(); // DeviceHandle still -1
    f.Run('1', kAlt);
    EXPECT_TRUE(f.device.requests.empty());
}

TEST(ModemLines, ANetworkPortGetsThemAsCommandsInTheStream)
{
    struct Case {
        LineKind kind;
        std::string sent;
    };
    using namespace halvix::telnet;
    // The codes are in the order in which the loop below presses the keys: 1 and 2 for DTR, 3 and
    // 4 for RTS, then B. Only the start of the break is expected in the output at this point.
    const Case cases[] = {
        {LineKind::Rfc2217, TelnetCodec::SetControl(kControlDtrOn) + TelnetCodec::SetControl(kControlDtrOff) +
                                TelnetCodec::SetControl(kControlRtsOn) + TelnetCodec::SetControl(kControlRtsOff) +
                                TelnetCodec::SetControl(kControlBreakOn)},
        {LineKind::RawTcp, ""}, // a plain TCP port has no lines
    };
    for (const Case& c : cases) {
        CommandFixture f;
        f.Online();
        f.term.link.net.Begin(c.kind, 9600);
        // Marks what Begin() itself may have queued as sent, so that the output read below holds
        // nothing but the commands of the five keys.
        f.term.link.net.Sent(f.term.link.net.Pending());
        for (uint16_t k : {'1', '2', '3', '4', 'B'})
            f.Run(k, kAlt);
        f.term.link.net.Pump(0);
        // Built from pointer and length, because the output is binary and not a terminated string.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.term.link.net.Output()), f.term.link.net.Pending()), c.sent);
        // The fixture did set a descriptor, so it is the kind of the line that keeps the requests
        // away from it.
        EXPECT_TRUE(f.device.requests.empty()); // no ioctl on a socket
        // Turns the line back into a plain device before the fixture is torn down.
        f.term.link.net.Begin(LineKind::Device, 0);
    }
}

// ---------------------------------------------------------------- state toggles

TEST(Toggles, HoldScrollAwayCursorAndLampTest)
{
    CommandFixture f;
    DisplayHold& h = f.term.hold;

    f.Run('8', kAlt);
    EXPECT_TRUE(h.Held());
    // While held, Alt+6 and Alt+Up do not scroll away.
    f.Run('6', kAlt);
    f.Run(VK_UP, kAlt);
    EXPECT_FALSE(h.ScrollingAway());
    f.Run('8', kAlt);
    EXPECT_FALSE(h.Held());
    f.Run(VK_UP, kAlt);
    EXPECT_TRUE(h.ScrollingAway());
    // Ends what Alt+Up started. Otherwise the check after Alt+6 would pass even if that key did
    // nothing.
    h.EndScrollAway();
    f.Run('6', kAlt);
    EXPECT_TRUE(h.ScrollingAway());

    EXPECT_TRUE(f.term.text.model().CursorEnabled);
    f.Run('U', kAlt);
    EXPECT_FALSE(f.term.text.model().CursorEnabled);
    f.Run('U', kAlt);
    EXPECT_TRUE(f.term.text.model().CursorEnabled);

    f.Run('2', kCtrl);
    EXPECT_TRUE(f.term.keys.LampTest);
    f.Run('2', kCtrl);
    EXPECT_FALSE(f.term.keys.LampTest);
    f.Run('1', kCtrl);
    f.Run('1', kCtrl);
    // The inner parentheses are needed because the preprocessor would take the commas between the
    // braces as separators of macro arguments.
    EXPECT_EQ(f.dialogs.messages,
              (V{"\r      lamp test is ON      \r", "\r      lamp test is OFF      \r",
                 "\r      Double Buffering is ON      \r", "\r      Double Buffering is OFF      \r"}));
}

TEST(Toggles, ScrollLockAndAlt8ShareTheHold)
{
    CommandFixture f;
    // Goes through the keyboard, which handles Scroll Lock itself on key-down. Alt+8 arrives as a
    // command on release, yet must let go of the same hold.
    f.Stroke(VK_SCROLL, kAlt, kAlt); // Scroll Lock with any modifier
    EXPECT_TRUE(f.term.hold.Held());
    f.Stroke('8', kAlt, kAlt);
    EXPECT_FALSE(f.term.hold.Held());
}

// ---------------------------------------------------------------- log toggle

TEST(LogToggle, StopsAppendsOrDoesNothing)
{
    {
        CommandFixture f; // nothing chosen before: nothing happens
        f.Run('L', kAlt);
        EXPECT_TRUE(f.view.calls.empty());
        EXPECT_EQ(f.term.link.error.Peek().ErrorCode, LinkError::None);
    }
    {
        CommandFixture f;
        // With a log running, the first Alt+L stops it, and the second appends to the same file
        // because the name is still known.
        f.view.logging = true;
        f.view.logFile = "/tmp/x.log";
        f.Run('L', kAlt);
        EXPECT_EQ(f.view.calls, V{"stop log"});
        f.Run('L', kAlt);
        EXPECT_EQ(f.view.calls, (V{"stop log", "append log /tmp/x.log"}));
        EXPECT_TRUE(f.view.logging);
        EXPECT_EQ(f.term.link.error.Peek().ErrorCode, LinkError::None);
    }
    {
        CommandFixture f;
        f.view.logFile = "/gone/x.log";
        f.view.appendWorks = false;
        f.Run('L', kAlt);
        EXPECT_EQ(f.view.calls, V{"append log /gone/x.log"});
        EXPECT_FALSE(f.view.logging);
        // A failed append is reported through the link's pending errors, while a toggle with no
        // file chosen stays silent.
        EXPECT_EQ(f.term.link.error.Peek().ErrorCode, LinkError::LogAppendFailed);
    }
}

// ---------------------------------------------------------------- bell volume

TEST(BellVolume, StepsOfFiveWithGaugeAndOneBell)
{
    // The gauge has 20 places, one for each full 5 percent: 52 goes up to 57 and fills 11, as 55
    // does. The ends clamp: 97 goes to 100, and 3 goes to 0, where plain 8-bit arithmetic would
    // wrap round to 254.
    const struct {
        uint8_t from;
        bool up;
        uint8_t to;
        std::string gauge;
    } cases[] = {
        {50, true, 55, std::string(11, '|') + std::string(9, '-')},
        {100, true, 100, std::string(20, '|')},
        {0, false, 0, std::string(20, '-')},
        {52, true, 57, std::string(11, '|') + std::string(9, '-')},
        {3, false, 0, std::string(20, '-')},
        {97, true, 100, std::string(20, '|')},
    };
    for (const auto& c : cases) {
        CommandFixture f;
        f.view.volume = c.from;
        // Nine bells are already waiting when the key is run. One must remain, not ten, so that
        // stepping the volume gives a single bell at the new setting.
        for (int i = 0; i < 9; ++i)
            f.term.bells.Ring();
        f.Run(c.up ? VK_OEM_PERIOD : VK_OEM_COMMA, kAlt);
        EXPECT_EQ(f.view.volume, c.to) << int(c.from);
        ASSERT_EQ(f.view.gauges.size(), 1u);
        EXPECT_EQ(f.view.gauges[0], "BELL volume:\r" + c.gauge) << int(c.from);
        EXPECT_EQ(f.term.bells.Pending(), 1);
    }
}

TEST(BellVolume, GaugeText)
{
    // 52 fills 10 places and 57 fills 11, since a part of a step doesn't count.
    EXPECT_EQ(VolumeGaugeText(0), "BELL volume:\r--------------------");
    EXPECT_EQ(VolumeGaugeText(52), "BELL volume:\r||||||||||----------");
    EXPECT_EQ(VolumeGaugeText(57), "BELL volume:\r|||||||||||---------");
    EXPECT_EQ(VolumeGaugeText(100), "BELL volume:\r||||||||||||||||||||");
}

// ---------------------------------------------------------------- control string

TEST(ControlStringKey, AsksAndDeliversThroughTheKeyText)
{
    CommandFixture f;
    f.Online();
    f.dialogs.inputAnswers.push_back(std::string("/27[2J//"));
    // Uses Stroke() and not Run(), because it is the keyboard that sends the text the command
    // hands back.
    f.Stroke('7', kAlt, kAlt);
    EXPECT_EQ(f.Sent(), "\x1b[2J/");
    ASSERT_EQ(f.dialogs.inputCaptions, V{"Control String Input"});
    EXPECT_EQ(f.dialogs.inputPrompts[0], "Enter control codes in Decimal as  /d,  /dd,  or  /ddd.  //  translates to  /\r ");
    // The flag must be down again once the question is answered, or the window would go on
    // believing that a dialog is open.
    EXPECT_FALSE(f.dialogOpen);
    EXPECT_EQ(f.term.link.error.Peek().ErrorCode, LinkError::None);
}

TEST(ControlStringKey, OnlineCutTo255)
{
    CommandFixture f;
    f.Online();
    f.dialogs.inputAnswers.push_back(std::string(300, 'x'));
    f.Stroke('7', kAlt, kAlt);
    // The last 45 characters are not sent: one send takes 255 bytes at most.
    EXPECT_EQ(f.Sent(), std::string(255, 'x'));
}

TEST(ControlStringKey, OfflineEchoed)
{
    CommandFixture f;
    f.dialogs.inputAnswers.push_back(std::string("/65/66//x/0"));
    f.Stroke('7', kAlt, kAlt);
    // Differs from Ctrl+0, whose NUL is echoed offline as <00>.
    EXPECT_EQ(f.RowTrim(1), "AB/x"); // the NUL shows nothing
    EXPECT_EQ(f.Sent(), "");
}

TEST(ControlStringKey, RejectedEmptyAndCancelled)
{
    const struct {
        const char* name;
        // No value means that the box was cancelled, which is not the same as an empty text that
        // was confirmed.
        std::optional<std::string> answer;
        LinkError error;
    } cases[] = {
        {"bad slash", std::string("abc/"), LinkError::BadControlString},
        {"slash letter", std::string("/x"), LinkError::BadControlString},
        {"empty", std::string(""), LinkError::None},
        {"cancelled", std::nullopt, LinkError::None},
    };
    for (const auto& c : cases) {
        CommandFixture f;
        f.Online();
        f.dialogs.inputAnswers.push_back(c.answer);
        EXPECT_EQ(f.Run('7', kAlt), "") << c.name;
        // Only a text that breaks the slash rules posts an error. Empty and cancelled input end
        // quietly, and in all four cases no text comes back.
        EXPECT_EQ(f.term.link.error.Peek().ErrorCode, c.error) << c.name;
        EXPECT_FALSE(f.dialogOpen);
    }
}

// The input box is modal: the window's flag is up while it is shown.
TEST(ControlStringKey, DialogOpenWhileAsking)
{
    // Looks at the flag at the one moment that matters, inside the question. Returning false then
    // acts as a cancel, so the command has no text to deliver.
    struct Peeking final : Dialogs {
        explicit Peeking(const bool& flag) : flag_(flag) {}
        void ShowMessage(const std::string&) override {}
        void ShowError(const std::string&) override {}
        std::string OpenFile(const FileDialogRequest&) override { return {}; }
        std::string SaveFile(const FileDialogRequest&) override { return {}; }
        bool InputQuery(const std::string&, const std::string&, std::string&) override
        {
            seen = flag_;
            return false;
        }
        // A reference, since a copy would keep the value from before the command raised the flag.
        const bool& flag_;
        bool seen = false;
    };
    TermFixture t;
    RecordingView view;
    IoctlDevice device;
    bool open = false;
    Peeking dialogs(open);
    // The same flag goes to the commands, which raise it, and to the dialogs, which watch it.
    LocalCommands c(t.term.link, device, t.term.hold, t.term.text, t.term.bells, t.term.keys, dialogs, open, view);
    std::string text;
    c.Run('7', kAlt, text);
    EXPECT_TRUE(dialogs.seen);
    EXPECT_FALSE(open);
}

// ---------------------------------------------------------------- connection info

TEST(ConnectionInfo, OfflineFontAndCellOnly)
{
    CommandFixture f;
    f.Run('8', kCtrl);
    ASSERT_EQ(f.dialogs.messages.size(), 1u);
    // Offline the text stops after the font and its cell; times, paste and device name need a
    // connection.
    EXPECT_EQ(f.dialogs.messages[0], "\r      Test Mono      \r\r      (10 x 19)      \r");
    EXPECT_EQ(f.Sent(), "");
}

TEST(ConnectionInfo, OnlineEndsWithTheDeviceName)
{
    CommandFixture f;
    // Far enough on that the connect time, 90061001 ms earlier, does not fall below zero.
    f.clock.Set(500000000);
    const Tick now = f.clock.Now();
    f.Online();
    LinkState& s = LinkProbe::State(f.term.link);
    s.ConnectTime = now - (86400000 + 3600000 + 60000 + 1000 + 1);
    // The three stamps each reach another form of the duration: days for the connection, 999 ms
    // just short of a second, and minutes with seconds for the last transmit.
    s.LastRxTime = now - 999;
    s.LastTxTime = now - 61000;
    f.view.pasteStart = now - 5000;
    // A paste of 1250 ms, which is shown as 1.2 seconds.
    f.view.pasteLast = now - 5000 + 1250;
    f.Run('8', kCtrl);
    ASSERT_EQ(f.dialogs.messages.size(), 1u);
    EXPECT_EQ(f.dialogs.messages[0], "\r      Test Mono      \r\r"
                                     "      (10 x 19)      \r"
                                     "\r      connected for 1 day, 01h 01m 01s      \r"
                                     "      last RxD was 999 ms ago      \r"
                                     "      last TxD was 1m 01s ago      \r"
                                     "\r      last paste took 1.2 seconds      \r"
                                     "\r      TTYname :  /dev/ttyUSB7      \r");
    EXPECT_EQ(f.Sent(), "");
}

TEST(ConnectionInfo, NoPasteYetOrClockOrderReversedShowsZero)
{
    // The first pair is the state before any paste. In the second the last send lies before the
    // start, and the difference of -800 ms must show as 0.0 and not as a negative or huge number.
    for (const auto& [start, last] : {std::pair<Tick, Tick>{0, 0}, {900, 100}}) {
        CommandFixture f;
        f.Online();
        f.view.pasteStart = start;
        f.view.pasteLast = last;
        EXPECT_NE(f.commands.ConnectionInfo().find("last paste took 0.0 seconds"), std::string::npos);
    }
}

} // namespace
