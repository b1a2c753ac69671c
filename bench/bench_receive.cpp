// Receive-path throughput for plain text, through the real per-byte path
// painting into the real text image.
#include "bench/BenchRig.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

using namespace halvix;
using namespace halvix::bench;

namespace {

void BM_PlainText(benchmark::State& state)
{
    // 22 lines of 78 characters with CR only: nothing scrolls and every
    // printable byte paints a cell.
    std::string s;
    for (int row = 0; row < 22; ++row) {
        for (int col = 0; col < 78; ++col)
            s += char('!' + (row * 7 + col) % 94);
        s += "\r";
    }
    Rig rig;
    RunStream(state, rig, s);
}

// The same text with logging on: every byte also goes to the log file's
// buffer, and every CR writes a line to the file.
void BM_PlainTextLogged(benchmark::State& state)
{
    std::string s;
    for (int row = 0; row < 22; ++row) {
        for (int col = 0; col < 78; ++col)
            s += char('!' + (row * 7 + col) % 94);
        s += "\r";
    }
    char dir[] = "/tmp/halvix-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string file = std::string(dir) + "/bench.log";
    Rig rig;
    rig.dialogs.fileAnswers.push_back(file);
    rig.term.log.StartLog();
    RunStream(state, rig, s);
    rig.term.log.StopLog();
    std::remove(file.c_str());
    rmdir(dir);
}

void BM_ScrollingText(benchmark::State& state)
{
    Rig rig;
    RunStream(state, rig, ScrollingLines());
}

// Twenty screenfuls through the ring and the pump's ticks.
void BM_ScrollingTextThroughTheRing(benchmark::State& state)
{
    std::string s;
    for (int i = 0; i < 20; ++i)
        s += ScrollingLines();
    Rig rig;
    RunThroughTheRing(state, rig, s);
}

} // namespace

BENCHMARK(BM_PlainText);
BENCHMARK(BM_PlainTextLogged);
BENCHMARK(BM_ScrollingText);
BENCHMARK(BM_ScrollingTextThroughTheRing);
