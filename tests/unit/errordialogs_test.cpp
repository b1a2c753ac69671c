// The error timer: every failure's text, the slot emptied before the dialog
// shows, a second dialog over the first, and the vanished-device check.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/ErrorDialogs.h"

using namespace halvix;
namespace fs = std::filesystem;

namespace {

const std::string P = "      "; // the six spaces that frame every line

struct TextCase {
    int32_t code;
    std::string device;
    std::array<int32_t, 4> data;
    std::string log;
    std::string text;
};

TEST(ErrorMessageText, EveryCodeIsBuiltFromItsPieces)
{
    const std::string comms = "\r      Communications Error      \r\r      ";
    const TextCase cases[] = {
        {1, "/dev/ttyUSB0", {}, "", comms + "Failed to open serial port:      \r      " + "/dev/ttyUSB0" + P + "\r"},
        {2, "/dev/ttyUSB1", {}, "", comms + "Failed to flush serial port:      \r      " + "/dev/ttyUSB1" + P + "\r"},
        {3, "/dev/ttyS0", {}, "", comms + "Failed to configure serial port:      \r      " + "/dev/ttyS0" + P + "\r"},
        {4, "/dev/ttyACM0", {}, "",
         comms + "Error reading data from serial port:      \r      " + "/dev/ttyACM0" + P + "\r\r" + P +
             "Connection has been Closed" + P + "\r"},
        {5, "/dev/ttyACM0", {}, "",
         comms + "Error writing data to serial port:      \r      " + "/dev/ttyACM0" + P + "\r\r" + P +
             "Connection has been Closed" + P + "\r"},
        {6, "", {}, "/home/u/screen.log",
         "\r      Failed to Append to existing Log File:      \r      /home/u/screen.log" + P + "\r"},
        {6, "", {}, "", "\r      Failed to Append to existing Log File:      \r      (filename not specified)" + P + "\r"},
        {7, "", {}, "/tmp/a.log", "\r      Could not create new Log File:      \r      /tmp/a.log" + P + "\r"},
        {7, "", {}, "", "\r      Could not create new Log File:      \r      (filename not specified)" + P + "\r"},
        {8, "", {}, "", "\r      Selected font size is too small      \r"},
        {9, "", {700, 500, 640, 480}, "",
         "\r      Selected font size is too large      \r\r      need: 700 x 500 pixels" + P + "\r" + P +
             "have: 640 x 480 pixels" + P + "\r"},
        {10, "", {6, 1, 0, 0}, "",
         "\r      Communications System (Serial Receive) is Busy" + P + "\r\r" + P + "Waiting on function:  Read Data" +
             P + "\r" + P + "Please wait 30 seconds, then try again" + P + "\r"},
        {10, "", {7, 0, 1, 0}, "",
         "\r      Communications System (Serial Transmit) is Busy" + P + "\r\r" + P +
             "Waiting on function:  Write Data" + P + "\r" + P + "Please wait 30 seconds, then try again" + P + "\r"},
        {10, "", {0, 1, 1, 0}, "",
         "\r      Communications System is Busy" + P + "\r\r" + P + "Waiting on function:  other" + P + "\r" + P +
             "Please wait 30 seconds, then try again" + P + "\r"},
        {10, "", {8, 0, 0, 0}, "",
         "\r      Communications System is Busy" + P + "\r\r" + P + "Waiting on function:  other" + P + "\r" + P +
             "Please wait 30 seconds, then try again" + P + "\r"},
        {10, "", {3, 2, 0, 0}, "", // busy flags other than 0/1 name no side
         "\r      Communications System is Busy" + P + "\r\r" + P + "Waiting on function:  IO Control" + P + "\r" + P +
             "Please wait 30 seconds, then try again" + P + "\r"},
        {11, "", {}, "",
         "\r      Missing Decimal Digit(s) following  \"/\"  Character      \r\r      Enter  //  if a single  /  "
         "character is required,      \r      otherwise there must be at least ONE decimal      \r      digit "
         "after each  /  character.  Any digits beyond      \r      the 3rd are treated as plain text.      \r"},
        {12, "", {}, "/tmp/a.log",
         "\r      Writing to the Log File failed, logging stopped:      \r      /tmp/a.log" + P + "\r"},
        {12, "", {}, "",
         "\r      Writing to the Log File failed, logging stopped:      \r      (filename not specified)" + P + "\r"},
        {13, "", {1, -2, 2147483647, -2147483647 - 1}, "",
         "\r      An unknown error (13) has occured" + P + "\r" + P + "data : 1, -2, 2147483647, -2147483648" + P +
             "\r"},
        {-5, "", {}, "", "\r      An unknown error (-5) has occured" + P + "\r" + P + "data : 0, 0, 0, 0" + P + "\r"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(ErrorMessageText(c.code, c.device, c.data, c.log), c.text) << "code " << c.code;
}

TEST(ErrorMessageText, DeviceOperationsAreNamed)
{
    const char* names[] = {"other", "Close Device", "Open Device", "IO Control", "Flush Tx Data",
                           "Set Attributes", "Read Data", "Write Data", "other"};
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(DeviceCallName(i), names[i]);
    EXPECT_EQ(DeviceCallName(-1), "other");
}

// Records each dialog and can act while it is "open".
struct RecordingDialogs : Dialogs {
    std::vector<std::string> errors;
    std::function<void()> whileOpen;
    int depth = 0;
    std::vector<int> depths;
    void ShowMessage(const std::string&) override { ADD_FAILURE() << "plain message box"; }
    std::string OpenFile(const FileDialogRequest&) override { return {}; }
    std::string SaveFile(const FileDialogRequest&) override { return {}; }
    void ShowError(const std::string& text) override
    {
        errors.push_back(text);
        depths.push_back(++depth);
        if (whileOpen) {
            auto f = whileOpen;
            whileOpen = nullptr;
            f();
        }
        --depth;
    }
};

struct ErrorTimerTest : ::testing::Test {
    FakeClock clock;
    Link link{clock, {}};
    RecordingDialogs dialogs;
    int closes = 0;
    std::string logName;
    ErrorDialogs timer{link, dialogs,
                       [this] {
                           ++closes;
                           link.state.ConnectionState = Offline;
                       },
                       [this] { return logName; }};
};

TEST_F(ErrorTimerTest, PendingErrorIsShownOnceAndTheSlotIsEmptyBeforeTheDialog)
{
    link.error.Post(1, "/dev/ttyUSB9");
    PendingError::Record seenWhileOpen;
    dialogs.whileOpen = [&] { seenWhileOpen = link.error.Peek(); };
    timer.ErrorTick();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], ErrorMessageText(1, "/dev/ttyUSB9", {}, ""));
    EXPECT_EQ(seenWhileOpen.ErrorCode, 0);
    EXPECT_EQ(seenWhileOpen.ErrorDevice, "");
    timer.ErrorTick();
    EXPECT_EQ(dialogs.errors.size(), 1u);
}

TEST_F(ErrorTimerTest, OnlyTheLaterOfTwoFailuresIsShownAndLogCodesUseTheLogName)
{
    logName = "/tmp/x.log";
    link.error.Post(8);
    link.error.Post(7);
    timer.ErrorTick();
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{ErrorMessageText(7, "", {}, "/tmp/x.log")});
}

