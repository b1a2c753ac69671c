// Graphics command lines through the whole receive path: what reaches the
// text screen, what is drawn, what is sent back, and what the console shows.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "gfx/GfxInterpreter.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GfxHelpers.h"

using namespace halvix;
using namespace halvix::test;

namespace {

// Feeds graphics commands, which start with a DLE byte and end with a CR, and checks that good
// ones draw or reply and leave no trace in the text, while bad ones come back as text. The stream
// tests use a whole terminal, so a failed command can be followed to its row and cursor position.
// The Interp tests call the interpreter alone and look at the bytes it hands on after each byte it
// is given. Number conversion and the overlay of graphics on text are tested separately at the
// end.
const std::string DLE = "\x10";

// One expected pixel of the graphics layer. kClearPx is used to show that drawing stopped where it
// should.
struct PixelIs {
    int x, y;
    uint32_t v;
};

struct StreamCase {
    std::string name;
    std::string bytes;
    std::string row1;              // row 1 of the text screen, trailing blanks removed
    int cursorCol, cursorRow;
    bool visible;                  // the graphics layer shown afterwards
    std::vector<PixelIs> pixels;
};

// A failed command is handed on as text, so its words appear in row 1, and its CR takes the cursor
// back to column 1. The LF after "PLOT x,5" is then an ordinary one: it moves to row 2, where B
// leaves the cursor at column 2. After a good command the LF is dropped and the row stays empty.
std::vector<StreamCase> StreamCases()
{
    // DLE is joined on as a separate string because a \x escape takes in as many hex digits as
    // follow it: "\x10CLEAR" would swallow the C. The pieces around \x01 and \x1f are split for
    // the same reason.
    return {
        {"plot draws one red pixel and drops the LF after it", DLE + "PLOT 10,20\r\n", "", 1, 1, true,
         {{10, 20, kRedPx}, {11, 20, kClearPx}}},
        {"every LF right after a command is dropped, the next byte shows", DLE + "PLOT 10,20\r\n\n\nA", "A", 2, 1, true,
         {{10, 20, kRedPx}}},
        {"lower-case word with arguments", DLE + "plot 10 20\r", "", 1, 1, true, {{10, 20, kRedPx}}},
        {"letter with semicolons", DLE + "p;10;20\r", "", 1, 1, true, {{10, 20, kRedPx}}},
        {"runs of separators count as one", DLE + "P,,10 ,, 20\r", "", 1, 1, true, {{10, 20, kRedPx}}},
        {"TAB and control bytes separate too", DLE + "\tPLOT\x01" "10\x1f" "20\r", "", 1, 1, true, {{10, 20, kRedPx}}},
        {"DEL is no separator", DLE + "PLOT 10\x7f" "20\r", "PLOT 10?20", 1, 1, false, {}},
        {"a DLE inside a command is a separator", DLE + "PLOT" + DLE + "10,20\r", "", 1, 1, true, {{10, 20, kRedPx}}},
        {"text around a command stays in place", "ab" + DLE + "PLOT 1,1\rcd", "abcd", 5, 1, true, {{1, 1, kRedPx}}},
        {"word without arguments is not upper-cased", DLE + "clear\r", "clear", 1, 1, false, {}},
        {"missing argument fails", DLE + "PLOT 10\r", "PLOT 10", 1, 1, false, {}},
        {"extra arguments are ignored", DLE + "PLOT 10,20,30\r", "", 1, 1, true, {{10, 20, kRedPx}}},
        {"non-numeric argument fails and the LF after it shows", DLE + "PLOT x,5\r\nB", "PLOT x,5", 2, 2, false, {}},
        {"a sign ends the word", DLE + "LINE-5,-5,20,20\r", "", 1, 1, true, {{0, 0, kRedPx}, {20, 20, kRedPx}}},
        {"a sign without a separator after it stays in the word", DLE + "PLOT+5\r", "PLOT+5", 1, 1, false, {}},
        {"unknown word fails", DLE + "LIME 1,2\r", "LIME 1,2", 1, 1, false, {}},
        {"unknown letter fails", DLE + "Q 1,2\r", "Q 1,2", 1, 1, false, {}},
        {"lone lower-case letter fails", DLE + "p\r", "p", 1, 1, false, {}},
        {"nothing but separators fails", DLE + " ,; \r", " ,;", 1, 1, false, {}},
        {"fractions truncate toward zero", DLE + "PLOT 10.9,-0.5\r", "", 1, 1, true, {{10, 0, kRedPx}}},
        {"exponents", DLE + "PLOT 1e1,2E+1\r", "", 1, 1, true, {{10, 20, kRedPx}}},
        {"a number past 32 bits fails", DLE + "PLOT 2147483648,5\r", "PLOT 2147483648,5", 1, 1, false, {}},
        {"nan fails", DLE + "PLOT nan,5\r", "PLOT nan,5", 1, 1, false, {}},
        {"clear needs all four corners", DLE + "CLEAR 0,0,9\r", "CLEAR 0,0,9", 1, 1, false, {}},
        {"ink then fill", DLE + "INK 0,0,255,1\r" + DLE + "F 5,5\r", "", 1, 1, true, {{0, 0, kBluePx}, {600, 300, kBluePx}}},
        {"moveto and drawto", DLE + "MOVETO 3,3\r" + DLE + "DRAWTO 3,5\r", "", 1, 1, true,
         {{3, 3, kRedPx}, {3, 5, kRedPx}, {3, 6, kClearPx}}},
        {"hostile values end at once", DLE + "INK 255,0,0,2147483647\r" + DLE + "L -2147483648,0,2147483647,0\r", "", 1, 1,
         true, {{0, 0, kRedPx}, {300, 300, kRedPx}}},
    };
}

TEST(GfxStreams, EachStreamLeavesTheScreenTheLayerAndTheCursorAsDescribed)
{
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        // A new terminal for each stream, so ink, cursor and layer visibility do not carry over
        // from the row before.
        TermFixture f;
        f.Feed(c.bytes);
        EXPECT_EQ(f.RowTrim(1), c.row1);
        EXPECT_EQ(f.CursorCol(), c.cursorCol);
        EXPECT_EQ(f.CursorRow(), c.cursorRow);
        EXPECT_EQ(f.term.gfxLayer.Visible, c.visible);
        for (const PixelIs& p : c.pixels)
            EXPECT_EQ(Px(f.term.gfxLayer, p.x, p.y), p.v) << p.x << "," << p.y;
        // Good or bad, a command must be finished after its CR, or the text that follows would be
        // swallowed.
        EXPECT_FALSE(f.term.gfx.GfxCollecting);
    }
}

