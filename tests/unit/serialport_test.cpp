// Opening and closing a real pseudo-terminal as the serial device.
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <sys/wait.h>

#include "app/ErrorDialogs.h"
#include "link/SerialPort.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/SerialFakes.h"

using namespace halvix;
using namespace halvix::test;

namespace {

// Wires one port to one link, one recording device and one settings struct. Members are built in
// declaration order: device takes the address of link, and port is built from link, device and
// settings, so those three must stand above it. TearDown closes the port before the members, the
// pseudo-terminal among them, are destroyed.
struct PortFixture : ::testing::Test {
    FakeClock clock;
    Link link{clock, {}};
    RecordingDevice device{&link};
    PortSettings settings;
    // What the opened hook restarts above the link.
    Tick lastEscape = 0;
    // Starts true so a test can tell whether the hook ran: a successful open turns it false, a
    // failed one must leave it true.
    bool holdScreen = true;
    SerialPort port{link, device, settings};
    PtyPair pty;

    PortFixture()
    {
        port.SetOpenedHook([this](Tick now) {
            lastEscape = now;
            holdScreen = false;
        });
    }
    // A fatal failure here makes googletest skip the test body, so no test runs without a
    // pseudo-terminal. TearDown still runs then, on a port that was never opened.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    void TearDown() override { port.CloseSerialPort(); }

    // Reads through the descriptor the link holds, so the link must be online. With handle -1
    // tcgetattr fails, the expectation reports it and the caller gets an all-zero struct.
    termios DeviceAttrs()
    {
        termios t{};
        EXPECT_EQ(tcgetattr(link.Handle(), &t), 0);
        return t;
    }
    // What a close and a failed open must both leave behind. The remembered settings are not
    // checked here, because a close keeps the new ones and a failed open the old ones.
    void ExpectClosedState()
    {
        EXPECT_EQ(link.Connection(), Offline);
        EXPECT_EQ(link.Handle(), -1);
        EXPECT_EQ(link.Path(), "");
        EXPECT_EQ(link.Baud(), 0);
        EXPECT_EQ(link.CallInProgress(), CallNone);
    }
};

// The rate the kernel reports through termios2.
uint32_t DriverRate(int fd)
{
    uint32_t baud = 0;
    // Asked through a plain PosixDeviceIo, not through a RecordingDevice, whose readBack can
    // replace the driver's answer.
    PosixDeviceIo io;
    EXPECT_EQ(io.GetRate(fd, baud), 0);
    return baud;
}

// What <termios.h> reads back for a rate set through termios2 (the
// kernel's BOTHER, which the C library names CBAUDEX).
constexpr speed_t kOtherRate = CBAUDEX;

// One request, the rate the link must report for it, and the speed code that cfgetospeed and
// cfgetispeed must then return.
struct RateCase {
    int32_t requested;
    int32_t rate;
    speed_t code;
};

// Both ends of the range are tried from both sides: 50 and 4000000 are taken as they are, 49 and
// 4000001 become 38400. 51 and 3999999 lie just inside and have no speed code, so they show that
// the range check does not depend on the code table.
const RateCase kRates[] = {
    {50, 50, B50},
    {75, 75, B75},
    {110, 110, B110},
    {134, 134, B134},
    {150, 150, B150},
    {200, 200, B200},
    {300, 300, B300},
    {600, 600, B600},
    {1200, 1200, B1200},
    {1800, 1800, B1800},
    {2400, 2400, B2400},
    {4800, 4800, B4800},
    {9600, 9600, B9600},
    {19200, 19200, B19200},
    {38400, 38400, B38400},
    {57600, 57600, B57600},
    {115200, 115200, B115200},
    {230400, 230400, B230400},
    {460800, 460800, B460800},
    {576000, 576000, B576000},
    {921600, 921600, B921600},
    {1000000, 1000000, B1000000},
    {1500000, 1500000, B1500000},
    {2000000, 2000000, B2000000},
    {3000000, 3000000, B3000000},
    {4000000, 4000000, B4000000},
    // Rates with no speed code of their own.
    {51, 51, kOtherRate},
    {14400, 14400, kOtherRate},
    {250000, 250000, kOtherRate},
    {1234567, 1234567, kOtherRate},
    {3999999, 3999999, kOtherRate},
    // Outside 50..4000000 they fall back to 38400.
    {0, 38400, B38400},
    {-1, 38400, B38400},
    {INT_MIN, 38400, B38400},
    {49, 38400, B38400},
    {4000001, 38400, B38400},
    {INT_MAX, 38400, B38400},
};

// The port is not closed between the cases, so from the second case on this also reopens a port
// that is already online.
TEST_F(PortFixture, OpenedDeviceReadsBackRawAtTheRequestedRateOrAt38400)
{
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(c.requested);
        port.OpenSerialPort(pty.path, c.requested, 8, 0, 1);
        ASSERT_EQ(link.Connection(), Online);
        const termios t = DeviceAttrs();
        // For a rate without a speed code this shows just kOtherRate, the same for 14400 and
        // 250000. The DriverRate check below is what tells such rates apart.
        EXPECT_EQ(cfgetospeed(&t), c.code);
        EXPECT_EQ(cfgetispeed(&t), c.code);
        EXPECT_EQ(DriverRate(link.Handle()), uint32_t(c.rate));
        // With these flags zero the terminal layer translates no bytes, echoes nothing and does
        // not wait for whole lines.
        EXPECT_EQ(t.c_iflag, 0u);
        EXPECT_EQ(t.c_oflag, 0u);
        EXPECT_EQ(t.c_lflag, 0u);
        EXPECT_EQ(t.c_line, 0);
        // The zeros include VMIN and VTIME, so a read returns at once with whatever has arrived,
        // even nothing.
        for (cc_t cc : t.c_cc)
            EXPECT_EQ(cc, 0);
        // CREAD turns the receiver on, and CLOCAL makes the driver ignore the modem control lines,
        // so a device without carrier still works.
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        // No parity, one stop bit and no hardware flow control, as asked with 8, 0, 1. Without
        // HUPCL the last close does not drop the modem lines.
        EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL));
        // The rate in use is reported and remembered, not the one asked for: a request of 0 leaves
        // 38400 in both places.
        EXPECT_EQ(link.Baud(), c.rate);
        EXPECT_EQ(settings.LastBaudRate, c.rate);
    }
}

