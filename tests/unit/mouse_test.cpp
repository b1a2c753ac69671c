// Mouse reports: the encodings of each mode with the modifier value, the cell
// under the pointer from the panel and from the cursor box, clicks outside
// the text area, the wheel, and when nothing may be sent.
#include <gtest/gtest.h>

#include "tests/support/Fixtures.h"

using namespace halvix;
using halvix::test::TermFixture;

namespace {

// The three flags are set by position, in the order shift, alt, ctrl; they are worth 4, 8 and 16
// in a report, so kAll adds 28.
constexpr ShiftState kNone{}, kShift{true, false, false}, kAlt{false, true, false}, kCtrl{false, false, true},
    kAll{true, true, true};

std::string Esc(const std::string& s) { return "\x1b" + s; }
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s += char(v);
    return s;
}

struct MouseFixture : TermFixture {
    // Offline nothing is sent, as the Offline case further down checks, so the fixture has to be
    // online before the first click.
    MouseFixture() { GoOnline(); }
    // Pixel in the middle of a cell of the panel.
    int X(int col) const { return (col - 1) * term.cell.CellWidth + term.cell.CellWidth / 2; }
    // Cells count from 1 and pixels from 0, hence the minus 1: with a cell height of 20, row 3
    // gives 2 * 20 + 10 = 50, inside the row's pixels 40 to 59.
    int Y(int row) const { return (row - 1) * term.cell.CellHeight + term.cell.CellHeight / 2; }
    void Click(int col, int row, ShiftState s = {}, MouseButton b = MouseButton::Left)
    {
        term.mouse.TerminalMouseDown(MouseTarget::Panel, b, s, X(col), Y(row));
        term.mouse.TerminalMouseUp(MouseTarget::Panel, b, s, X(col), Y(row));
    }
    void Press(int col, int row, ShiftState s = {})
    {
        term.mouse.TerminalMouseDown(MouseTarget::Panel, MouseButton::Left, s, X(col), Y(row));
    }
    void Release(int col, int row, ShiftState s = {})
    {
        term.mouse.TerminalMouseUp(MouseTarget::Panel, MouseButton::Left, s, X(col), Y(row));
    }
};

struct ReportCase {
    const char* name;
    const char* modes; // the private modes the remote side sets
    ShiftState shift;
    int col, row;
    std::string press, release;
};

class MouseReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(MouseReports, PressAndReleaseSendTheModesEncoding)
{
    const ReportCase& c = GetParam();
    MouseFixture f;
    f.Feed(c.modes);
    f.Press(c.col, c.row, c.shift);
    EXPECT_EQ(f.Sent(), c.press) << c.name << " press";
    // Sent() hands over only what was sent since the last call, so the press report read above is
    // not part of what the release is compared with.
    f.Release(c.col, c.row, c.shift);
    EXPECT_EQ(f.Sent(), c.release) << c.name << " release";
    // The cell is expected in the rows that send nothing as well: the pointer is followed whether
    // or not a mode reports it.
    EXPECT_EQ(f.term.mouse.MouseCol, c.col);
    EXPECT_EQ(f.term.mouse.MouseRow, c.row);
}