TEST(GfxStreams, ArcInGreenThreePixelsWideCoversTheRightHalf)
{
    TermFixture f;
    // The angles run clockwise in degrees from the top, so 0 to 180 goes from (50, 0) through
    // (100, 50) to (50, 100). A pen 3 wide reaches x = 49 around the ends, so nothing may be drawn
    // left of 48.
    f.Feed(DLE + "INK 0,255,0,3\r" + DLE + "ARC 0,0,100,100,0,180\r");
    const GraphicsLayer& g = f.term.gfxLayer;
    EXPECT_EQ(Px(g, 50, 0), kGreenPx);
    EXPECT_EQ(Px(g, 100, 50), kGreenPx);
    EXPECT_EQ(Px(g, 50, 100), kGreenPx);
    EXPECT_EQ(Px(g, 0, 50), kClearPx);
    EXPECT_EQ(CountWhere(g, [](int x, int, uint32_t v) { return v != 0 && x < 48; }), 0);
}

TEST(GfxStreams, InkTakesTheTruncatedComponents)
{
    TermFixture f;
    // 12.9 becomes 12 and is not rounded to 13, the same rule that coordinates follow.
    f.Feed(DLE + "INK 12.9,0,0,1\r");
    EXPECT_EQ(f.term.gfxLayer.InkR, 12);
    EXPECT_EQ(f.term.gfxLayer.InkG, 0);
}

TEST(GfxStreams, SizeQueryRepliesOnlyWhileOnlineAndNoPasteRuns)
{
    TermFixture f;
    // The reply is the width and height of the layer in pixels, 80 x 24 cells, so it is worked out
    // from the measured cell and not written as a fixed number.
    const std::string reply = std::to_string(80 * f.term.cell.CellWidth) + ", " +
                              std::to_string(24 * f.term.cell.CellHeight) + "\r";
    f.Feed(DLE + "?\r");
    EXPECT_EQ(f.Sent(), "");
    // The query shows the layer even when no reply can be sent.
    EXPECT_TRUE(f.term.gfxLayer.Visible);

    f.GoOnline();
    f.Feed(DLE + "?\r\n");
    EXPECT_EQ(f.Sent(), reply);
    EXPECT_EQ(f.RowTrim(1), "");

    // A position above 0 marks a paste in progress, and a reply sent now would land in the middle
    // of the pasted text. The query is still used up as a command, so the cursor stays in row 1.
    f.term.paste.PastePos = 5;
    f.Feed(DLE + "?\r");
    EXPECT_EQ(f.Sent(), "");
    EXPECT_EQ(f.CursorRow(), 1);
}

