// Key translation: what each key sends online, what it shows offline, and
// when nothing is sent at all.
#include <gtest/gtest.h>

#include "tests/support/Fixtures.h"
#include "tests/support/LinkProbe.h"

using namespace halvix;
using halvix::test::TermFixture;

namespace {

// Stays offline until a test calls GoOnline(), so a test that leaves that call out exercises the
// echo on the screen instead of the sending.
struct KeyFixture : TermFixture {
    // Presses and releases a key the way the window delivers it: key-down,
    // key-press only when key-down did not consume it, key-up.
    void Key(uint16_t vk, ShiftState s = {}, int pressByte = -1)
    {
        const bool consumed = term.keyboard.KeyDown(vk, s);
        // A pressByte of -1 means the window delivers no key-press at all. The test is >= 0 and
        // not > 0 because NUL is a byte a key can type.
        if (!consumed && pressByte >= 0)
            term.keyboard.KeyPress(uint8_t(pressByte));
        // The release gets the same modifiers as the press. A test in which a modifier changes in
        // between has to call KeyDown() and KeyUp() itself.
        term.keyboard.KeyUp(vk, s);
    }
};

// The fields are shift, alt and ctrl, in that order.
constexpr ShiftState kNone{}, kShift{true, false, false}, kAlt{false, true, false}, kCtrl{false, false, true};

struct OnlineCase {
    const char* name;
    uint16_t vk;
    ShiftState shift;
    int pressByte;
    // A std::string and not a C string, because Ctrl+0 and Alt+0 are expected to send a single
    // NUL, which would end a C string before its first character.
    std::string sent;
};

class KeysOnline : public ::testing::TestWithParam<OnlineCase> {};

TEST_P(KeysOnline, SendTheirSequence)
{
    KeyFixture f;
    f.GoOnline();
    const OnlineCase& c = GetParam();
    f.Key(c.vk, c.shift, c.pressByte);
    EXPECT_EQ(f.Sent(), c.sent) << c.name;
}

// The byte the window types and the bytes sent can differ: Ctrl+0 arrives as '0' and leaves as
// NUL, Alt+Enter arrives as CR and leaves as CR LF. An empty expectation means the key must send
// nothing, as with Alt+Up. Function keys are counted from VK_F1, so VK_F1 + 4 is F5. The lambda
// turns each name into part of the test's name, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, KeysOnline,
    ::testing::Values(
        OnlineCase{"Letter", 'A', kNone, 'a', "a"},
        OnlineCase{"Enter", VK_RETURN, kNone, '\r', "\r"},
        OnlineCase{"CtrlEnter", VK_RETURN, kCtrl, '\n', "\n"},
        OnlineCase{"AltEnter", VK_RETURN, kAlt, '\r', "\r\n"},
        OnlineCase{"CtrlAltEnter", VK_RETURN, ShiftState{false, true, true}, '\r', "\r\n"},
        OnlineCase{"CtrlZero", '0', kCtrl, '0', std::string(1, '\0')},
        OnlineCase{"AltZero", '0', kAlt, -1, std::string(1, '\0')},
        OnlineCase{"Tab", VK_TAB, kNone, '\t', "\t"},
        OnlineCase{"ShiftTab", VK_TAB, kShift, '\t', "\t"},
        OnlineCase{"Delete", VK_DELETE, kNone, -1, "\x7f"},
        OnlineCase{"Up", VK_UP, kNone, -1, "\x1b[A"},
        OnlineCase{"CtrlUp", VK_UP, kCtrl, -1, "\x1b[A"},
        OnlineCase{"AltUp", VK_UP, kAlt, -1, ""},
        OnlineCase{"ShiftPageDown", VK_NEXT, kShift, -1, "\x1b[6~"},
        OnlineCase{"Home", VK_HOME, kNone, -1, "\x1b[1~"},
        OnlineCase{"Insert", VK_INSERT, kNone, -1, "\x1b[2~"},
        OnlineCase{"F1", VK_F1, kNone, -1, "\x1b[11~"},
        OnlineCase{"F5", VK_F1 + 4, kNone, -1, "\x1b[15~"},
        OnlineCase{"F10", VK_F10, kNone, -1, "\x1b[21~"},
        OnlineCase{"ShiftF1", VK_F1, kShift, -1, ""},
        OnlineCase{"ShiftF3", VK_F1 + 2, kShift, -1, "\x1b[25~"},
        OnlineCase{"ShiftF10", VK_F10, kShift, -1, "\x1b[34~"},
        OnlineCase{"ShiftF11", VK_F11, kShift, -1, ""},
        OnlineCase{"CtrlF5", VK_F1 + 4, kCtrl, -1, ""},
        OnlineCase{"Escape", VK_ESCAPE, kNone, 0x1b, "\x1b"},
        OnlineCase{"CtrlC", 'C', kCtrl, 0x03, "\x03"}),
    [](const auto& info) { return std::string(info.param.name); });