// A driver may refuse a rate, fail to say which it set, or settle for
// another: within 2 % the link goes online at the rate asked for, beyond it
// the open fails with both rates and the device is closed again.
TEST_F(PortFixture, ARateTheDriverRefusesOrMissesByMoreThanTwoPercentFailsWithBothRates)
{
    // An errno of 0 lets the call through. The limit is 2 % of the rate asked for: for 921600 that
    // is 18432, so 903168 and 940032 pass while one baud further out fails. For 50 it is 1, so 51
    // passes and 52 does not. A shown rate of 0 means that no rate could be read back, and a
    // reading too big for int32_t is shown as INT_MAX.
    struct Case {
        int32_t asked;
        int setRateErrno;
        int getRateErrno;
        int64_t readBack; // -1: what the pseudo-terminal reports
        int32_t shown;    // the rate the message names as set; -1: online
    } cases[] = {
        {1234567, EINVAL, 0, -1, 0},
        {1234567, 0, EIO, -1, 0},
        {1234567, 0, 0, 0, 0},
        {1234567, 0, 0, 1200000, 1200000},  // 2.8 % low
        {1234567, 0, 0, 1210000, -1},       // 1.99 % low
        {921600, 0, 0, 903168, -1},         // exactly 2 % low
        {921600, 0, 0, 903167, 903167},
        {921600, 0, 0, 940032, -1},         // exactly 2 % high
        {921600, 0, 0, 940033, 940033},
        {4000000, 0, 0, 3000000, 3000000},  // a speed code the driver cannot make
        {115200, 0, 0, 9600, 9600},
        {4000000, 0, 0, 4080000, -1},
        {50, 0, 0, 51, -1},
        {50, 0, 0, 52, 52},
        {4000000, 0, 0, 0xFFFFFFFF, INT_MAX}, // no overflow on the way
        {921600, EINVAL, 0, -1, -1},        // a rate with a speed code needs no termios2 to be set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked << " read back " << c.readBack);
        // Set afresh for each case, since a successful open overwrites both values and the checks
        // at the end of the loop compare against these.
        settings = {"/dev/ttyUSB3", 9600};
        // A recorder per case starts with an empty list of closed descriptors, which the count of
        // one below relies on.
        RecordingDevice driver(&link);
        driver.setRateErrno.store(c.setRateErrno);
        driver.getRateErrno.store(c.getRateErrno);
        driver.readBack.store(c.readBack);
        SerialPort p(link, driver, settings);
        p.OpenSerialPort(pty.path, c.asked, 8, 0, 1);

        // The link is shared by all cases, so the error is taken, not just peeked at: a later case
        // expects to find none.
        const PendingError::Record e = link.error.Take();
        if (c.shown < 0) {
            EXPECT_EQ(e.ErrorCode, LinkError::None);
            EXPECT_EQ(link.Connection(), Online);
            EXPECT_EQ(link.Baud(), c.asked);
            EXPECT_EQ(settings.LastBaudRate, c.asked);
            // The link outlives p, so it is taken offline here before the next case builds another
            // port on it.
            p.CloseSerialPort();
            continue;
        }
        EXPECT_EQ(e.ErrorCode, LinkError::RateNotSet);
        EXPECT_EQ(e.ErrorDevice, pty.path);
        EXPECT_EQ(e.ErrorData, (std::array<int32_t, 4>{c.asked, c.shown, 0, 0}));
        ExpectClosedState();
        // The device was opened before the rate failed, so its descriptor must be closed, and
        // exactly once.
        EXPECT_EQ(driver.Closed().size(), 1u);
        EXPECT_EQ(settings.LastDevicePath, "/dev/ttyUSB3") << "a failed open remembers nothing";
        EXPECT_EQ(settings.LastBaudRate, 9600);
    }
}

