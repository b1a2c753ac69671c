// XMODEM over a line that loses, damages and adds bytes, against scripted
// peers that behave like real receivers and senders (they time out, repeat
// NAKs, acknowledge repeats, obey two CANs). Fake clock throughout: each pass
// of a wait is one millisecond of line time.
//
// What the program sent is written as tokens: [n] a block numbered n, R the
// "XMODEM RECEIVE\r" command, and C E A N for CAN, EOT, ACK and NAK.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Fixtures.h"
#include "transfer/PrepareText.h"
#include "transfer/Xmodem.h"

using namespace halvix;
using halvix::test::TermFixture;

namespace {

constexpr char SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
// The program's cancel as tokens: eight CANs.
const std::string kCancel(8, 'C');

std::string Block(int number, const std::string& data)
{
    std::string b{SOH, char(number & 0xFF), char(255 - (number & 0xFF))};
    unsigned sum = 0;
    for (char c : data)
        sum += uint8_t(c);
    return b + data + char(sum & 0xFF);
}

// `blocks` blocks of data that differ per block, with every control byte of
// the protocol inside, and not ending in NUL.
std::string Payload(int blocks)
{
    std::string d;
    for (int i = 0; i < blocks * 128; ++i)
        d += char((i * 37 + i / 128) & 0xFF);
    d.back() = 'z';
    return d;
}

enum class Harm { Drop, Flip };
struct Fault {
    bool toProgram;  // direction: peer -> program, or program -> peer
    int64_t at;      // offset in that direction's stream
    Harm harm;
};

// The line and the peer's clock. The peer's bytes go through the faults when
// they are sent; the program's on the way out of the transmit ring.
struct FaultyLine {
    FaultyLine(FakeClock& c, Link& l) : clock(c), link(l) {}
    FakeClock& clock;
    Link& link;
    std::vector<Fault> faults;
    std::string programSent; // as the program sent it, before any fault
    std::function<void(char)> peerGets;
    std::function<void()> peerTick;
    std::deque<std::pair<Tick, char>> toProgram;
    int64_t toPeerCount = 0, toProgramCount = 0;

    // Applies the faults of one direction to one byte; false when it is lost.
    bool Harmed(bool dirToProgram, int64_t& count, char& c)
    {
        const int64_t at = count++;
        for (const Fault& f : faults) {
            if (f.toProgram != dirToProgram || f.at != at)
                continue;
            if (f.harm == Harm::Drop)
                return false;
            c = char(c ^ 0x5A);
        }
        return true;
    }
    void PeerSays(const std::string& bytes, int afterMs = 2)
    {
        Tick t = clock.Now() + Tick(afterMs);
        if (!toProgram.empty() && toProgram.back().first > t)
            t = toProgram.back().first;
        for (char c : bytes)
            if (Harmed(true, toProgramCount, c))
                toProgram.emplace_back(t, c);
    }
    void Pass()
    {
        clock.Advance(1);
        uint8_t buf[256];
        size_t n;
        // Like the I/O thread, the line moves nothing while the link is down.
        while (link.IsOnline() && (n = link.PeekTx(buf, sizeof buf)) > 0) {
            link.AdvanceTx(n);
            for (size_t i = 0; i < n; ++i) {
                char c = char(buf[i]);
                programSent += c;
                if (Harmed(false, toPeerCount, c) && peerGets)
                    peerGets(c);
            }
        }
        while (link.IsOnline() && !toProgram.empty() && toProgram.front().first <= clock.Now()) {
            link.StoreRx(uint8_t(toProgram.front().second));
            toProgram.pop_front();
        }
        if (peerTick)
            peerTick();
    }
    std::string Tokens() const
    {
        std::string out;
        for (size_t i = 0; i < programSent.size(); ++i) {
            const char c = programSent[i];
            if (c == SOH && i + 132 <= programSent.size()) {
                out += "[" + std::to_string(uint8_t(programSent[i + 1])) + "]";
                i += 131;
            } else if (programSent.compare(i, 15, "XMODEM RECEIVE\r") == 0) {
                out += "R";
                i += 14;
            } else {
                out += c == CAN ? 'C' : c == EOT ? 'E' : c == ACK ? 'A' : c == NAK ? 'N' : '?';
            }
        }
        return out;
    }
};

// A receiving board: ACK to the CAN, then on the command a receiver that
// NAKs every 10 s until the first block, ACKs good blocks and repeats, NAKs
// damaged ones and, after 1 s of silence inside a block, short ones, ACKs
// the EOT and stops on two CANs at a block's start.
struct Receiver {
    FaultyLine& line;
    std::string got;
    bool done = false, cancelled = false;
    // Per block number: what to answer instead of the usual (first copy only).
    std::vector<std::pair<int, std::string>> answers;
    int silentFrom = 1 << 30; // no answer from this block on
    std::string startNaks = "\x15";
    // Time it takes to judge a block. Like lrzsz's rx, it empties its input
    // when it answers, so whatever came in behind the block is lost.
    int answerMs = 0;
    // What to answer each EOT with, in turn ("" for nothing); ACK after.
    std::deque<std::string> eotAnswers;
    // Silence inside a block after which it NAKs the short block.
    int shortBlockMs = 1000;
    // Like lrzsz's rx: a damaged block is answered only once the line has
    // been quiet this long, and what comes meanwhile is dropped (0: at once).
    int emptyingMs = 0;
    // Takes CANs at a block's start for noise and NAKs every such byte.
    bool naksNoise = false;

