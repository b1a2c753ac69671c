// The escape-sequence interpreter: byte streams in through the full
// per-byte receive path, screen and replies out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Fixtures.h"

using namespace halvix;
using halvix::test::TermFixture;

namespace {

// ESC is kept as a string of its own because a hex escape in a literal swallows every hex digit
// after it: "\x1b7" or "\x1bD" would be one oversized escape, while E + "7" is two bytes.
const std::string E = "\x1b";

// Row r reads "L" + two digits + "abcdefghij" (L03abcdefghij on row 3).
std::string Label(int r)
{
    // The zero is added for rows 1 to 9, so each label on the 24-row screen is 13 characters long.
    // The column arithmetic in the tests rests on that: column 4 holds 'a', column 5 'b' and
    // column 13 'j' on every row.
    return "L" + std::string(r < 10 ? "0" : "") + std::to_string(r) + "abcdefghij";
}

// Writes through the text layer, not the byte path, and leaves the cursor behind the last label. A
// test that cares about its starting point has to position the cursor afterwards.
void FillRows(TermFixture& f)
{
    for (int r = 1; r <= kRows; ++r) {
        f.term.text.SetCursor(1, r);
        f.term.text.WriteString(Label(r));
    }
}

// Cursor and scroll region set directly on the model, bypassing sequences.
void Place(TermFixture& f, int col, int row, int top = 1, int bottom = 24)
{
    // The fields are written raw, so a case can start in column 81, the wrap column. Setting the
    // region with the r sequence instead would also home the cursor and lose the start position.
    ScreenModel& m = f.term.text.model();
    m.ScrollTop = top;
    m.ScrollBottom = bottom;
    m.CursorCol = col;
    m.CursorRow = row;
}

// ---------------------------------------------------------------------------

TEST(VtParams, SingleParamTakesOneDecimalIntegerInInt32Range)
{
    // A failed parse promises nothing about the number, so n counts only where ok is true.
    struct Case {
        std::string in;
        bool ok;
        int32_t n;
    };
    // An empty string is a valid 0, which lets callers treat a missing number like a written zero.
    // The limit is exact: 2147483647 parses and 2147483648 is refused rather than wrapped or
    // clamped.
    const std::vector<Case> cases = {
        {"", true, 0},           {"0", true, 0},
        {"17", true, 17},        {"0005", true, 5},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0}, {"99999999999999999999", false, 0},
        {"1;2", false, 0},       {";", false, 0},
        {"?25", false, 0},       {"?", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const SingleParamResult r = SingleParam(c.in);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.n, c.n);
        }
    }
}

// Unlike SingleParam, a bad field here does not fail the call. It reads as 0, so a caller can't
// tell it from a field that is empty, absent or really zero.
TEST(VtParams, NthParamPicksAFieldAndGivesZeroForEmptyOrBadOnes)
{
    struct Case {
        std::string in;
        int32_t k;
        int32_t n;
    };
    // Fields count from 1, and a k below 1 gives the first field, so both 0 and -7 pick the 5 of
    // "5;20". A k past the last field gives 0. An empty field still takes up a place: in "1;;4"
    // the 4 is field 3.
    const std::vector<Case> cases = {
        {"5;20", 1, 5},  {"5;20", 2, 20},  {"5;20", 3, 0},  {"5;20", 0, 5}, {"5;20", -7, 5},
        {";7", 1, 0},    {";7", 2, 7},     {"1;;4", 2, 0},  {"1;;4", 3, 4},
        {"", 1, 0},      {"?1000", 1, 0},  {"3;2147483648", 2, 0}, {"2147483647;1", 1, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " k=" + std::to_string(c.k));
        EXPECT_EQ(NthParam(c.in, c.k), c.n);
    }
}

TEST(VtParams, CountParamsCountsFieldsAndRefusesAnythingButDigitsAndSemicolons)
{
    // The empty string has no fields at all, yet a lone semicolon has two empty ones. Apart from
    // the empty string, the count is the number of semicolons plus one.
    EXPECT_EQ(CountParams(""), 0);
    EXPECT_EQ(CountParams("5"), 1);
    EXPECT_EQ(CountParams(";"), 2);
    EXPECT_EQ(CountParams("1;;4"), 3);
    // Refusal is -1 and not 0, because 0 already means an empty parameter string, which is valid.
    EXPECT_EQ(CountParams("?25"), -1);
    EXPECT_EQ(CountParams("1;?"), -1);
}

// ---------------------------------------------------------------------------

