// Shared test fixtures: a terminal on a fake clock with captured dialogs and
// console, and helpers to feed bytes and read the screen back.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/Terminal.h"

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
    void GoOnline() { term.link.state.ConnectionState.store(Online); }
    // Pixel colour (packed) at the centre-left of a cell's background.
    // The text layer as painted for the next repaint.
    QRgb Pixel(int x, int y) const
    {
        term.text.Render();
        return term.textImage.pixel(x, y) & 0xFFFFFF;
    }
};

} // namespace halvix::test
