// Shared test fixtures: a terminal on a fake clock with captured dialogs and
// console, and helpers to feed bytes and read the screen back; the main
// window the same way, offscreen.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/MainWindow.h"
#include "app/Terminal.h"
#include "tests/support/CapturingConsole.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedDialogs.h"

namespace halvix::test {

struct TermFixture {
    FakeClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    Terminal term{clock, dialogs, console, [this] { clock.Advance(1); }};

    // Feeds bytes through the pump's per-byte step.
    void Feed(std::string_view bytes)
    {
        for (char c : bytes)
            term.pump.ProcessByte(uint8_t(c));
    }
    // Puts bytes into the receive ring as the I/O thread would.
    void Receive(std::string_view bytes)
    {
        for (char c : bytes)
            term.link.StoreRx(uint8_t(c));
    }
    std::string Row(int row) const { return term.text.RowText(row); }
    // The row with trailing spaces removed.
    std::string RowTrim(int row) const;
    int CursorRow() const { return term.text.model().CursorRow; }
    int CursorCol() const { return term.text.model().CursorCol; }
    // Takes everything queued for sending.
    std::string Sent();
    void GoOnline() { term.link.MarkOnline(); }
    // Pixel colour (packed) at the centre-left of a cell's background.
    // The text layer as painted for the next repaint.
    QRgb Pixel(int x, int y) const
    {
        term.text.Render();
        return term.textImage.pixel(x, y) & 0xFFFFFF;
    }
};

// Everything queued on the link for sending, taken off the queue.
std::string TakeSent(Link& link);

// The main window offscreen on a fake clock: dialogs scripted, console
// captured, no worker threads (the tests drive the ticks).
struct WindowFixture : ::testing::Test {
    FakeClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    std::unique_ptr<MainWindow> window;

    // start false: no window yet (a test that starts its own).
    explicit WindowFixture(bool start = true)
    {
        if (start)
            window = StartWindow();
    }
    // A window on the fixture's clock, dialogs and console; adjust lets a
    // test name its settings and palette files.
    std::unique_ptr<MainWindow> StartWindow(const std::function<void(MainWindow::Options&)>& adjust = {});

    Terminal& term() { return window->terminal(); }
    void GoOnline() { term().link.MarkOnline(); }
    // Feeds bytes through the pump's per-byte step.
    void Feed(std::string_view bytes)
    {
        for (char c : bytes)
            term().pump.ProcessByte(uint8_t(c));
    }
    std::string Sent() { return TakeSent(term().link); }
};

} // namespace halvix::test
