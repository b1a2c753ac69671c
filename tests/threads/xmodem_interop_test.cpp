// XMODEM against lrzsz, a real implementation we did not write: the program
// runs with its real serial I/O thread on a pseudo-terminal, a relay joins
// that to a second one where the fake board answers F11 and F12 and runs
// `rx` or `sx`. Real time throughout; files arrive byte-exact both ways, also
// when the relay damages one byte of one block in each direction.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/Terminal.h"
#include "link/SerialPort.h"
#include "link/SerialThread.h"
#include "tools/fakeboard/PtyRelay.h"
#include "tools/fakeboard/FakeBoard.h"
#include "transfer/PrepareText.h"
#include "transfer/Xmodem.h"

using namespace halvix;
using halvix::fakeboard::FakeBoard;
using halvix::fakeboard::PtyRelay;

namespace {

std::string ReadFile(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
void WriteFile(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Text whose lines end in LF, `size` bytes long.
std::string TextFile(size_t size)
{
    std::string s;
    for (size_t i = 0; i < size; ++i)
        s += (i + 1) % 61 == 0 || i + 1 == size ? '\n' : char('!' + (i * 7) % 90);
    if (size == 1)
        s = "A";
    return s;
}
// Every byte value, NUL, SOH, EOT, ACK, NAK and CAN included, and not ending in NUL.
std::string BinaryFile(size_t size)
{
    std::string s;
    for (size_t i = 0; i < size; ++i)
        s += char((i * 37 + i / 256) & 0xFF);
    if (!s.empty() && s.back() == '\0')
        s.back() = 'x';
    return s;
}

struct Interop : ::testing::Test {
    SteadyClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    Terminal term{clock, dialogs, console};
    PosixDeviceIo io;
    PortSettings settings;
    Tick lastEscape = 0;
    SerialPort port{term.link, io, settings, lastEscape, term.pump.HoldScreen};
    SerialThread thread{term.link, io, clock, console};
    XmodemTransfer xfer{term.link, term.text, term.pump, term.keys, dialogs, {}};
    PtyRelay relay;
    std::string dir;
    std::unique_ptr<FakeBoard> board;
    Tick lastTick = 0;

    void SetUp() override
    {
        ASSERT_TRUE(relay.ok());
        std::string templ = ::testing::TempDir() + "/halvix-xmodem-XXXXXX";
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        // The window's event processing: the receive pump keeps ticking
        // while the transfer waits (it must not drain).
        term.link.SetEventHook([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            term.pump.LastIdleTime = clock.Now();
            if (clock.Now() - lastTick >= 15) {
                lastTick = clock.Now();
                term.pump.ReceiveTick();
            }
        });
        thread.Start();
    }
    void TearDown() override
    {
        if (board)
            board->Stop();
        relay.Stop();
        port.CloseSerialPort();
        thread.RequestStop();
        thread.Join();
        std::filesystem::remove_all(dir);
    }
    void Connect(FakeBoard::Options opt)
    {
        opt.workDir = dir;
        board = std::make_unique<FakeBoard>(relay.BoardFd(), opt);
        board->Start();
        relay.Start();
        port.OpenSerialPort(relay.DevicePath(), 115200, 8, 0, 1);
        ASSERT_TRUE(term.link.IsOnline());
    }
    // What the F11 / F12 keys do, then the pump's ticks until the request
    // line has been seen, then the transferTimer tick that runs the transfer.
    void PressAndTransfer(const char* key)
    {
        term.link.SendText(key);
        term.pump.XmodemArmMs = 250;
        const Tick start = clock.Now();
        while (!term.pump.XmodemRequest && clock.Now() - start < 3000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            term.pump.LastIdleTime = clock.Now();
            term.pump.ReceiveTick();
            if (term.pump.XmodemArmMs == 0)
                term.pump.XmodemArmMs = 250; // a slow machine: keep watching
        }
        ASSERT_TRUE(term.pump.XmodemRequest) << "the board did not answer " << (key + 1);
        ASSERT_TRUE(xfer.TransferTick());
    }
    bool WaitForBoard(int finished)
    {
        const Tick start = clock.Now();
        while (board->Finished() < finished) {
            if (clock.Now() - start > 20000)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::string PeerLog() const { return ReadFile(dir + "/peer.log"); }
};

// 1 byte, exactly one block, one byte over, and enough blocks for the
// block number to wrap past 255.
const size_t kSizes[] = {1, 128, 129, 260 * 128};

// The block (1-based) whose byte 40 of data the relay damages: the second
// when there is one.
int64_t DamageOffset(size_t prefix, size_t blocks)
{
    const size_t block = blocks >= 2 ? 2 : 1;
    return int64_t(prefix + (block - 1) * 132 + 3 + 40);
}

void UploadCase(Interop& t, size_t size, bool damage)
{
    const std::string file = TextFile(size);
    std::string expect = file;
    PrepareText(expect, false, true);
    if (damage) // F11, CAN and the command go first
        t.relay.damageToBoardAt = DamageOffset(5 + 1 + 15, expect.size() / 128);
    const std::string source = t.dir + "/upload.txt";
    const std::string target = t.dir + "/board-received.bin";
    WriteFile(source, file);
    t.Connect({target, "", ""});
    t.dialogs.fileAnswers.push_back(source);

    t.PressAndTransfer("\x1b[23~");
    EXPECT_EQ(t.xfer.LastUpload, XmodemEnd::Completed);
    EXPECT_TRUE(t.dialogs.messages.empty()) << t.dialogs.messages.front();
    ASSERT_TRUE(t.WaitForBoard(1)) << t.PeerLog();
    EXPECT_EQ(t.board->LastExitStatus(), 0) << t.PeerLog();
    EXPECT_EQ(t.relay.damaged.load(), damage ? 1 : 0);
    const std::string got = ReadFile(target);
    EXPECT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect) << "the board's copy differs";
}

void DownloadCase(Interop& t, size_t size, bool damage)
{
    const std::string file = BinaryFile(size);
    if (damage) // the request line goes first
        t.relay.damageToProgramAt = DamageOffset(13, FakeBoard::PadToBlocks(file).size() / 128);
    const std::string source = t.dir + "/board-file.bin";
    const std::string saved = t.dir + "/saved.bin";
    WriteFile(source, file);
    t.Connect({"", source, ""});
    t.dialogs.fileAnswers.push_back(saved);

    t.PressAndTransfer("\x1b[24~");
    EXPECT_EQ(t.xfer.LastDownload, XmodemEnd::Completed);
    EXPECT_TRUE(t.dialogs.messages.empty()) << t.dialogs.messages.front();
    ASSERT_TRUE(t.WaitForBoard(1)) << t.PeerLog();
    EXPECT_EQ(t.board->LastExitStatus(), 0) << t.PeerLog();
    EXPECT_EQ(t.relay.damaged.load(), damage ? 1 : 0);
    // Saved as sent, less the NUL filler, with CR LF added.
    const std::string got = ReadFile(saved);
    EXPECT_EQ(got.size(), file.size() + 2);
    EXPECT_TRUE(got == file + "\r\n") << "the saved file differs";
}

// One program per case, so each gets a fresh link, board and relay.
struct UploadInterop : Interop, ::testing::WithParamInterface<std::tuple<size_t, bool>> {};
struct DownloadInterop : Interop, ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(UploadInterop, FileArrivesWholeAtLrzszRx)
{
    UploadCase(*this, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

TEST_P(DownloadInterop, FileFromLrzszSxIsSavedWhole)
{
    DownloadCase(*this, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info)
{
    return std::to_string(std::get<0>(info.param)) + "Bytes" + (std::get<1>(info.param) ? "OverANoisyLine" : "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, UploadInterop,
                         ::testing::Combine(::testing::ValuesIn(kSizes), ::testing::Bool()), CaseName);
INSTANTIATE_TEST_SUITE_P(Sizes, DownloadInterop,
                         ::testing::Combine(::testing::ValuesIn(kSizes), ::testing::Bool()), CaseName);

} // namespace
