// The receive pump on a fake clock: ENQ, the XMODEM watch, hold, scroll-away,
// the time budget, and the window presenter's cursor colour, blink and place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/Fixtures.h"
#include "tests/support/LinkProbe.h"

using namespace halvix;
using halvix::test::TermFixture;

namespace {

// The window's side of the tick: a cursor block, the modifier keys and the
// display half, through the window's own presenter.
struct FakeView : PumpView, PresenterView {
    bool visible = false;
    int left = -1, top = -1;
    uint32_t colour = 0;
    bool shift = false, caps = false;
    void SetCursorVisible(bool v) override { visible = v; }
    int CursorLeft() const override { return left; }
    int CursorTop() const override { return top; }
    void SetCursorLeft(int x) override { left = x; }
    void SetCursorTop(int y) override { top = y; }
    uint32_t CursorColour() const override { return colour; }
    void SetCursorColour(uint32_t c) override { colour = c; }
    bool ShiftHeld() const override { return shift; }
    bool CapsLockOn() const override { return caps; }
    bool animating = false;
    std::array<int64_t, 2> ages{INT64_MAX, INT64_MAX};
    bool Animating() const override { return animating; }
    std::array<int64_t, 2> MsUntilAgesChange() const override { return ages; }
    std::unique_ptr<WindowPresenter> presenter;
    void Attach(Terminal& term, Clock& clock)
    {
        presenter = std::make_unique<WindowPresenter>(*this, term.text, term.paste, term.cell, clock,
                                                      ReceivePump::kInterval);
    }
    void ShowTick() override
    {
        presenter->ShowTick();
        StatusUpdate();
    }
    void FollowCursor() override { presenter->FollowCursor(); }
    // The status row's half of the tick, where a test wants it.
    StatusRow* status = nullptr;
    virtual void StatusUpdate()
    {
        if (status)
            status->Update();
    }
};

struct PumpFixture : TermFixture, ::testing::Test {
    FakeView view;
    PumpFixture()
    {
        view.Attach(term, clock);
        term.pump.SetView(&view);
        Idle();
    }
    // Marks the GUI as idle so no tick is skipped.
    void Idle()
    {
        term.pump.NoteIdle();
        LinkProbe::State(term.link).ThreadHeartbeat = clock.Now();
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock.Advance(15);
            Idle();
            term.pump.ReceiveTick();
        }
    }
};

TEST_F(PumpFixture, EnqIsAnsweredOnlyOnlineAndOutsideAPasteAndNeverShown)
{
    Receive("a\x05" "b");
    Tick();
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(RowTrim(1), "ab");
    GoOnline();
    Receive("\x05");
    Tick();
    EXPECT_EQ(Sent(), "\x06");
    term.paste.PastePos = 1;
    Receive("\x05");
    Tick();
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(RowTrim(1), "ab");
}

// A board that stops reading but keeps asking: the answers of one tick
// share one wait for room in the send queue, the tick ends once that wait
// has used its time, and answers that found no room are dropped, not
// queued late. Questions of each kind (ENQ, cursor report, graphics size).
TEST_F(PumpFixture, AnswersToABoardThatStopsReadingShareOneWaitPerTick)
{
    GoOnline();
    for (const std::string question : {"\x05", "\x1b[6n", "\x10?\r"}) {
        Sent();
        ASSERT_TRUE(term.link.SendText(std::string(200, 'x'))); // nothing drains it
        std::string stream;
        for (int i = 0; i < 32; ++i)
            stream += question;
        Receive(stream + "after");
        const halvix::Tick before = clock.Now();
        Tick();
        const int64_t tickMs = int64_t(clock.Now() - before) - 15;
        EXPECT_GE(tickMs, Link::kSendWaitMs) << question;
        EXPECT_LE(tickMs, Link::kSendWaitMs + 30) << question; // not 32 waits
        EXPECT_EQ(RowTrim(1).find("after"), std::string::npos) << "the tick ran past its budget";
        EXPECT_EQ(Sent(), std::string(200, 'x')) << "an answer was queued late";
        // The board reads again: the rest is drained, and a question is answered.
        for (int i = 0; i < 32 && RowTrim(1).find("after") == std::string::npos; ++i) {
            Tick();
            Sent();
        }
        EXPECT_NE(RowTrim(1).find("after"), std::string::npos) << question;
        Sent();
        Receive(question);
        Tick();
        EXPECT_FALSE(Sent().empty()) << question;
        Receive("\x1b[2J\x1b[H");
        Tick();
    }
}