TEST(VtCursor, MovementSequencesPlaceTheCursorAsTheirRulesSay)
{
    // Columns and rows count from 1. H and f take the row first, so "[7;9f" is expected at column
    // 9, row 7.
    struct Case {
        const char* name;
        int col, row, top, bottom; // start
        std::string in;
        int expCol, expRow;
    };
    // A region edge stops only a move that runs into it from inside or from the far side. A from
    // row 22 by 20 would reach row 2 and stops at the region top, 5; A from row 4 is already above
    // that and goes to 2. The largest counts matter because 10 + 2147483647 doesn't fit in 32
    // bits, so the count has to be limited before it is added.
    const std::vector<Case> cases = {
        {"H homes", 20, 10, 1, 24, E + "[H", 1, 1},
        {"empty fields home", 20, 10, 1, 24, E + "[;H", 1, 1},
        {"one field is the row", 20, 10, 1, 24, E + "[5H", 1, 5},
        {"column clamped", 20, 10, 1, 24, E + "[5;200H", 80, 5},
        {"zeros taken as one", 20, 10, 1, 24, E + "[0;0f", 1, 1},
        {"f like H", 20, 10, 1, 24, E + "[7;9f", 9, 7},
        {"row out of int32 range reads as 0", 20, 10, 1, 24, E + "[99999999999;5H", 5, 1},
        {"H ignores the region", 20, 10, 5, 20, E + "[2;3H", 3, 2},
        {"A by one", 20, 10, 1, 24, E + "[A", 20, 9},
        {"A 0 taken as 1", 20, 10, 1, 24, E + "[0A", 20, 9},
        {"A by three", 20, 10, 1, 24, E + "[3A", 20, 7},
        {"A stops at the top", 20, 10, 1, 24, E + "[50A", 20, 1},
        {"A stops at the region top", 20, 10, 5, 20, E + "[9A", 20, 5},
        {"A above the region ignores it", 20, 4, 5, 20, E + "[2A", 20, 2},
        {"A below the region stops at its top", 20, 22, 5, 20, E + "[20A", 20, 5},
        {"A with the largest count", 20, 10, 1, 24, E + "[2147483647A", 20, 1},
        {"B by one", 20, 10, 1, 24, E + "[B", 20, 11},
        {"B stops at the bottom", 20, 10, 1, 24, E + "[30B", 20, 24},
        {"B stops at the region bottom", 20, 10, 5, 20, E + "[30B", 20, 20},
        {"B above the region stops at its bottom", 20, 2, 5, 20, E + "[30B", 20, 20},
        {"B below the region ignores it", 20, 21, 5, 20, E + "[2B", 20, 23},
        {"B below the region clamps to the screen", 20, 21, 5, 20, E + "[9B", 20, 24},
        {"B with the largest count", 20, 10, 1, 24, E + "[2147483647B", 20, 24},
        {"C by five", 20, 10, 1, 24, E + "[5C", 25, 10},
        {"C clamps at 80", 20, 10, 1, 24, E + "[100C", 80, 10},
        {"C with the largest count", 20, 10, 1, 24, E + "[2147483647C", 80, 10},
        {"C from the wrap column", 81, 10, 1, 24, E + "[C", 80, 10},
        {"D by one", 20, 10, 1, 24, E + "[D", 19, 10},
        {"D by five", 20, 10, 1, 24, E + "[5D", 15, 10},
        {"D with the largest count", 20, 10, 1, 24, E + "[2147483647D", 1, 10},
        // Column 5 - 6 is -1, the "keep this coordinate" value of SetCursor.
        {"D past column 1 by two stops at column 1", 5, 10, 1, 24, E + "[6D", 1, 10},
        {"ESC D moves down inside the region", 20, 10, 5, 20, E + "D", 20, 11},
        {"ESC E moves to the next line start", 20, 10, 5, 20, E + "E", 1, 11},
        {"ESC M moves up inside the region", 20, 10, 5, 20, E + "M", 20, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new terminal, so no cursor, region or half-read sequence carries over
        // from the case before.
        TermFixture f;
        Place(f, c.col, c.row, c.top, c.bottom);
        f.Feed(c.in);
        EXPECT_EQ(f.CursorCol(), c.expCol);
        EXPECT_EQ(f.CursorRow(), c.expRow);
        EXPECT_FALSE(f.term.vt.EscActive);
        // A refused sequence would be printed at the cursor, so the blank row goes with the
        // position check to show that the bytes were consumed.
        EXPECT_EQ(f.RowTrim(c.expRow), ""); // nothing shown
    }
}

// ---------------------------------------------------------------------------

TEST(VtEditing, EraseInsertDeleteAndScrollChangeTheRowsTheirRulesName)
{
    // Only the listed rows are compared. Cases therefore name the rows at the edges of the change,
    // such as the last one touched and the first one beyond it.
    struct Case {
        const char* name;
        int col, row, top, bottom; // start
        std::string in;
        std::vector<std::pair<int, std::string>> rows; // row, trimmed text
        int expCol, expRow;
    };
    const std::string L3 = Label(3);
    // Column 5 holds 'b', and the erases include the cursor cell: K leaves "L03a", 1K blanks five
    // cells and leaves "cdefghij". With region 5 to 20 and the cursor on row 8, inserting two
    // lines moves label 8 to row 10 and label 18 to row 20, while labels 19 and 20 are lost.
    // Deleting two moves label 10 to row 8 and label 20 to row 18, and blanks rows 19 and 20. Row
    // 21 stays as it was in both.
    const std::vector<Case> cases = {
        {"K to the end of the line", 5, 3, 1, 24, E + "[K", {{3, "L03a"}, {4, Label(4)}}, 5, 3},
        {"0K likewise", 5, 3, 1, 24, E + "[0K", {{3, "L03a"}}, 5, 3},
        {"1K from the line start to the cursor", 5, 3, 1, 24, E + "[1K", {{3, "     cdefghij"}}, 5, 3},
        {"2K the whole line", 5, 3, 1, 24, E + "[2K", {{2, Label(2)}, {3, ""}, {4, Label(4)}}, 5, 3},
        {"J to the end of the screen", 5, 3, 1, 24, E + "[J",
         {{2, Label(2)}, {3, "L03a"}, {4, ""}, {24, ""}}, 5, 3},
        {"1J from the top to the cursor", 5, 3, 1, 24, E + "[1J",
         {{1, ""}, {2, ""}, {3, "     cdefghij"}, {4, Label(4)}}, 5, 3},
        {"1J on row 1 clears only up to the cursor", 5, 1, 1, 24, E + "[1J",
         {{1, "     cdefghij"}, {2, Label(2)}}, 5, 1},
        {"2J clears all and leaves the cursor", 5, 3, 1, 24, E + "[2J",
         {{1, ""}, {3, ""}, {24, ""}}, 5, 3},
        {"J at the wrap column", 81, 3, 1, 24, E + "[J", {{3, L3}, {4, ""}}, 81, 3},
        {"X erases n cells", 5, 3, 1, 24, E + "[3X", {{3, "L03a   efghij"}}, 5, 3},
        {"X erases one by default", 5, 3, 1, 24, E + "[X", {{3, "L03a cdefghij"}}, 5, 3},
        {"X with the largest count", 5, 3, 1, 24, E + "[2147483647X", {{3, "L03a"}, {4, Label(4)}}, 5, 3},
        {"@ inserts n blanks", 5, 3, 1, 24, E + "[2@", {{3, "L03a  bcdefghij"}}, 5, 3},
        {"@ 0 taken as 1", 5, 3, 1, 24, E + "[0@", {{3, "L03a bcdefghij"}}, 5, 3},
        {"@ with the largest count", 5, 3, 1, 24, E + "[2147483647@", {{3, "L03a"}, {4, Label(4)}}, 5, 3},
        {"P deletes n cells", 5, 3, 1, 24, E + "[2P", {{3, "L03adefghij"}}, 5, 3},
        {"P with the largest count", 5, 3, 1, 24, E + "[2147483647P", {{3, "L03a"}}, 5, 3},
        {"L inserts lines down to the region bottom", 1, 8, 5, 20, E + "[2L",
         {{7, Label(7)}, {8, ""}, {9, ""}, {10, Label(8)}, {20, Label(18)}, {21, Label(21)}}, 1, 8},
        {"M deletes lines up to the region bottom", 1, 8, 5, 20, E + "[2M",
         {{7, Label(7)}, {8, Label(10)}, {18, Label(20)}, {19, ""}, {20, ""}, {21, Label(21)}}, 1, 8},
        {"L with the largest count blanks the rest of the region", 1, 8, 5, 20, E + "[2147483647L",
         {{7, Label(7)}, {8, ""}, {20, ""}, {21, Label(21)}}, 1, 8},
        {"M with the largest count blanks the rest of the region", 1, 8, 5, 20, E + "[2147483647M",
         {{7, Label(7)}, {8, ""}, {20, ""}, {21, Label(21)}}, 1, 8},
        {"L on the region bottom blanks that row", 1, 20, 5, 20, E + "[L",
         {{19, Label(19)}, {20, ""}, {21, Label(21)}}, 1, 20},
        {"L above the region does nothing, the text after it shows", 1, 3, 5, 20, E + "[2Lxy",
         {{3, "xy3abcdefghij"}, {4, Label(4)}, {5, Label(5)}, {20, Label(20)}}, 3, 3},
        {"M below the region does nothing", 1, 22, 5, 20, E + "[M",
         {{5, Label(5)}, {20, Label(20)}, {22, Label(22)}}, 1, 22},
        {"ESC D on the region bottom scrolls the region up", 7, 20, 5, 20, E + "D",
         {{4, Label(4)}, {5, Label(6)}, {19, Label(20)}, {20, ""}, {21, Label(21)}}, 7, 20},
        {"ESC D below the region scrolls it and stays", 7, 22, 5, 20, E + "D",
         {{5, Label(6)}, {20, ""}, {22, Label(22)}}, 7, 22},
        {"ESC E below the region scrolls it and goes to column 1", 7, 22, 5, 20, E + "E",
         {{5, Label(6)}, {20, ""}, {22, Label(22)}}, 1, 22},
        {"ESC M on the region top scrolls the region down", 7, 5, 5, 20, E + "M",
         {{4, Label(4)}, {5, ""}, {6, Label(5)}, {20, Label(19)}, {21, Label(21)}}, 7, 5},
        {"ESC M above the region scrolls it and stays", 7, 3, 5, 20, E + "M",
         {{3, Label(3)}, {5, ""}, {6, Label(5)}, {21, Label(21)}}, 7, 3},
        {"ESC D on the screen bottom scrolls the whole screen", 7, 24, 1, 24, E + "D",
         {{1, Label(2)}, {23, Label(24)}, {24, ""}}, 7, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TermFixture f;
        FillRows(f);
        // This has to follow FillRows, which moves the cursor on each row it writes.
        Place(f, c.col, c.row, c.top, c.bottom);
        f.Feed(c.in);
        for (const auto& [row, text] : c.rows)
            EXPECT_EQ(f.RowTrim(row), text) << "row " << row;
        // The erasing and shifting sequences must leave the cursor alone, even at the wrap column,
        // where J keeps it at 81. The ESC E case and the one that prints "xy" do move it.
        EXPECT_EQ(f.CursorCol(), c.expCol);
        EXPECT_EQ(f.CursorRow(), c.expRow);
    }
}

// The sequences run on one terminal, so each step starts from the screen the previous one left. A
// loop that ran once per count would take two thousand million rounds here.
TEST(VtEditing, HostileCountsInAFullRegionFinishWithTheExactResult)
{
    TermFixture f;
    FillRows(f);
    // Every counted sequence at the largest count, one after another.
    f.Feed(E + "[3;22r" + E + "[12;1H" + E + "[2147483647L");
    // Rows 11 and 23 are the neighbours of the blanked block: the row above the cursor and the
    // first row below the region 3 to 22.
    EXPECT_EQ(f.RowTrim(11), Label(11));
    for (int r = 12; r <= 22; ++r)
        EXPECT_EQ(f.RowTrim(r), "") << r;
    EXPECT_EQ(f.RowTrim(23), Label(23));

    // Rows 5 to 22 are pulled up and replaced by blanks. Row 4 is inside the region but above the
    // cursor, so it keeps its label.
    f.Feed(E + "[5;4H" + E + "[2147483647M");
    EXPECT_EQ(f.RowTrim(4), Label(4));
    EXPECT_EQ(f.RowTrim(5), "");
    // Rows 1 and 2 lie above the region, which does not limit @ and P since they work within one
    // row. From column 2 on, one pushes the text off the right edge and the other deletes it, so
    // both rows keep just the "L" of column 1.
    f.Feed(E + "[1;2H" + E + "[2147483647@" + E + "[2;2H" + E + "[2147483647P");
    EXPECT_EQ(f.RowTrim(1), "L");
    EXPECT_EQ(f.RowTrim(2), "L");
    // X clears row 4 from column 1 without moving. C then stops at column 80, and B, starting
    // inside the region, stops at its bottom row 22 and not at 24.
    f.Feed(E + "[4;1H" + E + "[2147483647X" + E + "[2147483647C" + E + "[2147483647B");
    EXPECT_EQ(f.RowTrim(4), "");
    EXPECT_EQ(f.CursorCol(), 80);
    EXPECT_EQ(f.CursorRow(), 22);
    // Row 24 was outside every operation, so its label also shows that nothing scrolled the whole
    // screen.
    EXPECT_EQ(f.RowTrim(24), Label(24));
}

// ---------------------------------------------------------------------------

TEST(VtReject, UnknownOrMalformedSequencesReachTheScreenAsText)
{
    // The expected text is the input without its ESC bytes and other control bytes, which leave no
    // mark on the screen.
    struct Case {
        const char* name;
        std::string in;
        std::string shown; // row 1 from column 1
    };
    // A sequence is refused as a whole: "[?1000;1006h" sets neither mode, though each is accepted
    // by itself. The byte that breaks a sequence belongs to it, so in "[1" ESC "[A" the second ESC
    // is used up and "[A" is plain text.
    const std::vector<Case> cases = {
        {"unknown final byte", E + "[12z", "[12z"},
        {"several modes at once", E + "[?1000;1006h", "[?1000;1006h"},
        {"an intermediate byte", E + "[1 q", "[1 q"},
        {"a private marker", E + "[>c", "[>c"},
        {"unknown ESC byte", E + "Z", "Z"},
        {"ESC ESC shows nothing", E + E, ""},
        {"an ESC inside a sequence", E + "[1" + E + "[A", "[1[A"},
        {"'?' where a number is expected", E + "[?5A", "[?5A"},
        {"too many numbers", E + "[1;2A", "[1;2A"},
        {"a count out of int32 range", E + "[2147483648C", "[2147483648C"},
        {"three numbers to H", E + "[1;2;3H", "[1;2;3H"},
        {"'?' in H", E + "[?5H", "[?5H"},
        {"one number to r", E + "[5r", "[5r"},
        {"three numbers to r", E + "[1;2;3r", "[1;2;3r"},
        {"unknown J", E + "[3J", "[3J"},
        {"unknown K", E + "[?K", "[?K"},
        {"two numbers to J", E + "[1;2J", "[1;2J"},
        {"n other than 6", E + "[5n", "[5n"},
        {"n without a number", E + "[n", "[n"},
        {"'?' in m", E + "[?m", "[?m"},
        {"unknown mode", E + "[?4h", "[?4h"},
        {"mode 25 without '?'", E + "[25l", "[25l"},
        {"a control byte as final", E + "[1\x07x", "[1x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TermFixture f;
        f.Feed(c.in);
        EXPECT_EQ(f.RowTrim(1), c.shown);
        EXPECT_FALSE(f.term.vt.EscActive);
        // Bytes left in the buffer would become the start of the next sequence.
        EXPECT_TRUE(f.term.vt.EscBuffer.empty());
        // The remaining checks look for side effects of near misses: "[5r" must not touch the
        // region, "[?4h" must not turn on insert mode and "[25l" must not hide the cursor.
        const ScreenModel& m = f.term.text.model();
        EXPECT_EQ(m.ScrollTop, 1);
        EXPECT_EQ(m.ScrollBottom, 24);
        EXPECT_EQ(f.term.vt.MouseMode, 0);
        EXPECT_FALSE(m.InsertMode);
        EXPECT_TRUE(m.CursorEnabled);
    }
}

TEST(VtReject, TheEscAfterAnEscIsShownNotStartingASequence)
{
    TermFixture f;
    // The first two ESC bytes form one refused sequence, so no sequence is open when "[5H"
    // arrives. Had the second ESC opened one, the cursor would be on row 5 and row 1 would be
    // blank.
    f.Feed(E + E + "[5H");
    EXPECT_EQ(f.RowTrim(1), "[5H");
    EXPECT_EQ(f.CursorRow(), 1);
}

TEST(VtReject, The251stByteRejectsTheSequenceAndAll251BytesGoOn)
{
    TermFixture f;
    // ESC [ and 247 digits and the final byte: 250 bytes, still handled
    // (leading zeros, value 1: bold).
    f.Feed(E + "[" + std::string(246, '0') + "1m");
    // Bold shows that the number was read as 1 in spite of its 246 leading zeros; it is the value
    // that is limited to 32 bits, not the digit count.
    EXPECT_TRUE(f.term.text.model().FontStyle.Bold);
    EXPECT_EQ(f.RowTrim(1), "");

    // ESC [ and 249 digits: the last digit is byte 251.
    const std::string digits(249, '7');
    f.Feed(E + "[" + digits);
    EXPECT_FALSE(f.term.vt.EscActive);
    // The ESC leaves no mark, so 250 of the 251 bytes are visible: three full rows of 80 and 10
    // characters on row 4, which puts the cursor in column 11.
    const std::string shown = "[" + digits;
    EXPECT_EQ(f.Row(1), shown.substr(0, 80));
    EXPECT_EQ(f.Row(2), shown.substr(80, 80));
    EXPECT_EQ(f.Row(3), shown.substr(160, 80));
    EXPECT_EQ(f.RowTrim(4), shown.substr(240));
    EXPECT_EQ(f.CursorCol(), 11);
    EXPECT_EQ(f.CursorRow(), 4);
    // The refusal has closed the sequence, so this 'm' is a letter and not the final byte of an
    // attribute change.
    f.Feed("m");
    EXPECT_EQ(f.RowTrim(4), shown.substr(240) + "m");
}

TEST(VtReject, AnUnfinishedSequenceWaitsForeverAndSplitWritesWork)
{
    TermFixture f;
    f.Feed(E + "[1");
    // One hour in milliseconds; an open sequence has no time-out.
    f.clock.Advance(3600 * 1000);
    EXPECT_TRUE(f.term.vt.EscActive);
    // The rest of the sequence, one byte per call.
    for (char c : std::string("0;2") + "0H")
        f.Feed(std::string(1, c));
    // The pieces join up to "[10;20H", with the breaks falling inside both numbers. Parsing can
    // therefore only happen once the final byte is there.
    EXPECT_FALSE(f.term.vt.EscActive);
    EXPECT_EQ(f.CursorRow(), 10);
    EXPECT_EQ(f.CursorCol(), 20);
    EXPECT_EQ(f.RowTrim(10), "");
}

// ---------------------------------------------------------------------------

TEST(VtModes, SetAndResetModeChangeInsertCursorAndMouseFlags)
{
    struct Case {
        std::string in;
        int32_t mouse;
        bool insert;
        bool cursor;
    };
    // The mask has two groups. 9 (0x0001) and 1000 (0x0010) replace each other, and so do 1006
    // (0x0100) and 1015 (0x1000), but one of each group can be on together: 1015 followed by 9
    // gives 0x1001. A reset clears just its own bit, so "[?1000l" leaves the bit of mode 9 set.
    const std::vector<Case> cases = {
        {E + "[?1000h", 0x0010, false, true},
        {E + "[?1000h" + E + "[?9h", 0x0001, false, true},
        {E + "[?9h" + E + "[?1000h", 0x0010, false, true},
        {E + "[?1000h" + E + "[?1006h", 0x0110, false, true},
        {E + "[?1006h" + E + "[?1015h", 0x1000, false, true},
        {E + "[?1015h" + E + "[?9h", 0x1001, false, true},
        {E + "[?1000h" + E + "[?1015h" + E + "[?1006h", 0x0110, false, true},
        {E + "[?1000h" + E + "[?1006h" + E + "[?1000l", 0x0100, false, true},
        {E + "[?1000h" + E + "[?1006h" + E + "[?1006l", 0x0010, false, true},
        {E + "[?9h" + E + "[?1000l", 0x0001, false, true},
        {E + "[?9h" + E + "[?9l", 0, false, true},
        {E + "[?1015h" + E + "[?1015l", 0, false, true},
        {E + "[?1000;1006h", 0, false, true},
        {E + "[4h", 0, true, true},
        {E + "[4h" + E + "[4l", 0, false, true},
        {E + "[?25l", 0, false, false},
        {E + "[?25l" + E + "[?25h", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DumpNotation(c.in));
        TermFixture f;
        f.Feed(c.in);
        // All three flags are checked in every case, so a mode that spills over into another one's
        // flag is caught.
        EXPECT_EQ(f.term.vt.MouseMode, c.mouse);
        EXPECT_EQ(f.term.text.model().InsertMode, c.insert);
        EXPECT_EQ(f.term.text.model().CursorEnabled, c.cursor);
    }
}

TEST(VtModes, ScrollRegionIsSetOnlyWhenValidAndAlwaysHomesTheCursor)
{
    struct Case {
        std::string in;
        int top, bottom;
    };
    // A missing top reads as 1 and a bottom past the screen is cut to 24, so "[23;99r" gives 23 to
    // 24. A region needs at least two rows, which is why "[24;24r" is refused. A refused region
    // leaves the one before it in force, as 5 to 20 shows after "[20;5r", while a bare "[r" goes
    // back to the full screen.
    const std::vector<Case> cases = {
        {E + "[5;20r", 5, 20},
        {E + "[20;5r", 1, 24},
        {E + "[0;30r", 1, 24},
        {E + "[;10r", 1, 10},
        {E + "[1;2r", 1, 2},
        {E + "[23;99r", 23, 24},
        {E + "[24;24r", 1, 24},
        {E + "[5;20r" + E + "[r", 1, 24},
        {E + "[5;20r" + E + "[20;5r", 5, 20},
        {E + "[5;20r" + E + "[2147483647;2147483647r", 5, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DumpNotation(c.in));
        TermFixture f;
        // The start is away from the corner, otherwise the homing below could not be seen.
        Place(f, 20, 10);
        f.Feed(c.in);
        EXPECT_EQ(f.term.text.model().ScrollTop, c.top);
        EXPECT_EQ(f.term.text.model().ScrollBottom, c.bottom);
        // This holds for refused regions too: the sequence is still consumed and homes the cursor.
        EXPECT_EQ(f.CursorCol(), 1);
        EXPECT_EQ(f.CursorRow(), 1);
    }
}

// ---------------------------------------------------------------------------

TEST(VtAttributes, SelectGraphicRenditionAppliesEachFieldInOrder)
{
    struct Case {
        std::string in;
        int fg, bg;
        bool bold, underline, dim, reverse;
    };
    // Fields apply from left to right and an empty one is a 0, so "1;;4" turns bold on, resets
    // everything and then turns underline on. 4294967297 is 2^32 + 1 and would turn into 1, bold,
    // if it wrapped; it reads as 0 and resets instead. Unsupported codes such as 5, 38 and 91 are
    // skipped without refusing the rest.
    const std::vector<Case> cases = {
        {E + "[1;31m", 1, 0, true, false, false, false},
        {E + "[1;31m" + E + "[m", 7, 0, false, false, false, false},
        {E + "[1;31m" + E + "[1;;4m", 7, 0, false, true, false, false},
        {E + "[91m", 7, 0, false, false, false, false},
        {E + "[5m", 7, 0, false, false, false, false},
        {E + "[2;7m", 7, 0, false, false, true, true},
        {E + "[32;44m", 2, 4, false, false, false, false},
        {E + "[32;44;39;49m", 7, 0, false, false, false, false},
        {E + "[37;47;30;40m", 0, 0, false, false, false, false},
        {E + "[1;4;2;7;0m", 7, 0, false, false, false, false},
        {E + "[0;1m", 7, 0, true, false, false, false},
        {E + "[1;31;4294967297m", 7, 0, false, false, false, false},
        {E + "[36;38;48m", 6, 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DumpNotation(c.in));
        TermFixture f;
        f.Feed(c.in);
        const ScreenModel& m = f.term.text.model();
        EXPECT_EQ(m.FgIndex, c.fg);
        EXPECT_EQ(m.BgIndex, c.bg);
        EXPECT_EQ(m.FontStyle.Bold, c.bold);
        EXPECT_EQ(m.FontStyle.Underline, c.underline);
        EXPECT_EQ(m.DimAttr, c.dim);
        EXPECT_EQ(m.ReverseAttr, c.reverse);
        // A blank row means the sequence was accepted, even where some or all of its codes had no
        // effect.
        EXPECT_EQ(f.RowTrim(1), "");
    }
}

TEST(VtAttributes, ResetsTakeTheUsersDefaultColours)
{
    TermFixture f;
    // These differ from the usual 7 and 0, so a reset to fixed numbers would not pass.
    f.term.palette.DefaultFg = 3;
    f.term.palette.DefaultBg = 5;
    f.Feed(E + "[31;42m" + E + "[m");
    EXPECT_EQ(f.term.text.model().FgIndex, 3);
    EXPECT_EQ(f.term.text.model().BgIndex, 5);
    f.Feed(E + "[31;42;39m");
    EXPECT_EQ(f.term.text.model().FgIndex, 3);
    f.Feed(E + "[49m");
    EXPECT_EQ(f.term.text.model().BgIndex, 5);
}

// Pixel counts of one cell in a colour given packed (B*65536 + G*256 + R).
struct CellPixels {
    // Every pixel of the cell lands in exactly one count. The last one takes the blends at the
    // glyph's smoothed edges.
    int fg = 0;
    int bg = 0;
    int other = 0;
};

CellPixels CountCell(const TermFixture& f, int col, int row, uint32_t fgPacked, uint32_t bgPacked)
{
    const int W = f.term.cell.CellWidth, H = f.term.cell.CellHeight;
    // The mask removes the alpha byte of both colours. The pixel is compared as it comes, so
    // Pixel() has to return plain 24-bit values as well.
    const QRgb fg = PackedToQRgb(fgPacked) & 0xFFFFFF, bg = PackedToQRgb(bgPacked) & 0xFFFFFF;
    CellPixels n;
    // Cells count from 1 and pixels from 0: column 2 covers x from W up to 2 * W - 1.
    for (int y = (row - 1) * H; y < row * H; ++y)
        for (int x = (col - 1) * W; x < col * W; ++x) {
            const QRgb p = f.Pixel(x, y);
            (p == fg ? n.fg : p == bg ? n.bg : n.other) += 1;
        }
    return n;
}

TEST(VtAttributes, BoldRedIsDrawnInFullRedAndHeavierThanPlainRed)
{
    TermFixture f;
    const Palette& pal = f.term.palette;
    // The second sequence adds bold without naming a colour, so both letters are red and differ in
    // weight alone.
    f.Feed(E + "[31mM" + E + "[1mM");
    // Ordinary text in the default mode uses the full-strength variant.
    const CellPixels plain = CountCell(f, 1, 1, pal.Palette[9], pal.Palette[0]);
    const CellPixels bold = CountCell(f, 2, 1, pal.Palette[9], pal.Palette[0]);
    EXPECT_GT(plain.fg, 0);
    EXPECT_GT(plain.bg, 0);
    EXPECT_GT(bold.bg, 0);
    // The blended pixels are included because a heavier stroke may show up in the smoothed edges
    // rather than in pixels of the full colour.
    EXPECT_GT(bold.fg + bold.other, plain.fg + plain.other);
    // This is the top left pixel of the second cell, a corner the M leaves free, so it shows the
    // background behind the bold letter.
    EXPECT_EQ(f.Pixel(f.term.cell.CellWidth, 0), PackedToQRgb(pal.Palette[0]) & 0xFFFFFF);
}

TEST(VtAttributes, ReverseAndDimTogetherPaintTheDimForegroundAsBackground)
{
    TermFixture f;
    const Palette& pal = f.term.palette;
    f.Feed(E + "[2;7mM");
    // Dim text uses the dimmed foreground (index 7, not 15); reversed.
    const CellPixels c = CountCell(f, 1, 1, pal.Palette[0], pal.Palette[7]);
    EXPECT_GT(c.bg, 0);
    EXPECT_GT(c.fg, 0);
    // The counts above would also be positive for an M drawn in 7 on 0. The corner pixel settles
    // which of the two colours is the background.
    EXPECT_EQ(f.Pixel(0, 0), PackedToQRgb(pal.Palette[7]) & 0xFFFFFF);
}

TEST(VtAttributes, ResetSequencesDrawInTheDefaultColoursAgain)
{
    for (const std::string& reset : {E + "[m", E + "[1;;4m"}) {
        SCOPED_TRACE(DumpNotation(reset));
        TermFixture f;
        const Palette& pal = f.term.palette;
        // All of the old state is set first, so anything the reset misses would show in the M or
        // in the space behind it.
        f.Feed(E + "[1;31;44;7m" + reset + "M ");
        const CellPixels m = CountCell(f, 1, 1, pal.Palette[15], pal.Palette[0]);
        // Default text has index 7 but is drawn with entry 15, just as red, index 1, is drawn with
        // entry 9.
        EXPECT_GT(m.fg, 0);
        EXPECT_GT(m.bg, 0);
        EXPECT_EQ(CountCell(f, 1, 1, pal.Palette[9], pal.Palette[4]).fg, 0);
        // The space after it shows the underline only where one is set.
        const CellPixels space = CountCell(f, 2, 1, pal.Palette[15], pal.Palette[0]);
        // The second reset string turns underline on after its empty field, so its space has a
        // line in the foreground colour, while a plain reset leaves the space bare.
        if (reset == E + "[m") {
            EXPECT_EQ(space.fg + space.other, 0);
        } else {
            EXPECT_GT(space.fg, 0);
        }
    }
}

// ---------------------------------------------------------------------------

TEST(VtSaveRestore, RestoreBringsBackCursorAndAttributesOnce)
{
    TermFixture f;
    f.Feed(E + "[5;10H" + E + "[1;4;2;7;31;44m" + E + "7");
    // Everything is changed between save and restore, so each value checked below can only have
    // come from the saved slot.
    f.Feed(E + "[m" + E + "[20;30H" + E + "8");
    // This is a reference to the live model, so the checks after the second restore see the state
    // of that moment.
    const ScreenModel& m = f.term.text.model();
    EXPECT_EQ(f.CursorCol(), 10);
    EXPECT_EQ(f.CursorRow(), 5);
    EXPECT_EQ(m.FgIndex, 1);
    EXPECT_EQ(m.BgIndex, 4);
    EXPECT_TRUE(m.FontStyle.Bold);
    EXPECT_TRUE(m.FontStyle.Underline);
    EXPECT_TRUE(m.DimAttr);
    EXPECT_TRUE(m.ReverseAttr);

    // The slot is empty now: a second restore changes nothing.
    f.Feed(E + "[m" + E + "[20;30H" + E + "8");
    // With the slot still filled, the cursor would have jumped back to column 10, row 5.
    EXPECT_EQ(f.CursorCol(), 30);
    EXPECT_EQ(f.CursorRow(), 20);
    EXPECT_EQ(m.FgIndex, 7);
    EXPECT_FALSE(m.FontStyle.Bold);
    EXPECT_EQ(f.RowTrim(20), "");
}

TEST(VtSaveRestore, RestoreWithoutSaveIsAcceptedAndChangesNothing)
{
    TermFixture f;
    // Moves the clock off its starting value, so that the time stamp checked at the end can be
    // told from one that was never set.
    f.clock.Advance(7);
    f.Feed(E + "[3;4H" + E + "[32m" + E + "8");
    EXPECT_EQ(f.CursorCol(), 4);
    EXPECT_EQ(f.CursorRow(), 3);
    EXPECT_EQ(f.term.text.model().FgIndex, 2);
    // An unknown ESC byte would have left an "8" here; restoring with an empty slot still counts
    // as an accepted sequence.
    EXPECT_EQ(f.RowTrim(3), "");
    EXPECT_EQ(f.term.vt.LastEscapeTime, f.clock.Now());
}

TEST(VtSaveRestore, ACursorSavedInTheWrapColumnComesBackInColumn80)
{
    TermFixture f;
    // Eighty characters from column 1 leave the cursor in column 81, with the wrap still pending.
    // The restore brings it back to the last real column, so that pending wrap is lost.
    f.Feed(E + "[2;1H" + std::string(80, 'x') + E + "7" + E + "[H" + E + "8");
    EXPECT_EQ(f.CursorCol(), 80);
    EXPECT_EQ(f.CursorRow(), 2);
}

// ---------------------------------------------------------------------------

TEST(VtReport, CursorPositionIsReportedOnlyOnlineAndOutsideAPaste)
{
    {
        TermFixture f;
        f.GoOnline();
        // The report gives the wrap column as it is, 81, whereas save and restore turn it into 80.
        f.Feed(E + "[3;1H" + std::string(80, 'x') + E + "[6n");
        EXPECT_EQ(f.Sent(), E + "[3;81R");
        f.Feed(E + "[24;7H" + E + "[6n");
        // Only the second reply is expected, so Sent() has to hand out what was sent since the
        // previous call.
        EXPECT_EQ(f.Sent(), E + "[24;7R");
    }
    {
        TermFixture f; // offline
        f.Feed(E + "[6n");
        EXPECT_EQ(f.Sent(), "");
        EXPECT_EQ(f.RowTrim(1), "");
        EXPECT_EQ(f.term.vt.LastEscapeTime, f.clock.Now());
    }
    {
        TermFixture f;
        f.GoOnline();
        // A position above 0 stands for a paste in progress. The request is still consumed, as the
        // blank row shows, but it gets no reply.
        f.term.paste.PastePos = 1;
        f.Feed(E + "[6n");
        EXPECT_EQ(f.Sent(), "");
        EXPECT_EQ(f.RowTrim(1), "");
    }
    {
        TermFixture f;
        f.GoOnline();
        f.Feed(E + "[5n" + E + "[?6n");
        EXPECT_EQ(f.Sent(), "");
        EXPECT_EQ(f.RowTrim(1), "[5n[?6n");
    }
}

TEST(VtReport, OnlyAcceptedSequencesStampLastEscapeTime)
{
    TermFixture f;
    f.clock.Advance(10);
    f.Feed(E + "[H");
    const Tick accepted = f.clock.Now();
    EXPECT_EQ(f.term.vt.LastEscapeTime, accepted);
    f.clock.Advance(10);
    // One refused sequence and one left open: neither may move the stamp, and the extra 10 on the
    // clock would reveal it if one did.
    f.Feed(E + "[12z" + E + "[1");
    EXPECT_EQ(f.term.vt.LastEscapeTime, accepted);
}

// ---------------------------------------------------------------------------

TEST(VtConsole, DiagnosticsModeTwoReportsEachSequenceWithDeviceBytesEscaped)
{
    TermFixture f;
    f.console.DiagMode = 2;
    // Each refusal ends at the byte that caused it. Three ESC bytes follow the CR: two make a
    // failed pair and the third opens "[2", which the next ESC breaks off. The ']' is refused at
    // once, so "0;t" and the BEL after it are ordinary input and don't appear in the report.
    f.Feed(E + "[5;10H" + E + "7" + E + "[12z" + E + "[1\x07" + E + "\x9b" + E + "\r" + E + E + E +
           "[2" + E + E + "\xff" + E + "]0;t\x07");
    const std::vector<std::string> expected = {
        "PASS: <ESC>[5;10H", "PASS: <ESC>7",    "FAIL: <ESC>[12z",    "FAIL: <ESC>[1<BEL>",
        "FAIL: <ESC><9B>",   "FAIL: <ESC><CR>", "FAIL: <ESC><ESC>",   "FAIL: <ESC>[2<ESC>",
        "FAIL: <ESC><FF>",   "FAIL: <ESC>]",
    };
    // The whole list is compared, so a missing, extra or reordered line fails too.
    EXPECT_EQ(f.console.lines, expected);
    for (const std::string& line : f.console.lines)
        for (unsigned char c : line)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
}

TEST(VtConsole, OtherDiagnosticsModesWriteNoSequenceLines)
{
    for (int mode : {0, 1}) {
        TermFixture f;
        f.console.DiagMode = mode;
        // One accepted and one refused sequence, so neither a PASS nor a FAIL line may turn up in
        // these modes.
        f.Feed(E + "[5;10H" + E + "[12z");
        EXPECT_TRUE(f.console.lines.empty()) << mode;
    }
}

} // namespace
