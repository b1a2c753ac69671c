// The history: what keeping it costs a flood (see BM_ScrollingText), what
// it holds in memory when full, and the capture view over a full history:
// opening it and a find that misses.
#include <QApplication>
#include <QScrollBar>

#include <array>
#include <fstream>
#include <string>

#include "app/CaptureEdit.h"
#include "bench/BenchRig.h"
#include "transfer/CaptureView.h"

using namespace halvix;
using namespace halvix::bench;

namespace {

// Resident set size in bytes, from /proc.
double RssBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Lines of varied length and colour, as a boot log might be.
std::string LogLines(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i % 7 == 0)
            s += "\x1b[32m[  OK  ]\x1b[0m ";
        s += "line " + std::to_string(i) + ": started service number " + std::to_string(i * 37 % 1000);
        s += std::string(size_t(i % 30), '.');
        s += "\r\n";
    }
    return s;
}

void FillHistory(Rig& rig)
{
    const std::string s = LogLines(int(History::kDefaultLines) + kRows);
    for (char c : s)
        rig.term.pump.ProcessByte(uint8_t(c));
}

// BM_ScrollingText's stream with no history kept: the difference is what
// keeping it costs a flood.
void BM_ScrollingTextWithoutHistory(benchmark::State& state)
{
    Rig rig;
    rig.term.text.SetHistory(nullptr);
    RunStream(state, rig, ScrollingLines());
}

void BM_HistoryMemoryWhenFull(benchmark::State& state)
{
    double grown = 0, held = 0;
    for (auto _ : state) {
        Rig rig;
        const double before = RssBytes();
        FillHistory(rig);
        grown = RssBytes() - before;
        held = double(rig.term.history.BytesHeld());
        benchmark::DoNotOptimize(rig.term.history.Size());
    }
    state.counters["rss_growth_MB"] = grown / 1e6;
    state.counters["held_MB"] = held / 1e6;
}

void BM_CaptureOpenFullHistory(benchmark::State& state)
{
    Rig rig;
    FillHistory(rig);
    CaptureEdit edit;
    edit.resize(800, 456);
    edit.show();
    const double lines = double(BuildCapture(&rig.term.history, rig.term.text).times.size());
    for (auto _ : state) {
        edit.ShowDocument(BuildCapture(&rig.term.history, rig.term.text));
        edit.repaint();
        state.PauseTiming();
        edit.ClearDocument();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["lines"] = lines;
}

void BM_FindAbsentWordFullHistory(benchmark::State& state)
{
    Rig rig;
    FillHistory(rig);
    const CaptureDocument doc = BuildCapture(&rig.term.history, rig.term.text);
    for (auto _ : state)
        benchmark::DoNotOptimize(FindInCapture(doc.text, "Kernel panic", 0, true, false));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.text.size()));
}

// One line into the history, as the screen hands it over: a row in one
// look (0), text then the blank fill the line feed left (1), and a log line
// with a coloured tag before its text and the fill (2).
void BM_HistoryPush(benchmark::State& state)
{
    std::array<CellLook, kCols> row{};
    const int shape = int(state.range(0));
    for (int col = 0; col < kCols; ++col) {
        CellLook& c = row[size_t(col)];
        c.ch = char16_t('a' + col % 26);
        c.fg = 0xAAAAAA;
        if (shape >= 1 && col >= 60)
            c = CellLook{0, 0, 0, 0};
        if (shape == 2 && col < 8)
            c.fg = 0x00AA00;
        if (shape == 2 && col >= 2 && col < 6)
            c.style = 1;
    }
    History h(state.range(1) ? size_t(state.range(1)) : History::kDefaultLines);
    for (int i = 0; i < int(History::kDefaultLines); ++i)
        h.Push(row.data(), i);
    int64_t t = 0;
    for (auto _ : state)
        h.Push(row.data(), ++t);
    benchmark::DoNotOptimize(h.Size());
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ScrollingTextWithoutHistory);
BENCHMARK(BM_HistoryPush)->Args({0,0})->Args({1,0})->Args({2,0})->Args({0,100})->Args({1,100});
BENCHMARK(BM_HistoryMemoryWhenFull)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureOpenFullHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAbsentWordFullHistory)->Unit(benchmark::kMillisecond);