TEST_F(PumpFixture, RequestLineWhileArmedStopsTheDrainAfterItsLineFeed)
{
    term.transfers.Arm();
    Receive("XMODEM RECEIVE\r\n\x15\x15");
    Tick();
    EXPECT_TRUE(term.transfers.UploadPending());
    EXPECT_FALSE(term.transfers.DownloadPending());
    EXPECT_EQ(RowTrim(1), "XMODEM RECEIVE"); // displayed like any text
    EXPECT_EQ(term.link.RxWaiting(), 2u);     // the data stays for the transfer
    EXPECT_TRUE(term.transfers.Watched().empty());
    Receive("more");
    Tick();
    EXPECT_EQ(term.link.RxWaiting(), 6u); // handed over: nothing drained
    EXPECT_TRUE(term.transfers.Take());     // the transfer's tick starts it once
    EXPECT_FALSE(term.transfers.Take());
    EXPECT_TRUE(term.transfers.Pending());  // and owns the link until it ends
    term.transfers.UploadEnded();
    EXPECT_FALSE(term.transfers.Pending());
}

TEST_F(PumpFixture, RequestLineSplitAcrossTicksIsStillRecognised)
{
    term.transfers.Arm();
    Receive("xx XMODEM SE");
    Tick();
    Receive("ND\r\n");
    Tick();
    EXPECT_TRUE(term.transfers.DownloadPending());
}

TEST_F(PumpFixture, RequestLineAfterTheArmingRunsOutIsOnlyShown)
{
    term.transfers.Arm();
    Receive("XMODEM SE");
    Tick(17); // 17 working ticks of 15 ms use up the 250 ms
    EXPECT_FALSE(term.transfers.Armed());
    EXPECT_TRUE(term.transfers.Watched().empty());
    Receive("ND\r\n");
    Tick();
    EXPECT_FALSE(term.transfers.Pending());
}

TEST_F(PumpFixture, RequestLineWithoutTransferKeyIsOnlyShown)
{
    Receive("XMODEM SEND\r\n");
    Tick();
    EXPECT_FALSE(term.transfers.Pending());
    EXPECT_EQ(RowTrim(1), "XMODEM SEND");
}

TEST_F(PumpFixture, HoldScreenKeepsBytesUntilReleased)
{
    term.hold.Toggle();
    Receive("held");
    Tick();
    EXPECT_EQ(RowTrim(1), "");
    EXPECT_EQ(term.link.RxWaiting(), 4u);
    term.hold.Toggle();
    Tick();
    EXPECT_EQ(RowTrim(1), "held");
}

TEST_F(PumpFixture, ScrollAwayMovesTheScreenUpOneLinePerTick)
{
    term.text.SetCursor(1, 10);
    term.text.WriteString("ten");
    term.keys.LastKeyTime = clock.Now();
    term.hold.StartScrollAway();
    Tick();
    EXPECT_EQ(CursorRow(), 9);
    EXPECT_EQ(RowTrim(9), "ten");
    Tick(8);
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(RowTrim(1), "ten");
    EXPECT_FALSE(term.hold.ScrollingAway());
}

TEST_F(PumpFixture, ScrollAwayStopsOneSecondAfterTheLastKey)
{
    term.text.SetCursor(1, 20);
    term.keys.LastKeyTime = clock.Now() - 990;
    term.hold.StartScrollAway();
    Tick(); // 1005 ms after the key: this line and no more
    EXPECT_FALSE(term.hold.ScrollingAway());
    Tick(3);
    EXPECT_EQ(CursorRow(), 19);
}