// What the user sees: the error timer's dialog names the device and both rates.
TEST_F(PortFixture, ARefusedOrMissedRateIsShownWithTheDeviceAndTheRates)
{
    // The full text is compared, padding and \r line breaks included, so a change of wording or
    // layout in the message has to be made here too.
    const std::string head = "\r      Communications Error      \r\r      Failed to set the baud rate of serial port:"
                             "      \r      " + pty.path + "      \r\r      ";
    struct Case {
        int setRateErrno;
        int64_t readBack;
        std::string line;
    } cases[] = {
        {EINVAL, -1, "The device does not support 1234567 baud"},
        {0, 1200000, "The device set 1200000 baud instead of 1234567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RecordingDevice driver(&link);
        driver.setRateErrno.store(c.setRateErrno);
        driver.readBack.store(c.readBack);
        SerialPort p(link, driver, settings);
        ScriptedDialogs dialogs;
        ErrorDialogs timer(link, dialogs, [&p] { p.CloseSerialPort(); }, [] { return std::string(); });
        p.OpenSerialPort(pty.path, 1234567, 8, 0, 1);
        // The open just leaves its error in the link; this tick is what turns it into a dialog.
        timer.ErrorTick();
        EXPECT_EQ(dialogs.errors, std::vector<std::string>{head + c.line + "      \r"});
        EXPECT_EQ(link.Connection(), Offline);
    }
}

// Parity 1 is odd (PARENB with PARODD) and 2 is even (PARENB alone); two stop bits set CSTOPB.
// Values outside the known ones fall back to 8 data bits, no parity and one stop bit: 9/3/0 gives
// the same flags as 8/0/1.
TEST(BuildAttributes, MapsDataBitsParityAndStopBits)
{
    struct Case {
        int32_t data, parity, stop;
        tcflag_t size;
        bool parenb, parodd, twoStops;
    } cases[] = {
        {5, 0, 1, CS5, false, false, false}, {6, 1, 1, CS6, true, true, false},
        {7, 2, 2, CS7, true, false, true},   {8, 0, 1, CS8, false, false, false},
        {9, 3, 0, CS8, false, false, false}, {4, -1, 3, CS8, false, false, false},
        {INT_MIN, INT_MAX, INT_MIN, CS8, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.data << "/" << c.parity << "/" << c.stop);
        const termios t = BuildAttributes(9600, c.data, c.parity, c.stop);
        // The size is a field, not a single flag: CS5 is 0 on Linux, so it has to be masked with
        // CSIZE and compared, never tested as a bit.
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ(bool(t.c_cflag & PARENB), c.parenb);
        EXPECT_EQ(bool(t.c_cflag & PARODD), c.parodd);
        EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.twoStops);
        EXPECT_FALSE(t.c_cflag & (CRTSCTS | HUPCL));
    }
}

