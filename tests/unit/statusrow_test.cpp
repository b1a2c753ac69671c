// The status row on a fake clock: label texts and colours as tables, which
// labels show when, titles, the online lamp and busy pointer, the panels,
// and that nothing unchanged is assigned again.
#include <gtest/gtest.h>

#include <vector>

#include <climits>
#include <sys/ioctl.h>

#include "tests/support/Fixtures.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/SerialFakes.h"
#include "transfer/CaptureView.h"

using namespace halvix;
using halvix::test::TermFixture;

namespace {

// Remembers what the row set and counts every call that changes something.
struct RecordingView : StatusRowView {
    // Slots are indexed by label number: 3 is the buffer fill, 4 the online lamp, 5 logging, 6 the
    // paste count, 7 the modem lines.
    std::array<std::string, kStatusLabels> caption{"00 row=01 col=01 key=00", "00000", "00000", "NN%",
                                                   "online", "logging", "[000000]", "dtr rts cts dsr"};
    std::array<uint32_t, kStatusLabels> colour{kNoBackground, kNoBackground, kNoBackground, kLabelGrey, kLabelLime, kLabelYellow, kLabelAqua, kNoBackground};
    // Only the first label starts visible. That is what the visibility table gives for an idle
    // offline link, "10000000".
    std::array<bool, kStatusLabels> visible{true, false, false, false, false, false, false, false};
    std::string windowCaption, appTitle;
    bool busy = false;
    bool picture = false;
    int pictureShows = 0, pictureHides = 0, volumeHides = 0;
    // The setters raise changes even when the new value equals the old one, so a needless
    // assignment shows up in the count. SetTitles raises both counters.
    int titleSets = 0, changes = 0;

    std::string LabelCaption(int i) const override { return caption[size_t(i)]; }
    uint32_t LabelColour(int i) const override { return colour[size_t(i)]; }
    bool LabelVisible(int i) const override { return visible[size_t(i)]; }
    void SetLabelCaption(int i, std::string_view t) override { caption[size_t(i)] = t, ++changes; }
    void SetLabelColour(int i, uint32_t c) override { colour[size_t(i)] = c, ++changes; }
    void SetLabelVisible(int i, bool v) override { visible[size_t(i)] = v, ++changes; }
    void SetTitles(std::string_view w, std::string_view a) override
    {
        windowCaption = w, appTitle = a, ++titleSets, ++changes;
    }
    void SetBusyPointer(bool b) override { busy = b, ++changes; }
    void HideVolumePanel() override { ++volumeHides, ++changes; }
    bool FocusPictureVisible() const override { return picture; }
    void ShowFocusPicture() override { picture = true, ++pictureShows, ++changes; }
    void HideFocusPicture() override { picture = false, ++pictureHides, ++changes; }
};

// A device whose modem lines the test sets, or whose line read fails.
struct ModemDevice final : DeviceIo {
    int bits = 0;
    // An errno value that makes the next TIOCMGET fail; 0 lets it succeed.
    int failWith = 0;
    // Counts failed reads too, so a count of 0 proves the row never asked for the lines.
    int reads = 0;
    int Open(const char*, int, mode_t) override { return 7; }
    int Close(int) override { return 0; }
    ssize_t Read(int, void*, size_t) override { return 0; }
    ssize_t Write(int, const void*, size_t n) override { return ssize_t(n); }
    int Ioctl(int, unsigned long request, uintptr_t arg) override
    {
        // Other requests succeed without touching arg and are not counted.
        if (request != TIOCMGET)
            return 0;
        ++reads;
        if (failWith) {
            errno = failWith;
            return -1;
        }
        *reinterpret_cast<int*>(arg) = bits;
        return 0;
    }
    int SetAttr(int, int, const termios&) override { return 0; }
};

// The TermFixture base is built before the members, so term and clock exist when row is
// initialised. modem must stay declared before row, which is constructed with it and sees later
// changes to its bits.
struct StatusFixture : TermFixture, ::testing::Test {
    RecordingView view;
    ModemDevice modem;
    StatusRow row{term.link, term.text, term.keys, term.pump, term.hold, term.transfers, term.paste, term.vt, modem};
    // The constructor hands the row pointers to these flags, so a test changes the conditions
    // simply by assigning them before a tick.
    bool loggingOn = false, lampTest = false, appActive = true, dialogOpen = false;

