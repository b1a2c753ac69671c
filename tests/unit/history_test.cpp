// The history: which scrolls put a line into it, the ring's limit, the
// lines' looks and times; and what the capture view makes of it (its text,
// find, the times margin's text, the file a save writes).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/FakeWallClock.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LinkProbe.h"
#include "transfer/CaptureView.h"
#include "transfer/TimeStamps.h"

using namespace halvix;
using namespace halvix::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> HistoryLines(const History& h)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < h.Size(); ++i) {
        std::string s;
        h.AppendTrimmed(i, s);
        out.push_back(s);
    }
    return out;
}

// "r1" .. "r24" on the 24 rows, the cursor after "r24".
std::string FullScreen()
{
    std::string s;
    for (int row = 1; row <= kRows; ++row)
        s += "r" + std::to_string(row) + (row < kRows ? "\r\n" : "");
    return s;
}

struct ScrollCase {
    const char* name;
    std::string bytes; // after FullScreen()
    std::vector<std::string> history;
};

class ScrollTable : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollTable, OnlyLinesLeavingTheTopOfTheWholeWidthFromRowOneAreKept)
{
    TermFixture f;
    f.Feed(FullScreen());
    ASSERT_EQ(f.term.history.Size(), 0u);
    f.Feed(GetParam().bytes);
    EXPECT_EQ(HistoryLines(f.term.history), GetParam().history);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollTable,
    ::testing::Values(
        ScrollCase{"LineFeedAtTheBottom", "\n", {"r1"}},
        ScrollCase{"TwoLineFeeds", "\r\n\r\n", {"r1", "r2"}},
        ScrollCase{"VerticalTabAndFormFeedAtTheBottom", "\x0b\x0c", {"r1", "r2"}},
        ScrollCase{"WrapPastColumn80OnTheLastRow", "\x1b[24;80Hxy", {"r1"}},
        ScrollCase{"IndexAtTheBottom", "\x1b" "D", {"r1"}},
        ScrollCase{"NextLineAtTheBottom", "\x1b" "E", {"r1"}},
        ScrollCase{"RegionFromRowOneToTen", "\x1b[1;10r\x1b[10;1H\n", {"r1"}},
        ScrollCase{"RegionFromRowTwo", "\x1b[2;24r\x1b[24;1H\n\n", {}},
        ScrollCase{"RegionFromRowTwoIndex", "\x1b[2;24r\x1b[24;1H\x1b" "D", {}},
        ScrollCase{"ReverseIndexAtTheTop", "\x1b[1;1H\x1bM\x1bM", {}},
        ScrollCase{"EraseDisplay", "\x1b[2J", {}},
        ScrollCase{"EraseLines", "\x1b[1;1H\x1b[K\x1b[2;1H\x1b[2K", {}},
        ScrollCase{"DeleteLinesAtTheTop", "\x1b[1;1H\x1b[3M", {}},
        ScrollCase{"InsertLinesAtTheTop", "\x1b[1;1H\x1b[3L", {}},
        ScrollCase{"LineFeedInTheMiddle", "\x1b[5;1H\n\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(History, DirectScrollsOfTheTextLayer)
{
    // The whole screen scrolled up (as the scroll-away step and a scroll-up
    // command do) keeps its top row; a scroll of fewer columns, a scroll
    // down, or a deletion does not.
    TermFixture f;
    f.Feed(FullScreen());
    TextLayer& t = f.term.text;
    t.ScrollArea(1, 1, kCols, kRows, +1);
    t.ScrollArea(1, 1, kCols - 1, kRows, +1);
    t.ScrollArea(2, 1, kCols, kRows, +1);
    t.ScrollArea(1, 1, kCols, kRows, -1);
    t.ScrollArea(1, 1, kCols, kRows, +1, false);
    // Corners in either order; row 1 shows "r" of r3 and "4" of r4 by now.
    t.ScrollArea(kCols, kRows, 1, 1, +1);
    EXPECT_EQ(HistoryLines(f.term.history), (std::vector<std::string>{"r1", "r4"}));
}

TEST(History, ResetKeepsItAndClearEmptiesIt)
{
    TermFixture f;
    f.Feed(FullScreen() + "\n\n");
    f.term.ResetTerminal(0);
    f.term.ClearScreens();
    EXPECT_EQ(HistoryLines(f.term.history), (std::vector<std::string>{"r1", "r2"}));
    f.term.history.Clear();
    EXPECT_EQ(f.term.history.Size(), 0u);
    EXPECT_EQ(f.term.history.BytesHeld(), 0u);
    f.Feed("\x1b[24;1H\n");
    EXPECT_EQ(f.term.history.Size(), 1u);
}

std::array<CellLook, kCols> RowOf(const std::string& text, uint32_t fg = 0xC0C0C0, uint32_t bg = 0)
{
    std::array<CellLook, kCols> row{};
    for (size_t c = 0; c < row.size(); ++c) {
        row[c].bg = bg;
        if (c < text.size()) {
            row[c].ch = char16_t(uint8_t(text[c]));
            row[c].fg = fg;
        }
    }
    return row;
}

TEST(History, AtTheLimitTheOldestGoesAndTheNewestStay)
{
    struct Limit {
        size_t capacity;
        int pushes;
    };
    // Small rings, and rings larger than one allocation chunk, wrapped
    // several times.
    for (const Limit l : {Limit{1, 3}, Limit{3, 5}, Limit{3, 3}, Limit{600, 1000}, Limit{500, 1501}}) {
        History h(l.capacity);
        for (int i = 0; i < l.pushes; ++i)
            h.Push(RowOf("line " + std::to_string(i)).data(), 1000 + i);
        const size_t kept = std::min<size_t>(l.capacity, size_t(l.pushes));
        ASSERT_EQ(h.Size(), kept) << l.capacity << " " << l.pushes;
        EXPECT_EQ(h.Pushed(), uint64_t(l.pushes));
        for (size_t i = 0; i < kept; ++i) {
            const int n = l.pushes - int(kept) + int(i);
            std::string s;
            h.AppendTrimmed(i, s);
            ASSERT_EQ(s, "line " + std::to_string(n)) << l.capacity << " " << l.pushes << " " << i;
            ASSERT_EQ(h.Time(i), 1000 + n);
        }
    }
}

TEST(History, ALineKeepsItsCharactersColoursAndStyles)
{
    std::array<CellLook, kCols> row = RowOf("plain", 0xAAAAAA, 0x000000);
    row[10] = CellLook{0x0000FF, 0xFF0000, u'X', 1};     // bold
    row[11] = CellLook{0x00FF00, 0x123456, u'y', 2};     // underline
    row[12] = CellLook{0xFFFFFF, 0xFFFFFF, u'z', 3};     // both
    row[13] = CellLook{0x0000FF, 0xFF0000, HighCharTable[0], 0};   // the house (0x7F)
    row[14] = CellLook{0x0000FF, 0xFF0000, HighCharTable[0x33], 0}; // a box piece
    row[15] = CellLook{0x0000FF, 0xFF0000, HighCharTable[128], 0}; // 0xFF
    row[79] = CellLook{0x010203, 0x040506, u'~', 0};
    History h(4);
    h.Push(row.data(), 1);
    for (int c = 0; c < kCols; ++c)
        ASSERT_EQ(h.Cell(0, c), row[size_t(c)]) << "column " << c;
    EXPECT_EQ(h.Text(0), "plain     Xyz???" + std::string(63, ' ') + "~");
}

// Rows are read sixteen cells at a time: looks that change at the edges of
// those blocks, several times within one, or back again, and characters to
// translate at either end, all come back cell for cell. The padding byte of
// a record is not part of its look.
TEST(History, EveryCellComesBackWhereverItsLookChanges)
{
    struct Change {
        int col;
        CellLook look;
    };
    const CellLook a{0xC0C0C0, 0, 0, 0}, b{0, 0, 0, 0}, c{0x00AA00, 0x000080, 0, 1}, d{0xC0C0C0, 0, 0, 2};
    const std::vector<std::vector<Change>> table = {
        {},
        {{1, b}},
        {{15, b}},
        {{16, b}},
        {{63, c}, {64, a}},
        {{78, b}},
        {{79, c}},
        {{2, c}, {6, a}, {9, d}, {10, c}, {12, a}},
        {{0, c}, {16, d}, {32, c}, {48, d}, {64, c}, {79, a}},
        {{5, b}, {70, b}},
    };
    History h(table.size() * 2);
    std::vector<std::array<CellLook, kCols>> rows;
    for (size_t k = 0; k < table.size(); ++k)
        for (int highAt : {-1, int(k) % 2 ? 0 : 79}) {
            std::array<CellLook, kCols> row;
            CellLook look = a;
            size_t next = 0;
            for (int col = 0; col < kCols; ++col) {
                while (next < table[k].size() && table[k][next].col == col)
                    look = table[k][next++].look;
                row[size_t(col)] = look;
                row[size_t(col)].ch = char16_t(col % 3 ? 'a' + col % 26 : 0);
                reinterpret_cast<unsigned char*>(&row[size_t(col)])[11] = uint8_t(col * 37);
            }
            if (highAt >= 0) {
                row[size_t(highAt)].ch = HighCharTable[size_t(k)];
                row[15].ch = HighCharTable[128];
                row[16].ch = 0x100 + 'x'; // its low byte is no plain 'x'
            }
            h.Push(row.data(), 1);
            rows.push_back(row);
        }
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string text;
        for (int col = 0; col < kCols; ++col) {
            const CellLook want = rows[i][size_t(col)];
            const CellLook got = h.Cell(i, col);
            ASSERT_TRUE(got.fg == want.fg && got.bg == want.bg && got.style == want.style)
                << "row " << i << " column " << col;
            if (want.ch != 0x100 + 'x') {
                ASSERT_EQ(got.ch, want.ch) << "row " << i << " column " << col;
            }
            text += CellText(want);
        }
        ASSERT_EQ(h.Text(i), text) << "row " << i;
    }
}

TEST(History, ManyColoursStayApproximatelyRight)
{
    // Far more colours than the table holds (palette edits over a long
    // session): the first 128 stay exact, later ones take the nearest.
    History h(200);
    for (uint32_t i = 0; i < 200; ++i)
        h.Push(RowOf("c", i * 0x010101, 0).data(), 1);
    EXPECT_EQ(h.Cell(0, 0).fg, 0u);
    EXPECT_EQ(h.Cell(100, 0).fg, 100u * 0x010101);
    EXPECT_EQ(h.Cell(199, 0).fg, 127u * 0x010101);
    EXPECT_EQ(h.Cell(199, 0).bg, 0u);
    EXPECT_EQ(h.Cell(199, 0).ch, u'c');
}

// Times: a row is stamped when its first character is written, with the
// wall clock as the receive tick read it; a line that never had one takes
// the time it left.
TEST(History, LinesCarryTheTimeOfTheirFirstCharacter)
{
    TermFixture f;
    FakeWallClock wall(5'000'000);
    f.term.pump.SetWallClock(&wall);
    auto tick = [&](const std::string& bytes) {
        f.Receive(bytes);
        f.clock.Advance(15);
        f.term.pump.NoteIdle();
        LinkProbe::State(f.term.link).ThreadHeartbeat = f.clock.Now();
        f.term.pump.ReceiveTick();
    };
    // A two-row region from row 1: every line feed on row 2 puts row 1
    // into the history.
    const int64_t t0 = 5'000'000;
    tick("\x1b[1;2r\x1b[1;1H" "first ");
    wall.Advance(250);
    tick("half\r\nsecond\r\n"); // row 1 keeps the time of "first"
    wall.Advance(250);
    tick("\r\n");
    wall.Advance(250);
    tick("\r\n");                 // a row never written: when it left
    const History& h = f.term.history;
    EXPECT_EQ(HistoryLines(h), (std::vector<std::string>{"first half", "second", ""}));
    ASSERT_EQ(h.Size(), 3u);
    EXPECT_EQ(h.Time(0), t0);
    EXPECT_EQ(h.Time(1), t0 + 250);
    EXPECT_EQ(h.Time(2), t0 + 750);
    EXPECT_EQ(f.term.text.RowTime(2), 0);
    tick("x");
    EXPECT_EQ(f.term.text.RowTime(2), t0 + 750);
    // Erasing a row makes it wait for its first character again.
    wall.Advance(1000);
    tick("\x1b[2K");
    EXPECT_EQ(f.term.text.RowTime(2), 0);
    tick("y");
    EXPECT_EQ(f.term.text.RowTime(2), t0 + 1750);
}

// The capture view's text: the history's lines, then the screen's rows.
TEST(CaptureView, HistoryLinesComeBeforeTheScreenWithTheirTimes)
{
    TermFixture f;
    f.term.text.SetNow(7000);
    f.Feed("one   \r\ntwo\r\n");
    for (int i = 0; i < kRows - 1; ++i)
        f.Feed("\r\n");
    f.Feed("last");
    const CaptureDocument doc = BuildCapture(&f.term.history, f.term.text);
    ASSERT_EQ(doc.historyLines, 2u);
    std::string expected = "one\ntwo\n" + std::string(kRows - 1, '\n') + "last";
    EXPECT_EQ(doc.text, expected);
    EXPECT_EQ(doc.text.substr(doc.text.size() - CaptureText(f.term.text).size()), CaptureText(f.term.text));
    ASSERT_EQ(doc.times.size(), 2u + kRows);
    EXPECT_EQ(doc.times[0], 7000);
    EXPECT_EQ(doc.times[1], 7000);
    EXPECT_EQ(doc.times[2], 0); // blank rows of the screen have none
    EXPECT_EQ(doc.times.back(), 7000);
    // No history: the screen alone, as the view always showed it.
    EXPECT_EQ(BuildCapture(nullptr, f.term.text).text, CaptureText(f.term.text));
}

struct FindCase {
    const char* what;
    std::string needle;
    size_t from;
    bool forward;
    bool caseSensitive;
    size_t expected;
};

TEST(CaptureView, FindIsCaseInsensitiveUnlessAskedAndWrapsBothWays)
{
    //                       0         1         2         3
    //                       0123456789012345678901234567890123456
    const std::string text = "line 1\nline 17\nLINE 170\nnothing\nline 17";
    const size_t npos = std::string::npos;
    const FindCase cases[] = {
        {"first from the start", "line 17", 0, true, false, 7},
        {"upper case matches without match case", "line 170", 0, true, false, 15},
        {"not with match case", "line 170", 0, true, true, npos},
        {"mixed-case needle", "LiNe 1", 1, true, false, 7},
        {"next after a match", "line 17", 8, true, false, 15},
        {"forward wraps to the start", "line 1", 33, true, false, 0},
        {"forward from the very end wraps", "line 1", text.size(), true, false, 0},
        {"previous before a match", "line 17", 32, false, false, 15},
        {"backward wraps to the end", "line 17", 7, false, false, 32},
        {"backward finds the one it started on when alone", "nothing", 24, false, false, 24},
        {"absent", "line 18", 0, true, false, npos},
        {"absent backward", "line 18", 10, false, false, npos},
        {"empty needle", "", 0, true, false, npos},
        {"longer than the text", std::string(100, 'l'), 0, true, false, npos},
        {"punctuation is not folded", "[", 0, true, false, npos},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(FindInCapture(text, c.needle, c.from, c.forward, c.caseSensitive), c.expected) << c.what;
}

TEST(CaptureView, TimesAreLocalHoursMinutesSecondsAndMilliseconds)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    // 2027-01-15 13:04:05.067 UTC
    const int64_t t = 1'800'018'245'067;
    EXPECT_EQ(FormatLineTime(t), "13:04:05.067");
    EXPECT_EQ(FormatLineTime(0), "");
    EXPECT_EQ(FormatLogStamp(t), "[2027-01-15 13:04:05.067] ");
    EXPECT_EQ(FormatLogStamp(t - 67), "[2027-01-15 13:04:05.000] ");
    setenv("TZ", "ABC-2", 1); // two hours east
    tzset();
    EXPECT_EQ(FormatLineTime(t), "15:04:05.067");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CaptureView, SaveWritesTheTextWithAFinalLineBreakOrSaysWhyNot)
{
    char tmpl[] = "/tmp/halvix-save-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path file = dir / "saved.txt";
    {
        std::ofstream old(file);
        old << "an older file, replaced whole";
    }
    EXPECT_EQ(SaveCaptureText(file.string(), "a\nb\n\nc"), "");
    EXPECT_EQ(Slurp(file), "a\nb\n\nc\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a temporary file left";
    // A folder nobody may write to: the reason comes back, nothing is left.
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    chmod(locked.c_str(), 0500);
    if (geteuid() != 0) {
        EXPECT_NE(SaveCaptureText((locked / "x.txt").string(), "a"), "");
        EXPECT_TRUE(fs::is_empty(locked));
    }
    EXPECT_NE(SaveCaptureText((dir / "missing" / "x.txt").string(), "a"), "");
    EXPECT_NE(SaveCaptureText("", "a"), "");
    chmod(locked.c_str(), 0700);
    fs::remove_all(dir);
}

} // namespace
