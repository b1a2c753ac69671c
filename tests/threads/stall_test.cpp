// A real I/O thread stuck in a device read: the status row counts both ages
// from the thread's heartbeat, receive in yellow and transmit in lime, and
// the pointer over the terminal turns busy; all of it ends when the read
// returns. Runs under TSan.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "app/Terminal.h"
#include "app/WindowPresenter.h"
#include "link/SerialThread.h"
#include "tests/support/CapturingConsole.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/Wait.h"

using namespace halvix;
using halvix::test::WaitUntil;

namespace {

// A device with nothing to read whose read blocks while the test says so.
class BlockingDevice final : public DeviceIo {
public:
    std::atomic<bool> block{false};
    std::atomic<bool> inside{false};

    int Open(const char*, int, mode_t) override { return 1000; }
    int Close(int) override { return 0; }
    ssize_t Read(int, void*, size_t) override
    {
        if (block.load()) {
            inside.store(true);
            while (block.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            inside.store(false);
        }
        errno = EAGAIN;
        return -1;
    }
    ssize_t Write(int, const void*, size_t n) override { return ssize_t(n); }
    int Ioctl(int, unsigned long, uintptr_t) override
    {
        errno = ENOTTY;
        return -1;
    }
    int SetAttr(int, int, const termios&) override { return 0; }
};

// What the pump's display steps leave on the window.
struct View final : PumpView, PresenterView, StatusRowView {
    StatusRow& row;
    WindowPresenter presenter;
    View(Terminal& term, Clock& clock)
        : row(term.status), presenter(*this, term.text, term.paste, term.cell, clock, ReceivePump::kInterval)
    {
    }
    std::array<std::string, kStatusLabels> caption{};
    std::array<uint32_t, kStatusLabels> colour{};
    bool busy = false;

    void ShowTick() override
    {
        presenter.ShowTick();
        row.Update();
    }
    void SetCursorVisible(bool) override {}
    int CursorLeft() const override { return 0; }
    int CursorTop() const override { return 0; }
    void SetCursorLeft(int) override {}
    void SetCursorTop(int) override {}
    uint32_t CursorColour() const override { return WindowPresenter::kSmallLettersCursor; }
    void SetCursorColour(uint32_t) override {}
    bool ShiftHeld() const override { return false; }
    bool CapsLockOn() const override { return false; }
    void BlinkPhaseChanged(int phase) override { row.BlinkTimeUpdate(phase); }

    std::string LabelCaption(int i) const override { return caption[size_t(i)]; }
    uint32_t LabelColour(int i) const override { return colour[size_t(i)]; }
    bool LabelVisible(int) const override { return false; }
    void SetLabelCaption(int i, std::string_view t) override { caption[size_t(i)] = t; }
    void SetLabelColour(int i, uint32_t c) override { colour[size_t(i)] = c; }
    void SetLabelVisible(int, bool) override {}
    void SetTitles(std::string_view, std::string_view) override {}
    void SetBusyPointer(bool b) override { busy = b; }
    void HideVolumePanel() override {}
    bool FocusPictureVisible() const override { return true; }
    void ShowFocusPicture() override {}
    void HideFocusPicture() override {}
};

TEST(Stall, AgesCountFromTheHeartbeatWhileTheThreadIsStuckInARead)
{
    SteadyClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    Terminal term(clock, dialogs, console);
    BlockingDevice device;
    View view(term, clock);
    term.pump.SetView(&view);
    term.status.SetView(&view);
    LinkState& s = LinkProbe::State(term.link);
    s.LastRxTime = clock.Now() - 5000;
    s.LastTxTime = clock.Now() - 5000;
    s.DeviceHandle = 1000;
    s.ConnectionState = Online;
    SerialThread thread(term.link, device, clock, console);
    thread.Start();

    auto tick = [&] {
        term.pump.NoteIdle();
        term.pump.ReceiveTick();
    };
    // Running: a pass has ended, or the first quiet sleep began.
    ASSERT_TRUE(WaitUntil([&] { return s.ThreadHeartbeat.load() != 0 || s.IoWaiting.load(); }));
    tick();
    EXPECT_EQ(view.caption[RxAgeLabel].substr(0, 2), "05");
    EXPECT_EQ(view.colour[RxAgeLabel], kNoBackground);

    device.block = true;
    ASSERT_TRUE(WaitUntil([&] { return device.inside.load(); }));
    const Tick blockedAt = clock.Now();
    const Tick heartbeat = s.ThreadHeartbeat.load();

    // Tick as the receive timer does until the row has shown the stall,
    // the pointer included (it changes at the next blink time); at least
    // 400 ms.
    bool ageFromHeartbeat = false;
    while (!(clock.Now() - blockedAt >= 400 && ageFromHeartbeat && view.busy) && clock.Now() - blockedAt < 5000) {
        const Tick before = clock.Now();
        tick();
        const Tick after = clock.Now();
        if (term.pump.Stalled()) {
            const std::string& age = view.caption[RxAgeLabel];
            const bool fromHeartbeat = age == AgeText(int64_t(before - heartbeat)) ||
                                       age == AgeText(int64_t(after - heartbeat));
            EXPECT_TRUE(fromHeartbeat) << age;
            EXPECT_EQ(view.caption[TxAgeLabel], age);
            EXPECT_EQ(view.colour[RxAgeLabel], kLabelYellow);
            EXPECT_EQ(view.colour[TxAgeLabel], kLabelLime);
            ageFromHeartbeat = ageFromHeartbeat || fromHeartbeat;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    EXPECT_TRUE(ageFromHeartbeat);
    EXPECT_TRUE(view.busy);

    // The read returns: the thread beats again and the row calms down.
    device.block = false;
    ASSERT_TRUE(WaitUntil([&] { return s.ThreadHeartbeat.load() > heartbeat; }));
    EXPECT_TRUE(WaitUntil(
        [&] {
            tick();
            return !view.busy && view.colour[RxAgeLabel] == kNoBackground && view.colour[TxAgeLabel] == kNoBackground;
        },
        std::chrono::milliseconds(3000)));
    const Tick lastRx = s.LastRxTime.load();
    const Tick before = clock.Now();
    tick();
    const std::string& age = view.caption[RxAgeLabel];
    EXPECT_TRUE(age == AgeText(int64_t(before - lastRx)) || age == AgeText(int64_t(clock.Now() - lastRx))) << age;

    s.ConnectionState = Offline;
    thread.RequestStop();
    thread.Join();
}

} // namespace
