// The CONNECT and DISCONNECT commands: quick connect, the dialog, and the
// refusal when the I/O thread has stopped answering.
#include <gtest/gtest.h>

#include "session/ConnectCommand.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/SerialFakes.h"

using namespace halvix;
using namespace halvix::test;

namespace {

// Stands in for the connect dialog with a scripted answer. It records what it was offered and
// holds a reference to the fixture's open flag, so it can note that flag's value at the moment it
// is shown.
struct ScriptedConnectDialog : ConnectDialogSeam {
    explicit ScriptedConnectDialog(const bool& dialogOpen) : dialogOpen_(dialogOpen) {}
    // The arguments carry data both ways: the offer is copied out before the answer overwrites it.
    // With ok false they go back untouched, as a cancelled dialog would leave them.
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
    // "unset" and -1 match no offer in the tests, so a dialog that never ran cannot pass for one
    // that offered an empty port and rate 0.
    std::string shownPort = "unset";
    int32_t shownBaud = -1;
    bool openWhileShown = false;

private:
    const bool& dialogOpen_;
};

// Members are constructed in declaration order, so each one must stay below those it is built
// from: clock before link, link before device, dialogOpen before dialog, and port and dialog
// before command.
struct ConnectFixture : ::testing::Test {
    FakeClock clock;
    Link link{clock, {}};
    RecordingDevice device{&link};
    PortSettings settings;
    bool dialogOpen = false;
    SerialPort port{link, device, settings};
    ScriptedConnectDialog dialog{dialogOpen};
    ConnectCommand command{port, dialog, dialogOpen};
    PtyPair pty;

    // A fatal failure here skips the test body, so no test runs without a pty to open.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    void TearDown() override { port.CloseSerialPort(); }

