// The error timer's vanished-device check against the real I/O thread and a
// real pseudo-terminal reached through a symbolic link (as a USB bridge's
// by-id name is): the board is unplugged while connected. Runs under TSan.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/ErrorDialogs.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ThreadedPort.h"
#include "tests/support/Wait.h"

using namespace halvix;
using namespace halvix::test;
namespace fs = std::filesystem;

namespace {

struct VanishFixture : ::testing::Test, ThreadedPort<SteadyClock> {
    ScriptedDialogs dialogs;
    // Wired as the main window wires it.
    ErrorDialogs timer{link, dialogs, [this] { port.CloseSerialPort(); }, [] { return std::string(); }};
    const std::string byId = ::testing::TempDir() + "/halvix-vanish-live";

    void SetUp() override { thread.Start(); }
    void TearDown() override
    {
        port.CloseSerialPort();
        thread.RequestStop();
        thread.Join();
        fs::remove(byId);
    }
    bool Offline() const { return link.IsOffline(); }
    bool PassesGoBy()
    {
        LinkProbe::State(link).IoCountdown = 3;
        return WaitUntil([&] { return LinkProbe::State(link).IoCountdown.load() == 0; });
    }
};

TEST_F(VanishFixture, UnpluggedDeviceShowsOneDialogGoesOfflineAndLeavesNothingSpinning)
{
    enum class Write { None, AfterTheThreadFailed, Racing };
    const struct {
        const char* what;
        Write write;
    } cases[] = {
        {"nothing sent: the timer finds the node gone", Write::None},
        {"text sent: the thread closes first (its read finds the hang-up or its write fails)",
         Write::AfterTheThreadFailed},
        {"text sent while the timer looks", Write::Racing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        fs::remove(byId);
        fs::create_symlink(pty.path, byId);
        const size_t closedBefore = device.Closed().size();
        dialogs.errors.clear();

        port.OpenSerialPort(byId, 115200, 8, 0, 1);
        ASSERT_FALSE(Offline());
        ASSERT_TRUE(PassesGoBy());
        timer.ErrorTick();
        ASSERT_TRUE(dialogs.errors.empty());

        // Unplugged: the node goes and the line hangs up.
        fs::remove(byId);
        pty.Hangup();
        if (c.write != Write::None) {
            while (!link.SendText("x")) {
            }
        }
        if (c.write == Write::AfterTheThreadFailed) {
            ASSERT_TRUE(WaitUntil([&] { return Offline(); }));
        }

        // The 300 ms timer keeps firing while the thread runs on.
        for (int i = 0; i < 5; ++i) {
            timer.ErrorTick();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        ASSERT_EQ(dialogs.errors.size(), 1u);
        const std::string vanished = VanishedDeviceText(byId);
        const std::string writeFailed = ErrorMessageText(LinkError::WriteFailed, byId, {}, "");
        switch (c.write) {
        case Write::None:
            EXPECT_EQ(dialogs.errors[0], vanished);
            break;
        case Write::AfterTheThreadFailed:
        case Write::Racing:
            EXPECT_TRUE(dialogs.errors[0] == vanished || dialogs.errors[0] == writeFailed) << dialogs.errors[0];
            break;
        }
        EXPECT_TRUE(Offline());
        EXPECT_EQ(link.Handle(), -1);
        EXPECT_EQ(device.Closed().size(), closedBefore + 1);

        // Offline, the thread idles at its pace: the process uses a fraction
        // of the time that goes by.
        ASSERT_TRUE(PassesGoBy());
        const std::clock_t cpu = std::clock();
        const auto wall = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double cpuMs = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
        const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
        EXPECT_LT(cpuMs, wallMs / 2) << "cpu " << cpuMs << " ms in " << wallMs << " ms";
        timer.ErrorTick();
        EXPECT_EQ(dialogs.errors.size(), 1u);
        link.error.Take();
        link.DiscardTx(); // offline: nothing reads what was queued
    }
}

} // namespace