    explicit Receiver(FaultyLine& l) : line(l)
    {
        line.peerGets = [this](char c) { Get(c); };
        line.peerTick = [this] { OnTick(); };
    }
    enum { Prompt, Command, Blocks } phase = Prompt;
    std::string pending, window;
    int expected = 1;
    bool lastWasCan = false, emptying = false;
    Tick lastByte = 0, nextNak = 0, deafUntil = 0;

    void Answer(const std::string& a)
    {
        deafUntil = line.clock.Now() + Tick(answerMs);
        line.PeerSays(a, answerMs + 2);
    }
    void Get(char c)
    {
        if (phase == Blocks && line.clock.Now() < deafUntil)
            return;
        lastByte = line.clock.Now();
        if (emptying)
            return;
        if (phase == Prompt) {
            if (c == CAN) {
                line.PeerSays("\x06");
                phase = Command;
            }
            return;
        }
        if (phase == Command) {
            window += c;
            if (window.size() >= 15 && window.compare(window.size() - 15, 15, "XMODEM RECEIVE\r") == 0) {
                phase = Blocks;
                line.PeerSays(startNaks, 5);
                nextNak = line.clock.Now() + 10000;
            }
            return;
        }
        if (done || cancelled)
            return;
        if (pending.empty() && c != SOH) {
            if (c == EOT) {
                std::string a = "\x06";
                if (!eotAnswers.empty()) {
                    a = eotAnswers.front();
                    eotAnswers.pop_front();
                }
                line.PeerSays(a);
                done = a == "\x06";
            }
            if (naksNoise) {
                line.PeerSays("\x15");
                return;
            }
            cancelled = c == CAN && lastWasCan;
            lastWasCan = c == CAN;
            return;
        }
        pending += c;
        if (pending.size() == 132)
            Judge();
    }
    void Judge()
    {
        const std::string b = pending;
        pending.clear();
        const int number = uint8_t(b[1]);
        unsigned sum = 0;
        for (int i = 3; i < 131; ++i)
            sum += uint8_t(b[size_t(i)]);
        if (uint8_t(b[1] + b[2]) != 255 || uint8_t(sum) != uint8_t(b[131])) {
            if (emptyingMs > 0)
                emptying = true;
            else
                Answer("\x15");
            return;
        }
        if (number >= silentFrom)
            return;
        nextNak = ~Tick(0);
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            if (it->first == number) {
                const std::string a = it->second;
                answers.erase(it);
                if (a.find(ACK) != std::string::npos && number == (expected & 0xFF)) {
                    got += b.substr(3, 128);
                    ++expected;
                }
                Answer(a);
                return;
            }
        }
        if (number == (expected & 0xFF)) {
            got += b.substr(3, 128);
            ++expected;
            Answer("\x06");
        } else if (number == ((expected - 1) & 0xFF)) {
            Answer("\x06"); // a repeat of the block it has
        } else {
            Answer("\x18\x18");
            cancelled = true;
        }
    }
    void OnTick()
    {
        const Tick now = line.clock.Now();
        if (phase != Blocks || done || cancelled)
            return;
        if (emptying && now - lastByte >= Tick(emptyingMs)) {
            emptying = false;
            line.PeerSays("\x15");
        }
        if (!pending.empty() && now - lastByte > Tick(shortBlockMs)) {
            pending.clear();
            line.PeerSays("\x15");
        }
        if (now >= nextNak) {
            line.PeerSays("\x15");
            nextNak = now + 10000;
        }
    }
};