// A view whose status half takes a given time.
struct SlowView : FakeView {
    FakeClock* clock = nullptr;
    int cost = 0;
    void StatusUpdate() override { clock->Advance(uint64_t(cost)); }
};

TEST_F(PumpFixture, StatusWorkCountsAgainstTheThirtyMillisecondBudget)
{
    SlowView slow;
    slow.clock = &clock;
    slow.Attach(term, clock);
    term.pump.SetView(&slow);
    Receive("abc");
    slow.cost = 30;
    Tick();
    EXPECT_EQ(term.link.RxWaiting(), 3u); // the budget was spent before the drain
    slow.cost = 29;
    Tick();
    EXPECT_EQ(term.link.RxWaiting(), 0u);
}

TEST_F(PumpFixture, BusyGuiSkipsEverySecondTick)
{
    Receive("a");
    clock.Advance(200); // the GUI has not been idle for 200 ms
    term.pump.ReceiveTick();
    EXPECT_FALSE(term.link.RxEmpty());
    term.pump.ReceiveTick();
    EXPECT_TRUE(term.link.RxEmpty());
}

// The I/O thread stops reading while the ring is full and sleeps out its
// pass; the drain wakes it as room frees up, but leaves a thread that keeps
// up with the line alone.
TEST_F(PumpFixture, DrainingANearlyFullRingWakesTheIoThreadEvery16KiB)
{
    auto fill = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_TRUE(term.link.StoreRx('x'));
    };
    auto wakes = [&] {
        uint64_t v = 0;
        return ::read(term.link.WakeFd(), &v, sizeof v) == sizeof v ? v : 0;
    };
    wakes();
    fill(kRxSize / 2);
    Tick();
    EXPECT_TRUE(term.link.RxEmpty());
    EXPECT_EQ(wakes(), 0u);
    fill(kRxSize - 1);
    Tick();
    EXPECT_TRUE(term.link.RxEmpty());
    EXPECT_EQ(wakes(), (kRxSize - 1) / (16 * 1024));
}

TEST_F(PumpFixture, CursorIsPlacedOnItsCellAndColumn81ShowsInColumn80)
{
    Receive(std::string(80, 'a'));
    Tick();
    EXPECT_EQ(CursorCol(), 81);
    EXPECT_EQ(view.left, 79 * term.cell.CellWidth);
    EXPECT_EQ(view.top, 0);
    Receive("\r\n\n");
    Tick();
    EXPECT_EQ(view.left, 0);
    EXPECT_EQ(view.top, 2 * term.cell.CellHeight);
}

TEST_F(PumpFixture, CursorBlinksAndShowsAtOnceWhenItMoves)
{
    clock.Set(1000 * 1000); // phase 0
    Tick();
    EXPECT_TRUE(view.visible);
    clock.Set(1000 * 1000 + 500 - 15); // phase 2 after the tick's advance
    Tick();
    EXPECT_FALSE(view.visible);
    Receive("x");
    Tick(); // drawn after the blink step of this tick
    Tick();
    EXPECT_TRUE(view.visible); // moved: shown at once, in the off phase
    term.text.model().CursorEnabled = false;
    term.text.SetCursor(5, 5);
    Tick();
    EXPECT_FALSE(view.visible);
}

TEST_F(PumpFixture, CursorIsGreenWhenTypingGivesCapitals)
{
    Tick();
    EXPECT_EQ(view.colour, WindowPresenter::kSmallLettersCursor);
    view.shift = true;
    Tick();
    EXPECT_EQ(view.colour, WindowPresenter::kCapitalsCursor);
    view.caps = true;
    Tick();
    EXPECT_EQ(view.colour, WindowPresenter::kSmallLettersCursor);
}

TEST_F(PumpFixture, NearlyFullRingSuppressesDrawingUntilBelow95Percent)
{
    view.status = &term.status;
    term.hold.Toggle();
    Receive(std::string(kRxSize - 1, 'z'));
    Tick();
    EXPECT_TRUE(term.pump.DrawPaused());
    uint8_t b;
    while (term.link.RxWaiting() > kRxSize * 94 / 100)
        term.link.TakeRxByte(b);
    Tick();
    EXPECT_FALSE(term.pump.DrawPaused());
}