// A device that stopped reading leaves the transmit queue full. Keys typed
// then wait with the window still live, keys typed during that wait line up
// behind it, and none is lost while the transmit buffer has room.
TEST(Keys, KeysTypedWhileTheDeviceStopsReadingAreKeptInOrder)
{
    KeyFixture f;
    f.GoOnline();
    // Two full sends of 255 bytes. The link takes a text while fewer bytes are queued than its
    // length plus 16: the second send passes since 255 < 271, but the single byte of the next key
    // must wait since 510 is not below 17.
    const std::string stalled(510, 'x');
    ASSERT_TRUE(f.term.link.SendText(stalled.substr(0, 255)));
    ASSERT_TRUE(f.term.link.SendText(stalled.substr(255)));
    int events = 0;
    // Runs on each event pass of a waiting send. Moving the clock lets the wait make progress in
    // fake time, and comparing with exactly 3 types the second key once, although that key can
    // cause further passes through this same hook.
    f.term.link.SetEventHook([&] {
        f.clock.Advance(1);
        if (++events == 3)
            f.Key('B', kNone, 'b'); // typed while the first key waits
    });
    f.Key('A', kNone, 'a');
    f.Key(VK_UP);
    // With fewer than three passes the 'B' key would never have been typed, and the check of the
    // order below would not cover a key typed during a wait.
    EXPECT_GE(events, 3);
    EXPECT_EQ(f.Sent(), stalled + "ab\x1b[A");
}

// Every cell of the two key tables: the key-down table (no Alt held; Shift
// and Ctrl change nothing) and the key-up table of the function keys.
TEST(Keys, EveryCellOfTheKeyTables)
{
    struct DownCell {
        const char* name;
        uint16_t vk;
        std::string text;
        bool consumed;
        int lastKeyCode; // -1: left alone
    };
    // Only Tab and Delete record a key code here, 9 and 127. Escape is not consumed, so its byte
    // is left to the key-press. F10 is consumed but sends nothing yet, because function keys send
    // on release.
    const DownCell down[] = {
        {"Tab", VK_TAB, "\t", true, 9},          {"Esc", VK_ESCAPE, "", false, -1},
        {"PageUp", VK_PRIOR, "\x1b[5~", true, -1}, {"PageDown", VK_NEXT, "\x1b[6~", true, -1},
        {"End", VK_END, "\x1b[4~", true, -1},    {"Home", VK_HOME, "\x1b[1~", true, -1},
        {"Left", VK_LEFT, "\x1b[D", true, -1},   {"Up", VK_UP, "\x1b[A", true, -1},
        {"Right", VK_RIGHT, "\x1b[C", true, -1}, {"Down", VK_DOWN, "\x1b[B", true, -1},
        {"Insert", VK_INSERT, "\x1b[2~", true, -1}, {"Delete", VK_DELETE, "\x7f", true, 127},
        {"F10", VK_F10, "", true, -1},           {"ScrollLock", VK_SCROLL, "", true, -1},
    };
    for (const DownCell& c : down) {
        for (ShiftState s : {kNone, kShift, kCtrl}) {
            KeyFixture f;
            f.GoOnline();
            // A marker that differs from both codes in the table, so a key that leaves LastKeyCode
            // alone can be told from one that writes it.
            f.term.keys.LastKeyCode = 0x55;
            const bool consumed = f.term.keyboard.KeyDown(c.vk, s);
            EXPECT_EQ(f.Sent(), c.text) << c.name;
            EXPECT_EQ(consumed, c.consumed) << c.name;
            EXPECT_EQ(int(f.term.keys.LastKeyCode), c.lastKeyCode < 0 ? 0x55 : c.lastKeyCode) << c.name;
        }
    }
    struct UpCell {
        int n;
        std::string plain, shifted;
    };
    // The numbers in the sequences can't be computed from n: the plain column skips 16 and 22, the
    // shifted one 27 and 30. An empty string means that the key sends nothing, as Shift does with
    // F1, F2, F11 and F12.
    const UpCell up[] = {
        {1, "\x1b[11~", ""},        {2, "\x1b[12~", ""},        {3, "\x1b[13~", "\x1b[25~"},
        {4, "\x1b[14~", "\x1b[26~"}, {5, "\x1b[15~", "\x1b[28~"}, {6, "\x1b[17~", "\x1b[29~"},
        {7, "\x1b[18~", "\x1b[31~"}, {8, "\x1b[19~", "\x1b[32~"}, {9, "\x1b[20~", "\x1b[33~"},
        {10, "\x1b[21~", "\x1b[34~"}, {11, "\x1b[23~", ""},       {12, "\x1b[24~", ""},
    };
    for (const UpCell& c : up) {
        for (bool shift : {false, true}) {
            KeyFixture f;
            f.GoOnline();
            uint16_t k = uint16_t(VK_F1 + c.n - 1);
            // No key-down comes first, so the modifiers given at the release decide which column
            // applies.
            f.term.keyboard.KeyUp(k, shift ? kShift : kNone);
            EXPECT_EQ(f.Sent(), shift ? c.shifted : c.plain) << "F" << c.n << (shift ? " with Shift" : "");
        }
    }
}

