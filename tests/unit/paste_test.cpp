// Paste: what reaches the device for a clipboard text or a file, and the
// pacing on the transfer timer with a fake clock and a scripted echo:
// slow mode for the first second and after escape sequences, bursts of at
// most one line waiting for the echoed LF or 180 ms of quiet, 40-byte chunks
// above 120000 baud, cancel, offline, and the timer interval.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>

#include "tests/support/Fixtures.h"
#include "tests/support/LinkProbe.h"
#include "transfer/TextFile.h"

using namespace halvix;
using halvix::test::TermFixture;

namespace {

struct PasteFixture : TermFixture {
    int interval = Paste::kIdleInterval;
    std::optional<std::string> clip;

    PasteFixture()
    {
        term.paster.SetTimer({[this] { return interval; }, [this](int ms) { interval = ms; }});
        term.paster.SetClipboard([this] { return clip; });
        GoOnline();
        LinkProbe::State(term.link).DeviceBaud = 115200;
        LinkProbe::State(term.link).LastRxTime = clock.Now();
        term.vt.LastEscapeTime = clock.Now();
    }
    PasteState& paste() { return term.paste; }
    void StartClipboard(std::string text)
    {
        clip = std::move(text);
        term.paster.StartPaste(PasteSource::Clipboard);
    }
    // One timer tick after the timer's interval; returns what it queued.
    std::string Step()
    {
        clock.Advance(uint64_t(interval));
        term.paster.PasteTick();
        return Sent();
    }
    // The device echoes what it got, each CR as CR LF; the I/O thread counts
    // the LFs off PendingLines.
    void Echo(const std::string& got)
    {
        if (got.empty())
            return;
        LinkProbe::State(term.link).LastRxTime = clock.Now();
        for (char c : got)
            if (c == '\r' && LinkProbe::State(term.link).PendingLines > 0)
                --LinkProbe::State(term.link).PendingLines;
    }
    // Ticks until the paste ends, echoing everything; the non-empty chunks.
    std::vector<std::string> RunWithEcho(bool echo = true)
    {
        std::vector<std::string> chunks;
        for (int i = 0; i < 200000 && (paste().InProgress() || chunks.empty()); ++i) {
            const std::string got = Step();
            if (echo)
                Echo(got);
            if (!got.empty())
                chunks.push_back(got);
        }
        return chunks;
    }
    static std::string Join(const std::vector<std::string>& v)
    {
        std::string s;
        for (const auto& c : v)
            s += c;
        return s;
    }
    // Starts a paste and lets its first second pass after the first byte,
    // so the next tick is in burst mode.
    void StartInBurstMode(std::string text)
    {
        StartClipboard(std::move(text));
        ASSERT_EQ(Step().size(), 1u);
        clock.Advance(Paste::kSlowAfterEscapeMs);
        LinkProbe::State(term.link).LastRxTime = clock.Now();
    }
};

struct TextCase {
    const char* name;
    std::string clipboard;
    std::string sent;
};

class PasteText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PasteText, ReachesTheDevicePreparedAndWhole)
{
    PasteFixture f;
    f.StartClipboard(GetParam().clipboard);
    EXPECT_EQ(PasteFixture::Join(f.RunWithEcho()), GetParam().sent);
    EXPECT_FALSE(f.paste().InProgress());
    EXPECT_EQ(f.paste().PasteLength, 0);
    EXPECT_TRUE(f.paste().PasteText.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasteText,
    ::testing::Values(TextCase{"Cleaned", "a b  \r\nc\td", "a b\rc\td\r"},
                      TextCase{"EmptyLinesKept", "x\n\n\n", "x\r\r\r"},
                      TextCase{"Utf8SevenBit", "caf\xC3\xA9", "cafC)\r"},
                      TextCase{"CtrlZKeptNoFinalCr", "run\x1A", "run\x1A"},
                      TextCase{"LongLines", std::string(300, 'q') + "\n" + std::string(170, 'r'),
                               std::string(300, 'q') + "\r" + std::string(170, 'r') + "\r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PasteStart, NoTextNoPaste)
{
    PasteFixture f;
    f.clip.reset(); // the clipboard holds no text
    f.term.paster.StartPaste(PasteSource::Clipboard);
    EXPECT_FALSE(f.paste().InProgress());
    for (const char* empty : {"", "    ", "\x01\x02"}) {
        f.StartClipboard(empty);
        EXPECT_FALSE(f.paste().InProgress()) << empty;
    }
    f.term.paster.StartPaste(PasteSource::TextFile); // dialog cancelled
    EXPECT_FALSE(f.paste().InProgress());
    ASSERT_EQ(f.dialogs.fileTitles.size(), 1u);
    EXPECT_EQ(f.dialogs.fileTitles[0], "Open Existing File");
    EXPECT_TRUE(f.dialogs.messages.empty()); // nothing is shown
}

TEST(PasteStart, ASecondStartWhileOneRunsDoesNothing)
{
    PasteFixture f;
    f.StartClipboard("first");
    f.Step();
    f.StartClipboard("second");
    EXPECT_EQ(f.paste().PasteText, "first\r");
    EXPECT_EQ(f.paste().PastePos, 2);
}

TEST(PasteTimer, FifteenMsWhilePastingThreeHundredOtherwise)
{
    PasteFixture f;
    f.interval = 15; // left over: the first idle tick restores 300
    f.Step();
    EXPECT_EQ(f.interval, 300);
    f.StartClipboard("ab");
    EXPECT_EQ(f.interval, 300); // the menu does not touch the timer
    f.Step();
    EXPECT_EQ(f.interval, 15);
    f.RunWithEcho();
    EXPECT_FALSE(f.paste().InProgress());
    f.Step();
    EXPECT_EQ(f.interval, 300);
}

TEST(PasteSlowMode, TheFirstSecondGoesOneBytePerTickWithAHoldAfterCr)
{
    PasteFixture f;
    f.StartClipboard("ab\ncd");
    const Tick t0 = f.clock.Now();
    EXPECT_EQ(f.Step(), "a");
    EXPECT_EQ(f.paste().PasteStartTime, t0 + 300); // the first tick after the start
    EXPECT_EQ(f.term.vt.LastEscapeTime, f.paste().PasteStartTime);
    EXPECT_EQ(f.Step(), "b");
    EXPECT_EQ(f.Step(), "\r");
    f.Echo("ab\r");
    // Two ticks held, then quiet until 300 ms after the last received byte.
    const Tick echoed = f.clock.Now();
    std::string got;
    while ((got = f.Step()).empty())
        ASSERT_LT(f.clock.Now() - echoed, 1000u);
    EXPECT_EQ(got, "c");
    EXPECT_GE(f.clock.Now() - echoed, 300u);
    EXPECT_LT(f.clock.Now() - echoed, 300u + 15u);
    EXPECT_EQ(f.paste().PasteLastSendTime, f.clock.Now());
    EXPECT_EQ(f.Step(), "d");
}

TEST(PasteSlowMode, TheHoldAfterCrIsTwoTicksEvenWithoutEcho)
{
    PasteFixture f;
    LinkProbe::State(f.term.link).LastRxTime = f.clock.Now() - 10000; // the device has long been quiet
    f.StartClipboard("\rx");
    EXPECT_EQ(f.Step(), "\r");
    EXPECT_EQ(f.Step(), "");
    EXPECT_EQ(f.Step(), "");
    EXPECT_EQ(f.Step(), "x");
}

TEST(PasteSlowMode, AnEscapeSequenceFromTheDeviceSlowsABurstingPaste)
{
    PasteFixture f;
    f.StartInBurstMode("#" + std::string(30, 'a') + "\r" + "bcd\r");
    std::string got = f.Step();
    EXPECT_EQ(got, std::string(30, 'a') + "\r");
    f.Echo(got);
    // The remote program draws: the VT interpreter accepted a sequence.
    f.Feed("\x1b[2J");
    ASSERT_EQ(f.term.vt.LastEscapeTime, f.clock.Now());
    f.clock.Advance(300);
    EXPECT_EQ(f.Step(), "b");
    EXPECT_EQ(f.Step(), "c");
    EXPECT_EQ(f.Step(), "d");
    EXPECT_EQ(f.Step(), "\r");
    EXPECT_EQ(f.paste().PastePos, f.paste().PasteLength + 1); // all sent
    EXPECT_EQ(f.Step(), "");
    EXPECT_FALSE(f.paste().InProgress());
}

TEST(PasteBurstMode, AboveOneHundredTwentyThousandBaudALineGoesInFortyByteChunks)
{
    PasteFixture f;
    LinkProbe::State(f.term.link).DeviceBaud = 230400;
    const std::string line(100, 'L');
    f.StartInBurstMode("#" + line + "\r" + "next\r");
    std::vector<std::string> ticks;
    for (int i = 0; i < 3; ++i)
        ticks.push_back(f.Step());
    EXPECT_EQ(ticks[0], line.substr(0, 40));
    EXPECT_EQ(ticks[1], line.substr(40, 40));
    EXPECT_EQ(ticks[2], line.substr(80) + "\r");
    f.Echo(line.substr(0, 80)); // the line's own echo, but not yet its LF
    EXPECT_EQ(f.Step(), "");    // the next line waits for the echo of the LF
    EXPECT_EQ(f.term.link.LinesAwaitingEcho(), 1);
    f.Echo(line.substr(80) + "\r");
    EXPECT_EQ(f.Step(), "next\r");
}

TEST(PasteBurstMode, At115200ALineAndItsCrGoAsOneChunk)
{
    PasteFixture f;
    const std::string line(100, 'L');
    f.StartInBurstMode("#" + line + "\r" + std::string(200, 'M') + "\r");
    EXPECT_EQ(f.Step(), line + "\r");
    f.Echo(line + "\r");
    // A chunk holds at most 160 bytes.
    EXPECT_EQ(f.Step(), std::string(160, 'M'));
    EXPECT_EQ(f.Step(), std::string(40, 'M') + "\r");
}

TEST(PasteBurstMode, ATabOrCtrlZEndsAChunk)
{
    PasteFixture f;
    f.StartInBurstMode("#ab\tcd\x1A" "ef");
    EXPECT_EQ(f.Step(), "ab\t");
    EXPECT_EQ(f.Step(), "cd\x1A");
    EXPECT_EQ(f.Step(), "ef\r");
}

TEST(PasteBurstMode, WithoutAnEchoTheNextLineGoesAfter180MsOfQuiet)
{
    PasteFixture f;
    f.StartInBurstMode("#one\rtwo\r");
    EXPECT_EQ(f.Step(), "one\r");
    const Tick sent = f.clock.Now();
    LinkProbe::State(f.term.link).LastRxTime = sent; // something arrived, but no LF
    std::string got;
    while ((got = f.Step()).empty())
        ASSERT_LT(f.clock.Now() - sent, 1000u);
    EXPECT_EQ(got, "two\r");
    EXPECT_GT(f.clock.Now() - sent, 180u);
    EXPECT_LE(f.clock.Now() - sent, 180u + 15u);
    EXPECT_EQ(f.term.link.LinesAwaitingEcho(), 1); // counted again for "two"
}

// At 50 baud an echoed byte takes 200 ms: the gaps between the bytes of a
// line's echo are not the quiet that lets the next line go.
TEST(PasteBurstMode, AtFiftyBaudTheNextLineWaitsForTheEchoTrickle)
{
    PasteFixture f;
    LinkProbe::State(f.term.link).DeviceBaud = 50;
    f.StartInBurstMode("#one\rtwo\r");
    EXPECT_EQ(f.Step(), "one\r");
    const Tick sent = f.clock.Now();
    std::string got;
    while ((got = f.Step()).empty()) {
        const Tick t = f.clock.Now() - sent;
        ASSERT_LT(t, 2000u);
        if (t / 200 != (t - 15) / 200) // the next echoed byte, every 200 ms
            f.Echo(t >= 800 ? "\r" : "x");
    }
    EXPECT_EQ(got, "two\r");
    EXPECT_GE(f.clock.Now() - sent, 800u) << "sent before the echo of the first line ended";
}

TEST(PasteBurstMode, ATransmitBufferThatStaysFullRetriesTheSameBytes)
{
    PasteFixture f;
    f.StartInBurstMode("#hello\rworld\r");
    // The I/O thread has not taken a kilobyte queued earlier.
    LinkProbe::Tx(f.term.link).TxWrite.store(LinkProbe::Tx(f.term.link).TxRead.load() + 1000);
    f.clock.Advance(15);
    f.term.paster.PasteTick();
    EXPECT_EQ(f.paste().PastePos, 2); // not moved
    LinkProbe::Tx(f.term.link).TxWrite.store(LinkProbe::Tx(f.term.link).TxRead.load());
    LinkProbe::State(f.term.link).LastRxTime = f.clock.Now() - 1000; // quiet: the counted CR is forgotten
    EXPECT_EQ(f.Step(), "hello\r");
}

TEST(PasteEnd, GoingOfflineEndsThePasteOnTheNextTick)
{
    PasteFixture f;
    f.StartInBurstMode("#" + std::string(500, 'z'));
    EXPECT_EQ(f.Step().size(), 160u);
    f.term.link.MarkOffline();
    EXPECT_EQ(f.Step(), "");
    EXPECT_FALSE(f.paste().InProgress());
    EXPECT_EQ(f.paste().PasteLength, 0);
    EXPECT_TRUE(f.paste().PasteText.empty());
}

TEST(PasteEnd, StartedOfflineItEndsWithoutSending)
{
    PasteFixture f;
    f.term.link.MarkOffline();
    f.StartClipboard("abc");
    EXPECT_TRUE(f.paste().InProgress());
    EXPECT_EQ(f.Step(), "");
    EXPECT_FALSE(f.paste().InProgress());
}

TEST(PasteEnd, CancelStopsSendingButKeepsWhatIsQueued)
{
    PasteFixture f;
    f.StartInBurstMode("#" + std::string(500, 'z'));
    f.clock.Advance(15);
    f.term.paster.PasteTick(); // queued, not yet taken by the I/O thread
    const Tick last = f.paste().PasteLastSendTime;
    f.term.paster.CancelPaste();
    EXPECT_FALSE(f.paste().InProgress());
    EXPECT_EQ(f.paste().PasteLength, 0);
    EXPECT_EQ(f.Sent(), std::string(160, 'z'));
    EXPECT_EQ(f.Step(), "");
    EXPECT_EQ(f.paste().PasteLastSendTime, last); // "last paste took" stays readable
    f.term.paster.CancelPaste();                  // a second cancel changes nothing
    EXPECT_EQ(f.Step(), "");
}

// Files the user chooses: several megabytes, NUL bytes, invalid UTF-8, a
// byte-order mark, a directory, a FIFO, a device, a missing file.
class PasteFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string Path(const char* name) { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
    std::string Write(const char* name, const std::string& bytes)
    {
        const std::string p = Path(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // What a paste of the file queues when it is chosen in the dialog.
    std::string PasteOf(const std::string& path, bool* started = nullptr)
    {
        PasteFixture f;
        f.dialogs.fileAnswers.push_back(path);
        f.term.paster.StartPaste(PasteSource::TextFile);
        if (started)
            *started = f.paste().InProgress();
        return f.paste().PasteText;
    }
};

TEST_F(PasteFile, ContentsArePreparedLikeClipboardText)
{
    struct Case {
        const char* name;
        std::string bytes, prepared;
    } cases[] = {
        {"lf.txt", "10 PRINT 1\n20 GOTO 10\n", "10 PRINT 1\r20 GOTO 10\r"},
        {"crlf.bas", "a\r\nb\r\n", "a\rb\r"},
        {"cr.txt", "a\rb", "a\rb\r"},
        {"nolf.txt", "last", "last\r"},
        {"nul.txt", std::string("a\0b\n", 4), "ab\r"},
        {"bad-utf8.txt", "\xFF\xC3(\x80x\n", "\x7F" "C(x\r"},
        {"bom.txt", "\xEF\xBB\xBFhi\n", "hi\r"},
        {"ctrlz.txt", "x\n\x1A", "x\r\x1A\r"}, // the last line gets its LF
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasteOf(Write(c.name, c.bytes)), c.prepared) << c.name;
}

TEST_F(PasteFile, SeveralMegabytesLoadWhole)
{
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += "line " + std::to_string(i) + " of a long file\n";
    ASSERT_GT(big.size(), 2000000u);
    std::string expected = big;
    for (char& c : expected)
        if (c == '\n')
            c = '\r';
    EXPECT_EQ(PasteOf(Write("big.txt", big)), expected);
}

TEST_F(PasteFile, WhatCannotBeReadAsAFileStartsNoPaste)
{
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& p : {dir.path().toStdString(), fifo, std::string("/dev/zero"), Path("missing.txt")}) {
        bool started = true;
        EXPECT_EQ(PasteOf(p, &started), "") << p;
        EXPECT_FALSE(started) << p;
    }
    std::string out = "stale";
    EXPECT_FALSE(ReadTextFile(Write("over.txt", std::string(101, 'x')), out, ByteOrderMark::Drop, 100));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(ReadTextFile(Write("at.txt", std::string(100, 'x')), out, ByteOrderMark::Drop, 100));
    EXPECT_EQ(out, std::string(100, 'x') + "\n");
}

} // namespace
