// Receive-path throughput for plain text, through the real per-byte path
// painting into the real text image.
#include "bench/BenchRig.h"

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

void BM_ScrollingText(benchmark::State& state)
{
    // Lines of 78 characters with CR LF at the bottom: every line scrolls.
    std::string s;
    for (int row = 0; row < 24; ++row) {
        for (int col = 0; col < 78; ++col)
            s += char('a' + (row + col) % 26);
        s += "\r\n";
    }
    Rig rig;
    RunStream(state, rig, s);
}

} // namespace

BENCHMARK(BM_PlainText);
BENCHMARK(BM_ScrollingText);