// A sending board: waits for the first NAK, sends a block and waits for its
// answer (10 s, then the same block again), EOT after the last.
struct Sender {
    FaultyLine& line;
    std::vector<std::string> blocks;
    bool done = false, cancelled = false;
    // Bytes sent in front of a block (its index), the first time it goes.
    std::vector<std::pair<size_t, std::string>> before;
    size_t duplicate = ~size_t(0); // this block goes twice in a row
    size_t cancelAt = ~size_t(0);  // two CANs instead of this block
    bool mute = false;
    size_t next = 0;
    bool started = false, lastWasCan = false;
    Tick sentAt = 0;

    Sender(FaultyLine& l, const std::string& data) : line(l)
    {
        for (size_t i = 0; i < data.size(); i += 128)
            blocks.push_back(Block(int(i / 128 + 1), data.substr(i, 128)));
        line.peerGets = [this](char c) { Get(c); };
        line.peerTick = [this] {
            if (started && !done && !cancelled && line.clock.Now() - sentAt >= 10000)
                SendCurrent();
        };
    }
    void SendCurrent()
    {
        sentAt = line.clock.Now();
        if (next == blocks.size()) {
            line.PeerSays("\x04");
            return;
        }
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it->first == next) {
                line.PeerSays(it->second);
                before.erase(it);
                break;
            }
        }
        if (next == cancelAt) {
            line.PeerSays("\x18\x18");
            cancelled = true;
            return;
        }
        line.PeerSays(blocks[next]);
        if (next == duplicate) {
            line.PeerSays(blocks[next]);
            duplicate = ~size_t(0);
        }
    }
    void Get(char c)
    {
        if (done || cancelled || mute)
            return;
        const bool can = c == CAN;
        if (can && lastWasCan) {
            cancelled = true;
            return;
        }
        lastWasCan = can;
        if (c == NAK) {
            started = true;
            SendCurrent();
        } else if (c == ACK && started) {
            if (next == blocks.size()) {
                done = true;
                return;
            }
            ++next;
            SendCurrent();
        }
    }
};

struct FaultRig : TermFixture {
    FaultyLine line{clock, term.link};
    XmodemTransfer xfer{term.link, term.text, term.transfers, term.keys, dialogs, {}};
    std::string dir = ::testing::TempDir();

    FaultRig()
    {
        GoOnline();
        term.link.SetEventHook([this] { line.Pass(); });
    }
    std::string Path(const std::string& name) const
    {
        return dir + "/xmf_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
    }
    void Run(bool upload)
    {
        upload ? term.transfers.RequestUpload() : term.transfers.RequestDownload();
        ASSERT_TRUE(xfer.TransferTick());
        for (int i = 0; i < 20; ++i)
            line.Pass(); // what was queued after the last wait
    }
};

