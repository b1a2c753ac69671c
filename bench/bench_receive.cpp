// Receive-path throughput: bytes through the pump's per-byte step, painted
// into the real text image, reported as bytes/s and as a multiple of the
// 460800-baud line rate (46080 bytes/s).
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <string>

#include "app/Terminal.h"

using namespace halvix;

namespace {

constexpr double kLineRate = 46080.0;

struct Rig {
    SteadyClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    Terminal term{clock, dialogs, console};
};

void Run(benchmark::State& state, const std::string& stream)
{
    Rig rig;
    for (auto _ : state) {
        for (char c : stream)
            rig.term.pump.ProcessByte(uint8_t(c));
    }
    const double bytes = double(state.iterations()) * double(stream.size());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["x_line_rate"] = benchmark::Counter(bytes / kLineRate, benchmark::Counter::kIsRate);
}

void BM_PlainText(benchmark::State& state)
{
    // 22 lines of 78 characters with CR only: the cursor stays on the screen
    // and nothing scrolls; every byte paints a cell.
    std::string s;
    for (int row = 0; row < 22; ++row) {
        for (int col = 0; col < 78; ++col)
            s += char('!' + (row * 7 + col) % 94);
        s += "\r";
    }
    Run(state, s);
}

void BM_ScrollingText(benchmark::State& state)
{
    // Lines of 78 characters with CR LF: every line scrolls the screen.
    std::string s;
    for (int row = 0; row < 24; ++row) {
        for (int col = 0; col < 78; ++col)
            s += char('a' + (row + col) % 26);
        s += "\r\n";
    }
    Run(state, s);
}

} // namespace

BENCHMARK(BM_PlainText);
BENCHMARK(BM_ScrollingText);

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