TEST_F(PumpFixture, DrawingPausesAbove98PercentAndResumesBelow95)
{
    // The display is held, so the ring keeps what each step puts in it.
    term.hold.Toggle();
    const struct {
        int percent;
        bool paused;
    } steps[] = {{50, false}, {98, false}, {99, true}, {97, true}, {95, true},
                 {94, false}, {96, false}, {98, false}, {99, true}, {0, false}};
    for (const auto& s : steps) {
        term.link.FlushRx();
        Receive(std::string(size_t((uint64_t(s.percent) * kRxSize + 99) / 100), 'z'));
        Tick();
        EXPECT_EQ(term.pump.DrawPaused(), s.paused) << s.percent << " %";
    }
}

// A flood: the I/O thread refills the ring as fast as the drain empties it.
// The drain goes on between the ticks, one slice at a time, until the bytes
// stop; the status row and the painting keep their 15 ms rhythm.
TEST_F(PumpFixture, AFloodIsDrainedBetweenTheTicksWhileTheRingRefills)
{
    int shown = 0;
    struct CountingView : FakeView {
        int* shown = nullptr;
        void StatusUpdate() override { ++*shown; }
    } counting;
    counting.shown = &shown;
    counting.Attach(term, clock);
    term.pump.SetView(&counting);
    const std::string ring(kRxSize - 1, 'x');
    Receive(ring);
    Tick();
    EXPECT_TRUE(term.link.RxEmpty());
    EXPECT_FALSE(term.pump.SliceOnly());
    EXPECT_EQ(shown, 1);
    // The ring was emptied while the device had more: look again soon.
    EXPECT_EQ(term.pump.NextTickMs(), ReceivePump::kRefillMs);
    uint64_t drained = ring.size();
    for (int ms = 1; ms < ReceivePump::kInterval; ms += ReceivePump::kRefillMs) {
        clock.Advance(ReceivePump::kRefillMs);
        Idle();
        Receive(ring);
        term.pump.ReceiveTick();
        ASSERT_TRUE(term.pump.SliceOnly()) << ms;
        ASSERT_TRUE(term.link.RxEmpty()) << ms;
        drained += ring.size();
    }
    EXPECT_GT(drained, 10u * kRxSize) << "more than one ring per tick";
    EXPECT_EQ(shown, 1) << "the in-between drains show nothing";
    // The interval is over: the next is a whole tick again.
    clock.Advance(ReceivePump::kRefillMs);
    Idle();
    Receive(ring);
    term.pump.ReceiveTick();
    EXPECT_FALSE(term.pump.SliceOnly());
    EXPECT_EQ(shown, 2);
    // The flood ends: a drain of a few bytes waits for the next tick.
    Receive("end");
    clock.Advance(ReceivePump::kRefillMs);
    term.pump.ReceiveTick();
    EXPECT_TRUE(term.pump.SliceOnly());
    EXPECT_TRUE(term.link.RxEmpty());
    EXPECT_EQ(term.pump.NextTickMs(), ReceivePump::kInterval - ReceivePump::kRefillMs);
    // A line's pace never looks like a flood.
    Tick();
    Receive(std::string(ReceivePump::kFloodBytes - 1, 'y'));
    Tick();
    EXPECT_EQ(term.pump.NextTickMs(), ReceivePump::kInterval);
}