TEST_F(ErrorTimerTest, FailurePostedWhileADialogIsOpenGetsASecondDialogOnTop)
{
    link.error.Post(8);
    // The timer keeps firing inside the modal dialog's loop.
    dialogs.whileOpen = [this] {
        link.error.Post(9, "", {700, 500, 640, 480});
        timer.ErrorTick();
    };
    timer.ErrorTick();
    ASSERT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(dialogs.errors[0], ErrorMessageText(8, "", {}, ""));
    EXPECT_EQ(dialogs.errors[1], ErrorMessageText(9, "", {700, 500, 640, 480}, ""));
    EXPECT_EQ(dialogs.depths, (std::vector<int>{1, 2}));
}

// A pseudo-terminal reached through a symbolic link, as a USB bridge's
// by-id name would be.
struct PtyDevice {
    int master = -1, slave = -1;
    std::string link;
    explicit PtyDevice(const std::string& linkPath) : link(linkPath)
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        fs::remove(link);
        fs::create_symlink(name, link);
    }
    ~PtyDevice()
    {
        fs::remove(link);
        close(master);
        close(slave);
    }
};

TEST_F(ErrorTimerTest, VanishedDeviceClosesTheLinkAndIsShownBeforeAPendingError)
{
    PtyDevice dev(::testing::TempDir() + "/halvix-vanish-tty");
    link.state.DevicePath = dev.link;
    link.state.ConnectionState = Online;

    timer.ErrorTick(); // the device is there
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(dialogs.errors.empty());

    fs::remove(dev.link);
    link.error.Post(11);
    timer.ErrorTick();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(link.IsOnline());
    EXPECT_EQ(dialogs.errors,
              (std::vector<std::string>{"\r      Serial device symlink missing:      \r      " + dev.link + P + "\r\r" +
                                            P + "If you are using a USB to serial bridge," + P + "\r" + P +
                                            "please check that the USB cable has not" + P + "\r" + P +
                                            "been unplugged." + P + "\r",
                                        ErrorMessageText(11, "", {}, "")}));

    timer.ErrorTick(); // offline now: nothing more
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(dialogs.errors.size(), 2u);
}