std::string ReadFile(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Offsets of the program's stream to the board during an upload: CAN, the
// command, then 132 bytes a block copy.
constexpr int64_t kUploadBlocksAt = 1 + 15;

struct UploadCase {
    const char* what;
    std::vector<Fault> faults;
    std::function<void(Receiver&)> setUp;
    XmodemEnd end;
    std::string tokens;
};

TEST(XmodemLineFaults, UploadsRecoverFromWhatTheLineDoesAndTellTheReceiverWhenTheyGiveUp)
{
    const auto none = [](Receiver&) {};
    const UploadCase cases[] = {
        {"clean line", {}, none, XmodemEnd::Completed, "CR[1][2][3]E"},
        {"byte of block 2 dropped: receiver NAKs the short block", {{false, kUploadBlocksAt + 132 + 40, Harm::Drop}},
         none, XmodemEnd::Completed, "CR[1][2][2][3]E"},
        {"byte of block 2 flipped", {{false, kUploadBlocksAt + 132 + 40, Harm::Flip}}, none, XmodemEnd::Completed,
         "CR[1][2][2][3]E"},
        // The receiver's stream: ACK to the CAN, its first NAK, then answers.
        {"ACK of block 1 lost: block 1 goes again", {{true, 2, Harm::Drop}}, none, XmodemEnd::Completed,
         "CR[1][1][2][3]E"},
        {"ACK of block 1 garbled", {{true, 2, Harm::Flip}}, none, XmodemEnd::Completed, "CR[1][1][2][3]E"},
        {"first NAK lost: the receiver's repeat starts the upload", {{true, 1, Harm::Drop}}, none,
         XmodemEnd::Completed, "CR[1][2][3]E"},
        {"NAK refusing a damaged block lost",
         {{false, kUploadBlocksAt + 132 + 40, Harm::Flip}, {true, 3, Harm::Drop}}, none, XmodemEnd::Completed,
         "CR[1][2][2][3]E"},
        {"a second NAK from the start waits in the ring", {}, [](Receiver& r) { r.startNaks = "\x15\x15"; },
         XmodemEnd::Completed, "CR[1][2][3]E"},
        {"a single CAN before the ACK is noise", {}, [](Receiver& r) { r.answers = {{2, "\x18\x06"}}; },
         XmodemEnd::Completed, "CR[1][2][3]E"},
        {"two CANs cancel", {}, [](Receiver& r) { r.answers = {{2, "\x18\x18"}}; }, XmodemEnd::RemoteCancelled,
         "CR[1][2]"},
        {"eleven NAKs give up", {},
         [](Receiver& r) {
             for (int i = 0; i < 11; ++i)
                 r.answers.emplace_back(2, "\x15");
         },
         XmodemEnd::TooManyErrors, "CR[1][2][2][2][2][2][2][2][2][2][2][2]" + kCancel},
        {"receiver falls silent", {}, [](Receiver& r) { r.silentFrom = 2; }, XmodemEnd::TimedOut,
         "CR[1][2][2][2][2][2][2][2][2][2][2][2]" + kCancel},
        // The end of the file is answered like a block.
        {"EOT refused once", {}, [](Receiver& r) { r.eotAnswers = {"\x15"}; }, XmodemEnd::Completed,
         "CR[1][2][3]EE"},
        {"EOT lost: sent again after the time-out", {{false, kUploadBlocksAt + 3 * 132, Harm::Drop}}, none,
         XmodemEnd::Completed, "CR[1][2][3]EE"},
        {"EOT never answered", {}, [](Receiver& r) { r.eotAnswers = std::deque<std::string>(20, ""); },
         XmodemEnd::TimedOut, "CR[1][2][3]EEEEEEEEEEE" + kCancel},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.what);
        FaultRig t;
        Receiver rx(t.line);
        t.line.faults = c.faults;
        c.setUp(rx);
        // Three lines that prepare to one block each.
        std::string payload;
        for (int line = 0; line < 3; ++line) {
            for (int i = 0; i < 127; ++i)
                payload += char('!' + (line * 41 + i * 7) % 90);
            payload += '\n';
        }
        std::string prepared = payload;
        PrepareText(prepared, false, true);
        ASSERT_EQ(prepared.size(), 3u * 128);
        const std::string source = t.Path("up.bin");
        std::ofstream(source, std::ios::binary) << payload;
        t.dialogs.fileAnswers.push_back(source);
        t.Run(true);
        EXPECT_EQ(t.xfer.LastUpload, c.end);
        EXPECT_EQ(t.line.Tokens(), c.tokens);
        if (c.end == XmodemEnd::Completed) {
            EXPECT_TRUE(rx.done);
            EXPECT_TRUE(rx.got == prepared) << "the receiver's copy differs";
            EXPECT_TRUE(t.dialogs.messages.empty());
        } else {
            ASSERT_EQ(t.dialogs.messages.size(), 1u);
            EXPECT_EQ(t.dialogs.messages[0], XmodemFailureText(true, c.end));
            EXPECT_TRUE(t.term.link.RxEmpty()) << "leftovers would be drawn as text";
        }
    }
}

struct DownloadCase {
    const char* what;
    std::vector<Fault> faults;
    std::function<void(Sender&)> setUp;
    XmodemEnd end;
    std::string tokens;
};

