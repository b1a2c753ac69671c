// A terminal for the benchmarks and the stream runner that reports bytes/s
// and the multiple of the 460800-baud line rate (46080 bytes/s).
#pragma once
#include <benchmark/benchmark.h>

#include <string>

#include "app/Terminal.h"
#include "tests/support/CapturingConsole.h"
#include "tests/support/ScriptedDialogs.h"

namespace halvix::bench {

constexpr double kLineRate = 46080.0;

struct Rig {
    SteadyClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    Terminal term{clock, dialogs, console};
};

// Feeds the stream through the pump's per-byte step once per iteration and
// paints the text layer once after it, as a repaint would (the program
// paints once per receive tick, which in a flood holds far more bytes than
// one stream here).
inline void RunStream(benchmark::State& state, Rig& rig, const std::string& stream)
{
    for (auto _ : state) {
        for (char c : stream)
            rig.term.pump.ProcessByte(uint8_t(c));
        rig.term.text.Render();
    }
    const double bytes = double(state.iterations()) * double(stream.size());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["x_line_rate"] = benchmark::Counter(bytes / kLineRate, benchmark::Counter::kIsRate);
}

// The stream through the receive ring and the pump's ticks, as the window
// drains a flood: the drain's own steps included. Storing the stream in the
// ring is the I/O thread's work and is left out of the time.
inline void RunThroughTheRing(benchmark::State& state, Rig& rig, const std::string& stream)
{
    for (auto _ : state) {
        state.PauseTiming();
        rig.term.link.StoreRxBlock(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
        state.ResumeTiming();
        while (!rig.term.link.RxEmpty()) {
            rig.term.pump.NoteIdle();
            rig.term.pump.ReceiveTick();
        }
    }
    const double bytes = double(state.iterations()) * double(stream.size());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["x_line_rate"] = benchmark::Counter(bytes / kLineRate, benchmark::Counter::kIsRate);
}

// Lines of 78 characters with CR LF at the bottom, a screenful: once the
// screen is full, every line scrolls.
inline std::string ScrollingLines()
{
    std::string s;
    for (int row = 0; row < 24; ++row) {
        for (int col = 0; col < 78; ++col)
            s += char('a' + (row + col) % 26);
        s += "\r\n";
    }
    return s;
}

} // namespace halvix::bench
