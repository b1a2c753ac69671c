// XMODEM against a scripted remote side on a fake clock. The remote side
// lives in the link's event hook: on every pass of a wait it reads what the
// program queued and puts its answers into the receive ring.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "tests/support/Fixtures.h"
#include "tests/support/LinkProbe.h"
#include "transfer/Xmodem.h"

using namespace halvix;
using namespace std::string_literals;
using halvix::test::TermFixture;

namespace {

// All five values lie below 0x80, so they compare equal whether a byte is held as char or as
// uint8_t; the callbacks below mix the two.
constexpr char SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
// The program's cancel: eight CANs.
const std::string kCancel(8, CAN);

// A block built by hand, so the program's own framing is not used to check itself.
std::string Block(int number, const std::string& data, int damage = 0)
{
    // A block is 132 bytes: SOH, the number, its complement, 128 data bytes and a checksum.
    // Receiver::OnByte counts on that length.
    std::string b;
    b += SOH;
    // Only the low eight bits travel: block 256 goes as 0x00 with complement 0xFF, block 257 as
    // 0x01 with 0xFE.
    b += char(number & 0xFF);
    b += char(255 - (number & 0xFF));
    std::string d = data;
    // Short data is padded with NULs, which count as 0 in the checksum; anything past 128 bytes
    // would be cut off.
    d.resize(128, '\0');
    unsigned sum = 0;
    for (char c : d)
        sum += uint8_t(c);
    b += d;
    // The checksum covers the data bytes alone. A damage of 1 or 5 makes it wrong by that much,
    // while the number and data stay correct.
    b += char((sum + damage) & 0xFF);
    return b;
}

std::string Data(int seed) // 128 bytes that differ per block
{
    std::string d;
    for (int i = 0; i < 128; ++i)
        d += char((seed * 31 + i * 7) & 0xFF);
    // Trailing NULs are not saved by a download, so a block ending in one would not come back
    // whole. Seed 153 would do that: 153 * 31 + 127 * 7 = 5632, which is 22 * 256.
    if (d.back() == '\0')
        d.back() = 'z';
    return d;
}

// The remote side: reacts to every byte the program sends and answers with
// bytes that arrive after a chosen delay.
struct Remote {
    Remote(FakeClock& c, Link& l) : clock(c), link(l) {}
    FakeClock& clock;
    Link& link;
    std::string sent; // everything the program sent, in order
    // Called from Pass for every byte the program sent, after the byte has been added to `sent`,
    // so a callback sees it there already.
    std::function<void(uint8_t)> onByte;
    std::function<void()> onPass;
    // Answers under way, each with the time it is due. The times must not decrease from front to
    // back, because Pass looks at the front entry alone to decide whether something has arrived.
    std::deque<std::pair<Tick, char>> out;
    // How long one byte takes on the line, each way (0: no time at all).
    Tick msPerByte = 0;
    // When the byte the remote side is reacting to has crossed the line.
    Tick arrival = 0;

