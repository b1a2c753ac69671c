// The connect dialog offscreen, on a fake sysfs tree.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/ConnectDialog.h"
#include "tests/support/FakeClock.h"

using namespace halvix;
namespace fs = std::filesystem;

namespace {

// Shared state for the dialog tests. The dialog starts from port and baud and writes the accepted
// choice back into them, so a test sets them before building the dialog and reads them after
// Accept. The temporary folder holds the fake device tree and, in the waiting tests, a plain file
// that stands in for the device node.
struct DialogFixture : ::testing::Test {
    QTemporaryDir dir;
    FakeClock clock;
    std::string port;
    // 0 is not in the rate list, so a test that leaves it alone starts at 38400.
    int32_t baud = 0;
    // Adds one fake USB serial port per name to the tree and returns the paths that lead there. A
    // second call in the same test adds to what is there. Give each name only once per test,
    // because creating its device link again would throw.
    PortRoots Roots(const std::vector<std::string>& usbPorts)
    {
        const fs::path root = dir.path().toStdString();
        for (const std::string& name : usbPorts) {
            fs::create_directories(root / "sys/devices" / name);
            fs::create_directories(root / "sys/drivers/ftdi_sio");
            if (!fs::exists(root / "sys/devices" / name / "driver"))
                fs::create_symlink(root / "sys/drivers/ftdi_sio", root / "sys/devices" / name / "driver");
            fs::create_directories(root / "sys/class/tty" / name);
            fs::create_symlink(root / "sys/devices" / name, root / "sys/class/tty" / name / "device");
        }
        // Needed for an empty name list: the class folder then exists but has no entries, which is
        // the "no ports" case.
        fs::create_directories(root / "sys/class/tty");
        PortRoots r;
        r.sysClassTty = (root / "sys/class/tty").string();
        r.dev = (root / "dev").string();
        // A fixed answer for any name, so the result does not depend on the serial hardware of the
        // machine running the test.
        r.uartType = [](const std::string&) { return -1; };
        return r;
    }
};

TEST_F(DialogFixture, PreselectsTheRememberedPortAndRate)
{
    port = "/dev/ttyUSB1";
    baud = 115200;
    ConnectDialog d(clock, port, baud, Roots({"ttyUSB0", "ttyUSB1"}));
    EXPECT_EQ(d.portCombo->count(), 2);
    EXPECT_EQ(d.portCombo->currentText(), "/dev/ttyUSB1");
    EXPECT_EQ(d.baudCombo->currentText(), "115200");
    const QStringList rates = {"50",     "75",     "110",     "134",     "150",     "200",     "300",
                               "600",    "1200",   "1800",    "2400",    "4800",    "9600",    "19200",
                               "38400",  "57600",  "115200",  "230400",  "460800",  "576000",  "921600",
                               "1000000", "1500000", "2000000", "3000000", "4000000"};
    // Stops here on a wrong count, so the loop below compares only lists of equal length.
    ASSERT_EQ(d.baudCombo->count(), rates.size());
    for (int i = 0; i < rates.size(); ++i)
        EXPECT_EQ(d.baudCombo->itemText(i), rates[i]) << i;
    EXPECT_EQ(d.panel->geometry(), QRect(0, 0, 348, 116));
    EXPECT_EQ(d.okButton->geometry(), QRect(251, 74, 85, 30));
    EXPECT_EQ(d.windowTitle(), "Connect . . .");
}

// 14400 is not among the offered rates and the path is not in the tree, so the first port and
// 38400 are selected instead.
TEST_F(DialogFixture, UnknownPortOrRateKeepsTheDefaults)
{
    port = "/dev/nothere";
    baud = 14400;
    ConnectDialog d(clock, port, baud, Roots({"ttyUSB0"}));
    EXPECT_EQ(d.portCombo->currentIndex(), 0);
    EXPECT_EQ(d.baudCombo->currentText(), "38400");
}

// The single row is a placeholder and not a port, so accepting it must not hand its text back as a
// path.
TEST_F(DialogFixture, NoPortsMakesOkACancel)
{
    ConnectDialog d(clock, port, baud, Roots({}));
    ASSERT_EQ(d.portCombo->count(), 1);
    EXPECT_EQ(d.portCombo->itemText(0), "  - no ports found -  ");
    d.Accept();
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(DialogFixture, BaudBoxSwallowsTypedKeysButNotArrowsAndEnterConfirms)
{
    ConnectDialog d(clock, port, baud, Roots({"ttyUSB0"}));
    d.show();
    d.baudCombo->setFocus();
    QTest::keyClick(d.baudCombo, Qt::Key_1);
    QTest::keyClick(d.baudCombo, Qt::Key_A);
    EXPECT_EQ(d.baudCombo->currentText(), "38400");
    // The label shows the last key's code as four hex digits: A is 0x41, and Return further down
    // is 0x0D.
    EXPECT_EQ(d.keyCodeLabel->text(), "0041");
    QTest::keyClick(d.baudCombo, Qt::Key_Down);
    EXPECT_EQ(d.baudCombo->currentText(), "57600");
    QTest::keyClick(d.baudCombo, Qt::Key_Return);
    EXPECT_EQ(d.keyCodeLabel->text(), "000D");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Neither value was set by the test, so both come from the dialog: the only port listed, and
    // the rate one step below 38400.
    EXPECT_EQ(port, "/dev/ttyUSB0");
    EXPECT_EQ(baud, 57600);
}

TEST_F(DialogFixture, FastRatesArePreselectedAndChosenLikeTheOthers)
{
    baud = 921600;
    ConnectDialog d(clock, port, baud, Roots({"ttyUSB0"}));
    d.show();
    EXPECT_EQ(d.baudCombo->currentText(), "921600");
    d.baudCombo->setFocus();
    QTest::keyClick(d.baudCombo, Qt::Key_Down);
    QTest::keyClick(d.baudCombo, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The entry after 921600 in the list is 1000000.
    EXPECT_EQ(baud, 1000000);
}

TEST_F(DialogFixture, EditLetsAPathBeTypedAndTrimsIt)
{
    ConnectDialog d(clock, port, baud, Roots({"ttyUSB0"}));
    d.show();
    d.portCombo->setFocus();
    QTest::keyClick(d.portCombo->lineEdit(), Qt::Key_X);
    EXPECT_EQ(d.portCombo->currentText(), "/dev/ttyUSB0"); // swallowed
    d.editCheck->setChecked(true);
    d.portCombo->lineEdit()->clear();
    QTest::keyClicks(d.portCombo->lineEdit(), "  /dev/pts/7 ");
    QTest::keyClick(d.portCombo->lineEdit(), Qt::Key_Return); // does not confirm while editing
    // 0 is the result of a dialog that has not been accepted, so Return left it open and Accept is
    // called directly below.
    EXPECT_EQ(d.result(), 0);
    d.Accept();
    EXPECT_EQ(port, "/dev/pts/7");
    EXPECT_EQ(baud, 38400);
}

TEST_F(DialogFixture, CtrlOkWaitsForTheDeviceToGoAndComeBack)
{
    const fs::path node = fs::path(dir.path().toStdString()) / "node";
    std::ofstream(node).put('x');
    ConnectDialog d(clock, port, baud, Roots({}));
    d.editCheck->setChecked(true);
    d.portCombo->setEditText(QString::fromStdString(node.string()));
    // Replaces the keyboard query, so Accept takes the waiting path without a real key being held.
    d.ctrlHeld = [] { return true; };
    int passes = 0;
    QStringList shown;
    // Stands in for event processing and drives the whole scenario: each pass moves the fake clock
    // 10 ms, records the countdown and changes the node at set passes. No real time is needed.
    d.processEvents = [&] {
        ++passes;
        clock.Advance(10);
        shown << d.keyCodeLabel->text();
        if (passes == 50)
            fs::remove(node); // gone after 0.5 s
        if (passes == 120)
            std::ofstream(node).put('y'); // back after 1.2 s
    };
    const Tick start = clock.Now();
    d.Accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(passes, 120);
    // 120 passes of 10 ms make 1200 ms, and another 100 ms goes by on the clock outside the
    // passes, 1300 in all.
    EXPECT_EQ(clock.Now() - start, 120u * 10 + 100);
    EXPECT_EQ(shown.first(), "9999ms");
    // The label is set before each pass advances the clock, so the 50th pass sees 49 steps gone:
    // 9999 - 490 = 9509.
    EXPECT_EQ(shown[49], "9509ms");
    EXPECT_EQ(d.keyCodeLabel->palette().color(QPalette::WindowText), QColor(0, 128, 0));
}

TEST_F(DialogFixture, CtrlOkWithADeviceThatNeverGoesWaitsOutTheDeadline)
{
    const fs::path node = fs::path(dir.path().toStdString()) / "node";
    std::ofstream(node).put('x');
    ConnectDialog d(clock, port, baud, Roots({}));
    d.editCheck->setChecked(true);
    d.portCombo->setEditText(QString::fromStdString(node.string()));
    d.ctrlHeld = [] { return true; };
    d.processEvents = [&] { clock.Advance(100); };
    const Tick start = clock.Now();
    d.Accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The node stays, so only the 9999 ms limit ends the wait, and the dialog still accepts. In
    // steps of 100 the limit is passed at 10000, which with the closing 100 gives 10100, inside
    // the range 10099 to 10199.
    EXPECT_GE(clock.Now() - start, 9999u + 100);
    EXPECT_LE(clock.Now() - start, 9999u + 100 + 100);
}

// CPU time used by the calling thread alone, in milliseconds: 1 s and 500000000 ns give 1500. Time
// spent asleep does not count, which is what lets a sleeping wait be told from a busy one.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The real wait, on real time and the window's own event processing: while
// it waits for the device node it sleeps between its looks instead of
// spinning, and still sees the node go and come back.
TEST_F(DialogFixture, CtrlOkWaitsWithoutSpinning)
{
    const fs::path node = fs::path(dir.path().toStdString()) / "node";
    std::ofstream(node).put('x');
    SteadyClock real;
    ConnectDialog d(real, port, baud, Roots({}));
    d.editCheck->setChecked(true);
    d.portCombo->setEditText(QString::fromStdString(node.string()));
    d.ctrlHeld = [] { return true; };
    // processEvents is not replaced here, so these timers fire only if the dialog runs events
    // while Accept is waiting.
    QTimer::singleShot(300, [&] { fs::remove(node); });
    QTimer::singleShot(600, [&] { std::ofstream(node).put('y'); });
    const Tick start = real.Now();
    const double cpuStart = ThreadCpuMs();
    d.Accept();
    const double cpu = ThreadCpuMs() - cpuStart;
    const Tick wall = real.Now() - start;
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The node is back after 600 ms and 100 ms follow. Staying under 3000 shows that the return of
    // the node ended the wait, not the 9999 ms limit.
    EXPECT_GE(wall, 700u);
    EXPECT_LT(wall, 3000u);
    // For a wait of 700 ms this allows less than 70 ms of CPU.
    EXPECT_LT(cpu, 0.1 * double(wall)) << "CPU ms " << cpu << " in " << wall << " ms";
    RecordProperty("cpu_ms", int(cpu));
    RecordProperty("wall_ms", int(wall));
    std::printf("Ctrl+OK wait: %.1f ms of CPU in %d ms\n", cpu, int(wall));
}

// Closing the window or pressing Esc while OK waits for the device is a
// Cancel, and the wait ends at once.
TEST_F(DialogFixture, ClosingDuringTheCtrlOkWaitCancels)
{
    const fs::path node = fs::path(dir.path().toStdString()) / "node";
    for (const char* how : {"close", "escape"}) {
        SCOPED_TRACE(how);
        std::ofstream(node).put('x');
        ConnectDialog d(clock, port, baud, Roots({}));
        d.editCheck->setChecked(true);
        d.portCombo->setEditText(QString::fromStdString(node.string()));
        d.show();
        d.portCombo->setFocus();
        d.ctrlHeld = [] { return true; };
        int passes = 0;
        // The node is never removed, so without the cancel on the fifth pass the wait would go on
        // for about 1000 passes. One further pass is tolerated.
        d.processEvents = [&] {
            clock.Advance(10);
            if (++passes == 5) {
                if (std::string(how) == "close")
                    d.close();
                else
                    QTest::keyClick(d.portCombo->lineEdit(), Qt::Key_Escape);
            }
        };
        d.Accept();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_LE(passes, 6);
    }
}

// Without "edit" no text reaches the port box by any route: a read-only
// line takes no keys, no middle-click paste of the selection and no drop.
TEST_F(DialogFixture, PortBoxTakesNoTextWithoutEdit)
{
    ConnectDialog d(clock, port, baud, Roots({"ttyUSB0", "ttyUSB1"}));
    d.show();
    QLineEdit* line = d.portCombo->lineEdit();
    EXPECT_TRUE(line->isReadOnly());
    // Not every platform has a selection clipboard, so the paste is tried only where there is one.
    if (QGuiApplication::clipboard()->supportsSelection()) {
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"), QClipboard::Selection);
        QTest::mouseClick(line, Qt::MiddleButton);
    }
    EXPECT_EQ(d.portCombo->currentText(), "/dev/ttyUSB0");
    d.portCombo->setFocus();
    QTest::keyClick(line, Qt::Key_Down); // choosing from the list still works
    EXPECT_EQ(d.portCombo->currentText(), "/dev/ttyUSB1");
    d.editCheck->setChecked(true);
    EXPECT_FALSE(line->isReadOnly());
    // Switching edit off again must restore the read-only state, not just start with it.
    d.editCheck->setChecked(false);
    EXPECT_TRUE(line->isReadOnly());
}

TEST_F(DialogFixture, OpeningTheListFromTheKeyboardRebuildsIt)
{
    PortRoots roots = Roots({"ttyUSB0"});
    ConnectDialog d(clock, port, baud, roots);
    d.show();
    ASSERT_EQ(d.portCombo->count(), 1);
    // The result is dropped because the paths in roots already point to this same tree.
    Roots({"ttyACM0"}); // a board plugged in while the dialog is open
    d.portCombo->setFocus();
    QTest::keyClick(d.portCombo, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(d.portCombo->count(), 2);
    EXPECT_EQ(d.portCombo->itemText(0), "/dev/ttyACM0");
    // The new port sorts first and moves ttyUSB0 from row 0 to row 1, so the selection has to be
    // kept by name and not by row.
    EXPECT_EQ(d.portCombo->currentText(), "/dev/ttyUSB0");
    d.portCombo->hidePopup();
}

} // namespace