TEST_F(PortFixture, OpenAppliesTheRequestedFormatImmediately)
{
    port.OpenSerialPort(pty.path, 2400, 7, 1, 2);
    ASSERT_EQ(link.Connection(), Online);
    // The attributes handed to the device are checked, not those read back, because the
    // pseudo-terminal would hide the data bits and parity. TCSANOW applies them without waiting
    // for pending output.
    const termios sent = device.LastAttrs();
    EXPECT_EQ(device.LastWhen(), TCSANOW);
    EXPECT_EQ(sent.c_cflag & CSIZE, tcflag_t(CS7));
    EXPECT_EQ(sent.c_cflag & (PARENB | PARODD), tcflag_t(PARENB | PARODD));
    // A pseudo-terminal keeps only part of the character format (it always
    // reads back CS8 without parity), but the stop bits it does keep.
    EXPECT_TRUE(DeviceAttrs().c_cflag & CSTOPB);
}

TEST_F(PortFixture, EachDeviceCallIsNamedWhileItRunsAndTheLinkGoesOnlineLast)
{
    // Names are the recorder's calls in order; codes are what the link gave as the call in
    // progress at that moment. Setting the attributes and setting the rate share CallSetAttr,
    // while taking exclusive use and reading the rate share CallIoctl.
    struct Case {
        int32_t rate;
        std::vector<std::string> names;
        std::vector<int32_t> codes;
    } cases[] = {
        {115200,
         {"open", "exclusive", "flush", "setattr", "getrate"},
         {CallOpen, CallIoctl, CallFlush, CallSetAttr, CallIoctl}},
        // A rate without a speed code is set in a second step.
        {1234567,
         {"open", "exclusive", "flush", "setattr", "setrate", "getrate"},
         {CallOpen, CallIoctl, CallFlush, CallSetAttr, CallSetAttr, CallIoctl}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // Fixed before the open, so that the link's three time stamps and the time given to the
        // hook can all be compared with 5000.
        clock.Set(5000);
        RecordingDevice recorder(&link);
        SerialPort p(link, recorder, settings);
        // The fixture's hook belongs to its own port; this new one needs its own.
        p.SetOpenedHook([this](Tick now) {
            lastEscape = now;
            holdScreen = false;
        });
        p.OpenSerialPort(pty.path, c.rate, 8, 0, 1);

        const std::vector<RecordingDevice::Call> calls = recorder.Calls();
        // Fatal on a mismatch, because the loop below indexes the expected lists by the number of
        // recorded calls.
        ASSERT_EQ(calls.size(), c.names.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].what, c.names[i]);
            EXPECT_EQ(calls[i].deviceCall, c.codes[i]);
            // Still Offline even during the last call, so whoever looks at the state never sees
            // Online on a half-configured device.
            EXPECT_EQ(calls[i].connectionState, Offline);
        }
        EXPECT_EQ(link.CallInProgress(), CallNone);
        EXPECT_EQ(link.Connection(), Online);
        EXPECT_GE(link.Handle(), 0);
        EXPECT_EQ(link.Path(), pty.path);
        EXPECT_EQ(link.ConnectedSince(), 5000u);
        EXPECT_EQ(link.LastRx(), 5000u);
        EXPECT_EQ(link.LastTx(), 5000u);
        EXPECT_EQ(lastEscape, 5000u);
        EXPECT_FALSE(holdScreen);
        EXPECT_EQ(settings.LastDevicePath, pty.path);
        EXPECT_EQ(settings.LastBaudRate, c.rate);
        EXPECT_EQ(link.error.Peek().ErrorCode, LinkError::None);
        p.CloseSerialPort();
        // Set back so that the next case shows its own hook call and not this one's.
        holdScreen = true;
    }
}