    // The delay counts from when the byte being answered has crossed the line, or from now if that
    // is later. With arrival at 500, 200 ms a byte and a delay of 2, a one-byte answer is due at
    // 702.
    void Say(const std::string& bytes, int afterMs = 0)
    {
        Tick t = std::max(clock.Now(), arrival) + Tick(afterMs);
        // Bytes on one line cannot overtake each other, so an answer that would start before the
        // last queued byte is due starts at that byte's time instead.
        if (!out.empty() && out.back().first > t)
            t = out.back().first;
        // The time moves on before each byte is stored, so even the first byte takes its time on
        // the line. With msPerByte 0 the whole string is due at one moment.
        for (char c : bytes)
            out.emplace_back(t += msPerByte, c);
    }
    // Sends bytes with a pause after the first `split` of them.
    void SayWithGap(const std::string& bytes, size_t split, int gapMs)
    {
        // substr throws when its start is past the end, so the split is limited to the length; a
        // string shorter than that goes out whole, with nothing after the gap.
        split = std::min(split, bytes.size());
        Say(bytes.substr(0, split));
        // No pass comes between the two calls, so the pause counts from the same moment as the
        // first part. With msPerByte 0 that makes it exactly gapMs; on a slow line the first
        // part's own time eats into it.
        Say(bytes.substr(split), gapMs);
    }
    void Pass()
    {
        // Time passes even when neither side says anything, which is what lets a wait for a silent
        // remote side reach its limit.
        clock.Advance(1);
        uint8_t buf[256];
        size_t n;
        while ((n = link.PeekTx(buf, sizeof buf)) > 0) {
            // The bytes are taken off the queue before anything reacts to them; without this the
            // loop would read the same ones again and not end.
            link.AdvanceTx(n);
            for (size_t i = 0; i < n; ++i) {
                // The bytes cross one after another: each starts when the one before has arrived,
                // or now if the line is idle. At 200 ms a byte, three bytes read at 1000 arrive at
                // 1200, 1400 and 1600.
                arrival = std::max(arrival, clock.Now()) + msPerByte;
                sent += char(buf[i]);
                if (onByte)
                    onByte(buf[i]);
            }
        }
        // This runs after the program's bytes were handled, so an answer without delay on an
        // instant line reaches the receive ring in the same pass as the byte it answers.
        while (!out.empty() && out.front().first <= clock.Now()) {
            link.StoreRx(uint8_t(out.front().second));
            out.pop_front();
        }
        if (onPass)
            onPass();
    }
};

// The rigs do not derive from ::testing::Test, which is abstract. That lets the table-driven tests
// build a fresh rig as a local variable for each case; the fixtures add the gtest base.
struct XmodemRig : TermFixture {
    Remote remote{clock, term.link};
    // Every on or off that the transfer passes to its callback, in order.
    std::vector<bool> timer3;
    // Goes false, and stays so, if any wait of the transfer makes a pass while the last recorded
    // state is on.
    bool timer3InTransfer = true;
    XmodemTransfer xfer{term.link, term.text, term.transfers, term.keys, dialogs, [this](bool on) { timer3.push_back(on); }};
    std::string dir = ::testing::TempDir();

