// The CONNECT and DISCONNECT commands: quick connect, the dialog, and the
// refusal when the I/O thread has stopped answering.
#include <gtest/gtest.h>

#include "link/ConnectCommand.h"
#include "tests/support/SerialFakes.h"

using namespace halvix;
using namespace halvix::test;

namespace {

struct ScriptedConnectDialog : ConnectDialogSeam {
    explicit ScriptedConnectDialog(const bool& dialogOpen) : dialogOpen_(dialogOpen) {}
    bool Run(std::string& port, int32_t& baud) override
    {
        ++runs;
        shownPort = port;
        shownBaud = baud;
        openWhileShown = dialogOpen_;
        if (ok) {
            port = choosePort;
            baud = chooseBaud;
        }
        return ok;
    }
    bool ok = false;
    std::string choosePort;
    int32_t chooseBaud = 0;
    int runs = 0;
    std::string shownPort = "unset";
    int32_t shownBaud = -1;
    bool openWhileShown = false;

private:
    const bool& dialogOpen_;
};

struct ConnectFixture : ::testing::Test {
    FakeClock clock;
    Link link{clock, {}};
    RecordingDevice device{&link.state};
    PortSettings settings;
    Tick lastEscape = 0;
    bool holdScreen = false;
    bool dialogOpen = false;
    SerialPort port{link, device, settings, lastEscape, holdScreen};
    ScriptedConnectDialog dialog{dialogOpen};
    ConnectCommand command{port, dialog, dialogOpen};
    PtyPair pty;

    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    void TearDown() override { port.CloseSerialPort(); }

    // CONNECT with a thread that has just finished a pass.
    void Connect(bool withSender)
    {
        link.state.ThreadHeartbeat = clock.Now();
        command.Connect(withSender);
    }
    bool Online() const { return link.state.ConnectionState.load() == halvix::Online; }
};

TEST_F(ConnectFixture, QuickConnectOpensTheRememberedPortWithoutTheDialog)
{
    settings = {pty.path, 115200};
    Connect(false);
    EXPECT_EQ(dialog.runs, 0);
    ASSERT_TRUE(Online());
    EXPECT_EQ(link.state.DevicePath, pty.path);
    EXPECT_EQ(link.state.DeviceBaud.load(), 115200);
    EXPECT_EQ(settings.LastDevicePath, pty.path);
    EXPECT_EQ(settings.LastBaudRate, 115200);
    const termios t = device.LastAttrs();
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
}

TEST_F(ConnectFixture, FailedQuickConnectForgetsThePortSoTheNextConnectOffersNothing)
{
    settings = {"/nonexistent/ttyUSB0", 9600};
    Connect(false);
    EXPECT_EQ(dialog.runs, 0);
    EXPECT_FALSE(Online());
    EXPECT_EQ(link.error.Take().ErrorCode, 1);
    EXPECT_EQ(settings.LastDevicePath, "");
    EXPECT_EQ(settings.LastBaudRate, 0);

    Connect(true);
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_EQ(dialog.shownPort, "");
    EXPECT_EQ(dialog.shownBaud, 0);
}

TEST_F(ConnectFixture, QuickConnectWithNothingRememberedShowsTheDialog)
{
    struct Case {
        PortSettings remembered;
    } cases[] = {{{"", 0}}, {{pty.path, 0}}, {{"", 9600}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered.LastDevicePath + "@" + std::to_string(c.remembered.LastBaudRate));
        settings = c.remembered;
        dialog.runs = 0;
        dialog.ok = true;
        dialog.choosePort = pty.path;
        dialog.chooseBaud = 19200;
        Connect(false);
        EXPECT_EQ(dialog.runs, 1);
        EXPECT_EQ(dialog.shownPort, "");
        EXPECT_EQ(dialog.shownBaud, 0);
        EXPECT_TRUE(dialog.openWhileShown);
        EXPECT_FALSE(dialogOpen);
        ASSERT_TRUE(Online());
        EXPECT_EQ(link.state.DeviceBaud.load(), 19200);
        EXPECT_EQ(settings.LastDevicePath, pty.path);
        port.CloseSerialPort();
    }
}

TEST_F(ConnectFixture, MenuConnectOffersTheRememberedPortAndCancelKeepsIt)
{
    settings = {pty.path, 57600};
    dialog.ok = false;
    Connect(true);
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_EQ(dialog.shownPort, pty.path);
    EXPECT_EQ(dialog.shownBaud, 57600);
    EXPECT_FALSE(dialogOpen);
    EXPECT_FALSE(Online());
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_EQ(link.error.Peek().ErrorCode, 0);
    EXPECT_EQ(settings.LastDevicePath, pty.path);
    EXPECT_EQ(settings.LastBaudRate, 57600);

    dialog.ok = true;
    dialog.choosePort = pty.path;
    dialog.chooseBaud = 14400;
    Connect(true);
    ASSERT_TRUE(Online());
    EXPECT_EQ(link.state.DeviceBaud.load(), 38400);
    EXPECT_EQ(settings.LastBaudRate, 38400);
}

TEST_F(ConnectFixture, UnresponsiveThreadIsReportedWithItsCallAndBusyFlagsInsteadOfConnecting)
{
    struct Case {
        int32_t call;
        bool readBusy, writeBusy;
    } cases[] = {{CallRead, true, false}, {CallWrite, false, true}, {CallClose, false, false}};
    settings = {pty.path, 9600};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        link.state.DeviceCall = c.call;
        link.state.ReadBusy = c.readBusy;
        link.state.WriteBusy = c.writeBusy;
        link.state.ThreadHeartbeat = clock.Now() - 301;
        command.Connect(true);
        const PendingError::Record e = link.error.Take();
        EXPECT_EQ(e.ErrorCode, 10);
        EXPECT_EQ(e.ErrorData, (std::array<int32_t, 4>{c.call, c.readBusy, c.writeBusy, 0}));
        EXPECT_EQ(dialog.runs, 0);
        EXPECT_FALSE(Online());
        EXPECT_EQ(settings.LastDevicePath, pty.path);
    }

    // A heartbeat exactly 300 ms old is still in time.
    link.state.DeviceCall = CallNone;
    link.state.ThreadHeartbeat = clock.Now() - 300;
    command.Connect(false);
    EXPECT_EQ(link.error.Peek().ErrorCode, 0);
    EXPECT_TRUE(Online());
}

TEST_F(ConnectFixture, DisconnectClosesOnlyAnOnlineLink)
{
    const Tick before = clock.Now();
    command.Disconnect();
    EXPECT_EQ(clock.Now(), before); // no wait for the I/O thread either
    EXPECT_TRUE(device.Calls().empty());

    settings = {pty.path, 9600};
    Connect(false);
    ASSERT_TRUE(Online());
    command.Disconnect();
    EXPECT_FALSE(Online());
    EXPECT_EQ(device.Closed().size(), 1u);
    EXPECT_EQ(link.state.DeviceHandle.load(), -1);
}

} // namespace
