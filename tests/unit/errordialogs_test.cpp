// The error timer: every failure's text, the slot emptied before the dialog
// shows, a second dialog over the first, and the vanished-device check.
#include <gtest/gtest.h>
#include <netdb.h>
#include <cerrno>

#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "app/ErrorDialogs.h"
#include "link/NetConnector.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LinkProbe.h"

using namespace halvix;
namespace fs = std::filesystem;

namespace {

const std::string P = "      "; // the six spaces that frame every line

// One row of the text table, holding the four arguments of ErrorMessageText and the exact result.
// What the four numbers mean depends on the code: RateNotSet takes the wanted rate and then the
// rate found, IoThreadBusy takes a call code and two busy flags, and NetConnectFailed takes a
// NetFailure and then a system or resolver error number.
struct TextCase {
    LinkError code;
    std::string device;
    std::array<int32_t, 4> data;
    std::string log;
    std::string text;
};

TEST(ErrorMessageText, EveryCodeIsBuiltFromItsPieces)
{
    // Texts about the connection start with this heading, while log, font, busy and control string
    // texts start with a bare carriage return. Lines are separated by \r alone, so a \n in the
    // result would fail the comparison.
    const std::string comms = "\r      Communications Error      \r\r      ";
    // The rows fix the choices made inside a code. For RateNotSet a second number of 0 gives "does
    // not support 1234567 baud", while 1200000 gives "set 1200000 baud instead of 1234567". For
    // IoThreadBusy the flags 1,0 name the receive side and 0,1 the transmit side, but 1,1 names
    // neither. An empty log name becomes "(filename not specified)". The connection rows expect
    // the C library's English wording for ECONNREFUSED and EAI_NONAME. Codes outside the
    // enumeration, 99 and -5, still give a text that lists the four numbers with their signs.
    const TextCase cases[] = {
        {LinkError::OpenFailed, "/dev/ttyUSB0", {}, "",
         comms + "Failed to open serial port:      \r      " + "/dev/ttyUSB0" + P + "\r"},
        {LinkError::FlushFailed, "/dev/ttyUSB1", {}, "",
         comms + "Failed to flush serial port:      \r      " + "/dev/ttyUSB1" + P + "\r"},
        {LinkError::ConfigureFailed, "/dev/ttyS0", {}, "",
         comms + "Failed to configure serial port:      \r      " + "/dev/ttyS0" + P + "\r"},
        {LinkError::RateNotSet, "/dev/ttyUSB0", {1234567, 0, 0, 0}, "",
         comms + "Failed to set the baud rate of serial port:      \r      /dev/ttyUSB0" + P + "\r\r" + P +
             "The device does not support 1234567 baud" + P + "\r"},
        {LinkError::RateNotSet, "/dev/ttyS1", {1234567, 1200000, 0, 0}, "",
         comms + "Failed to set the baud rate of serial port:      \r      /dev/ttyS1" + P + "\r\r" + P +
             "The device set 1200000 baud instead of 1234567" + P + "\r"},
        {LinkError::ReadFailed, "/dev/ttyACM0", {}, "",
         comms + "Error reading data from serial port:      \r      " + "/dev/ttyACM0" + P + "\r\r" + P +
             "Connection has been Closed" + P + "\r"},
        {LinkError::WriteFailed, "/dev/ttyACM0", {}, "",
         comms + "Error writing data to serial port:      \r      " + "/dev/ttyACM0" + P + "\r\r" + P +
             "Connection has been Closed" + P + "\r"},
        {LinkError::LogAppendFailed, "", {}, "/home/u/screen.log",
         "\r      Failed to Append to existing Log File:      \r      /home/u/screen.log" + P + "\r"},
        {LinkError::LogAppendFailed, "", {}, "",
         "\r      Failed to Append to existing Log File:      \r      (filename not specified)" + P + "\r"},
        {LinkError::LogCreateFailed, "", {}, "/tmp/a.log",
         "\r      Could not create new Log File:      \r      /tmp/a.log" + P + "\r"},
        {LinkError::LogCreateFailed, "", {}, "",
         "\r      Could not create new Log File:      \r      (filename not specified)" + P + "\r"},
        {LinkError::FontTooSmall, "", {}, "", "\r      Selected font size is too small      \r"},
        {LinkError::FontTooLarge, "", {700, 500, 640, 480}, "",
         "\r      Selected font size is too large      \r\r      need: 700 x 500 pixels" + P + "\r" + P +
             "have: 640 x 480 pixels" + P + "\r"},
        {LinkError::IoThreadBusy, "", {6, 1, 0, 0}, "",
         "\r      Communications System (Serial Receive) is Busy" + P + "\r\r" + P + "Waiting on function:  Read Data" +
             P + "\r" + P + "Please wait 30 seconds, then try again" + P + "\r"},
        {LinkError::IoThreadBusy, "", {7, 0, 1, 0}, "",
         "\r      Communications System (Serial Transmit) is Busy" + P + "\r\r" + P +
             "Waiting on function:  Write Data" + P + "\r" + P + "Please wait 30 seconds, then try again" + P + "\r"},
        {LinkError::IoThreadBusy, "", {0, 1, 1, 0}, "",
         "\r      Communications System is Busy" + P + "\r\r" + P + "Waiting on function:  other" + P + "\r" + P +
             "Please wait 30 seconds, then try again" + P + "\r"},
        {LinkError::IoThreadBusy, "", {8, 0, 0, 0}, "",
         "\r      Communications System is Busy" + P + "\r\r" + P + "Waiting on function:  other" + P + "\r" + P +
             "Please wait 30 seconds, then try again" + P + "\r"},
        {LinkError::IoThreadBusy, "", {3, 2, 0, 0}, "", // busy flags other than 0/1 name no side
         "\r      Communications System is Busy" + P + "\r\r" + P + "Waiting on function:  IO Control" + P + "\r" + P +
             "Please wait 30 seconds, then try again" + P + "\r"},
        {LinkError::BadControlString, "", {}, "",
         "\r      Missing Decimal Digit(s) following  \"/\"  Character      \r\r      Enter  //  if a single  /  "
         "character is required,      \r      otherwise there must be at least ONE decimal      \r      digit "
         "after each  /  character.  Any digits beyond      \r      the 3rd are treated as plain text.      \r"},
        {LinkError::LogWriteFailed, "", {}, "/tmp/a.log",
         "\r      Writing to the Log File failed, logging stopped:      \r      /tmp/a.log" + P + "\r"},
        {LinkError::LogWriteFailed, "", {}, "",
         "\r      Writing to the Log File failed, logging stopped:      \r      (filename not specified)" + P + "\r"},
        {LinkError::NetConnectFailed, "rfc2217://lab:2217", {int32_t(NetFailure::System), ECONNREFUSED, 0, 0}, "",
         comms + "Failed to connect to:      \r      rfc2217://lab:2217" + P + "\r\r" + P + "Connection refused" + P +
             "\r"},
        {LinkError::NetConnectFailed, "tcp://nohost:1", {int32_t(NetFailure::Resolve), EAI_NONAME, 0, 0}, "",
         comms + "Failed to connect to:      \r      tcp://nohost:1" + P + "\r\r" + P + "Name or service not known" +
             P + "\r"},
        {LinkError::NetConnectFailed, "tcp://10.1.1.1:1", {int32_t(NetFailure::TimedOut), 0, 0, 0}, "",
         comms + "Failed to connect to:      \r      tcp://10.1.1.1:1" + P + "\r\r" + P + "no answer within 5 s" + P +
             "\r"},
        {LinkError::NetConnectFailed, "tcp://x", {int32_t(NetFailure::BadAddress), 0, 0, 0}, "",
         comms + "Failed to connect to:      \r      tcp://x" + P + "\r\r" + P +
             "not an address of the form rfc2217://HOST:PORT or tcp://HOST:PORT" + P + "\r"},
        {LinkError::NetClosed, "rfc2217://lab:2217", {int32_t(NetFailure::Closed), 0, 0, 0}, "",
         comms + "The connection to      \r      rfc2217://lab:2217" + P + "\r" + P +
             "was lost: the server closed the connection" + P + "\r\r" + P + "Connection has been Closed" + P + "\r"},
        {LinkError::NetRateRefused, "rfc2217://lab:2217", {9600, 115200, 0, 0}, "",
         comms + "The server of      \r      rfc2217://lab:2217" + P + "\r" + P + "set 115200 baud instead of 9600" +
             P + "\r"},
        {LinkError(99), "", {1, -2, 2147483647, -2147483647 - 1}, "",
         "\r      An unknown error (99) has occured" + P + "\r" + P + "data : 1, -2, 2147483647, -2147483648" + P +
             "\r"},
        {LinkError(-5), "", {}, "",
         "\r      An unknown error (-5) has occured" + P + "\r" + P + "data : 0, 0, 0, 0" + P + "\r"},
    };
    // The code goes into the failure message as a number because several rows share a code and a
    // mismatch would otherwise show just the two strings.
    for (const TextCase& c : cases)
        EXPECT_EQ(ErrorMessageText(c.code, c.device, c.data, c.log), c.text) << "code " << int32_t(c.code);
}

// The same names appear after "Waiting on function:" in the busy text, so a renumbered call code
// would make that dialog name the wrong operation.
TEST(ErrorMessageText, DeviceOperationsAreNamed)
{
    // The index is the call code. Codes 1 to 7 have names of their own, while 0 and 8 stand at the
    // two edges and must fall back to "other".
    const char* names[] = {"other", "Close Device", "Open Device", "IO Control", "Flush Tx Data",
                           "Set Attributes", "Read Data", "Write Data", "other"};
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(DeviceCallName(DeviceCallCode(i)), names[i]);
    // A negative code must take the fallback too, which a lookup that checks just the upper bound
    // would miss.
    EXPECT_EQ(DeviceCallName(DeviceCallCode(-1)), "other");
}

// Records each dialog and can act while it is "open".
struct RecordingDialogs : Dialogs {
    std::vector<std::string> errors;
    // Runs once, inside the next ShowError, in the place where a real modal dialog would be
    // running its event loop.
    std::function<void()> whileOpen;
    int depth = 0;
    // The nesting level at which each dialog opened: {1, 2} means the second opened over the
    // first, whereas {1, 1} would mean they came one after the other.
    std::vector<int> depths;
    // Failures must go through ShowError, so a call to the plain message box fails the test at
    // once.
    void ShowMessage(const std::string&) override { ADD_FAILURE() << "plain message box"; }
    std::string OpenFile(const FileDialogRequest&) override { return {}; }
    std::string SaveFile(const FileDialogRequest&) override { return {}; }
    void ShowError(const std::string& text) override
    {
        errors.push_back(text);
        // The level is raised before the callback runs, so a dialog opened from within it records
        // 2, and it is lowered again after the callback returns.
        depths.push_back(++depth);
        if (whileOpen) {
            // The callback is moved out of the member before it runs. A nested ShowError then
            // finds whileOpen empty and does not start it again, and clearing the member does not
            // destroy the function being executed.
            auto f = whileOpen;
            whileOpen = nullptr;
            f();
        }
        --depth;
    }
};

// Members are built in the order they are declared: the link needs the clock, and the timer needs
// the link, the dialogs and the state its callbacks use. The timer therefore has to stay last.
struct ErrorTimerTest : ::testing::Test {
    FakeClock clock;
    Link link{clock, {}};
    RecordingDialogs dialogs;
    int closes = 0;
    std::string logName;
    ErrorDialogs timer{link, dialogs,
                       [this] {
                           // Closing counts and also takes the link offline, as a real close
                           // would. The offline state is what stops a later tick from closing
                           // again.
                           ++closes;
                           link.MarkOffline();
                       },
                       [this] { return logName; }};
};

TEST_F(ErrorTimerTest, PendingErrorIsShownOnceAndTheSlotIsEmptyBeforeTheDialog)
{
    link.error.Post(LinkError::OpenFailed, "/dev/ttyUSB9");
    PendingError::Record seenWhileOpen;
    // Peek reads the slot without emptying it, so the record seen here shows what ErrorTick had
    // done before it opened the dialog. If the slot were emptied afterwards, a tick fired from the
    // dialog's own loop would show the same failure again.
    dialogs.whileOpen = [&] { seenWhileOpen = link.error.Peek(); };
    timer.ErrorTick();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], ErrorMessageText(LinkError::OpenFailed, "/dev/ttyUSB9", {}, ""));
    EXPECT_EQ(seenWhileOpen.ErrorCode, LinkError::None);
    EXPECT_EQ(seenWhileOpen.ErrorDevice, "");
    // With the slot empty, another tick must add no dialog.
    timer.ErrorTick();
    EXPECT_EQ(dialogs.errors.size(), 1u);
}