    XmodemRig()
    {
        GoOnline();
        term.link.SetEventHook([this] {
            // An empty list means the transfer has not touched the timer yet, which is not counted
            // against it here; RunTransfer checks the full off-on order.
            if (!timer3.empty() && timer3.back())
                timer3InTransfer = false;
            remote.Pass();
        });
    }
    std::string Path(const std::string& name)
    {
        // The running test's name is part of the path, so tests sharing the temporary directory do
        // not overwrite each other's files. Rigs built within one test do share their paths. It
        // needs a running test, since current_test_info() is null outside one.
        return dir + "/xm_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
    }
    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string p = Path(name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the program is given the path. Binary mode keeps CR and LF as written.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string ReadFile(const std::string& p)
    {
        // A file that cannot be opened reads as an empty string, so a missing file shows up as a
        // mismatch in the comparison.
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void RequestUpload()
    {
        term.transfers.RequestUpload();
    }
    void RequestDownload()
    {
        term.transfers.RequestDownload();
    }
    void RunTransfer()
    {
        // One tick carries the whole transfer, from start to end. A failed assertion leaves just
        // this helper, and the calling test goes on.
        ASSERT_TRUE(xfer.TransferTick());
        // This calls the remote side directly and not through the event hook, so the timer being
        // on again by now does not clear timer3InTransfer.
        remote.Pass(); // what was queued after the last wait
        // Exactly one off and one on per run: a rig that runs a second transfer has to clear
        // timer3 first.
        EXPECT_EQ(timer3, (std::vector<bool>{false, true}));
        EXPECT_TRUE(timer3InTransfer) << "transferTimer was enabled while the transfer ran";
        // The request must have been used up by the tick, or the next tick would start the
        // transfer over.
        EXPECT_FALSE(term.transfers.Take());
        EXPECT_FALSE(term.transfers.Pending());
    }
};

struct XmodemTest : XmodemRig, ::testing::Test {};

// ---------------------------------------------------------------- upload

// A receiver that answers CAN with ACK and the command with NAK, then
// answers each block copy with the next scripted reply (ACK when the
// script has run out), and EOT with ACK.
struct Receiver {
    explicit Receiver(Remote& r) : remote(r) {}
    Remote& remote;
    bool answerCan = true;
    bool answerCommand = true;
    // An empty string stands for silence, unlike an empty script, which means ACK. With {"",
    // "\x15"} the first copy gets no answer, the second a NAK and the third an ACK.
    std::deque<std::string> replies;
    std::vector<std::string> blocks; // every block copy received
    // The block being collected; empty between blocks.
    std::string pending;
    bool inBlocks = false;
    std::string line;

    void Attach()
    {
        remote.onByte = [this](uint8_t b) { OnByte(char(b)); };
    }
    void OnByte(char c)
    {
        if (!inBlocks) {
            if (c == CAN && answerCan)
                remote.Say("\x06");
            line += c;
            // The command is 15 characters with its CR. Only the tail is compared, because `line`
            // also holds the CAN sent before it.
            if (line.size() >= 15 && line.compare(line.size() - 15, 15, "XMODEM RECEIVE\r") == 0) {
                // The command counts as received even when it goes unanswered, so the CANs that
                // follow a failed start are not answered with ACK.
                inBlocks = true;
                if (answerCommand)
                    remote.Say("\x15", 5);
            }
            return;
        }
        // Control bytes have a meaning only between blocks. Once a block has begun, a byte equal
        // to SOH, EOT or CAN is part of it, as block number 4 is equal to EOT.
        if (pending.empty() && c != SOH) {
            if (c == EOT)
                remote.Say("\x06", 2);
            return; // the test reads EOT and CAN from `sent`
        }
        pending += c;
        if (pending.size() < 132)
            return;
        // The copy is stored before the answer is chosen and without checking its sum, so refused
        // and unanswered copies count in `blocks` too.
        blocks.push_back(pending);
        pending.clear();
        std::string reply = "\x06";
        if (!replies.empty()) {
            reply = replies.front();
            replies.pop_front();
        }
        if (!reply.empty())
            remote.Say(reply, 2);
    }
};

struct UploadRig : XmodemRig {
    Receiver rx{remote};
    // The callback holds the address of rx, so a rig must stay where it was built. A test that
    // replaces onByte has to call rx.OnByte itself.
    UploadRig() { rx.Attach(); }
    std::string Upload(const std::string& fileBytes)
    {
        // The path waits in the scripted dialog answers until the transfer asks for a file, so it
        // must be there before the transfer runs.
        dialogs.fileAnswers.push_back(WriteFile("up.txt", fileBytes));
        RequestUpload();
        RunTransfer();
        return remote.sent;
    }
};

struct UploadTest : UploadRig, ::testing::Test {};

TEST_F(UploadTest, OneCharacterGoesAsOneBlockThenEot)
{
    term.keys.CtrlCSeen = true; // typed before F11: not an abort
    const std::string sent = Upload("A");
    // The upload ends the last line with a CR. The checksum is 65 + 13 = 78, as the NULs add
    // nothing. The literal is split after \xFE because a hex escape would take the A as one more
    // digit.
    std::string block = "\x01\x01\xFE"s + "A\r" + std::string(126, '\0') + char('A' + 13);
    EXPECT_EQ(sent, "\x18"s + "XMODEM RECEIVE\r" + block + "\x04");
    EXPECT_EQ(dialogs.fileTitles, std::vector<std::string>{"XModem LOAD"});
    EXPECT_EQ(RowTrim(1), "  wait...");
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(xfer.LastUpload, XmodemEnd::Completed);
}

TEST_F(UploadTest, TextIsPreparedAndBlocksAreNumberedAcrossTheWrap)
{
    // 300 lines that prepare to exactly 128 bytes each: 300 blocks.
    std::string file;
    // Preparing turns 0xC3 into C by dropping the high bit, removes the two spaces at the line end
    // and makes CR LF a single CR: 124 letters, tab, space, C and CR are 128 bytes.
    for (int i = 0; i < 300; ++i)
        file += std::string(124, char('a' + i % 26)) + "\t \xC3  \r\n";
    Upload(file);
    ASSERT_EQ(rx.blocks.size(), 300u);
    EXPECT_EQ(rx.blocks[0], Block(1, std::string(124, 'a') + "\t C\r"));
    // Index 254 is block 255. The s suffix is needed for the NUL: as a plain C string the literal
    // would end after its first byte.
    EXPECT_EQ(rx.blocks[254].substr(1, 2), "\xFF\x00"s);
    EXPECT_EQ(rx.blocks[255].substr(1, 2), "\x00\xFF"s);
    EXPECT_EQ(rx.blocks[256].substr(1, 2), "\x01\xFE"s);
    EXPECT_EQ(remote.sent.back(), EOT);
}

TEST_F(UploadTest, RefusedBlockIsSentAgainAndTheUploadCompletes)
{
    // 200 characters and a CR fill two blocks. The first two replies are for block 1, the other
    // three for block 2, which makes five copies in all.
    rx.replies = {"\x15", "\x06", "\x15", "\x15", "\x06"};
    Upload(std::string(200, 'x'));
    ASSERT_EQ(rx.blocks.size(), 5u);
    EXPECT_EQ(rx.blocks[0], rx.blocks[1]);
    EXPECT_EQ(rx.blocks[2], rx.blocks[3]);
    EXPECT_EQ(rx.blocks[3], rx.blocks[4]);
    EXPECT_EQ(rx.blocks[2][1], '\x02');
    EXPECT_EQ(remote.sent.back(), EOT);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(UploadTest, ElevenRefusalsOfOneBlockEndTheUploadWithCan)
{
    // A twelfth copy would find the script empty and get an ACK, so an upload that tried once too
    // often would complete and fail the checks below.
    rx.replies = std::deque<std::string>(11, "\x15");
    const std::string sent = Upload("hello");
    EXPECT_EQ(rx.blocks.size(), 11u); // the first copy and ten more
    EXPECT_EQ(sent.back(), CAN);
    // The whole stream can be searched because the block holds no 0x04 by chance: its number is 1,
    // its complement 0xFE and its checksum 0x21.
    EXPECT_EQ(sent.find(EOT), std::string::npos);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], XmodemFailureText(true, XmodemEnd::TooManyErrors));
}

TEST_F(UploadTest, CanFromTheReceiverEndsTheUploadAtOnce)
{
    rx.replies = {"\x06", "\x18\x18"};
    const std::string sent = Upload(std::string(1000, 'x'));
    EXPECT_EQ(rx.blocks.size(), 2u);
    // The last byte is the block's checksum, 128 * 120 = 15360 or 60 * 256, hence 0. It cannot be
    // confused with a CAN or an EOT.
    EXPECT_EQ(sent.back(), rx.blocks[1].back()); // nothing after the cancelled block
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], XmodemFailureText(true, XmodemEnd::RemoteCancelled));
}