TEST(XmodemLineFaults, DownloadsRecoverFromWhatTheLineDoesAndTellTheSenderWhenTheyGiveUp)
{
    const auto none = [](Sender&) {};
    const DownloadCase cases[] = {
        {"clean line", {}, none, XmodemEnd::Completed, "NAAAA"},
        {"byte of block 2 dropped: the short block is refused", {{true, 132 + 40, Harm::Drop}}, none,
         XmodemEnd::Completed, "NANAAA"},
        {"byte of block 2 flipped", {{true, 132 + 40, Harm::Flip}}, none, XmodemEnd::Completed, "NANAAA"},
        {"SOH of block 2 flipped", {{true, 132, Harm::Flip}}, none, XmodemEnd::Completed, "NANAAA"},
        {"EOT garbled", {{true, 3 * 132, Harm::Flip}}, none, XmodemEnd::Completed, "NAAANA"},
        // The program's stream: its NAK, then one answer a block.
        {"ACK of block 1 lost: NAK after 3 s brings a repeat", {{false, 1, Harm::Drop}}, none,
         XmodemEnd::Completed, "NANAAAA"},
        {"first NAK lost: sent again after 3 s", {{false, 0, Harm::Drop}}, none, XmodemEnd::Completed, "NNAAAA"},
        {"block 2 duplicated", {}, [](Sender& s) { s.duplicate = 1; }, XmodemEnd::Completed, "NAAAAA"},
        {"a single CAN before block 2 is noise", {}, [](Sender& s) { s.before = {{1, "\x18"}}; },
         XmodemEnd::Completed, "NAAAA"},
        {"two CANs cancel", {}, [](Sender& s) { s.cancelAt = 1; }, XmodemEnd::RemoteCancelled, "NA"},
        {"sender silent from the start", {}, [](Sender& s) { s.mute = true; }, XmodemEnd::TimedOut,
         "NNNNNNNNNNN" + kCancel},
    };
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.what);
        FaultRig t;
        const std::string payload = Payload(3);
        Sender tx(t.line, payload);
        t.line.faults = c.faults;
        c.setUp(tx);
        const std::string saved = t.Path("saved.bin");
        std::remove(saved.c_str());
        t.dialogs.fileAnswers.push_back(saved);
        t.Run(false);
        EXPECT_EQ(t.xfer.LastDownload, c.end);
        EXPECT_EQ(t.line.Tokens(), c.tokens);
        if (c.end == XmodemEnd::Completed) {
            EXPECT_TRUE(tx.done);
            EXPECT_TRUE(ReadFile(saved) == payload + "\r\n") << "the saved file differs";
            EXPECT_TRUE(t.dialogs.messages.empty());
        } else {
            EXPECT_FALSE(std::ifstream(saved).good());
            ASSERT_EQ(t.dialogs.messages.size(), 1u);
            EXPECT_EQ(t.dialogs.messages[0], XmodemFailureText(false, c.end));
        }
        EXPECT_TRUE(t.term.link.RxEmpty()) << "leftovers would be drawn as text";
    }
}

enum class Stop { CtrlC, Offline, Exit };

struct StopCase {
    const char* what;
    bool upload;
    Stop stop;
    XmodemEnd end;
    std::string tokens;
    bool message;
};

// Ctrl-C, the link going down and the window closing, while block 1 (upload)
// or block 2 (download) is on its way: each ends the transfer at once; all
// but the lost link tell the peer; nothing stays queued, nothing received
// is left to be drawn, nothing is saved.
TEST(XmodemLineFaults, OutsideStopsEndTheTransferAtOnce)
{
    const StopCase cases[] = {
        {"upload, Ctrl-C", true, Stop::CtrlC, XmodemEnd::UserAborted, "CR[1]" + kCancel, true},
        {"upload, link down", true, Stop::Offline, XmodemEnd::LinkClosed, "CR[1]", true},
        {"upload, window closing", true, Stop::Exit, XmodemEnd::ProgramExit, "CR[1]" + kCancel, false},
        {"download, Ctrl-C", false, Stop::CtrlC, XmodemEnd::UserAborted, "NA" + kCancel, true},
        {"download, link down", false, Stop::Offline, XmodemEnd::LinkClosed, "NA", true},
        {"download, window closing", false, Stop::Exit, XmodemEnd::ProgramExit, "NA" + kCancel, false},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        FaultRig t;
        const std::string payload = Payload(3);
        std::unique_ptr<Receiver> rx;
        std::unique_ptr<Sender> tx;
        std::function<bool()> due;
        if (c.upload) {
            rx = std::make_unique<Receiver>(t.line);
            // The stop comes while the receiver is still judging block 1.
            rx->answerMs = 20;
            due = [&] { return rx->got.size() == 128; };
            const std::string source = t.Path("up.txt");
            std::ofstream(source, std::ios::binary) << std::string(1000, 'x');
            t.dialogs.fileAnswers.push_back(source);
        } else {
            tx = std::make_unique<Sender>(t.line, payload);
            due = [&] { return tx->next == 1; };
            t.dialogs.fileAnswers.push_back(t.Path("saved.bin"));
        }
        const std::function<void()> peerTick = t.line.peerTick;
        Tick stoppedAt = 0;
        t.line.peerTick = [&] {
            peerTick();
            if (stoppedAt != 0 || !due())
                return;
            stoppedAt = t.clock.Now();
            if (c.stop == Stop::CtrlC)
                t.term.keys.CtrlCSeen = true;
            else if (c.stop == Stop::Offline)
                t.term.link.MarkOffline();
            else
                t.xfer.RequestExit();
        };
        t.Run(c.upload);
        EXPECT_EQ(c.upload ? t.xfer.LastUpload : t.xfer.LastDownload, c.end);
        EXPECT_EQ(t.line.Tokens(), c.tokens);
        EXPECT_EQ(t.dialogs.messages.size(), c.message ? 1u : 0u);
        if (c.message && !t.dialogs.messages.empty()) {
            EXPECT_EQ(t.dialogs.messages[0], XmodemFailureText(c.upload, c.end));
        }
        EXPECT_EQ(t.term.link.TxQueued(), 0u) << "queued for a later connection";
        EXPECT_TRUE(t.term.link.RxEmpty()) << "leftovers would be drawn as text";
        EXPECT_FALSE(std::ifstream(t.Path("saved.bin")).good());
        if (c.stop != Stop::Offline) {
            EXPECT_TRUE(c.upload ? rx->cancelled : tx->cancelled) << "the peer did not hear the cancel";
        }
        // Telling the peer and letting its last bytes go by is quick.
        EXPECT_LT(t.clock.Now() - stoppedAt, 500u);
    }
}