// Worked through for NormalShift at column 10, row 5: the press is 32 + 0 + 4 = 36, then 32 + 10 =
// 42 and 32 + 5 = 37; the release adds 3 to the first byte, giving 39.
INSTANTIATE_TEST_SUITE_P(
    Table, MouseReports,
    ::testing::Values(
        // ?1000: button code 0 + m on press, 3 + m on release, as bytes 32 + v.
        ReportCase{"NormalHome", "\x1b[?1000h", kNone, 1, 1, Esc("[M") + Bytes({0x20, 0x21, 0x21}),
                   Esc("[M") + Bytes({0x23, 0x21, 0x21})},
        ReportCase{"NormalHomeCtrl", "\x1b[?1000h", kCtrl, 1, 1, Esc("[M") + Bytes({0x30, 0x21, 0x21}),
                   Esc("[M") + Bytes({0x33, 0x21, 0x21})},
        ReportCase{"NormalShift", "\x1b[?1000h", kShift, 10, 5, Esc("[M") + Bytes({36, 42, 37}),
                   Esc("[M") + Bytes({39, 42, 37})},
        ReportCase{"NormalAlt", "\x1b[?1000h", kAlt, 80, 24, Esc("[M") + Bytes({40, 112, 56}),
                   Esc("[M") + Bytes({43, 112, 56})},
        ReportCase{"NormalAllModifiers", "\x1b[?1000h", kAll, 2, 3, Esc("[M") + Bytes({60, 34, 35}),
                   Esc("[M") + Bytes({63, 34, 35})},
        // ?9: press only, never a modifier.
        ReportCase{"X10", "\x1b[?9h", kNone, 7, 9, Esc("[M ") + Bytes({39, 41}), ""},
        ReportCase{"X10IgnoresModifiers", "\x1b[?9h", kAll, 7, 9, Esc("[M ") + Bytes({39, 41}), ""},
        // ?1006 with ?1000: decimal, 'M' on press, 'm' on release.
        ReportCase{"SgrShiftCorner", "\x1b[?1000h\x1b[?1006h", kShift, 80, 24, Esc("[<4;80;24M"),
                   Esc("[<4;80;24m")},
        ReportCase{"SgrCtrlAlt", "\x1b[?1000h\x1b[?1006h", ShiftState{false, true, true}, 12, 3,
                   Esc("[<24;12;3M"), Esc("[<24;12;3m")},
        ReportCase{"SgrX10", "\x1b[?9h\x1b[?1006h", kCtrl, 5, 6, Esc("[<0;5;6M"), ""},
        // ?1015 with ?1000: decimal without '<', 32 + m and 35 + m.
        ReportCase{"UrxvtPlain", "\x1b[?1000h\x1b[?1015h", kNone, 5, 3, Esc("[32;5;3M"), Esc("[35;5;3M")},
        ReportCase{"UrxvtAll", "\x1b[?1000h\x1b[?1015h", kAll, 80, 1, Esc("[60;80;1M"), Esc("[63;80;1M")},
        ReportCase{"UrxvtX10", "\x1b[?9h\x1b[?1015h", kShift, 1, 24, Esc("[32;1;24M"), ""},
        // An encoding without a reporting mode sends nothing.
        ReportCase{"SgrAlone", "\x1b[?1006h", kNone, 1, 1, "", ""},
        ReportCase{"UrxvtAlone", "\x1b[?1015h", kNone, 1, 1, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MouseReports, EveryModeAndModifierSetMatchesTheEncodingRule)
{
    // The rule of the table, checked over all modifier sets and corner cells.
    for (int s = 0; s < 8; ++s) {
        // Bit 0 of s is shift, bit 1 alt and bit 2 ctrl, so s = 5 is shift with ctrl and m must be
        // 4 + 16 = 20.
        const ShiftState sh{bool(s & 1), bool(s & 2), bool(s & 4)};
        const int m = MouseModifiers(sh);
        EXPECT_EQ(m, (s & 1) * 4 + (s & 2) * 4 + (s & 4) * 4);
        for (auto [col, row] : {std::pair{1, 1}, {80, 24}, {40, 12}}) {
            EXPECT_EQ(MouseReport(kMouseNormal, true, m, col, row), Esc("[M") + Bytes({32 + m, 32 + col, 32 + row}));
            // The false argument is a release. SGR keeps the plain button code and tells the
            // release by the final 'm' alone, so no 3 is added.
            EXPECT_EQ(MouseReport(kMouseNormal | kMouseSgr, false, m, col, row),
                      Esc("[<" + std::to_string(m) + ";" + std::to_string(col) + ";" + std::to_string(row) + "m"));
            // Here the final letter is 'M' for a release too, so the added 3 (35 instead of 32) is
            // the only sign of it.
            EXPECT_EQ(MouseReport(kMouseNormal | kMouseUrxvt, false, m, col, row),
                      Esc("[" + std::to_string(35 + m) + ";" + std::to_string(col) + ";" + std::to_string(row) +
                          "M"));
        }
    }
}

TEST(MouseCell, RightAndMiddleButtonsAreNeverReported)
{
    MouseFixture f;
    f.Feed("\x1b[?1000h");
    f.Click(3, 3, kNone, MouseButton::Right);
    f.Click(3, 3, kNone, MouseButton::Middle);
    f.Click(3, 3, kNone, MouseButton::Other);
    EXPECT_EQ(f.Sent(), "");
}

TEST(MouseCell, TheCursorBoxReportsTheCursorCellWithColumn81AsColumn80)
{
    MouseFixture f;
    f.Feed("\x1b[?1000h\x1b[5;80Hx"); // the cursor now waits in column 81
    // Without the cursor in column 81 the press below would pass without trying the limit to
    // column 80.
    ASSERT_EQ(f.CursorCol(), 81);
    // Its pixel position within the box does not matter.
    f.term.mouse.TerminalMouseDown(MouseTarget::Cursor, MouseButton::Left, kNone, 3, 4);
    // Column 81 counts as 80: 32 + 80 = 112, and row 5 gives 37.
    EXPECT_EQ(f.Sent(), Esc("[M") + Bytes({32, 112, 37}));
    f.Feed("\x1b[2;7H");
    f.term.mouse.TerminalMouseUp(MouseTarget::Cursor, MouseButton::Left, kNone, 0, 0);
    // The cursor moved after the press, and the release reports where it is now: column 7 and row
    // 2, with 32 + 3 as the button byte.
    EXPECT_EQ(f.Sent(), Esc("[M") + Bytes({35, 39, 34}));
}

TEST(MouseCell, ClicksOutsideTheTextAreaSendNothing)
{
    MouseFixture f;
    f.Feed("\x1b[?1000h");
    const int w = f.term.cell.CellWidth, h = f.term.cell.CellHeight;
    // Pixels count from 0, so 80 * w is the first one past column 80. The negative ones need their
    // own care: integer division rounds towards zero, so -1 / w is 0 and would pass for column 1.
    const std::pair<int, int> outside[] = {
        {80 * w, 0},          // right of column 80
        {0, 24 * h},          // below row 24
        {80 * w + 5, 24 * h}, // both
        {-1, 5},              // a release dragged left of the panel
        {5, -1},              // ... or above it
        {-w - 1, -h - 1},
    };
    for (auto [x, y] : outside) {
        f.term.mouse.TerminalMouseDown(MouseTarget::Panel, MouseButton::Left, kNone, x, y);
        f.term.mouse.TerminalMouseUp(MouseTarget::Panel, MouseButton::Left, kNone, x, y);
        EXPECT_EQ(f.Sent(), "") << x << "," << y;
    }
    // The last pixel of the text area is still cell 80, 24.
    f.term.mouse.TerminalMouseDown(MouseTarget::Panel, MouseButton::Left, kNone, 80 * w - 1, 24 * h - 1);
    EXPECT_EQ(f.Sent(), Esc("[M") + Bytes({32, 112, 56}));
}

TEST(MouseCell, MovesFollowThePointerAndAreNeverReported)
{
    MouseFixture f;
    f.Feed("\x1b[?1000h");
    f.term.mouse.TerminalMouseMove(MouseTarget::Panel, f.X(17), f.Y(4));
    EXPECT_EQ(f.term.mouse.MouseCol, 17);
    EXPECT_EQ(f.term.mouse.MouseRow, 4);
    EXPECT_EQ(f.Sent(), "");
}

struct WheelCase {
    const char* name;
    ShiftState shift;
    // Only the sign counts: positive is away from the user, negative towards, and 960 sends one
    // key just as 120 does.
    int delta;
    std::string sent;
};

class Wheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(Wheel, SendsOneCursorKeyPerEvent)
{
    const WheelCase& c = GetParam();
    MouseFixture f; // no mouse mode needed
    // True means the event was dealt with; the NoTurn row expects it too, though a delta of 0
    // sends nothing.
    EXPECT_TRUE(f.term.mouse.MouseWheel(c.shift, c.delta, false));
    EXPECT_EQ(f.Sent(), c.sent) << c.name;
}

// Shift turns the vertical keys into horizontal ones: away becomes cursor left (ESC [ D) instead
// of up, towards becomes right (ESC [ C) instead of down.
INSTANTIATE_TEST_SUITE_P(Table, Wheel,
                         ::testing::Values(WheelCase{"Away", kNone, 120, "\x1b[A"},
                                           WheelCase{"Towards", kNone, -120, "\x1b[B"},
                                           WheelCase{"BigTurnStillOne", kNone, 960, "\x1b[A"},
                                           WheelCase{"SmallTurn", kNone, -1, "\x1b[B"},
                                           WheelCase{"ShiftAway", kShift, 120, "\x1b[D"},
                                           WheelCase{"ShiftTowards", kShift, -120, "\x1b[C"},
                                           WheelCase{"AltCtrlDoNotMatter", ShiftState{false, true, true}, 120,
                                                     "\x1b[A"},
                                           WheelCase{"NoTurn", kNone, 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Wheel, IsLeftToTheCaptureViewWhileItIsShown)
{
    MouseFixture f;
    // False hands the event back to the caller, so the same turn that sends cursor up above must
    // leave no bytes here.
    EXPECT_FALSE(f.term.mouse.MouseWheel(kNone, 120, true));
    EXPECT_EQ(f.Sent(), "");
}

// Offline, during a paste and while an XMODEM request waits, neither clicks
// nor the wheel send or show anything.
struct BlockedCase {
    const char* name;
    // A plain function pointer, so the table's lambdas must capture nothing; they get the fixture
    // as an argument instead.
    void (*set)(MouseFixture&);
};

class MouseBlocked : public ::testing::TestWithParam<BlockedCase> {};

TEST_P(MouseBlocked, ClicksAndWheelSendNothing)
{
    MouseFixture f;
    f.Feed("\x1b[?1000h");
    const std::string before = f.Row(1);
    GetParam().set(f);
    f.Click(1, 1);
    // The wheel still returns true: a blocked turn is swallowed, not passed on to the caller.
    EXPECT_TRUE(f.term.mouse.MouseWheel(kNone, 120, false));
    EXPECT_EQ(f.Sent(), "") << GetParam().name;
    EXPECT_EQ(f.Row(1), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MouseBlocked,
    ::testing::Values(BlockedCase{"Offline", [](MouseFixture& f) { f.term.link.MarkOffline(); }},
                      BlockedCase{"Pasting",
                                  [](MouseFixture& f) {
                                      // PastePos counts from 1, so position 1 of length 1 is a
                                      // paste with its one byte still to go. Setting the fields by
                                      // hand keeps pasted bytes out of Sent().
                                      f.term.paste.PastePos = 1;
                                      f.term.paste.PasteLength = 1;
                                  }},
                      BlockedCase{"UploadRequested", [](MouseFixture& f) { f.term.transfers.RequestUpload(); }},
                      BlockedCase{"DownloadRequested",
                                  [](MouseFixture& f) { f.term.transfers.RequestDownload(); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