TEST_F(PortFixture, MissingDeviceGivesCode1WithThePathAndStaysOffline)
{
    // Values unlike both the defaults and the attempted open, so that either a reset or an
    // overwrite would show.
    settings = {"/dev/ttyUSB7", 9600};
    const std::string missing = "/nonexistent/ttyUSB9";
    port.OpenSerialPort(missing, 9600, 8, 0, 1);

    const PendingError::Record e = link.error.Peek();
    EXPECT_EQ(e.ErrorCode, LinkError::OpenFailed);
    EXPECT_EQ(e.ErrorDevice, missing);
    ExpectClosedState();
    // No descriptor was ever obtained, so nothing may be closed.
    EXPECT_TRUE(device.Closed().empty());
    EXPECT_EQ(settings.LastDevicePath, "/dev/ttyUSB7");
    EXPECT_EQ(settings.LastBaudRate, 9600);
    EXPECT_TRUE(holdScreen);
}

// A device another instance (or program) has open is refused with a
// message that says so, whoever we run as: root passes TIOCEXCL, so the
// advisory lock is what stops it. Closing the first releases it.
TEST_F(PortFixture, ADeviceInUseIsRefusedAndTheMessageSaysSo)
{
    port.OpenSerialPort(pty.path, 9600, 8, 0, 1);
    ASSERT_EQ(link.Connection(), Online);

    // A link, settings and device layer of its own play the second program. Both ports live in one
    // process, so for root the lock has to belong to the open file: a POSIX fcntl record lock
    // would not conflict within its own process.
    FakeClock clock2;
    Link second(clock2, {});
    PosixDeviceIo io;
    PortSettings settings2;
    SerialPort other(second, io, settings2);
    other.OpenSerialPort(pty.path, 9600, 8, 0, 1);
    const PendingError::Record e = second.error.Take();
    EXPECT_EQ(e.ErrorCode, LinkError::OpenFailed);
    EXPECT_EQ(e.ErrorDevice, pty.path);
    EXPECT_EQ(e.ErrorData[0], kOpenInUse);
    EXPECT_EQ(second.Connection(), Offline);
    EXPECT_EQ(second.Handle(), -1);
    EXPECT_EQ(ErrorMessageText(LinkError::OpenFailed, pty.path, e.ErrorData, ""),
              "\r      Communications Error      \r\r      Failed to open serial port:      \r      " + pty.path +
                  "      \r\r      The device is in use by another program      \r");
    EXPECT_EQ(link.Connection(), Online) << "the first keeps it";

    port.CloseSerialPort();
    other.OpenSerialPort(pty.path, 9600, 8, 0, 1);
    EXPECT_EQ(second.Connection(), Online);
    EXPECT_EQ(second.error.Take().ErrorCode, LinkError::None);
    other.CloseSerialPort();
}

TEST_F(PortFixture, FailedFlushOrSetupClosesTheDeviceOnceWithItsCode)
{
    struct Case {
        // Pointer to the recorder's member that makes one call fail, so that one loop covers both
        // steps.
        std::atomic<int> RecordingDevice::*fault;
        LinkError code;
    } cases[] = {{&RecordingDevice::flushErrno, LinkError::FlushFailed},
                 {&RecordingDevice::setAttrErrno, LinkError::ConfigureFailed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int32_t(c.code));
        RecordingDevice failing(&link);
        (failing.*c.fault).store(EIO);
        SerialPort p(link, failing, settings);
        p.OpenSerialPort(pty.path, 9600, 8, 0, 1);

        const PendingError::Record e = link.error.Take();
        EXPECT_EQ(e.ErrorCode, c.code);
        EXPECT_EQ(e.ErrorDevice, pty.path);
        ExpectClosedState();
        EXPECT_EQ(failing.Closed().size(), 1u);
        // Nothing was opened successfully before, so the path is still the empty default.
        EXPECT_EQ(settings.LastDevicePath, "");
    }
}

