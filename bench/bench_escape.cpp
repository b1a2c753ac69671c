// Receive-path throughput for an escape-heavy stream: cursor positioning,
// colour changes, erase-in-line and line insert/delete inside a scroll
// region, about one sequence per 8 bytes of text.
#include "bench/BenchRig.h"

#include <cstdio>

using namespace halvix;
using namespace halvix::bench;

namespace {

struct Stream {
    std::string bytes;
    int textBytes = 0;
    int sequences = 0;
};

Stream EscapeHeavyStream()
{
    const std::string esc = "\x1b[";
    std::string s = esc + "3;22r";
    int textBytes = 0;
    auto text = [&](int i) {
        for (int k = 0; k < 8; ++k)
            s += char('!' + (i * 11 + k * 5) % 94);
        textBytes += 8;
    };
    for (int i = 0; i < 400; ++i) {
        const int row = 3 + i % 20;
        const int col = 1 + (i * 7) % 60;
        s += esc + std::to_string(row) + ";" + std::to_string(col) + "H";
        text(i);
        s += esc + std::to_string(30 + i % 8) + "m";
        text(i + 1);
        s += esc + "K";
        text(i + 2);
        s += esc + "1;" + std::to_string(40 + (i + 3) % 8) + "m";
        text(i + 3);
        if (i % 4 == 0)
            s += esc + "2L";
        else if (i % 4 == 2)
            s += esc + "M";
        s += esc + "0m";
        text(i + 4);
    }
    int sequences = 0;
    for (char c : s)
        sequences += c == '\x1b';
    return {s, textBytes, sequences};
}

void BM_EscapeHeavy(benchmark::State& state)
{
    const Stream s = EscapeHeavyStream();
    Rig rig;
    RunStream(state, rig, s.bytes);
    state.counters["text_bytes_per_seq"] = double(s.textBytes) / s.sequences;
}

// A screen painted in colour by absolute cursor moves: each piece is a move,
// a colour pair, ten characters, a reset and an erase to the end of the
// line, and the screen is cleared after every 50 pieces. Nearly every cell
// changes between two receive ticks, as in a full-screen colour display.
void BM_EscapeRepaint(benchmark::State& state)
{
    std::string s;
    for (int i = 0; i < 5000; ++i) {
        char piece[64];
        std::snprintf(piece, sizeof piece, "\x1b[%d;%dH\x1b[3%d;4%dm%05d text\x1b[0m\x1b[K", 1 + i % 24,
                      1 + (i * 13) % 70, i % 8, (i / 8) % 8, i);
        s += piece;
        if (i % 50 == 49)
            s += "\x1b[1;1H\x1b[2J";
    }
    Rig rig;
    RunStream(state, rig, s);
}

} // namespace

BENCHMARK(BM_EscapeHeavy);
BENCHMARK(BM_EscapeRepaint);
