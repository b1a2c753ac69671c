// The Telnet codec's throughput, the I/O thread's share of a network serial
// port's work: decoding a text flood without a single IAC (the usual case),
// decoding a flood of nothing but doubled IACs (data bytes 255, each one
// two bytes on the wire), and encoding text. The x_line counter is the rate
// as a multiple of a 4,000,000-baud line (10 bits a byte: 400,000 bytes/s),
// far above the fastest rate the program offers; it shows as a rate, the
// figure before "/s" is the multiple.
//
//   halvix-bench --benchmark_filter=Telnet
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/TelnetCodec.h"

using namespace halvix;
using namespace halvix::telnet;

namespace {

constexpr double kLineBytesPerSecond = 400000.0;
constexpr size_t kFlood = 1 << 20;

// A codec as ser2net leaves it after the greeting: BINARY both ways.
TelnetCodec Negotiated()
{
    TelnetCodec c;
    c.Open(4000000);
    const uint8_t greeting[] = {kIac, kWill, kOptSga, kIac, kDo, kOptSga, kIac, kWill, kOptEcho,
                                kIac, kDont, kOptEcho, kIac, kDo, kOptBinary, kIac, kWill, kOptBinary,
                                kIac, kDo, kOptComPort};
    uint8_t out[sizeof greeting];
    c.Decode(greeting, sizeof greeting, out);
    c.TakeReplies();
    return c;
}

std::vector<uint8_t> TextFlood()
{
    std::vector<uint8_t> s(kFlood);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = i % 80 == 79 ? '\n' : uint8_t(' ' + (i * 7) % 95);
    return s;
}

void Report(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["x_line"] =
        benchmark::Counter(double(state.iterations()) * double(bytes) / kLineBytesPerSecond, benchmark::Counter::kIsRate);
}

// Decodes the same input again and again on a negotiated codec.
void RunDecode(benchmark::State& state, const std::vector<uint8_t>& in)
{
    TelnetCodec c = Negotiated();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        const size_t n = c.Decode(in.data(), in.size(), out.data());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    Report(state, in.size());
}

void BM_TelnetDecodeText(benchmark::State& state) { RunDecode(state, TextFlood()); }
BENCHMARK(BM_TelnetDecodeText);

void BM_TelnetDecodeAllIac(benchmark::State& state) { RunDecode(state, std::vector<uint8_t>(kFlood, kIac)); }
BENCHMARK(BM_TelnetDecodeAllIac);

void BM_TelnetEncodeText(benchmark::State& state)
{
    const TelnetCodec c = Negotiated();
    const std::vector<uint8_t> in = TextFlood();
    std::vector<uint8_t> out(2 * in.size());
    for (auto _ : state) {
        const size_t n = c.Encode(in.data(), in.size(), out.data());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    Report(state, in.size());
}
BENCHMARK(BM_TelnetEncodeText);

} // namespace