    StatusFixture()
    {
        row.sources = {&loggingOn, &lampTest, &appActive, &dialogOpen};
        row.SetView(&view);
        // All stamps share one fake instant, so ages start at 0, the heartbeat is fresh and the
        // last escape sequence counts as recent. Tests then move a stamp back or advance the
        // clock.
        const Tick now = clock.Now();
        LinkState& s = LinkProbe::State(term.link);
        s.LastRxTime = now;
        s.LastTxTime = now;
        s.ThreadHeartbeat = now;
        term.vt.LastEscapeTime = now;
    }
    // A receive tick: the pump looks at the I/O thread's heartbeat.
    void TickPump()
    {
        // A test that changes ThreadHeartbeat calls this before Update, because the stall is found
        // by the pump's tick and the row only shows the finding.
        term.pump.NoteIdle();
        term.pump.ReceiveTick();
    }
    void GoOnline(const std::string& path = "/dev/ttyUSB0", int32_t baud = 115200)
    {
        // Writes the link state directly and opens nothing. The kind of line is not set here, so
        // tests of network ports call net.Begin first.
        LinkState& s = LinkProbe::State(term.link);
        s.DevicePath = path;
        s.DeviceBaud = baud;
        s.DeviceHandle = 7;
        s.ConnectionState = Online;
    }
    void Fill(uint32_t waiting)
    {
        // With the read index at 0 the write index is itself the number of waiting bytes.
        LinkProbe::Rx(term.link).RxRead = 0;
        LinkProbe::Rx(term.link).RxWrite = waiting;
    }
    const std::string& Caption(int label) const { return view.caption[size_t(label)]; }
    uint32_t Colour(int label) const { return view.colour[size_t(label)]; }
};

TEST(StatusTexts, AgesInTheirThreeFormats)
{
    // Values are cut off, not rounded: 59999 ms stays "59.9s", and 125400 ms is 2 minutes and 5.4
    // seconds, shown as "02:05". Each text is five characters wide, which is why " >1h " carries
    // spaces.
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00.0s"},        {1234, "01.2s"},       {59999, "59.9s"},     {60000, "01:00"},
        {125400, "02:05"},   {3599999, "59:59"},    {3600000, " >1h "},   {INT64_MAX, " >1h "},
        {-40, "00.0s"}, // stamped by the I/O thread after the tick read the clock
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgeText(c.ms), c.text) << c.ms;
}

// A tick that waits for the next change of an age must neither miss it nor
// wake before it.
TEST(StatusTexts, AnAgesTextChangesExactlyWhenItsWaitSays)
{
    // These ages sit on both sides of the places where the text or its format changes: tenths of a
    // second, the first minute and the last second before the hour.
    std::vector<int64_t> ages = {0, 99, 100, 59899, 59900, 59999, 60000, 60999, 3598999, 3599000, 3599999};
    // A step of 997 ms moves the sample 3 ms back within the second each time, so it does not keep
    // hitting the same offset.
    for (int64_t ms = 1; ms < 3600000; ms += 997)
        ages.push_back(ms);
    for (int64_t ms : ages) {
        // For example, 1234 ms reads "01.2s" until 1300, a wait of 66 ms, while 125400 ms reads
        // "02:05" until 126000, a wait of 600 ms.
        const int64_t wait = MsUntilAgeTextChanges(ms);
        ASSERT_GT(wait, 0) << ms;
        EXPECT_EQ(AgeText(ms + wait - 1), AgeText(ms)) << ms;
        EXPECT_NE(AgeText(ms + wait), AgeText(ms)) << ms;
    }
    EXPECT_EQ(MsUntilAgeTextChanges(3600000), kNever);
    // A negative age waits only until it reaches 0, where the text is still "00.0s". The loop's
    // check that the text differs after the wait would not hold for it, so it is tested apart.
    EXPECT_EQ(MsUntilAgeTextChanges(-40), 40); // stamped after the tick read the clock
}