TEST_F(UploadTest, CtrlCStopsBeforeTheNextBlockAndSendsTheCancelInsteadOfEot)
{
    remote.onByte = [this](uint8_t b) {
        rx.OnByte(char(b));
        // The flag is set as the last byte of block 1 is handled. The receiver still answers that
        // block with ACK, so it is Ctrl-C and not a missing answer that keeps block 2 back.
        if (rx.blocks.size() == 1)
            term.keys.CtrlCSeen = true;
    };
    const std::string sent = Upload(std::string(1000, 'x'));
    EXPECT_EQ(rx.blocks.size(), 1u);
    // 140 bytes are the one block of 132 and the eight CANs.
    EXPECT_EQ(sent.substr(sent.size() - 140), rx.blocks[0] + kCancel);
    EXPECT_EQ(RowTrim(1), "  wait...");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], XmodemFailureText(true, XmodemEnd::UserAborted));
}

TEST_F(UploadTest, SilentReceiverEndsTheUploadByTimeOutAndIsToldOnceItMayBeRunning)
{
    struct Case {
        const char* what;
        bool answerCan, answerCommand;
        std::deque<std::string> replies;
        size_t blocks;
        bool dialogShown;
        Tick waited;
    };
    // A block, and the wait for the first NAK, are tried eleven times.
    const std::deque<std::string> silent(12, "");
    // Each wait lasts 3000 ms: one wait for the ACK to CAN, and eleven, 33000 ms, for the other
    // two. In the last case block 1 is accepted and block 2 goes eleven times, giving 12 copies.
    const Case cases[] = {
        {"no ACK to CAN", false, true, {}, 0, false, 3000},
        {"no NAK to the command", true, false, {}, 0, true, 33000},
        {"no answer to a block", true, true, [&] { auto r = silent; r.push_front("\x06"); return r; }(), 12, true,
         33000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UploadRig t;
        t.rx.answerCan = c.answerCan;
        t.rx.answerCommand = c.answerCommand;
        t.rx.replies = c.replies;
        t.dialogs.fileAnswers.push_back(WriteFile("up.txt", std::string(1000, 'x')));
        t.RequestUpload();
        const Tick start = t.clock.Now();
        ASSERT_TRUE(t.xfer.TransferTick());
        t.remote.Pass();
        EXPECT_GE(t.clock.Now() - start, c.waited);
        // The margin is below one wait of 3000 ms, so one try too many is caught here as well.
        EXPECT_LT(t.clock.Now() - start, c.waited + 1000);
        EXPECT_EQ(t.rx.blocks.size(), c.blocks);
        EXPECT_EQ(!t.dialogs.fileTitles.empty(), c.dialogShown);
        const std::string& sent = t.remote.sent;
        if (c.blocks == 0) {
            // Without an ACK to its CAN the program has not sent the command, so there is nothing
            // to cancel and the lone CAN is all that goes out.
            EXPECT_EQ(sent, c.answerCan ? "\x18XMODEM RECEIVE\r" + kCancel : "\x18");
        } else {
            EXPECT_EQ(sent.substr(sent.size() - 140), t.rx.blocks.back() + kCancel);
        }
        if (c.dialogShown) {
            EXPECT_EQ(t.RowTrim(1), "  wait...");
        }
        ASSERT_EQ(t.dialogs.messages.size(), 1u);
        EXPECT_EQ(t.dialogs.messages[0], XmodemFailureText(true, XmodemEnd::TimedOut));
    }
}

TEST_F(UploadTest, UnreadableFileIsReportedAndNothingIsSent)
{
    const std::string missing = Path("missing.bas");
    dialogs.fileAnswers.push_back(missing);
    RequestUpload();
    RunTransfer();
    // The file is read after the CAN is answered but before the command goes out, so the receiver
    // has not been started and needs no cancel.
    EXPECT_EQ(remote.sent, "\x18");
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"\r      Exception reading from file " + missing + "      \r"});
}