struct CancelCase {
    const char* what;
    std::vector<Fault> faults;
    std::function<void(Receiver&)> setUp;
    int cancels; // how many times the program's cancel goes
    bool cancelled;
};

// Ctrl-C once block 2 has gone out, against receivers that do not simply
// obey the first cancel. One that lost a byte of the block takes the first
// CANs for the block's rest; one that answers late empties its input as it
// answers. Each is heard asking again and is sent the cancel again; one that
// never stops is sent it three times and no more. The window is back within
// two seconds whatever the receiver does.
TEST(XmodemLineFaults, ACancelTheReceiverTookForDataGoesAgainABoundedNumberOfTimes)
{
    const CancelCase cases[] = {
        // It would NAK the short block after 10 s, and empties its input
        // until the line has been quiet for 1 s when the block is bad, as
        // lrzsz's rx does; the cancel waits neither out.
        {"a byte of block 2 lost on the way",
         {{false, kUploadBlocksAt + 132 + 40, Harm::Drop}},
         [](Receiver& r) {
             r.shortBlockMs = 10000;
             r.emptyingMs = 1000;
         },
         2, true},
        {"block 2 answered after 400 ms, the CANs behind it dropped", {},
         [](Receiver& r) { r.answerMs = 400; }, 2, true},
        {"a receiver that answers every CAN with NAK", {}, [](Receiver& r) { r.naksNoise = true; }, 3, false},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.what);
        FaultRig t;
        Receiver rx(t.line);
        t.line.faults = c.faults;
        c.setUp(rx);
        const std::string source = t.Path("up.txt");
        std::ofstream(source, std::ios::binary) << std::string(1000, 'x');
        t.dialogs.fileAnswers.push_back(source);
        const std::function<void()> peerTick = t.line.peerTick;
        Tick stoppedAt = 0;
        t.line.peerTick = [&] {
            peerTick();
            if (stoppedAt == 0 && t.line.programSent.size() >= size_t(kUploadBlocksAt + 2 * 132)) {
                stoppedAt = t.clock.Now();
                t.term.keys.CtrlCSeen = true;
            }
        };
        t.Run(true);
        EXPECT_EQ(t.xfer.LastUpload, XmodemEnd::UserAborted);
        std::string tokens = "CR[1][2]";
        for (int i = 0; i < c.cancels; ++i)
            tokens += kCancel;
        EXPECT_EQ(t.line.Tokens(), tokens);
        EXPECT_EQ(rx.cancelled, c.cancelled);
        ASSERT_EQ(t.dialogs.messages.size(), 1u);
        EXPECT_EQ(t.dialogs.messages[0], XmodemFailureText(true, XmodemEnd::UserAborted));
        EXPECT_EQ(t.term.link.TxQueued(), 0u) << "queued for a later connection";
        EXPECT_TRUE(t.term.link.RxEmpty()) << "leftovers would be drawn as text";
        EXPECT_LT(t.clock.Now() - stoppedAt, 2000u);
    }
}

} // namespace