// Both failures are posted before any tick, so the second must neither replace the first nor be
// lost. The third tick proves that two posts give exactly two dialogs. The second text carries
// /tmp/x.log although Post was given no name, because the tick gets it from the callback.
TEST_F(ErrorTimerTest, EachOfTwoFailuresIsShownInTurnAndLogCodesUseTheLogName)
{
    logName = "/tmp/x.log";
    link.error.Post(LinkError::FontTooSmall);
    link.error.Post(LinkError::LogCreateFailed);
    timer.ErrorTick();
    timer.ErrorTick();
    timer.ErrorTick();
    EXPECT_EQ(dialogs.errors,
              (std::vector<std::string>{ErrorMessageText(LinkError::FontTooSmall, "", {}, ""),
                                        ErrorMessageText(LinkError::LogCreateFailed, "", {}, "/tmp/x.log")}));
}

// The outer ErrorTick is still on the stack when the inner one runs, so the tick must be
// re-entrant: the first failure has to be out of the slot already, or the nested call would show
// it again in place of the new one.
TEST_F(ErrorTimerTest, FailurePostedWhileADialogIsOpenGetsASecondDialogOnTop)
{
    link.error.Post(LinkError::FontTooSmall);
    // The timer keeps firing inside the modal dialog's loop.
    dialogs.whileOpen = [this] {
        link.error.Post(LinkError::FontTooLarge, "", {700, 500, 640, 480});
        timer.ErrorTick();
    };
    timer.ErrorTick();
    ASSERT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(dialogs.errors[0], ErrorMessageText(LinkError::FontTooSmall, "", {}, ""));
    EXPECT_EQ(dialogs.errors[1], ErrorMessageText(LinkError::FontTooLarge, "", {700, 500, 640, 480}, ""));
    EXPECT_EQ(dialogs.depths, (std::vector<int>{1, 2}));
}

