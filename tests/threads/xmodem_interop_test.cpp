// XMODEM against lrzsz, a real implementation we did not write: the program
// runs with its real serial I/O thread on a pseudo-terminal, a relay joins
// that to a second one where the fake board answers F11 and F12 and runs
// `rx` or `sx`. Real time throughout; files arrive byte-exact both ways, also
// when the relay damages one byte of one block in each direction.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/Terminal.h"
#include "link/SerialPort.h"
#include "link/SerialThread.h"
#include "tests/support/CapturingConsole.h"
#include "tests/support/ScriptedDialogs.h"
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
    SerialPort port{term.link, io, settings};
    SerialThread thread{term.link, io, clock, console};
    XmodemTransfer xfer{term.link, term.text, term.transfers, term.keys, dialogs, {}};
    PtyRelay relay;
    std::string dir;
    std::unique_ptr<FakeBoard> board;
    Tick lastTick = 0;
    // Runs on every pass of the transfer's waits, as a window event would.
    std::function<void()> duringTransfer;

    void SetUp() override
    {
        ASSERT_TRUE(relay.ok());
        std::string templ = ::testing::TempDir() + "/halvix-xmodem-XXXXXX";
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        // The window's event processing: the receive pump keeps ticking
        // while the transfer waits (it must not drain).
        term.link.SetEventHook([this] {
            if (duringTransfer)
                duringTransfer();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            term.pump.NoteIdle();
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
    // The board copies the file it is to send before it answers.
    static constexpr Tick kBoardAnswersWithinMs = 10000;
    void PressAndTransfer(const char* key)
    {
        term.link.SendText(key);
        const Tick start = clock.Now();
        while (!term.transfers.Pending() && clock.Now() - start < kBoardAnswersWithinMs) {
            // A slow board: the watch stays armed until it answers. Arming
            // again only once the arming had run out left one tick in which
            // the line went by unwatched, or its start was forgotten.
            term.transfers.Arm();
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            term.pump.NoteIdle();
            term.pump.ReceiveTick();
        }
        ASSERT_TRUE(term.transfers.Pending()) << "the board did not answer " << (key + 1);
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

// ------------------------------------------------------- a line that loses

// One byte lost, or one answer lost, in each direction: the transfer notices
// (a short block, a missing answer), asks or sends again, and the file
// arrives exact.
enum class Loss { BlockByte, Answer };
struct LossCase {
    bool upload;
    Loss loss;
};

struct LossyInterop : Interop, ::testing::WithParamInterface<LossCase> {};

TEST_P(LossyInterop, FileArrivesExactAfterALostByte)
{
    const LossCase c = GetParam();
    const size_t blocks = 5;
    if (c.upload) {
        // To the board: F11, CAN, the command, then the blocks. From it: the
        // request line, the ACK to the CAN, rx's NAK, its ACK of block 1.
        if (c.loss == Loss::BlockByte)
            relay.dropToBoardAt = DamageOffset(5 + 1 + 15, blocks);
        else
            relay.dropToProgramAt = 16 + 1 + 1;
        UploadCase(*this, blocks * 128 - 7, false);
    } else {
        // From the board: the request line, then the blocks. To it: F12,
        // the NAK, the ACK of block 1.
        if (c.loss == Loss::BlockByte)
            relay.dropToProgramAt = DamageOffset(13, blocks);
        else
            relay.dropToBoardAt = 5 + 1;
        DownloadCase(*this, blocks * 128 - 7, false);
    }
    EXPECT_EQ(relay.dropped.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, LossyInterop,
                         ::testing::Values(LossCase{true, Loss::BlockByte}, LossCase{true, Loss::Answer},
                                           LossCase{false, Loss::BlockByte}, LossCase{false, Loss::Answer}),
                         [](const ::testing::TestParamInfo<LossCase>& info) {
                             return std::string(info.param.upload ? "Upload" : "Download") +
                                    (info.param.loss == Loss::BlockByte ? "ByteOfABlockLost" : "AnswerLost");
                         });

// ---------------------------------------------- transfers ended from here

// A transfer that runs for long enough to be stopped in the middle.
// Long enough (2000 blocks, seconds even at full speed) that a stop after
// 300 ms comes in the middle.
void StartLongTransfer(Interop& t, bool upload)
{
    const std::string source = t.dir + "/long.txt";
    if (upload) {
        WriteFile(source, TextFile(2000 * 128));
        t.Connect({t.dir + "/board-received.bin", "", ""});
        t.dialogs.fileAnswers.push_back(source);
    } else {
        // sx sends as fast as the line takes it: at full speed 2000 blocks
        // went across in about the 300 ms the stop waits for. (The board
        // copies the file before it answers, within kBoardAnswersWithinMs.)
        WriteFile(source, BinaryFile(8000 * 128));
        t.Connect({"", source, ""});
        t.dialogs.fileAnswers.push_back(t.dir + "/saved.bin");
    }
}

// Stops the transfer once it has run for a while, from inside its waits.
void StopAfter(Interop& t, std::function<void()> stop)
{
    auto started = std::make_shared<Tick>(0);
    t.duringTransfer = [&t, started, stop] {
        const Tick now = t.clock.Now();
        if (*started == 0)
            *started = now;
        else if (*started != ~Tick(0) && now - *started >= 300) {
            *started = ~Tick(0);
            stop();
        }
    };
}

// Ctrl-C in the middle of an upload, typed while a whole block is on its way
// to rx: the relay holds what the program sends from the next block on
// until 50 ms after the Ctrl-C, then lets it through in one piece, so
// whatever the program sends at once reaches rx together with the block,
// before rx has answered it. (Held from the middle of a block, rx would get
// the block's start, wait for the rest and then take the program's retry
// for it: a garbled block, after which it skips what comes, the CANs too.)
void CtrlCWithABlockInFlight(Interop& t)
{
    enum Stage { Running, Holding, Stopped, Done };
    auto stage = std::make_shared<Stage>(Running);
    auto since = std::make_shared<Tick>(0);
    // F11, CAN and the command go first; then blocks of 132 bytes.
    t.relay.blockStart = 5 + 1 + 15;
    t.relay.blockLength = 3 + int64_t(xmodem::kBlockSize) + 1;
    t.duringTransfer = [&t, stage, since] {
        const Tick now = t.clock.Now();
        if (*since == 0)
            *since = now;
        if (*stage == Running && now - *since >= 300) {
            t.relay.holdAtNextBlock = true;
            *stage = Holding;
        } else if (*stage == Holding && t.relay.holdToBoard && t.relay.WaitingToBoard() >= int(xmodem::kBlockSize)) {
            t.term.keys.CtrlCSeen = true;
            *since = now;
            *stage = Stopped;
        } else if (*stage == Stopped && now - *since >= 50) {
            t.relay.holdToBoard = false;
            *stage = Done;
        }
    };
}

struct StopInterop : Interop, ::testing::WithParamInterface<bool> {};

// Ctrl-C: the peer obeys (lrzsz waits for two CANs) and exits, and what it
// sent last is not drawn as text.
TEST_P(StopInterop, CtrlCEndsTheTransferAndThePeerExits)
{
    const bool upload = GetParam();
    StartLongTransfer(*this, upload);
    if (upload)
        CtrlCWithABlockInFlight(*this);
    else
        StopAfter(*this, [this] { term.keys.CtrlCSeen = true; });
    PressAndTransfer(upload ? "\x1b[23~" : "\x1b[24~");
    duringTransfer = nullptr;
    relay.holdAtNextBlock = false;
    relay.holdToBoard = false;
    EXPECT_EQ(upload ? xfer.LastUpload : xfer.LastDownload, XmodemEnd::UserAborted);
    const Tick ended = clock.Now();
    ASSERT_TRUE(WaitForBoard(1)) << PeerLog();
    EXPECT_LT(clock.Now() - ended, 15000u) << "the peer took too long to give up";
    EXPECT_NE(board->LastExitStatus(), 0) << PeerLog();
    EXPECT_FALSE(std::filesystem::exists(dir + "/saved.bin"));
    // A second of the pump after the transfer draws nothing of the peer's.
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        term.pump.NoteIdle();
        term.pump.ReceiveTick();
    }
    // The screen holds the request line and the progress text, nothing else.
    for (int row = 1; row <= 24; ++row) {
        std::string text = term.text.RowText(row);
        text.erase(text.find_last_not_of(' ') + 1);
        EXPECT_TRUE(text.empty() || text == "XMODEM RECEIVE" || text == "XMODEM SEND" || text == "  wait...")
            << "row " << row << ": " << text;
    }
}

// DISCONNECT in the middle: the transfer ends at once and nothing it queued
// reaches the next device; that one gets only what is typed.
TEST_P(StopInterop, DisconnectEndsTheTransferAndTheNextDeviceGetsOnlyWhatIsTyped)
{
    const bool upload = GetParam();
    StartLongTransfer(*this, upload);
    Tick closedAt = 0;
    StopAfter(*this, [this, &closedAt] {
        port.CloseSerialPort();
        closedAt = clock.Now();
    });
    PressAndTransfer(upload ? "\x1b[23~" : "\x1b[24~");
    duringTransfer = nullptr;
    EXPECT_EQ(upload ? xfer.LastUpload : xfer.LastDownload, XmodemEnd::LinkClosed);
    EXPECT_LT(clock.Now() - closedAt, 500u) << "the transfer ran on after the link closed";
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], XmodemFailureText(upload, XmodemEnd::LinkClosed));

    // A fresh pseudo-terminal as the next device.
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    port.OpenSerialPort(name, 115200, 8, 0, 1);
    ASSERT_TRUE(term.link.IsOnline());
    term.link.SendText("typed");
    std::string got;
    const Tick start = clock.Now();
    while (clock.Now() - start < 1000) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, size_t(n));
        }
    }
    port.CloseSerialPort();
    ::close(master);
    ::close(slave);
    EXPECT_EQ(got, "typed");
}