TEST_F(UploadTest, CancelledFileDialogEndsQuietly)
{
    // With no answer in fileAnswers the dialog counts as cancelled.
    RequestUpload();
    RunTransfer();
    EXPECT_EQ(remote.sent, "\x18");
    EXPECT_TRUE(dialogs.messages.empty());
}

// ---------------------------------------------------------------- download

// A sender that waits for the program's first NAK, then sends the next
// scripted chunk whenever the program answers (ACK, NAK or CAN).
struct Sender {
    explicit Sender(Remote& r) : remote(r) {}
    Remote& remote;
    std::deque<std::string> chunks;
    std::function<void(const std::string&, Remote&)> send = [](const std::string& c, Remote& r) { r.Say(c, 3); };

    void Attach()
    {
        remote.onByte = [this](uint8_t b) {
            // Each CAN of the program's cancel also calls for a chunk, so chunks left in the
            // script may still go out during a cancel. With none left the sender stays silent.
            if ((b == ACK || b == NAK || b == CAN) && !chunks.empty()) {
                // The chunk is removed after the call, so a `send` function that looks at
                // chunks.size() still counts the one it is sending.
                send(chunks.front(), remote);
                chunks.pop_front();
            }
        };
    }
};

struct DownloadRig : XmodemRig {
    Sender tx{remote};
    std::string savePath;
    DownloadRig()
    {
        tx.Attach();
        savePath = Path("saved.bas");
        // A file left by an earlier run or an earlier rig of this test would make Saved() true
        // without anything having been saved.
        std::remove(savePath.c_str());
    }
    void Download(std::deque<std::string> chunks, bool answerSave = true)
    {
        tx.chunks = std::move(chunks);
        // The answer is supplied even when the transfer is going to fail; an empty fileTitles then
        // shows that the save dialog was not opened.
        if (answerSave)
            dialogs.fileAnswers.push_back(savePath);
        RequestDownload();
        RunTransfer();
    }
    bool Saved() const { return std::ifstream(savePath).good(); }
};

