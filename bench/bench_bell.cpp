// A flood of BEL bytes through the pump with the bell thread running on the
// machine's own sound device (ALSA's "default"), next to the same number of
// text bytes. Times are the whole process's CPU, so the bell thread's work
// counts as well as the pump's; "opens" is the device opens per stream.
#include "bench/BenchRig.h"

#include <atomic>

#include "term/Bell.h"

using namespace halvix;
using namespace halvix::bench;

namespace {

// The real device, with its opens counted.
class CountingPcm final : public PcmSink {
public:
    bool Open() override
    {
        opens.fetch_add(1, std::memory_order_relaxed);
        return alsa_.Open();
    }
    bool Configure(const PcmParams& p) override { return alsa_.Configure(p); }
    long Write(const uint8_t* samples, size_t frames) override { return alsa_.Write(samples, frames); }
    int Recover(int err) override { return alsa_.Recover(err); }
    void Drain() override { alsa_.Drain(); }
    void Close() override { alsa_.Close(); }
    std::atomic<long> opens{0};

private:
    AlsaPcm alsa_;
};

// 22 lines of 78 bytes and a CR: text (as BM_PlainText), or every byte a BEL.
std::string Stream(bool bells)
{
    std::string s;
    for (int row = 0; row < 22; ++row) {
        for (int col = 0; col < 78; ++col)
            s += bells ? '\a' : char('!' + (row * 7 + col) % 94);
        s += "\r";
    }
    return s;
}

void BM_BellFlood(benchmark::State& state)
{
    const bool bells = state.range(0) != 0;
    Rig rig;
    CountingPcm pcm;
    BellThread bell(rig.term.bells, rig.term.BellVolume, pcm, rig.clock);
    bell.Start();
    RunStream(state, rig, Stream(bells));
    bell.RequestStop();
    bell.Join();
    state.counters["opens"] = benchmark::Counter(double(pcm.opens.load()) / double(state.iterations()));
    state.SetLabel(bells ? "BEL bytes" : "text bytes");
}

} // namespace

BENCHMARK(BM_BellFlood)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();