// The interpreter on its own, for what it hands on byte by byte.
struct Interp : ::testing::Test {
    FakeClock clock;
    Link link{clock, {}};
    CapturingConsole console;
    PasteState paste;
    GraphicsLayer layer;
    // Takes the layer, link, console and paste state declared above it, so it must remain the last
    // member.
    GfxInterpreter gfx{layer, link, console, paste};
    // The layer needs a bitmap before anything can be drawn, and 64 x 32 covers the points these
    // tests look at.
    void SetUp() override { layer.Resize(64, 32); }

    std::string Feed(const std::string& bytes)
    {
        std::string out;
        // The cast keeps bytes such as 0xff at 255 where char is signed.
        for (char c : bytes)
            out += gfx.GfxFeedChar(uint8_t(c));
        return out;
    }
};

TEST_F(Interp, EmptyCommandHandsOnTheDleAndTheCr)
{
    // The DLE is held back until it is known whether a command follows. An empty one fails, and
    // both bytes come out together at the CR.
    EXPECT_EQ(gfx.GfxFeedChar(0x10), "");
    EXPECT_TRUE(gfx.GfxCollecting);
    EXPECT_EQ(gfx.GfxFeedChar('\r'), "\x10\r");
    EXPECT_FALSE(gfx.GfxCollecting);
    EXPECT_EQ(gfx.GfxFeedChar('\n'), "\n"); // no skip after a failure
}

TEST_F(Interp, The251stByteReleasesTheWholeCommandAsText)
{
    for (size_t i = 0; i < 300; ++i) {
        const std::string r = gfx.GfxFeedChar(uint8_t(i == 0 ? 0x10 : 'x'));
        // Indexes 0 to 249 are the first 250 bytes and are withheld. Index 250 brings the 251st,
        // and the result is the DLE and 250 x in one piece, with nothing lost. From then on each x
        // passes straight through.
        const std::string expected = i < 250 ? "" : i == 250 ? "\x10" + std::string(250, 'x') : "x";
        ASSERT_EQ(r, expected) << i;
    }
    EXPECT_FALSE(gfx.GfxCollecting);
    EXPECT_TRUE(gfx.GfxBuffer.empty());
}

TEST_F(Interp, A250ByteCommandIsStillCarriedOut)
{
    // The DLE and "PLOT 1,2" make 9 bytes and the CR makes 1, so 240 blanks fill the command up to
    // exactly 250. The blanks are separators and do not change the arguments.
    std::string cmd = "\x10PLOT 1,2" + std::string(250 - 9 - 1, ' ') + "\r";
    ASSERT_EQ(cmd.size(), 250u);
    EXPECT_EQ(Feed(cmd), "");
    EXPECT_EQ(Px(layer, 1, 2), kRedPx);
}

TEST_F(Interp, LineFeedSkipEndsAtTheFirstOtherByte)
{
    EXPECT_EQ(Feed("\x10P 1,1\r\n\n"), "");
    // Still set after two line feeds, since the skip has no fixed count. The CR that comes next
    // ends it and passes through, and so does the LF after that.
    EXPECT_TRUE(gfx.SkipLineFeed);
    EXPECT_EQ(Feed("\r\n"), "\r\n");
    EXPECT_FALSE(gfx.SkipLineFeed);
}