struct DownloadTest : DownloadRig, ::testing::Test {};

TEST_F(DownloadTest, BlocksAreSavedWithoutTrailingNulsAndWithCrLfAdded)
{
    Download({Block(1, Data(1)), Block(2, "last line"), "\x04"});
    // The first NAK starts the sender; then come one ACK for each of the two blocks and one for
    // EOT.
    EXPECT_EQ(remote.sent, "\x15\x06\x06\x06");
    EXPECT_EQ(ReadFile(savePath), Data(1) + "last line\r\n");
    EXPECT_EQ(dialogs.fileTitles, std::vector<std::string>{"XModem SAVE"});
    EXPECT_EQ(RowTrim(1), ""); // the progress count was wiped by 16 spaces
    EXPECT_EQ(CursorCol(), 1);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(xfer.LastDownload, XmodemEnd::Completed);
}

TEST_F(DownloadTest, EndingsOtherThanNulAreKept)
{
    const struct {
        std::string last;
        std::string saved;
    } cases[] = {
        {"end" + std::string(125, '\x1A'), "end" + std::string(125, '\x1A') + "\r\n"},
        {"ends\r\n", "ends\r\n"},
        {"", "\r\n"},
    };
    for (const auto& c : cases) {
        DownloadRig t;
        // The three cases: 0x1A filling is kept as data, a text that ends in CR LF gets no second
        // one, and a block of NULs alone still leaves a CR LF.
        t.Download({Block(1, c.last), "\x04"});
        EXPECT_EQ(ReadFile(t.savePath), c.saved);
    }
}

TEST_F(DownloadTest, BlockNumbersWrapFrom255To0)
{
    std::deque<std::string> chunks;
    std::string expect;
    for (int i = 1; i <= 300; ++i) {
        chunks.push_back(Block(i, Data(i)));
        expect += Data(i);
    }
    chunks.push_back("\x04");
    Download(chunks);
    // 300 blocks and the EOT make 301 ACKs. Block 256 travels as number 0 and the last one as 300
    // - 256 = 44.
    EXPECT_EQ(remote.sent, "\x15" + std::string(301, ACK));
    EXPECT_EQ(ReadFile(savePath), expect + "\r\n");
}

