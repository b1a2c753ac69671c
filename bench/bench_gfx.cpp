// Receive-path throughput for graphics command lines, through the real
// per-byte path drawing into the real graphics layer.
#include <string>

#include "bench/BenchRig.h"

using namespace halvix;
using namespace halvix::bench;

namespace {

std::string Cmd(const std::string& text) { return "\x10" + text + "\r\n"; }

// Small shapes all over the layer: lines, points, arcs, outlined squares
// filled inside, and a scroll of a strip now and then.
std::string MixedStream(int& commands)
{
    std::string s;
    commands = 0;
    auto add = [&](const std::string& t) {
        s += Cmd(t);
        ++commands;
    };
    for (int i = 0; i < 40; ++i) {
        const int x = 20 + (i * 37) % 560, y = 20 + (i * 53) % 300;
        const std::string X = std::to_string(x), Y = std::to_string(y);
        auto at = [&](int dx, int dy) { return std::to_string(x + dx) + "," + std::to_string(y + dy); };
        add("INK " + std::to_string(50 + i * 5) + ",200," + std::to_string(255 - i * 5) + "," + std::to_string(1 + i % 3));
        add("LINE " + at(0, 0) + "," + at(24, 17));
        add("PLOT " + at(3, 9));
        add("ARC " + at(0, 0) + "," + at(20, 20) + "," + std::to_string(i * 9) + "," + std::to_string(i * 9 + 200));
        add("INK 255,255,0,1");
        add("CLEAR " + at(30, 0) + "," + at(42, 12));
        add("MOVETO " + at(30, 0));
        add("DRAWTO " + at(42, 0));
        add("DRAWTO " + at(42, 12));
        add("DRAWTO " + at(30, 12));
        add("DRAWTO " + at(30, 0));
        add("FILL " + at(36, 6));
        if (i % 4 == 3)
            add("SCROLL 0,0,639,99,0,-1");
    }
    return s;
}

// Values at the edges of the 32-bit range.
std::string HostileStream(int& commands)
{
    const char* lines[] = {
        "INK 255,0,0,2147483647",
        "LINE -2147483648,-2147483648,2147483647,2147483647",
        "INK 0,255,0,-2147483648",
        "LINE -2147483648,5,2147483647,5",
        "ARC -2147483648,-2147483648,2147483647,2147483647,0,359",
        "ARC 0,100,2147483647,300,0,0",
        "INK 0,0,255,1000",
        "ARC -1073742024,-1073742024,1073742024,1073742024,0,0",
        "SCROLL -2147483648,-2147483648,2147483647,2147483647,-2147483648,2147483647",
        "CLEAR 2147483647,2147483647,-2147483648,-2147483648",
        "FILL 0,0",
    };
    std::string s;
    commands = 0;
    for (const char* l : lines) {
        s += Cmd(l);
        ++commands;
    }
    return s;
}

void Report(benchmark::State& state, int commands)
{
    state.counters["commands_per_s"] =
        benchmark::Counter(double(state.iterations()) * commands, benchmark::Counter::kIsRate);
}

// Long lines all over the layer, one command each, as a board plotting a
// wire-frame sends them: the shape of the whole-program graphics flood.
std::string LineFlood(int& commands)
{
    std::string s = "\x10" "CLEAR\r";
    commands = 0;
    for (int i = 0; i < 2000; ++i, ++commands)
        s += "\x10LINE " + std::to_string((i * 37) % 790) + "," + std::to_string((i * 53) % 440) + "," +
             std::to_string((i * 91) % 790) + "," + std::to_string((i * 17) % 440) + "\r";
    return s;
}

// A stream byte by byte, or through the receive ring and the pump's ticks
// as the window drains a flood (the ring's hand-over and the drain's own
// steps included); reports commands/s.
void RunCommands(benchmark::State& state, std::string (*stream)(int&), bool throughTheRing = false)
{
    int commands = 0;
    const std::string s = stream(commands);
    Rig rig;
    if (throughTheRing)
        RunThroughTheRing(state, rig, s);
    else
        RunStream(state, rig, s);
    Report(state, commands);
}

void BM_GfxMixedShapes(benchmark::State& state) { RunCommands(state, MixedStream); }
void BM_GfxHostileValues(benchmark::State& state) { RunCommands(state, HostileStream); }
void BM_GfxLineFlood(benchmark::State& state) { RunCommands(state, LineFlood); }
void BM_GfxLineFloodThroughTheRing(benchmark::State& state) { RunCommands(state, LineFlood, true); }

} // namespace

BENCHMARK(BM_GfxMixedShapes);
BENCHMARK(BM_GfxHostileValues);
BENCHMARK(BM_GfxLineFlood);
BENCHMARK(BM_GfxLineFloodThroughTheRing);