TEST_F(Interp, ConsoleShowsPassAndFailWithUnprintableBytesInDumpNotation)
{
    console.DiagMode = 2;
    Feed("\x10LINE 1,2,3,4\r");
    Feed("\x10LIME 1\r");
    Feed("\x10LIME\x01\xff\x1b[2J\r");
    // The lines are written without the closing CR. Unprintable bytes are shown by name or as two
    // hex digits, so the raw escape sequence does not reach the console.
    ASSERT_EQ(console.lines.size(), 3u);
    EXPECT_EQ(console.lines[0], "PASS: <DLE>LINE 1,2,3,4");
    EXPECT_EQ(console.lines[1], "FAIL: <DLE>LIME 1");
    EXPECT_EQ(console.lines[2], "FAIL: <DLE>LIME<01><FF><ESC>[2J");

    console.lines.clear();
    // Mode 1 must not report commands, even one that succeeds.
    console.DiagMode = 1;
    Feed("\x10LINE 1,2,3,4\r");
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(Interp, CommandIsExecutedOnlyAtItsCr)
{
    // The arguments look complete, but 4 could still become 40, so nothing is drawn or shown
    // before the CR.
    Feed("\x10PLOT 3,4");
    EXPECT_EQ(Px(layer, 3, 4), kClearPx);
    EXPECT_FALSE(layer.Visible);
    Feed("\r");
    EXPECT_EQ(Px(layer, 3, 4), kRedPx);
    EXPECT_TRUE(layer.Visible);
}

TEST(GfxStreams, RandomCommandsWithExtremeNumbersAllComplete)
{
    // Any command with any 32-bit arguments is carried out: nothing reaches
    // the text screen, and the sanitizers watch the arithmetic.
    TermFixture f;
    // A fixed seed gives the same commands on every run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    const int64_t edges[] = {INT32_MIN, INT32_MIN + 1, -65536, -1, 0, 1, 7, 500, 65536, INT32_MAX - 1, INT32_MAX};
    // A third of the numbers come from the edge list, a third from the whole 32-bit range, and a
    // third from -100 to 899, where drawing really touches the layer. They are 64 bits wide so
    // that no sum here overflows.
    auto number = [&]() -> int64_t {
        switch (rng() % 3) {
        case 0: return edges[rng() % std::size(edges)];
        case 1: return int64_t(int32_t(rng()));
        default: return int64_t(rng() % 1000) - 100;
        }
    };
    // Each word is paired with the number of arguments it needs, because a shorter list would fail
    // and put text on the screen.
    const std::pair<const char*, int> words[] = {{"CLEAR", 4}, {"INK", 4}, {"LINE", 4}, {"PLOT", 2}, {"ARC", 6},
                                                 {"FILL", 2},  {"MOVETO", 2}, {"DRAWTO", 2}, {"SCROLL", 6}};
    for (int i = 0; i < 600; ++i) {
        const auto& [word, count] = words[rng() % std::size(words)];
        std::string cmd = DLE + word;
        for (int k = 0; k < count; ++k)
            cmd += (k ? "," : " ") + std::to_string(number());
        f.Feed(cmd + "\r");
        ASSERT_FALSE(f.term.gfx.GfxCollecting) << cmd;
    }
    EXPECT_EQ(f.RowTrim(1), "");
    EXPECT_EQ(f.CursorCol(), 1);
}

TEST(GfxNumbers, ConvertExactlyOrFail)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // The fraction is cut off before the range is checked, so 2147483647.999 and -2147483648.9
    // still fit while 2147483648 does not. The exponent is applied to the whole number: 12e-1 is
    // 1.2 and gives 1. A huge exponent fails unless the digits are zero, and a huge negative one
    // gives 0. Special names, hex and incomplete exponents are refused, although strtod would
    // accept some of them.
    const Case cases[] = {
        {"10", true, 10},         {"10.9", true, 10},        {"-3.7", true, -3},
        {"1e2", true, 100},       {"+5", true, 5},           {"-0.5", true, 0},
        {"5.", true, 5},          {".5", true, 0},           {"12e-1", true, 1},
        {"2147483647", true, INT32_MAX},                     {"2147483647.999", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},                    {"-2147483648.9", true, INT32_MIN},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"1e10", false, 0},
        {"0.0000000000000000000000000000000000000001e40", true, 1},
        {"1e-5", true, 0},        {"1e999999999999999", false, 0},
        {"0e999999999999999", true, 0},                      {"1e-999999999999999", true, 0},
        {"nan", false, 0},        {"inf", false, 0},         {"-infinity", false, 0},
        {"0x10", false, 0},       {"1e", false, 0},          {"1e+", false, 0},
        {".", false, 0},          {"", false, 0},            {"-", false, 0},
        {"--5", false, 0},        {"1.2.3", false, 0},       {"5x", false, 0},
    };
    for (const Case& c : cases) {
        // A starting value that no row expects, so a success that never stored its result is
        // noticed.
        int32_t v = 12345;
        EXPECT_EQ(ParseGfxNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(GfxComposite, TextShowsThroughBlackGraphicsPixels)
{
    TermFixture f;
    // Set before the text is written, so that the cells are drawn on a background that is not
    // black.
    f.term.text.model().BgIndex = 7;
    f.term.text.WriteString("#####");
    f.Feed(DLE + "INK 0,0,255,1\r" + DLE + "LINE 0,2,5,2\r"); // blue over the text
    // Black ink rubs out one pixel of the blue line. The composite must show blue at (3, 2) but
    // the text bitmap's own pixel at (2, 2).
    f.Feed(DLE + "INK 0,0,0,1\r" + DLE + "PLOT 2,2\r");      // erased again
    const QImage shown = f.term.Composite();
    EXPECT_EQ(shown.pixel(3, 2) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(shown.pixel(2, 2), f.term.textImage.pixel(2, 2));
    EXPECT_EQ(shown.pixel(2, 3), f.term.textImage.pixel(2, 3));
    // Without this check, a composite that simply painted the black pixel could pass if the text
    // were black there too.
    EXPECT_NE(f.term.textImage.pixel(2, 2) & 0xFFFFFF, 0u); // the text there is not black itself
}

} // namespace