TEST_F(DownloadTest, DamagedBlockIsRefusedAndItsResendAccepted)
{
    std::string badNumber = Block(2, Data(2));
    // The checksum does not cover the number bytes and is still right, so this copy can be refused
    // only for its number pair.
    badNumber[2] = 0; // complement no longer matches
    Download({Block(1, Data(1)), Block(2, Data(2), 1), badNumber, Block(2, Data(2)), "\x04"});
    EXPECT_EQ(remote.sent, "\x15\x06\x15\x15\x06\x06");
    EXPECT_EQ(ReadFile(savePath), Data(1) + Data(2) + "\r\n");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(DownloadTest, RepeatOfTheBlockJustAcceptedIsAcknowledgedButNotAppended)
{
    // A sender repeats a block like this when the ACK for it was lost. Refusing it would make the
    // sender repeat it again, and appending it would double the data.
    Download({Block(1, Data(1)), Block(1, Data(1)), Block(2, Data(2)), "\x04"});
    EXPECT_EQ(remote.sent, "\x15\x06\x06\x06\x06");
    EXPECT_EQ(ReadFile(savePath), Data(1) + Data(2) + "\r\n");
}

TEST_F(DownloadTest, FailuresEndWithoutSavingAndSaySo)
{
    const struct {
        const char* what;
        std::deque<std::string> chunks;
        // Everything the program sends. Where errors run out, the first try is followed by ten
        // NAKs and then the cancel; a sender that has cancelled gets no CANs back.
        std::string answers;
        XmodemEnd end;
    } cases[] = {
        {"block out of sequence", {Block(1, Data(1)), Block(3, Data(3)), "\x04"}, "\x15\x06" + kCancel,
         XmodemEnd::OutOfSequence},
        {"first block numbered 0", {Block(0, Data(0)), "\x04"}, "\x15" + kCancel, XmodemEnd::OutOfSequence},
        {"eleven damaged copies", std::deque<std::string>(11, Block(1, Data(1), 5)),
         "\x15" + std::string(10, NAK) + kCancel, XmodemEnd::TooManyErrors},
        {"sender cancels", {Block(1, Data(1)), "\x18\x18"}, "\x15\x06", XmodemEnd::RemoteCancelled},
        {"sender never starts", {}, std::string(11, NAK) + kCancel, XmodemEnd::TimedOut},
        {"sender stops between blocks", {Block(1, Data(1))}, "\x15\x06" + std::string(10, NAK) + kCancel,
         XmodemEnd::TimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadRig t;
        t.Download(c.chunks);
        EXPECT_EQ(t.remote.sent, c.answers);
        EXPECT_TRUE(t.dialogs.fileTitles.empty());
        EXPECT_FALSE(t.Saved());
        ASSERT_EQ(t.dialogs.messages.size(), 1u);
        EXPECT_EQ(t.dialogs.messages[0], XmodemFailureText(false, c.end));
    }
}

TEST_F(DownloadTest, GapOf50MsInsideABlockIsToleratedAndALongerOneGetsTheBlockSentAgain)
{
    for (int gap : {45, 60}) {
        SCOPED_TRACE(gap);
        DownloadRig t;
        bool first = true;
        t.tx.send = [gap, &first](const std::string& c, Remote& r) {
            // Only the first chunk is broken, 70 bytes and then the other 62 after the gap; the
            // resend and the EOT arrive whole.
            if (first)
                r.SayWithGap(c, 70, gap);
            else
                r.Say(c, 3);
            first = false;
        };
        if (gap < 50)
            t.Download({Block(1, Data(1)), "\x04"});
        else
            t.Download({Block(1, Data(1)), Block(1, Data(1)), "\x04"});
        // The longer gap costs one extra NAK, and that NAK is what makes the sender send its
        // second copy.
        EXPECT_EQ(t.remote.sent, gap < 50 ? "\x15\x06\x06" : "\x15\x15\x06\x06");
        EXPECT_EQ(ReadFile(t.savePath), Data(1) + "\r\n");
        EXPECT_TRUE(t.dialogs.messages.empty());
    }
}

TEST_F(DownloadTest, CtrlCCancelsAndDropsTheData)
{
    tx.send = [this](const std::string& c, Remote& r) {
        r.Say(c, 3);
        // The chunk being sent is still counted, so of three chunks two are left when block 2 goes
        // out. The missing second ACK shows that block 2 was not accepted.
        if (tx.chunks.size() == 2) // the second block is on its way
            term.keys.CtrlCSeen = true;
    };
    Download({Block(1, Data(1)), Block(2, Data(2)), "\x04"});
    EXPECT_EQ(remote.sent, "\x15\x06" + kCancel);
    EXPECT_EQ(RowTrim(1), "");
    EXPECT_FALSE(Saved());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], XmodemFailureText(false, XmodemEnd::UserAborted));
}

// A loaded sender whose next block comes long after our ACK, later than a
// purge's quiet: Ctrl-C lets that block arrive first and answers it with the
// CANs, so none of it arrives after the transfer to be drawn as text.
TEST_F(DownloadTest, CtrlCLetsTheBlockOnItsWayArriveBeforeTheCans)
{
    tx.send = [this](const std::string& c, Remote& r) {
        const bool second = tx.chunks.size() == 1;
        r.Say(c, second ? 400 : 3);
        if (second)
            term.keys.CtrlCSeen = true;
    };
    Download({Block(1, Data(1)), Block(2, std::string(128, 'Z'))});
    EXPECT_EQ(remote.sent, "\x15\x06" + kCancel);
    EXPECT_EQ(xfer.LastDownload, XmodemEnd::UserAborted);
    // Each round takes 16 ms, so 60 rounds run the terminal's own receive path for 960 ms, well
    // past the 400 ms delay. Bytes of the block still coming in would be drawn as Z.
    for (int i = 0; i < 60; ++i) {
        remote.Pass();
        clock.Advance(15);
        term.pump.NoteIdle();
        term.pump.ReceiveTick();
    }
    for (int row = 1; row <= 24; ++row)
        EXPECT_EQ(RowTrim(row).find('Z'), std::string::npos) << "row " << row << ": " << RowTrim(row);
    EXPECT_FALSE(Saved());
}