TEST_F(ErrorTimerTest, ReadFailingWhileTheVanishedDeviceIsClosedIsNotReportedAgain)
{
    PtyDevice dev(::testing::TempDir() + "/halvix-vanish-race");
    link.state.DevicePath = dev.link;
    link.state.ConnectionState = Online;
    fs::remove(dev.link);
    ErrorDialogs racing{link, dialogs,
                        [&] {
                            // The I/O thread's read fails on the same unplug
                            // while the GUI closes the link.
                            link.error.Post(4, dev.link);
                            link.state.ConnectionState = Offline;
                        },
                        [] { return std::string(); }};
    racing.ErrorTick();
    racing.ErrorTick();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find("Serial device symlink missing"), std::string::npos);

    // A failure of something else in that moment is still shown.
    link.state.ConnectionState = Online;
    ErrorDialogs other{link, dialogs, [&] {
                           link.error.Post(5, "/dev/other");
                           link.state.ConnectionState = Offline;
                       },
                       [] { return std::string(); }};
    other.ErrorTick();
    EXPECT_EQ(dialogs.errors.size(), 3u);
}

TEST_F(ErrorTimerTest, DanglingLinkOrDirectoryCountsAsVanishedButOfflineIsNotChecked)
{
    const std::string dir = ::testing::TempDir() + "/halvix-vanish-dir";
    const std::string dangling = ::testing::TempDir() + "/halvix-vanish-dangling";
    fs::create_directories(dir);
    fs::remove(dangling);
    fs::create_symlink(::testing::TempDir() + "/halvix-no-such-target", dangling);
    for (const std::string& path : {dir, dangling}) {
        const int before = closes;
        link.state.DevicePath = path;
        link.state.ConnectionState = Offline;
        timer.ErrorTick();
        EXPECT_EQ(closes, before);
        link.state.ConnectionState = Online;
        timer.ErrorTick();
        EXPECT_EQ(closes, before + 1) << path;
        EXPECT_FALSE(link.IsOnline());
    }
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(dialogs.errors.size(), 2u);
    fs::remove(dangling);
    fs::remove(dir);
}

TEST_F(ErrorTimerTest, ReadFailureThatAlreadyClosedTheLinkShowsOnlyItsOwnDialog)
{
    // The I/O thread saw the device go first: offline, code 4 posted.
    link.state.DevicePath = "/dev/halvix-gone";
    link.state.ConnectionState = Offline;
    link.error.Post(4, "/dev/halvix-gone");
    timer.ErrorTick();
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{ErrorMessageText(4, "/dev/halvix-gone", {}, "")});
}

} // namespace