// Bytes that take long (each BEL, or each graphics fill, costs a
// millisecond; the thin lines between the fills cost nothing): a drain stops
// after its slice with bytes still waiting, the window gets its events, and
// the next slice follows at once; a whole tick every 15 ms, none sooner.
TEST_F(PumpFixture, ASlowStreamIsDrainedInSlicesWithTheTicksKeptRegular)
{
    term.text.model().BellRung = [this] { clock.Advance(1); };
    console.DiagMode = 2; // each graphics command writes a line: the fills' cost
    console.onLine = [this](const std::string& line) {
        if (line.find("<DLE>F") != std::string::npos)
            clock.Advance(1);
    };
    std::string bells(31, 'a');
    bells += '\a';
    // Three fills in every 32 bytes: they are not found by counting bytes.
    const std::string fills = "\x10" "F 1,1\r\x10L 0,0,3,3\r\x10" "F 2,2\r\x10" "F 3,3\r";
    for (const std::string& chunk : {bells, fills}) {
        SCOPED_TRACE(chunk);
        std::string stream;
        for (int i = 0; i < 200; ++i)
            stream += chunk;
        Receive(stream);
        std::vector<halvix::Tick> whole;
        const halvix::Tick begin = clock.Now();
        while (!term.link.RxEmpty() && clock.Now() - begin < 1000) {
            const halvix::Tick before = clock.Now();
            const uint32_t waiting = term.link.RxWaiting();
            Idle();
            term.pump.ReceiveTick();
            if (!term.pump.SliceOnly())
                whole.push_back(before);
            const int64_t took = int64_t(clock.Now() - before);
            EXPECT_LE(took, ReceivePump::kSliceMs + 1) << "a slice ran long";
            EXPECT_LT(term.link.RxWaiting(), waiting) << "a slice took nothing";
            const int next = term.pump.NextTickMs();
            if (!term.link.RxEmpty()) {
                EXPECT_EQ(next, 0) << "bytes wait: the next slice at once";
            }
            clock.Advance(uint64_t(next));
        }
        EXPECT_TRUE(term.link.RxEmpty());
        ASSERT_GE(whole.size(), 10u);
        for (size_t i = 1; i < whole.size(); ++i) {
            EXPECT_GE(whole[i] - whole[i - 1], uint64_t(ReceivePump::kInterval)) << i;
            EXPECT_LE(whole[i] - whole[i - 1], uint64_t(ReceivePump::kInterval + ReceivePump::kSliceMs + 1)) << i;
        }
        clock.Advance(100);
    }
    EXPECT_EQ(term.text.RowText(1).substr(0, 3), "aaa");
}

// The bytes inside a graphics command are taken from the ring in runs: the
// screen, the graphics layer and the answers are those of the same bytes
// fed one at a time, wherever the ticks cut the stream and the ring wraps,
// with ENQs, escape sequences and overlong commands inside the commands.
TEST_F(PumpFixture, CommandsTakenInRunsLeaveWhatByteByByteLeaves)
{
    const std::string pieces[] = {
        "\x10LINE 1,2,300,40\r",
        "\x10LI\x05NE 5,5,90,9\r",
        "\x10PLOT 3,\x1b[31m4\r",
        "\x10INK 255,0,0,1\r\n",
        "\x10" + std::string(260, '7') + "\r",
        "\x10L 0,0," + std::string(238, '0') + "9,9\r",
        "abc\r\n",
        "\x10X\r",
        "\x10" "ARC 40,40,80,80,0,270\r",
        "\x10MOVETO 7,7\x1b",
    };
    GoOnline();
    TermFixture byteWise;
    byteWise.GoOnline();
    // Near the ring's end, so the stream wraps.
    const std::string filler(kRxSize - 100, 'x');
    Receive(filler);
    byteWise.Feed(filler);
    while (!term.link.RxEmpty())
        Tick();
    std::mt19937 rng(7);
    std::string stream;
    for (int i = 0; i < 300; ++i)
        stream += pieces[rng() % std::size(pieces)];
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min<size_t>(stream.size() - at, 1 + rng() % 700);
        Receive(std::string_view(stream).substr(at, n));
        Tick();
        at += n;
    }
    while (!term.link.RxEmpty())
        Tick();
    byteWise.Feed(stream);
    for (int row = 1; row <= kRows; ++row)
        EXPECT_EQ(Row(row), byteWise.Row(row)) << row;
    EXPECT_EQ(CursorRow(), byteWise.CursorRow());
    EXPECT_EQ(CursorCol(), byteWise.CursorCol());
    EXPECT_TRUE(term.gfxLayer.image == byteWise.term.gfxLayer.image);
    const std::string answers = Sent();
    EXPECT_EQ(answers, byteWise.Sent());
    EXPECT_GE(std::count(answers.begin(), answers.end(), '\x06'), 10);
}

