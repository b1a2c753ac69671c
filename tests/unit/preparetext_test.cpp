/*
 * Checks how PrepareText rewrites a string in place before it is sent: seven-bit bytes, CR line
 * ends, control bytes and trailing spaces removed, a final CR, and optional zero padding to
 * 128-byte blocks. A table gives one input and its exact result per rule, and a second test covers
 * the lengths around a block boundary.
 */
#include <gtest/gtest.h>

#include <string>

#include "transfer/PrepareText.h"

using namespace halvix;
using namespace std::string_literals;

namespace {

struct Case {
    const char* what;
    std::string in;
    bool keepCtrlZ;
    bool pad;
    std::string out;
};

// The s suffix keeps embedded zero bytes, and a split literal stops a hex escape from swallowing
// the next letter. For example, 0x8A without bit 7 is 0x0A, a LF, so it merges with the CR before
// it.
const Case kCases[] = {
    {"bit 7 is cleared", "\xC3\xE1"s, true, false, "Ca\r"s},
    {"CR LF becomes CR", "ab\r\ncd\r\n"s, true, false, "ab\rcd\r"s},
    {"a CR followed by several LFs becomes one CR", "a\r\n\n\nb"s, true, false, "a\rb\r"s},
    {"lone LFs become CR each", "a\n\nb\n"s, true, false, "a\r\rb\r"s},
    {"LF CR stays two line ends", "a\n\rb"s, true, false, "a\r\rb\r"s},
    {"a LF with bit 7 set counts as LF", "a\r\x8A" "b"s, true, false, "a\rb\r"s},
    {"control bytes go, TAB stays", "a\x01\tb\x1B\x7F\0c"s, true, false, "a\tb\x7F" "c\r"s},
    {"a control byte between CR and LF does not join them", "a\r\x01\nb"s, true, false, "a\r\rb\r"s},
    {"Ctrl-Z kept when asked, and then ends the text without a CR", "ab\x1A"s, true, false, "ab\x1A"s},
    {"Ctrl-Z dropped for uploads", "ab\x1A"s, false, false, "ab\r"s},
    {"spaces before a line end go", "ab   \rcd \t \n"s, true, false, "ab\rcd \t\r"s},
    {"spaces hidden behind a control byte go too", "ab \x01 \r"s, true, false, "ab\r"s},
    {"trailing spaces go before the final CR is added", "ab   "s, true, false, "ab\r"s},
    {"only spaces leave nothing", "    "s, true, false, ""s},
    {"a text already ending in CR gets no second one", "ab\r"s, true, false, "ab\r"s},
    {"empty stays empty even when padding", ""s, false, true, ""s},
    {"one character pads to one block", "A"s, false, true, "A\r"s + std::string(126, '\0')},
};

TEST(PrepareText, AppliesEveryRuleInOrder)
{
    for (const Case& c : kCases) {
        // The call edits its argument, so each const row is copied first.
        std::string t = c.in;
        PrepareText(t, c.keepCtrlZ, c.pad);
        EXPECT_EQ(t, c.out) << c.what;
    }
}

TEST(PrepareText, PadsToWholeBlocksOnlyWhenAsked)
{
    std::string exact(127, 'x'); // 127 + CR = 128
    PrepareText(exact, false, true);
    EXPECT_EQ(exact.size(), 128u);
    EXPECT_EQ(exact.back(), '\r');

    std::string over(128, 'x'); // 128 + CR = 129 -> two blocks
    PrepareText(over, false, true);
    ASSERT_EQ(over.size(), 256u);
    // Without the s suffix the expected text would end at its zero byte and hold only the CR.
    EXPECT_EQ(over.substr(128, 2), "\r\0"s);
    EXPECT_EQ(over.back(), '\0');

    std::string unpadded(128, 'x');
    PrepareText(unpadded, true, false);
    EXPECT_EQ(unpadded.size(), 129u);
}

} // namespace