// A pseudo-terminal reached through a symbolic link, as a USB bridge's
// by-id name would be.
struct PtyDevice {
    // Both ends stay open for the life of the object, so the link leads to a live terminal device
    // until a test removes the link or the object is destroyed.
    int master = -1, slave = -1;
    std::string link;
    explicit PtyDevice(const std::string& linkPath) : link(linkPath)
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        // A link left by an interrupted run would make create_symlink throw. Removing a path that
        // does not exist is no error.
        fs::remove(link);
        fs::create_symlink(name, link);
    }
    ~PtyDevice()
    {
        // The test may have removed the link already to imitate an unplug, and this second removal
        // then does nothing.
        fs::remove(link);
        close(master);
        close(slave);
    }
};

// Each row: the device's node as the tick finds it, whether the link is
// online, a failure already pending, and one the I/O thread posts while the
// tick closes the link (a read or write failing on the same unplug). Every
// row ends with a second tick that shows and closes nothing more.
TEST_F(ErrorTimerTest, ANetworkPortHasNoNodeToVanish)
{
    // The path names a server and not a node in the file system, so a plain existence check would
    // take it for missing on the first tick and close a working connection. The line kind given to
    // net.Begin sets it apart from a serial device.
    LinkProbe::State(link).DevicePath = "rfc2217://127.0.0.1:2217";
    link.net.Begin(LineKind::Rfc2217, 9600);
    link.MarkOnline();
    timer.ErrorTick();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_TRUE(link.IsOnline());
}