    // CONNECT with a thread that has just finished a pass.
    void Connect(ConnectMode mode)
    {
        // The heartbeat's age becomes 0, which keeps the unresponsive-thread refusal out of the
        // way. Tests of that refusal set an older heartbeat and call command.Connect directly.
        LinkProbe::State(link).ThreadHeartbeat = clock.Now();
        command.Connect(mode);
    }
    bool Online() const { return link.IsOnline(); }
};

// One CONNECT per row, from the port and rate remembered: quick connect
// (Ctrl+K, no dialog when both are known) or the menu (always the dialog,
// offering what is remembered). "=" stands for the pty's path.
TEST_F(ConnectFixture, ConnectFromWhatIsRemembered)
{
    struct Answer {
        bool ok;
        std::string port;
        int32_t baud;
    };
    const struct Case {
        const char* name;
        PortSettings remembered;
        bool fromMenu;
        Answer answer;            // the dialog's, when it is shown
        int runs;                 // dialogs shown
        // A half-remembered pair is offered as nothing: {"=", 0} and {"", 9600} both show an empty
        // port and rate 0.
        PortSettings offered;     // what the dialog showed
        bool online;
        int32_t baud;             // of the open link
        LinkError error;          // pending afterwards
        // Holds the rate really opened, not the one chosen: 4000001 from the dialog is remembered
        // as 38400, while 14400 stays 14400. Cancel changes nothing, and a failed open clears both
        // fields.
        PortSettings rememberedAfter;
    } cases[] = {
        {"quick connect opens the remembered port without the dialog", {"=", 115200}, false, {}, 0, {}, true, 115200,
         LinkError::None, {"=", 115200}},
        {"failed quick connect forgets the port", {"/nonexistent/ttyUSB0", 9600}, false, {}, 0, {}, false, 0,
         LinkError::OpenFailed, {"", 0}},
        {"menu connect after that offers nothing", {"", 0}, true, {false, "", 0}, 1, {"", 0}, false, 0,
         LinkError::None, {"", 0}},
        {"quick connect with nothing remembered shows the dialog", {"", 0}, false, {true, "=", 19200}, 1, {"", 0},
         true, 19200, LinkError::None, {"=", 19200}},
        {"quick connect with no rate remembered shows the dialog", {"=", 0}, false, {true, "=", 19200}, 1, {"", 0},
         true, 19200, LinkError::None, {"=", 19200}},
        {"quick connect with no port remembered shows the dialog", {"", 9600}, false, {true, "=", 19200}, 1, {"", 0},
         true, 19200, LinkError::None, {"=", 19200}},
        {"menu connect offers the remembered port and Cancel keeps it", {"=", 57600}, true, {false, "", 0}, 1,
         {"=", 57600}, false, 0, LinkError::None, {"=", 57600}},
        {"menu connect at a rate without a speed code opens at it", {"=", 57600}, true, {true, "=", 14400}, 1,
         {"=", 57600}, true, 14400, LinkError::None, {"=", 14400}},
        {"menu connect at a rate past 4000000 opens at 38400", {"=", 57600}, true, {true, "=", 4000001}, 1,
         {"=", 57600}, true, 38400, LinkError::None, {"=", 38400}},
    };
    // Works on a copy, so the table keeps its "=" marks; any other path, such as the nonexistent
    // one, passes through unchanged.
    auto withPty = [&](PortSettings s) {
        if (s.LastDevicePath == "=")
            s.LastDevicePath = pty.path;
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = withPty(c.remembered);
        // All rows share one fixture, so the dialog count starts again here, while device calls
        // are compared with the count taken before the connect.
        dialog.runs = 0;
        dialog.ok = c.answer.ok;
        dialog.choosePort = c.answer.port == "=" ? pty.path : c.answer.port;
        dialog.chooseBaud = c.answer.baud;
        const size_t callsBefore = device.Calls().size();

        Connect(c.fromMenu ? ConnectMode::Dialog : ConnectMode::Quick);
        EXPECT_EQ(dialog.runs, c.runs);
        // The shown values are left over from an earlier row when no dialog ran, so they are
        // checked only after a run.
        if (c.runs > 0) {
            const PortSettings offered = withPty(c.offered);
            EXPECT_EQ(dialog.shownPort, offered.LastDevicePath);
            EXPECT_EQ(dialog.shownBaud, offered.LastBaudRate);
            EXPECT_TRUE(dialog.openWhileShown);
        }
        EXPECT_FALSE(dialogOpen);
        ASSERT_EQ(Online(), c.online);
        if (c.online) {
            EXPECT_EQ(link.Path(), pty.path);
            EXPECT_EQ(link.Baud(), c.baud);
            const termios t = device.LastAttrs();
            // Equality over the whole mask means 8 data bits, no parity and one stop bit.
            EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
        } else if (c.error == LinkError::None) {
            EXPECT_EQ(device.Calls().size(), callsBefore); // the device was not touched
        }
        EXPECT_EQ(link.error.Take().ErrorCode, c.error);
        const PortSettings after = withPty(c.rememberedAfter);
        EXPECT_EQ(settings.LastDevicePath, after.LastDevicePath);
        EXPECT_EQ(settings.LastBaudRate, after.LastBaudRate);
        // Leaves the link closed, so the next row's Online check cannot see this row's connection.
        port.CloseSerialPort();
    }
}

TEST_F(ConnectFixture, UnresponsiveThreadIsReportedWithItsCallAndBusyFlagsInsteadOfConnecting)
{
    struct Case {
        int32_t call;
        // The last row has neither flag set: a stale heartbeat is enough for the refusal, and the
        // flags are only reported.
        bool readBusy, writeBusy;
    } cases[] = {{CallRead, true, false}, {CallWrite, false, true}, {CallClose, false, false}};
    settings = {pty.path, 9600};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        LinkProbe::State(link).DeviceCall = c.call;
        LinkProbe::State(link).ReadBusy = c.readBusy;
        LinkProbe::State(link).WriteBusy = c.writeBusy;
        // One millisecond past the limit, measured from the present clock in each row.
        LinkProbe::State(link).ThreadHeartbeat = clock.Now() - 301;
        command.Connect(ConnectMode::Dialog);
        const PendingError::Record e = link.error.Take();
        EXPECT_EQ(e.ErrorCode, LinkError::IoThreadBusy);
        // The flags are widened to 0 or 1, so the first row expects {CallRead, 1, 0, 0}.
        EXPECT_EQ(e.ErrorData, (std::array<int32_t, 4>{c.call, c.readBusy, c.writeBusy, 0}));
        // The menu mode would always show the dialog, so a count of 0 proves the refusal comes
        // before it.
        EXPECT_EQ(dialog.runs, 0);
        EXPECT_FALSE(Online());
        // Unlike a failed open, a refusal keeps the remembered port, and the quick connect below
        // relies on that.
        EXPECT_EQ(settings.LastDevicePath, pty.path);
    }

    // A heartbeat exactly 300 ms old is still in time.
    LinkProbe::State(link).DeviceCall = CallNone;
    LinkProbe::State(link).ThreadHeartbeat = clock.Now() - 300;
    command.Connect(ConnectMode::Quick);
    EXPECT_EQ(link.error.Peek().ErrorCode, LinkError::None);
    EXPECT_TRUE(Online());
}

TEST_F(ConnectFixture, DisconnectClosesOnlyAnOnlineLink)
{
    const Tick before = clock.Now();
    command.Disconnect();
    EXPECT_EQ(clock.Now(), before); // no wait for the I/O thread either
    EXPECT_TRUE(device.Calls().empty());

    // Both values are needed: with one missing, quick connect would show the dialog, whose default
    // answer is Cancel, and the link would stay offline.
    settings = {pty.path, 9600};
    Connect(ConnectMode::Quick);
    ASSERT_TRUE(Online());
    command.Disconnect();
    EXPECT_FALSE(Online());
    EXPECT_EQ(device.Closed().size(), 1u);
    EXPECT_EQ(link.Handle(), -1);
}

} // namespace