TEST_F(DownloadTest, WriteFailureIsReported)
{
    // A missing directory, and a FIFO that nobody reads (at once, not when
    // some reader comes).
    const std::string fifo = dir + "/halvix-download-fifo-" + std::to_string(::getpid());
    ::unlink(fifo.c_str());
    // mkfifo fails if the name exists, hence the unlink before it; the process id in the name
    // keeps test programs running side by side apart.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir + "/no such dir/x.bas", fifo}) {
        savePath = path;
        dialogs.messages.clear();
        // Both paths use the same rig, and RunTransfer expects one off and one on in total, so the
        // record of the first run must go.
        timer3.clear();
        Download({Block(1, "data"), "\x04"});
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{"\r      Exception writing to file " + savePath + "      \r"});
    }
    ::unlink(fifo.c_str());
}

// ---------------------------------------------------------------- the tick

TEST_F(XmodemTest, TickWithoutRequestLeavesItToThePaste)
{
    EXPECT_FALSE(xfer.TransferTick());
    // Without a request the tick must leave both the timer and the line alone.
    EXPECT_TRUE(timer3.empty());
    EXPECT_TRUE(remote.sent.empty());
}

TEST_F(XmodemTest, FailureTextsAreFramedAndNameDirectionAndReason)
{
    EXPECT_EQ(XmodemFailureText(true, XmodemEnd::TimedOut),
              "\r      XModem upload not completed      \r\r      No answer from the remote side (time-out)      \r");
    // A failed download has a third line about the data, because what was received is dropped; an
    // upload has nothing to say there.
    EXPECT_EQ(XmodemFailureText(false, XmodemEnd::UserAborted),
              "\r      XModem download not completed      \r\r      Cancelled with Ctrl-C      \r"
              "      Nothing has been saved      \r");
    EXPECT_EQ(XmodemFailureText(true, XmodemEnd::Completed), "");
    EXPECT_EQ(XmodemFailureText(false, XmodemEnd::NotStarted), "");
}

// On a slow line a block takes seconds to cross (26.4 s at 50 baud) and
// its bytes come far apart (200 ms at 50 baud): the waits for an answer and
// between two bytes of a block count from when what they wait for can have
// arrived. On a fast line the transfers go as on an instant one.
TEST(XmodemRates, TransfersGoThroughOnceAtEveryRate)
{
    // With the CR added at the end these are 301 bytes: 128, 128 and 45.
    const std::string file(300, 'x'); // three blocks
    for (int32_t baud : {50, 75, 110, 300, 600, 1200, 9600, 115200, 921600, 4000000}) {
        SCOPED_TRACE(baud);
        // Rounded up, so the simulated line is not faster than the rate says and takes at least 1
        // ms a byte: 200 at 50 baud, 2 at 9600 and 1 at 4000000.
        const Tick perByte = Tick((10000 + baud - 1) / baud); // ten bits a byte
        {
            UploadRig t;
            // The program is told the rate here and the remote side gets the matching byte time
            // below. The two must agree, or the program's waits would be worked out for another
            // line than the simulated one.
            LinkProbe::State(t.term.link).DeviceBaud = baud;
            t.remote.msPerByte = perByte;
            t.Upload(file);
            EXPECT_EQ(t.xfer.LastUpload, XmodemEnd::Completed);
            EXPECT_EQ(t.rx.blocks.size(), 3u) << "no block went twice";
        }
        {
            DownloadRig t;
            LinkProbe::State(t.term.link).DeviceBaud = baud;
            t.remote.msPerByte = perByte;
            t.Download({Block(1, Data(1)), Block(2, Data(2)), Block(3, Data(3)), "\x04"});
            EXPECT_EQ(t.xfer.LastDownload, XmodemEnd::Completed);
            EXPECT_EQ(t.remote.sent, "\x15\x06\x06\x06\x06") << "no block was asked for twice";
        }
    }
}

} // namespace