TEST(StatusTexts, LastByteCursorAndKey)
{
    // Only the key treats 0xFF specially, printing a backslash and an n; a last byte of 0xFF stays
    // "FF". The column is printed as given, 81 included.
    const struct {
        uint8_t lastChar;
        int32_t row, col;
        uint8_t key;
        const char* text;
    } cases[] = {
        {0x00, 1, 1, 0x00, "00 row=01 col=01 key=00"},
        {0xab, 24, 81, 0x0D, "AB row=24 col=81 key=0D"},
        {0x41, 5, 7, 0xFF, "41 row=05 col=07 key=\\n"},
        {0xFF, 5, 7, 0x1B, "FF row=05 col=07 key=1B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusText(c.lastChar, c.row, c.col, c.key), c.text);
}

TEST(StatusTexts, PasteStillToSend)
{
    // The position counts from 1, so the rest is length - pos + 1: at 100 of 100 one character is
    // left. Position 0 means no paste and drops the brackets. Results are held between 0 and
    // 999999, and the INT32_MIN row needs a subtraction wider than 32 bits.
    const struct {
        int32_t pos, length;
        const char* text;
    } cases[] = {
        {0, 500, "000000"},          {1, 100, "[000100]"},       {100, 100, "[000001]"},
        {101, 100, "[000000]"},      {500, 100, "[000000]"},     {1, INT32_MAX, "[999999]"},
        {INT32_MIN, INT32_MAX, "[999999]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasteCountText(c.pos, c.length), c.text) << c.pos << " " << c.length;
}

TEST(StatusTexts, ModemLinesUpperCaseWhenActive)
{
    EXPECT_EQ(ModemLinesText(0), "dtr rts cts dsr");
    EXPECT_EQ(ModemLinesText(TIOCM_DTR | TIOCM_CTS), "DTR rts CTS dsr");
    // Carrier detect has no place in the text, so its bit changes nothing.
    EXPECT_EQ(ModemLinesText(TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CD), "DTR RTS CTS DSR");
}

TEST(StatusTexts, VisibilityTable)
{
    // The values are single bits so that one row can combine conditions. O is 0 and only marks a
    // row without any; being online comes from the separate offline column.
    enum { O = 0, S = 1, L = 2, G = 4, P = 8 }; // online, stalled, lamp test, logging, pasting
    const struct {
        int conditions;
        bool offline;
        const char* shown; // labels 1..8
    } cases[] = {
        {O, true, "10000000"},  {O, false, "11111001"}, {S, true, "11100000"},
        {G, true, "10000100"},  {P, true, "10000010"},  {L, true, "11111111"},
        {G | P, false, "11111111"},
    };
    for (const auto& c : cases) {
        StatusConditions k;
        k.offline = c.offline;
        k.stalled = c.conditions & S;
        k.lampTest = c.conditions & L;
        k.loggingOn = c.conditions & G;
        k.pasting = c.conditions & P;
        const auto v = StatusVisibility(k);
        // Building a string of digits makes a failure print the whole row of labels at once.
        std::string got;
        for (bool b : v)
            got += b ? '1' : '0';
        EXPECT_EQ(got, c.shown) << "conditions " << c.conditions << " offline " << c.offline;
    }
}

TEST_F(StatusFixture, FillPercentAndColourOnlyWhenTheTextChanges)
{
    // The percentages lie at the colour steps: grey still at 9, aqua from 10, and red already at
    // 98.
    const struct {
        int percent;
        const char* text;
        uint32_t colour;
    } cases[] = {
        {9, "09%", kLabelGrey}, {10, "10%", kLabelAqua}, {50, "50%", kLabelYellow}, {98, "98%", kLabelRed}, {99, "99%", kLabelRed},
    };
    // Adding 99 before dividing by 100 rounds up. With a buffer of 65536 bytes, 9% gives 5899
    // bytes, while 5898 would still read 8%. The 64-bit product cannot overflow for a 32-bit size.
    for (const auto& c : cases) {
        // The smallest fill that rounds down to the percentage.
        Fill(uint32_t((uint64_t(c.percent) * kRxSize + 99) / 100));
        row.Update();
        EXPECT_EQ(Caption(RxFillLabel), c.text);
        EXPECT_EQ(Colour(RxFillLabel), c.colour) << c.text;
    }
    // One byte short of the buffer size must still read 99%, which keeps the text at two digits.
    Fill(kRxSize - 1);
    row.Update();
    EXPECT_EQ(Caption(RxFillLabel), "99%");

    // The colour follows the caption only: painted over, it stays until the
    // text changes again.
    view.colour[RxFillLabel] = kNoBackground;
    row.SetView(&view);
    row.Update();
    EXPECT_EQ(Colour(RxFillLabel), kNoBackground);
    Fill(0);
    row.Update();
    EXPECT_EQ(Caption(RxFillLabel), "00%");
    EXPECT_EQ(Colour(RxFillLabel), kLabelGrey);
}

TEST_F(StatusFixture, StatusLabelShowsLastByteCursorAndKey)
{
    // The sequence puts the cursor at row 5, column 7. Printing A (0x41) then moves it on, hence
    // column 8 in the expected text.
    Feed("\x1b[5;7HA");
    term.keys.LastKeyCode = 0xFF;
    row.Update();
    EXPECT_EQ(Caption(StatusTextLabel), "41 row=05 col=08 key=\\n");
}

TEST_F(StatusFixture, TitlesFollowTheLinkStateAndAreSetOnlyOnAChange)
{
    // The first Update sets the titles although the link was offline from the start; the second
    // finds them unchanged and leaves titleSets at 1.
    row.Update();
    EXPECT_EQ(view.windowCaption, "Corvane (LINUX)   (build: 27-september-2021)  test");
    EXPECT_EQ(view.appTitle, "offline");
    row.Update();
    EXPECT_EQ(view.titleSets, 1);

    GoOnline("/dev/ttyACM0", 460800);
    row.Update();
    EXPECT_EQ(view.windowCaption, "/dev/ttyACM0:460800   Corvane (LINUX)   (build: 27-september-2021)  test");
    EXPECT_EQ(view.appTitle, "/dev/ttyACM0:460800");
    row.Update();
    EXPECT_EQ(view.titleSets, 2);

    // A state between the two leaves the titles as they are.
    LinkProbe::State(term.link).ConnectionState = 1;
    row.Update();
    EXPECT_EQ(view.titleSets, 2);
    term.link.MarkOffline();
    row.Update();
    EXPECT_EQ(view.titleSets, 3);
    EXPECT_EQ(view.appTitle, "offline");
}

TEST_F(StatusFixture, AgesCountFromTheHeartbeatWhileTheThreadIsStalled)
{
    GoOnline();
    LinkState& s = LinkProbe::State(term.link);
    s.LastRxTime = clock.Now() - 5000;
    s.LastTxTime = clock.Now() - 125400;
    row.Update();
    EXPECT_EQ(Caption(RxAgeLabel), "05.0s");
    EXPECT_EQ(Caption(TxAgeLabel), "02:05");
    EXPECT_EQ(Colour(RxAgeLabel), kNoBackground);
    EXPECT_EQ(Colour(TxAgeLabel), kNoBackground);

    // The thread has been stuck in a read for 400 ms.
    s.ThreadHeartbeat = clock.Now() - 400;
    s.ReadBusy = true;
    TickPump(); // the tick that finds the thread stalled
    row.Update();
    // The pointer is set by the blink tick, not by Update, so both must run before it is checked.
    row.BlinkTimeUpdate(0);
    EXPECT_EQ(Caption(RxAgeLabel), "00.4s");
    EXPECT_EQ(Caption(TxAgeLabel), "00.4s");
    EXPECT_EQ(Colour(RxAgeLabel), kLabelYellow);
    EXPECT_EQ(Colour(TxAgeLabel), kLabelLime);
    EXPECT_TRUE(view.busy);

    // Stuck in a write instead.
    s.ReadBusy = false;
    s.WriteBusy = true;
    // No pump tick is needed here: the stall already found still stands, and Update reads the busy
    // flags itself to choose which age turns yellow.
    row.Update();
    EXPECT_EQ(Colour(RxAgeLabel), kLabelLime);
    EXPECT_EQ(Colour(TxAgeLabel), kLabelYellow);

    // Offline, a stalled thread still shows its ages.
    s.ConnectionState = Offline;
    row.Update();
    EXPECT_TRUE(view.visible[RxAgeLabel]);
    EXPECT_FALSE(view.visible[RxFillLabel]);

    // Recovery takes the same path as the stall: a fresh heartbeat, a pump tick to notice it,
    // Update for labels and colours, then a blink tick for the pointer.
    s.ThreadHeartbeat = clock.Now();
    TickPump();
    s.WriteBusy = false;
    row.Update();
    row.BlinkTimeUpdate(1);
    EXPECT_EQ(Colour(RxAgeLabel), kNoBackground);
    EXPECT_EQ(Colour(TxAgeLabel), kNoBackground);
    EXPECT_FALSE(view.visible[RxAgeLabel]);
    EXPECT_FALSE(view.busy);
}

TEST_F(StatusFixture, BusyPointerWhileATransferWaitsForItsRequest)
{
    for (bool upload : {true, false}) {
        // A request alone, with no transfer started, is enough to turn the pointer busy at the
        // next blink tick.
        upload ? term.transfers.RequestUpload() : term.transfers.RequestDownload();
        row.BlinkTimeUpdate(0);
        EXPECT_TRUE(view.busy);
        upload ? term.transfers.UploadEnded() : term.transfers.DownloadEnded();
        row.BlinkTimeUpdate(1);
        EXPECT_FALSE(view.busy);
    }
}

TEST_F(StatusFixture, OnlineLampBlinksWhileTheDisplayIsHeld)
{
    term.hold.Toggle();
    // Even phases are yellow and odd ones lime.
    const uint32_t held[4] = {kLabelYellow, kLabelLime, kLabelYellow, kLabelLime};
    for (int phase = 0; phase < 4; ++phase) {
        row.BlinkTimeUpdate(phase);
        EXPECT_EQ(Colour(OnlineLampLabel), held[phase]) << phase;
    }
    term.hold.Toggle();
    // Phase 2 would be yellow under a hold, so lime here shows that the release took effect.
    row.BlinkTimeUpdate(2);
    EXPECT_EQ(Colour(OnlineLampLabel), kLabelLime);
}

TEST_F(StatusFixture, PasteCountColouredByTheLastEscapeSequence)
{
    term.paste.PastePos = 1;
    term.paste.PasteLength = 300;
    // The constructor stamped the last escape sequence, which is now 501 ms old and gives lime.
    // Below, exactly 500 ms still gives aqua, so the limit belongs to the recent side.
    clock.Advance(501);
    row.Update();
    EXPECT_EQ(Caption(PasteCountLabel), "[000300]");
    EXPECT_EQ(Colour(PasteCountLabel), kLabelLime);
    EXPECT_TRUE(view.visible[PasteCountLabel]);
    term.vt.LastEscapeTime = clock.Now() - 500;
    term.paste.PastePos = 2;
    row.Update();
    EXPECT_EQ(Caption(PasteCountLabel), "[000299]");
    EXPECT_EQ(Colour(PasteCountLabel), kLabelAqua);
    // Position 0 ends the paste whatever the length still says: the label loses its brackets and
    // is hidden.
    term.paste.PastePos = 0;
    row.Update();
    EXPECT_EQ(Caption(PasteCountLabel), "000000");
    EXPECT_FALSE(view.visible[PasteCountLabel]);
}

TEST_F(StatusFixture, ModemLinesReadWhileOnline)
{
    // Offline, the label holds the lamp test text and the device is not asked for its lines.
    row.Update();
    EXPECT_EQ(Caption(ModemLinesLabel), "## lamp test ##");
    EXPECT_EQ(modem.reads, 0);
    GoOnline();
    modem.bits = TIOCM_RTS | TIOCM_DSR;
    row.Update();
    EXPECT_EQ(Caption(ModemLinesLabel), "dtr RTS cts DSR");
    modem.failWith = ENOTTY;
    row.Update();
    EXPECT_EQ(Caption(ModemLinesLabel), "--- --- --- ---");
    // A failed read is not remembered: the next Update asks again and shows the lines.
    modem.failWith = 0;
    row.Update();
    EXPECT_EQ(Caption(ModemLinesLabel), "dtr RTS cts DSR");
}

TEST_F(StatusFixture, AConnectionBeingMadeShowsInTheTitlesAndCountsDown)
{
    row.Update();
    // The attempt carries its target, its start time and its limit of 5000 ms, from which the
    // countdown is worked out.
    term.link.SetAttempt({"rfc2217://lab:2217", clock.Now(), 5000});
    row.Update();
    EXPECT_EQ(view.windowCaption, "connecting to rfc2217://lab:2217   Corvane (LINUX)   (build: 27-september-2021)  test");
    EXPECT_EQ(view.appTitle, "connecting");
    EXPECT_EQ(Caption(StatusTextLabel), "connecting, 5 s left");
    // 3500 ms are left, and part of a second counts as a whole one, so the label says 4.
    clock.Advance(1500);
    row.Update();
    EXPECT_EQ(Caption(StatusTextLabel), "connecting, 4 s left");
    // Given up: back to the offline titles and the usual first label.
    term.link.SetAttempt({});
    row.Update();
    EXPECT_EQ(view.appTitle, "offline");
    // The first two characters are the last byte in hex, which this test leaves open.
    EXPECT_EQ(Caption(StatusTextLabel).substr(2), " row=01 col=01 key=00");
}

TEST_F(StatusFixture, ANetworkPortShowsTheLinesTheServerReportedAndWeSet)
{
    term.link.net.Begin(LineKind::Rfc2217, 9600);
    GoOnline("rfc2217://lab:2217", 9600);
    row.Update();
    EXPECT_EQ(Caption(ModemLinesLabel), "--- --- --- ---");
    EXPECT_EQ(modem.reads, 0); // no ioctl on a socket
    // Our own lines come from what we asked for. RTS is known once this is sent, while DTR was
    // never set and stays as dashes.
    term.link.net.Control(telnet::kControlRtsOn);
    term.link.net.Pump(clock.Now());
    // A telnet subnegotiation of the COM port option (44): 107 reports the modem state, here with
    // only the CTS bit set, and 255 240 closes it. CTS therefore shows in capitals and DSR in
    // small letters.
    std::string report = {char(255), char(250), char(44), char(107), char(telnet::kModemCts), char(255), char(240)};
    term.link.net.Decode(reinterpret_cast<uint8_t*>(report.data()), report.size());
    row.Update();
    EXPECT_EQ(Caption(ModemLinesLabel), "--- RTS CTS dsr");
    EXPECT_EQ(view.appTitle, "rfc2217://lab:2217:9600");

    // A plain TCP port has neither lines nor a rate.
    term.link.MarkOffline();
    row.Update();
    term.link.net.Begin(LineKind::RawTcp, 9600);
    GoOnline("tcp://lab:3001", 9600);
    row.Update();
    EXPECT_EQ(Caption(ModemLinesLabel), "--- --- --- ---");
    EXPECT_EQ(view.appTitle, "tcp://lab:3001");
    term.link.net.Begin(LineKind::Device, 0);
}

TEST_F(StatusFixture, ModemLinesOfAPseudoTerminalCannotBeRead)
{
    halvix::test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    const int fd = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    PosixDeviceIo real;
    // A second row is needed because the fixture's own row is tied to the fake device; this one
    // makes the real ioctl.
    StatusRow realRow{term.link, term.text, term.keys, term.pump, term.hold, term.transfers, term.paste, term.vt, real};
    realRow.SetView(&view);
    GoOnline(pty.path);
    // GoOnline stored the fake handle 7, which the real ioctl must not use, so the opened
    // descriptor replaces it.
    LinkProbe::State(term.link).DeviceHandle = fd;
    realRow.Update();
    EXPECT_EQ(Caption(ModemLinesLabel), "--- --- --- ---");
    ::close(fd);
}

TEST_F(StatusFixture, LampTestShowsEveryLabelWithItsOwnText)
{
    lampTest = true;
    row.Update();
    for (int i = 0; i < kStatusLabels; ++i)
        EXPECT_TRUE(view.visible[size_t(i)]) << i;
    EXPECT_EQ(Caption(ModemLinesLabel), "## lamp test ##");
    EXPECT_EQ(Caption(PasteCountLabel), "000000");
    lampTest = false;
    loggingOn = true;
    row.Update();
    // The flags are copied as characters of value 0 and 1. The expected string needs its explicit
    // length of 8, or it would end at the first zero.
    EXPECT_EQ(std::string(view.visible.begin(), view.visible.end()), std::string("\1\0\0\0\0\1\0\0", 8));
}

TEST_F(StatusFixture, VolumePanelHidesAfterItsTimeOut)
{
    row.VolumeTimeoutMs = 3000;
    // Each call takes off 15 ms, so 3000 ms last 200 calls: after 199 there are 15 left, and the
    // next one hides the panel. At 0 further calls do nothing.
    for (int i = 0; i < 199; ++i)
        row.PanelsUpdate();
    EXPECT_EQ(view.volumeHides, 0);
    EXPECT_EQ(row.VolumeTimeoutMs, 15);
    row.PanelsUpdate();
    EXPECT_EQ(view.volumeHides, 1);
    row.PanelsUpdate();
    EXPECT_EQ(view.volumeHides, 1);
    // A time-out that is not a multiple of the tick stops at 0 too.
    row.VolumeTimeoutMs = 20;
    // 20 goes to 5 and then to 0 instead of below it, and reaching 0 hides the panel again.
    row.PanelsUpdate();
    row.PanelsUpdate();
    EXPECT_EQ(row.VolumeTimeoutMs, 0);
    EXPECT_EQ(view.volumeHides, 2);
}

TEST_F(StatusFixture, FocusPictureShowsWhileTypingGoesNowhere)
{
    // The picture shows when the application is inactive or a dialog is open. The three shown rows
    // follow one another, so the five cases hold just one show and one hide.
    const struct {
        bool active, dialog, shown;
    } cases[] = {{true, false, false}, {false, false, true}, {true, true, true}, {false, true, true},
                 {true, false, false}};
    for (const auto& c : cases) {
        appActive = c.active;
        dialogOpen = c.dialog;
        row.PanelsUpdate();
        EXPECT_EQ(view.picture, c.shown) << c.active << c.dialog;
    }
    // Each change was one call, however many ticks passed.
    EXPECT_EQ(view.pictureShows, 1);
    EXPECT_EQ(view.pictureHides, 1);
}

TEST_F(StatusFixture, AQuietTickAssignsNothing)
{
    GoOnline();
    // A busy read with a fresh heartbeat is no stall, so it must not cause any colouring.
    LinkProbe::State(term.link).ReadBusy = true;
    row.Update();
    row.BlinkTimeUpdate(0);
    row.PanelsUpdate();
    // The first round may assign freely to bring the view up to date; the later rounds are
    // measured against this count.
    const int afterFirst = view.changes;
    EXPECT_GT(afterFirst, 0);
    for (int i = 0; i < 5; ++i) {
        row.Update();
        row.BlinkTimeUpdate(i);
        row.PanelsUpdate();
    }
    EXPECT_EQ(view.changes, afterFirst);
    // 100 ms is just enough to take both ages from "00.0s" to "00.1s", one caption call each and
    // nothing else.
    clock.Advance(100);
    row.Update();
    EXPECT_EQ(view.changes, afterFirst + 2); // the two ages moved on
}

TEST(CaptureText, RowsWithoutTrailingSpacesAndNoFinalLineBreak)
{
    TermFixture f;
    TextLayer& text = f.term.text;
    // The helper takes the row first, while SetCursor takes the column first.
    auto put = [&](int row, int col, std::string_view s) {
        text.SetCursor(col, row);
        text.WriteString(s);
    };
    // An empty screen of 24 rows gives 23 line breaks, since they stand between rows only.
    EXPECT_EQ(CaptureText(text), std::string(23, '\n'));
    put(1, 1, "ok");
    put(2, 3, "x  y");
    put(3, 80, "z");
    put(4, 1, "\xB0"); // not ASCII: shown as '?'
    // Spaces before a character are kept, so column 80 needs 79 of them. Three breaks follow the
    // first three rows and 20 more lead to row 24, again 23 in all.
    std::string want = "ok\n  x  y\n" + std::string(79, ' ') + "z\n?" + std::string(20, '\n');
    EXPECT_EQ(CaptureText(text), want);
    put(24, 1, "last");
    // Replacing nothing at the end appends: the text of row 24 follows the last break, and no
    // break comes after it.
    want.replace(want.size(), 0, "last");
    EXPECT_EQ(CaptureText(text), want);
}

} // namespace