// The I/O thread finds a hang-up before the tick finds the node gone: an
// unplug is still told as one. A device that hung up while a new one took
// its name at once is told as the failed read it was.
TEST_F(ErrorTimerTest, AHungUpDeviceWhoseNodeHasGoneIsToldAsUnplugged)
{
    PtyDevice there(::testing::TempDir() + "/halvix-hungup-tty");
    // Two conditions must hold together for the unplugged text: the failure carries kHungUp as its
    // first number, and the node it names is gone. The second and third rows each break one of
    // them and must keep the text of the failed read. The device is the one named in the failure,
    // since this test sets no path on the link.
    const struct {
        const char* name;
        std::string device;
        int32_t data0;
        bool vanished;
    } cases[] = {
        {"hung up, node gone", "/dev/halvix-gone", kHungUp, true},
        {"hung up, a device behind the name again", there.link, kHungUp, false},
        {"a read error, node gone", "/dev/halvix-gone", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.errors.clear();
        // The link is not put online here, so the choice of text has to come from the posted
        // record and not from the check made on an open device.
        link.error.Post(LinkError::ReadFailed, c.device, {c.data0, 0, 0, 0});
        timer.ErrorTick();
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_EQ(dialogs.errors[0], c.vanished ? VanishedDeviceText(c.device)
                                                : ErrorMessageText(LinkError::ReadFailed, c.device, {}, ""));
    }
}

TEST_F(ErrorTimerTest, VanishedDeviceIsClosedAndShownOnce)
{
    // Dangling is a symbolic link whose target does not exist, and Directory is a path that exists
    // but is no device. Both count as vanished, so the check has to follow the link and look at
    // the kind of node, not just at whether the name exists.
    enum class Node { There, Removed, Dangling, Directory, Gone };
    // Shown: the vanished-device text, else the failure's own.
    constexpr LinkError Vanished = LinkError::None;
    struct Failure {
        LinkError code = LinkError::None;
        // The path is chosen inside the loop, after the table has been built, so rows refer to it
        // with "=" and deviceOf puts it in later.
        std::string device; // "=" for the device's own path
    };
    const struct Case {
        const char* name;
        Node node;
        bool online;
        // The first failure is posted before the tick, the second from the close callback during
        // it.
        Failure pending, whileClosing;
        int closes;
        // The dialogs the first tick must show, in order. A read or write failure on the vanished
        // path is dropped because the vanished text already tells of it. With LogWriteFailed
        // pending and a write failing during the close, the result is Vanished and then
        // LogWriteFailed. A write failure on /dev/other has another cause and is kept.
        std::vector<LinkError> shown;
        std::string shownDevice = ""; // of the failure shown, "=" for the device's own path
    } cases[] = {
        {"the device is there", Node::There, true, {}, {}, 0, {}},
        {"node removed, another failure pending: both, the device first", Node::Removed, true,
         {LinkError::BadControlString, ""}, {}, 1, {Vanished, LinkError::BadControlString}},
        {"read fails on the same unplug while closing", Node::Removed, true, {}, {LinkError::ReadFailed, "="}, 1,
         {Vanished}},
        {"write fails on the same unplug while closing", Node::Removed, true, {}, {LinkError::WriteFailed, "="}, 1,
         {Vanished}},
        {"logging stopped, then a write fails on the unplug", Node::Removed, true, {LinkError::LogWriteFailed, ""},
         {LinkError::WriteFailed, "="}, 1, {Vanished, LinkError::LogWriteFailed}},
        {"another device fails while closing", Node::Removed, true, {}, {LinkError::WriteFailed, "/dev/other"}, 1,
         {Vanished, LinkError::WriteFailed},
         "/dev/other"},
        {"dangling link", Node::Dangling, true, {}, {}, 1, {Vanished}},
        {"directory", Node::Directory, true, {}, {}, 1, {Vanished}},
        {"dangling link, offline: not checked", Node::Dangling, false, {}, {}, 0, {}},
        {"directory, offline: not checked", Node::Directory, false, {}, {}, 0, {}},
        {"the read failure already closed the link", Node::Gone, false, {LinkError::ReadFailed, "="}, {}, 0,
         {LinkError::ReadFailed}, "="},
    };
    const std::string dir = ::testing::TempDir() + "/halvix-vanish-dir";
    const std::string dangling = ::testing::TempDir() + "/halvix-vanish-dangling";
    fs::create_directories(dir);
    // A link left from an earlier run has to go first, or create_symlink would throw.
    fs::remove(dangling);
    fs::create_symlink(::testing::TempDir() + "/halvix-no-such-target", dangling);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled just for the rows that need a terminal. It is destroyed at the end of the row,
        // which closes the terminal and removes its link.
        std::optional<PtyDevice> dev;
        std::string path;
        switch (c.node) {
        case Node::There:
        case Node::Removed:
            dev.emplace(::testing::TempDir() + "/halvix-vanish-tty");
            path = dev->link;
            // The name goes while the terminal itself stays open, so the tick must notice the loss
            // from the path alone.
            if (c.node == Node::Removed)
                fs::remove(path);
            break;
        case Node::Dangling:
            path = dangling;
            break;
        case Node::Directory:
            path = dir;
            break;
        case Node::Gone:
            path = "/dev/halvix-gone";
            break;
        }
        auto deviceOf = [&](const std::string& d) { return d == "=" ? path : d; };

        dialogs.errors.clear();
        // Counts the closes of this row and hides the fixture's counter of the same name. The row
        // also builds its own ErrorDialogs, because the close callback has to post the failure
        // that belongs to the row.
        int closes = 0;
        ErrorDialogs tick{link, dialogs,
                          [&] {
                              ++closes;
                              // The post comes before the link goes offline, the order in which an
                              // I/O thread would fail while the close is still under way.
                              if (c.whileClosing.code != LinkError::None)
                                  link.error.Post(c.whileClosing.code, deviceOf(c.whileClosing.device));
                              link.MarkOffline();
                          },
                          [] { return std::string(); }};
        // The state is written directly, so no port is opened and paths that could not be opened
        // as one, such as a directory, can still be tested as online.
        LinkProbe::State(link).DevicePath = path;
        LinkProbe::State(link).ConnectionState = c.online ? Online : Offline;
        if (c.pending.code != LinkError::None)
            link.error.Post(c.pending.code, deviceOf(c.pending.device));

        tick.ErrorTick();
        // The expected texts are built by the same functions the tick uses, so this test is about
        // which dialogs appear and in what order; their wording is checked elsewhere.
        std::vector<std::string> want;
        for (LinkError s : c.shown)
            want.push_back(s == Vanished ? VanishedDeviceText(path) : ErrorMessageText(s, deviceOf(c.shownDevice), {}, ""));
        EXPECT_EQ(dialogs.errors, want);
        EXPECT_EQ(closes, c.closes);
        if (c.closes > 0) {
            EXPECT_FALSE(link.IsOnline());
        }

        // The node is still missing on this tick, but the link is offline by now, so nothing may
        // be closed or shown again.
        tick.ErrorTick();
        EXPECT_EQ(dialogs.errors.size(), want.size());
        EXPECT_EQ(closes, c.closes);
        // The link is shared by the rows, so the slot is emptied in case a failed row left
        // something that would spoil the next.
        link.error.Take();
    }
    // The text itself, once.
    EXPECT_EQ(VanishedDeviceText("/dev/x"), "\r      Serial device symlink missing:      \r      /dev/x" + P + "\r\r" + P +
                                                "If you are using a USB to serial bridge," + P + "\r" + P +
                                                "please check that the USB cable has not" + P + "\r" + P +
                                                "been unplugged." + P + "\r");
    fs::remove(dangling);
    fs::remove(dir);
}

} // namespace