// /dev/null opens, but flushing needs a terminal. Exclusive use is requested before the flush and
// does not end the open here, for the error expected is the flush's.
TEST_F(PortFixture, DeviceThatIsNoTerminalFailsAtTheFlushWithCode2)
{
    port.OpenSerialPort("/dev/null", 9600, 8, 0, 1);
    EXPECT_EQ(link.error.Peek().ErrorCode, LinkError::FlushFailed);
    EXPECT_EQ(link.error.Peek().ErrorDevice, "/dev/null");
    ExpectClosedState();
    EXPECT_EQ(device.Closed().size(), 1u);
}

TEST_F(PortFixture, CloseReleasesTheDeviceOnceAndKeepsTheRememberedPort)
{
    port.OpenSerialPort(pty.path, 57600, 8, 0, 1);
    // Kept now, since the close sets the link's handle to -1.
    const int fd = link.Handle();
    port.CloseSerialPort();
    ExpectClosedState();
    EXPECT_EQ(device.Closed(), std::vector<int>{fd});
    EXPECT_EQ(settings.LastDevicePath, pty.path);
    EXPECT_EQ(settings.LastBaudRate, 57600);

    // A second close must do nothing: the number may by then belong to another file, which would
    // be closed instead.
    port.CloseSerialPort();
    EXPECT_EQ(device.Closed().size(), 1u);
}

TEST_F(PortFixture, ReopeningWhileOnlineClosesTheOldDescriptorAndKeepsBothRings)
{
    port.OpenSerialPort(pty.path, 9600, 8, 0, 1);
    const int first = link.Handle();
    // Six bytes to send and one received byte, which must still be counted as 6 and 1 after the
    // reopen.
    ASSERT_TRUE(link.SendText("queued"));
    link.StoreRx('r');

    port.OpenSerialPort(pty.path, 19200, 8, 0, 1);
    EXPECT_EQ(device.Closed(), std::vector<int>{first});
    EXPECT_EQ(link.Connection(), Online);
    EXPECT_EQ(link.Baud(), 19200);
    EXPECT_EQ(link.TxQueued(), 6u);
    EXPECT_EQ(link.RxWaiting(), 1u);
}

// Opens the device as the unprivileged user "nobody" in a child process.
// Returns the errno of the open (0 when it succeeded), or -1 when the child
// could not become unprivileged.
int OpenAsUnprivileged(const std::string& path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because without root's user id setgid would be refused. A process
        // that is not root keeps its own user.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(255);
        // O_NOCTTY keeps the terminal from becoming the child's controlling one, and O_NONBLOCK
        // keeps the open from waiting for carrier.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // An exit status has eight bits. The mask keeps the errno below 128, so it cannot be
        // mistaken for the 255 above; EBUSY (16 on Linux) passes unchanged. _exit skips the exit
        // handlers and output buffers copied from the test process.
        _exit(fd >= 0 ? 0 : (errno & 0x7f));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

TEST_F(PortFixture, AnotherUnprivilegedProgramCannotOpenTheDeviceWhileItIsOpenHere)
{
    // As root the child changes to another user, who needs permission on the device for the
    // attempts to mean anything.
    if (getuid() == 0)
        chmod(pty.path.c_str(), 0666);
    // Tried first while the device is free: if it fails even now, a later refusal would prove
    // nothing.
    if (OpenAsUnprivileged(pty.path) != 0)
        GTEST_SKIP() << "cannot open " << pty.path << " as an unprivileged user here, so exclusive use cannot be shown";

    port.OpenSerialPort(pty.path, 9600, 8, 0, 1);
    ASSERT_EQ(link.Connection(), Online);
    // An advisory lock does not make open fail, so EBUSY here comes from the terminal's exclusive
    // mode.
    EXPECT_EQ(OpenAsUnprivileged(pty.path), EBUSY);
}

} // namespace