INSTANTIATE_TEST_SUITE_P(Directions, StopInterop, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Upload" : "Download");
                         });

// Ctrl-C while a block that lost a byte on the way is in flight: rx waits
// for the byte and will take whatever comes next for it. The program waits
// only briefly for an answer, then cancels: rx takes the first CANs for the
// block's rest, finds the checksum wrong, empties its input until the line
// has been quiet for a second and NAKs; the program hears the NAK and
// cancels again, which rx obeys at once, about 1.2 s after the Ctrl-C.
// rx is never left to find out by its own time-out (2 s for the lost byte),
// which is what waiting for its answer before cancelling did.
TEST_F(Interop, CtrlCWhileABlockThatLostAByteIsOnItsWayStopsRxSoon)
{
    // F11, CAN and the command go first; then blocks of 132 bytes. Block 20
    // loses byte 40 of its data.
    relay.dropToBoardAt = 5 + 1 + 15 + 19 * int64_t(xmodem::kBlockSize) + 3 + 40;
    const std::string source = dir + "/long.txt";
    WriteFile(source, TextFile(200 * 128));
    Connect({dir + "/board-received.bin", "", ""});
    dialogs.fileAnswers.push_back(source);
    Tick stoppedAt = 0, rxExitAt = 0;
    duringTransfer = [&] {
        const Tick now = clock.Now();
        // The program has sent the whole block and waits for its answer.
        if (stoppedAt == 0 && relay.dropped.load() == 1) {
            term.keys.CtrlCSeen = true;
            stoppedAt = now;
        }
        if (rxExitAt == 0 && board->Finished() >= 1)
            rxExitAt = now;
    };
    PressAndTransfer("\x1b[23~");
    const Tick back = clock.Now();
    duringTransfer = nullptr;
    ASSERT_NE(stoppedAt, 0u) << "no byte was lost";
    EXPECT_EQ(xfer.LastUpload, XmodemEnd::UserAborted);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{XmodemFailureText(true, XmodemEnd::UserAborted)});
    EXPECT_LT(back - stoppedAt, 2500u) << "the window was held too long";
    while (rxExitAt == 0 && clock.Now() - back < 20000) {
        if (board->Finished() >= 1)
            rxExitAt = clock.Now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(rxExitAt, 0u) << "rx still waits 20 s after the cancel\n" << PeerLog();
    EXPECT_NE(board->LastExitStatus(), 0) << PeerLog();
    EXPECT_NE(PeerLog().find("Sender Cancelled"), std::string::npos) << PeerLog();
    EXPECT_EQ(PeerLog().find("TIMEOUT"), std::string::npos) << "rx timed out before it heard the cancel\n"
                                                            << PeerLog();
    // Nominally 1.2 s: 200 ms for the answer that does not come, rx's
    // second of emptying its input, then at once.
    EXPECT_LT(rxExitAt - stoppedAt, 2500u) << PeerLog();
    // A second of the pump after the transfer draws nothing of rx's.
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        term.pump.NoteIdle();
        term.pump.ReceiveTick();
    }
    for (int row = 1; row <= 24; ++row) {
        std::string text = term.text.RowText(row);
        text.erase(text.find_last_not_of(' ') + 1);
        EXPECT_TRUE(text.empty() || text == "XMODEM RECEIVE" || text == "  wait...") << "row " << row << ": " << text;
    }
}

} // namespace