// A control byte is echoed as its decimal value, two digits wide, in angle brackets: 0x1b becomes
// <27> and 0x03 becomes <03>. Sequences show as esc followed by the rest in quotes.
TEST(Keys, OfflineEchoIsReadable)
{
    struct Case {
        uint16_t vk;
        ShiftState s;
        int press;
        std::string shown;
    } cases[] = {
        {'C', kCtrl, 0x03, "<03>"},
        {'A', kNone, 'A', "A"},
        {VK_ESCAPE, kNone, 0x1b, "<27>"},
        {'0', kCtrl, '0', "<00>"},
        {VK_UP, kNone, -1, " esc\"[A\" "},
        {VK_F1 + 4, kNone, -1, " esc\"[15~\" "},
    };
    for (const Case& c : cases) {
        KeyFixture f;
        f.Key(c.vk, c.s, c.press);
        // The row is read back without trailing blanks, so the expected text loses its own: the
        // echo of Up ends in a space that is cut here, while its leading space stays and is
        // checked.
        EXPECT_EQ(f.RowTrim(1), c.shown.substr(0, c.shown.find_last_not_of(' ') + 1));
        EXPECT_EQ(f.Sent(), "");
    }
    KeyFixture f;
    // Moves the cursor off column 1 first; otherwise Enter could do nothing and the check would
    // still pass.
    f.term.text.WriteString("abc");
    f.Key(VK_RETURN, kNone, '\r');
    EXPECT_EQ(f.CursorCol(), 1);
}

TEST(Keys, OfflineEchoStampsReceiveAndTransmitTimes)
{
    KeyFixture f;
    // Without this step, stamps left at their starting value could equal the clock and pass
    // unnoticed.
    f.clock.Advance(5000);
    f.Key('A', kNone, 'a');
    EXPECT_EQ(f.term.link.LastRx(), f.clock.Now());
    EXPECT_EQ(f.term.link.LastTx(), f.clock.Now());
}

TEST(Keys, NothingIsSentDuringAPasteOrWhileATransferOwnsTheLink)
{
    for (int which = 0; which < 3; ++which) {
        KeyFixture f;
        f.GoOnline();
        if (which == 0)
            f.term.paste.PastePos = 1;
        else if (which == 1)
            f.term.transfers.RequestUpload();
        else
            f.term.transfers.RequestDownload();
        f.Key('A', kNone, 'a');
        f.Key(VK_UP);
        f.Key(VK_F1);
        f.Key('C', kCtrl, 0x03);
        EXPECT_EQ(f.Sent(), "") << which;
        EXPECT_TRUE(f.term.keys.CtrlCSeen) << which; // Ctrl-C is still seen
    }
}