// After a tick: every 15 ms while anything moves or just moved; on a quiet
// window, the wait until the clock alone changes what it shows.
TEST_F(PumpFixture, AQuietWindowWaitsForItsNextVisibleChange)
{
    struct Case {
        const char* name;
        std::function<void(PumpFixture&)> set;
        int64_t sinceSecond; // ms past a whole second (the blink's grid)
        std::array<int64_t, 2> ages;
        int next;
    } cases[] = {
        {"nothing but the blink", nullptr, 100, {INT64_MAX, INT64_MAX}, 400},
        {"the cursor hides at 500", nullptr, 300, {INT64_MAX, INT64_MAX}, 200},
        {"the cursor shows at 1000", nullptr, 880, {INT64_MAX, INT64_MAX}, 120},
        {"an age's tenth", nullptr, 100, {40, INT64_MAX}, 40},
        {"two ages within 15 ms: one tick", nullptr, 100, {40, 52}, 52},
        {"two ages 20 ms apart: the first", nullptr, 100, {40, 60}, 40},
        {"an age and the blink within 15 ms", nullptr, 310, {INT64_MAX, 182}, 190},
        {"a change in 3 ms: a tick just over 15", nullptr, 100, {3, INT64_MAX}, 16},
        {"cursor off: no blink, the slowest tick", [](PumpFixture& f) { f.term.text.model().CursorEnabled = false; },
         300, {INT64_MAX, INT64_MAX}, 500},
        {"activity within the second", [](PumpFixture& f) { f.term.pump.NoteActivity(); }, 100, {}, 15},
        {"a byte waits", [](PumpFixture& f) { f.Receive("x"); }, 100, {}, 15},
        {"animating", [](PumpFixture& f) { f.view.animating = true; }, 100, {}, 15},
        {"held", [](PumpFixture& f) { f.term.hold.Toggle(); }, 100, {}, 15},
        {"scrolling away", [](PumpFixture& f) { f.term.hold.StartScrollAway(); }, 100, {}, 15},
        {"armed", [](PumpFixture& f) { f.term.transfers.Arm(); }, 100, {}, 15},
        {"handed over", [](PumpFixture& f) { f.term.transfers.RequestDownload(); }, 100, {}, 15},
        {"stalled",
         [](PumpFixture& f) {
             LinkProbe::State(f.term.link).ThreadHeartbeat = f.clock.Now() - ReceivePump::kStallMs - 1;
             f.term.pump.ReceiveTick();
             f.term.text.model().CursorMoved = false;
         },
         100, {}, 15},
        {"pasting", [](PumpFixture& f) { f.term.paste.PastePos = 1; }, 100, {}, 15},
        {"the cursor moved", [](PumpFixture& f) { f.term.text.model().CursorMoved = true; }, 100, {}, 15},
        {"the GUI is busy", [](PumpFixture& f) { f.clock.Advance(101); }, 100, {}, 15},
    };
    struct Fresh : PumpFixture {
        void TestBody() override {}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh f;
        f.term.pump.ReceiveTick();
        f.clock.Advance(ReceivePump::kQuietAfterMs + 1000 - f.clock.Now() % 1000 + uint64_t(c.sinceSecond));
        f.Idle();
        f.view.ages = c.ages;
        if (c.set)
            c.set(f);
        EXPECT_EQ(f.term.pump.NextTickMs(), c.next);
    }
}

// Received bytes keep the ticks regular for a second after the last one.
TEST_F(PumpFixture, DrainedBytesKeepTheTicksRegularForASecond)
{
    Tick(70);
    EXPECT_GT(term.pump.NextTickMs(), ReceivePump::kInterval);
    Receive("x");
    Tick();
    EXPECT_EQ(term.pump.NextTickMs(), ReceivePump::kInterval);
    Tick(66);
    EXPECT_EQ(term.pump.NextTickMs(), ReceivePump::kInterval);
    Tick(1);
    EXPECT_GT(term.pump.NextTickMs(), ReceivePump::kInterval);
}

} // namespace
