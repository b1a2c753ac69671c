// XMODEM throughput against lrzsz: a 1 MiB file each way over a pseudo-
// terminal set to 460800 baud, with the real serial I/O thread and the fake
// board running `rx` or `sx` behind a relay. The counters give the file's
// bytes per second and that rate as a share of the line's byte rate
// (460800 baud, 10 bits a byte: 46080 bytes/s), and the CPU time the whole
// process spent on it (all its threads: the transfer, the I/O thread, and
// the relay and the board's threads of the rig; not lrzsz itself). A
// transfer that does not complete, or whose file differs, is an error.
//
//   halvix-bench --benchmark_filter=Xmodem
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "app/Terminal.h"
#include "link/SerialPort.h"
#include "link/SerialThread.h"
#include "tests/support/CapturingConsole.h"
#include "tests/support/ScriptedDialogs.h"
#include "tools/fakeboard/FakeBoard.h"
#include "tools/fakeboard/PtyRelay.h"
#include "transfer/PrepareText.h"
#include "transfer/Xmodem.h"

using namespace halvix;
using halvix::fakeboard::FakeBoard;
using halvix::fakeboard::PtyRelay;

namespace {

constexpr int32_t kBaud = 460800;
constexpr double kLineBytesPerSecond = kBaud / 10.0;
constexpr size_t kFileSize = 1 << 20;

struct TransferRig {
    SteadyClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    Terminal term{clock, dialogs, console};
    PosixDeviceIo io;
    PortSettings settings;
    SerialPort port{term.link, io, settings};
    SerialThread thread{term.link, io, clock, console};
    XmodemTransfer xfer{term.link, term.text, term.transfers, term.keys, dialogs, {}};
    PtyRelay relay;
    std::unique_ptr<FakeBoard> board;
    std::string dir;
    Tick lastTick = 0;

    explicit TransferRig(FakeBoard::Options opt, std::string workDir) : dir(std::move(workDir))
    {
        // What the window's event processing does during a transfer's wait:
        // one millisecond's sleep, and the receive pump's tick every 15 ms.
        term.link.SetEventHook([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            term.pump.NoteIdle();
            if (clock.Now() - lastTick >= 15) {
                lastTick = clock.Now();
                term.pump.ReceiveTick();
            }
        });
        thread.Start();
        opt.workDir = dir;
        board = std::make_unique<FakeBoard>(relay.BoardFd(), opt);
        board->Start();
        relay.Start();
        port.OpenSerialPort(relay.DevicePath(), kBaud, 8, 0, 1);
    }
    ~TransferRig()
    {
        board->Stop();
        relay.Stop();
        port.CloseSerialPort();
        thread.RequestStop();
        thread.Join();
    }
    // F11 or F12, the pump's ticks until the request line is seen, then the
    // transfer; the time of the transfer tick alone, and the process's CPU
    // time in it.
    double cpuSeconds = 0;
    static double ProcessCpuSeconds()
    {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    double Transfer(const char* key)
    {
        term.link.SendText(key);
        const Tick start = clock.Now();
        while (!term.transfers.Pending() && clock.Now() - start < 3000) {
            term.transfers.Arm(); // armed until the board answers
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            term.pump.NoteIdle();
            term.pump.ReceiveTick();
        }
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        xfer.TransferTick();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpuSeconds = ProcessCpuSeconds() - cpu0;
        return seconds;
    }
};

std::string TempDir()
{
    std::string templ = std::filesystem::temp_directory_path().string() + "/halvix-bench-xmodem-XXXXXX";
    return ::mkdtemp(templ.data()) ? templ : std::string();
}

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void Report(benchmark::State& state, double seconds, double cpuSeconds, bool ok)
{
    state.SetIterationTime(seconds);
    state.counters["seconds"] = seconds;
    state.counters["process_cpu_s"] = cpuSeconds;
    state.counters["file_bytes_per_s"] = double(kFileSize) / seconds;
    state.counters["share_of_line_rate"] = double(kFileSize) / seconds / kLineBytesPerSecond;
    if (!ok)
        state.SkipWithError("the transfer did not complete");
}

void BM_XmodemUploadToLrzsz(benchmark::State& state)
{
    const std::string dir = TempDir();
    std::string text;
    while (text.size() < kFileSize)
        text += std::string(79, char('a' + text.size() / 80 % 26)) + "\n";
    text.resize(kFileSize - 1);
    text += "\n";
    const std::string source = dir + "/upload.txt";
    std::ofstream(source, std::ios::binary) << text;
    for (auto _ : state) {
        TransferRig rig({dir + "/received.bin", "", ""}, dir);
        rig.dialogs.fileAnswers.push_back(source);
        const double s = rig.Transfer("\x1b[23~");
        // rx has the file once it has exited.
        for (int i = 0; i < 2000 && rig.board->Finished() < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string expect = text;
        PrepareText(expect, false, true);
        Report(state, s, rig.cpuSeconds,
               rig.xfer.LastUpload == XmodemEnd::Completed && ReadAll(dir + "/received.bin") == expect);
    }
    std::filesystem::remove_all(dir);
}

void BM_XmodemDownloadFromLrzsz(benchmark::State& state)
{
    const std::string dir = TempDir();
    std::string bytes;
    for (size_t i = 0; i < kFileSize; ++i)
        bytes += char((i * 37 + i / 256) & 0xFF);
    bytes.back() = 'x';
    const std::string source = dir + "/board.bin";
    std::ofstream(source, std::ios::binary) << bytes;
    for (auto _ : state) {
        TransferRig rig({"", source, ""}, dir);
        rig.dialogs.fileAnswers.push_back(dir + "/saved.bin");
        const double s = rig.Transfer("\x1b[24~");
        Report(state, s, rig.cpuSeconds,
               rig.xfer.LastDownload == XmodemEnd::Completed && ReadAll(dir + "/saved.bin") == bytes + "\r\n");
    }
    std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(BM_XmodemUploadToLrzsz)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_XmodemDownloadFromLrzsz)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