// A function key sends on release what it went down with, whichever
// modifier is let go first.
TEST(Keys, FunctionKeysTakeTheModifiersTheyWentDownWith)
{
    // Judged by the modifiers at release, these cases would come out differently: Ctrl+F5 with
    // Ctrl let go first would look like plain F5 and send ESC [15~ instead of nothing.
    const struct {
        const char* what;
        uint16_t vk;
        ShiftState down, up;
        std::string sent;
    } cases[] = {
        {"Shift+F3, Shift let go first", uint16_t(VK_F1 + 2), kShift, kNone, "\x1b[25~"},
        {"F3, Shift pressed before its release", uint16_t(VK_F1 + 2), kNone, kShift, "\x1b[13~"},
        {"Shift+F10, Shift let go first", VK_F10, kShift, kNone, "\x1b[34~"},
        {"Ctrl+F5, Ctrl let go first", uint16_t(VK_F1 + 4), kCtrl, kNone, ""},
        {"Alt+F5, Alt let go first", uint16_t(VK_F1 + 4), kAlt, kNone, ""},
    };
    for (const auto& c : cases) {
        KeyFixture f;
        f.GoOnline();
        f.term.keyboard.KeyDown(c.vk, c.down);
        f.term.keyboard.KeyUp(c.vk, c.up);
        EXPECT_EQ(f.Sent(), c.sent) << c.what;
    }
    // Shift+F11 let go with Shift up first is not the XMODEM request.
    KeyFixture f;
    f.GoOnline();
    f.term.keyboard.KeyDown(VK_F11, kShift);
    f.term.keyboard.KeyUp(VK_F11, kNone);
    // Plain F11 arms the watch, so an armed watch here would mean that the release was judged by
    // its own modifiers.
    EXPECT_FALSE(f.term.transfers.Armed());
}

TEST(Keys, F11AndF12ArmTheXmodemWatchEvenWhenNothingCanBeSent)
{
    KeyFixture f;
    f.term.paste.PastePos = 1;
    f.Key(VK_F11);
    EXPECT_EQ(f.term.transfers.ArmedMs(), TransferWatch::kArmMs);
    // Runs down the whole time set by F11, so that a watch still armed at the end could only come
    // from Shift+F12, which must not arm it.
    f.term.transfers.Elapse(TransferWatch::kArmMs);
    f.Key(VK_F12, kShift);
    EXPECT_FALSE(f.term.transfers.Armed());
}

// On a slow line the key's bytes and the board's request line take longer
// than the watch's 250 ms to cross (F11 sends 5 bytes, "XMODEM RECEIVE"
// CR LF is 16: 21 bytes, 4.2 s at 50 baud): the watch waits for them too.
TEST(Keys, TheXmodemWatchWaitsForTheLineAtItsRate)
{
    // The extra time is 210 bits (21 bytes of 10 bits) divided by the rate, rounded up to whole
    // milliseconds: 9600 baud needs 21.9 ms and gets 22, and even 4000000 baud gets 1. A rate of 0
    // adds nothing.
    const struct {
        int32_t baud;
        int32_t armedMs;
    } cases[] = {{0, 250}, {50, 250 + 4200}, {300, 250 + 700}, {1200, 250 + 175}, {9600, 250 + 22},
                 {115200, 250 + 2}, {921600, 250 + 1}, {4000000, 250 + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        KeyFixture f;
        f.GoOnline();
        LinkProbe::State(f.term.link).DeviceBaud = c.baud;
        f.Key(VK_F11);
        EXPECT_EQ(f.term.transfers.ArmedMs(), c.armedMs);
    }
}

TEST(Keys, ScrollLockTogglesHoldWithAnyModifiers)
{
    KeyFixture f;
    f.Key(VK_SCROLL, kCtrl);
    EXPECT_TRUE(f.term.hold.Held());
    f.Key(VK_SCROLL);
    EXPECT_FALSE(f.term.hold.Held());
}

TEST(Keys, LastKeyCodeFollowsTheTranslation)
{
    KeyFixture f;
    f.GoOnline();
    f.Key(VK_TAB, kNone, '\t');
    EXPECT_EQ(f.term.keys.LastKeyCode, 9);
    f.Key(VK_RETURN, kAlt);
    EXPECT_EQ(f.term.keys.LastKeyCode, 0xFF);
    f.Key('Q', kNone, 'q');
    // The code recorded is the byte typed, 'q', and not the key's own code 'Q'.
    EXPECT_EQ(f.term.keys.LastKeyCode, 'q');
}

TEST(Keys, CaptureViewTakesTheKeyboard)
{
    KeyFixture f;
    f.GoOnline();
    bool visible = true, closed = false;
    f.term.keyboard.SetCaptureVisible([&] { return visible; });
    f.term.keyboard.SetCloseCapture([&] { closed = true; });
    f.Key('C', kCtrl, 0x03);
    f.Key(VK_UP);
    EXPECT_EQ(f.Sent(), "");
    EXPECT_FALSE(closed);
    // Enter alone closes the view. Its CR must not reach the device either, hence the second look
    // at what was sent.
    f.Key(VK_RETURN, kNone, '\r');
    EXPECT_TRUE(closed);
    EXPECT_EQ(f.Sent(), "");
}

} // namespace
