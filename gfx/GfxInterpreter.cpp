#include "gfx/GfxInterpreter.h"

#include <array>
#include <cstdint>
#include <limits>

namespace halvix {

namespace {

constexpr uint8_t DLE = 0x10;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of arguments a command letter takes; -1 for no command.
int ArgumentCount(char letter)
{
    switch (letter) {
    case '?': return 0;
    case 'A': return 6;
    case 'C': return 4;
    case 'D': return 2;
    case 'F': return 2;
    case 'I': return 4;
    case 'L': return 4;
    case 'M': return 2;
    case 'P': return 2;
    case 'S': return 6;
    default: return -1;
    }
}

bool KnownWord(std::string_view w)
{
    static constexpr std::array<std::string_view, 9> words = {"CLEAR", "INK", "LINE", "PLOT", "ARC",
                                                              "FILL", "MOVETO", "DRAWTO", "SCROLL"};
    for (std::string_view k : words)
        if (w == k)
            return true;
    return false;
}

} // namespace

bool ParseGfxNumber(std::string_view s, int32_t& out)
{
    // Nearly every argument is a plain integer of a few digits: read it
    // directly (nine digits cannot leave the 32-bit range).
    {
        const size_t sign = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
        const size_t n = s.size() - sign;
        if (n >= 1 && n <= 9) {
            int32_t v = 0;
            size_t k = sign;
            for (; k < s.size() && IsDigit(s[k]); ++k)
                v = v * 10 + (s[k] - '0');
            if (k == s.size()) {
                out = sign && s[0] == '-' ? -v : v;
                return true;
            }
        }
    }
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    std::string digits; // integer and fraction digits, the point removed
    int64_t fractionDigits = 0;
    while (i < s.size() && IsDigit(s[i]))
        digits += s[i++];
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            digits += s[i++];
            ++fractionDigits;
        }
    }
    if (digits.empty())
        return false;
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            expNegative = s[i++] == '-';
        if (i >= s.size() || !IsDigit(s[i]))
            return false;
        while (i < s.size() && IsDigit(s[i])) {
            // Saturates far beyond any exponent that can leave a digit.
            exponent = std::min<int64_t>(exponent * 10 + (s[i++] - '0'), 1000000000);
        }
        if (expNegative)
            exponent = -exponent;
    }
    if (i != s.size())
        return false;

    // value = digits x 10^shift; truncation drops the digits right of the point.
    const int64_t shift = exponent - fractionDigits;
    if (shift < 0) {
        const int64_t keep = int64_t(digits.size()) + shift;
        digits.resize(size_t(std::max<int64_t>(keep, 0)));
    }
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        out = 0;
        return true;
    }
    digits.erase(0, first);
    const int64_t zeros = std::max<int64_t>(shift, 0);
    if (int64_t(digits.size()) + zeros > 10)
        return false;
    int64_t v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    for (int64_t k = 0; k < zeros; ++k)
        v *= 10;
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    out = int32_t(v);
    return true;
}

GfxInterpreter::GfxInterpreter(GraphicsLayer& layer, Link& link, Console& console, const PasteState& paste)
    : layer_(layer), link_(link), console_(console), paste_(paste)
{
}

std::string GfxInterpreter::GfxFeedChar(uint8_t ch)
{
    if (TakesAsText(ch))
        return std::string(1, char(ch));
    if (SkipLineFeed && ch == LF)
        return {};
    // A DLE, or a byte of the command being collected.
    SkipLineFeed = false;
    GfxCollecting = true;
    GfxBuffer += char(ch);
    if (GfxBuffer.size() > kMaxCommand)
        return GfxFail();
    if (uint8_t(GfxBuffer.front()) != DLE || uint8_t(GfxBuffer.back()) != CR)
        return {};
    if (!Execute())
        return GfxFail();
    Complete();
    return {};
}

// The command text as received, without the DLE and the last byte.
std::string_view GfxInterpreter::CommandText() const
{
    return GfxBuffer.size() > 2 ? std::string_view(GfxBuffer).substr(1, GfxBuffer.size() - 2) : std::string_view();
}

std::string GfxInterpreter::GfxFail()
{
    console_.CodeLine("FAIL: ", "<DLE>", CommandText());
    std::string out = std::move(GfxBuffer);
    GfxBuffer.clear();
    GfxCollecting = false;
    return out;
}

void GfxInterpreter::Complete()
{
    layer_.Visible = true;
    console_.CodeLine("PASS: ", "<DLE>", CommandText());
    GfxBuffer.clear();
    GfxCollecting = false;
    SkipLineFeed = true;
}

bool GfxInterpreter::Execute()
{
    // Separators become TAB; runs collapse to one; none at either end. The
    // line is at most kMaxCommand bytes, so it fits on the stack. The same
    // pass notes where the first TAB is and any sign before it: a command is
    // a few dozen bytes, too short for a library search to pay for its call.
    constexpr size_t kNone = kMaxCommand + 1;
    std::array<char, kMaxCommand + 1> line;
    size_t len = 0, firstTab = kNone, firstSign = kNone;
    for (char c : GfxBuffer) {
        const bool sep = uint8_t(c) < 0x21 || c == ',' || c == ';';
        if (!sep) {
            if ((c == '+' || c == '-') && firstTab == kNone && firstSign == kNone)
                firstSign = len;
            line[len++] = c;
        } else if (len != 0 && line[len - 1] != '\t') {
            if (firstTab == kNone)
                firstTab = len;
            line[len++] = '\t';
        }
    }
    if (len != 0 && line[len - 1] == '\t') {
        --len;
        if (firstTab == len)
            firstTab = kNone;
    }
    if (len == 0)
        return false;
    const std::string_view s(line.data(), len);

    std::array<char, kMaxCommand + 1> upper;
    std::string_view word;
    std::string_view rest;
    if (firstTab == kNone) {
        word = s; // nothing follows: taken exactly as received
    } else {
        // A sign before the first separator starts the first argument.
        const size_t p = std::min(firstTab, firstSign);
        for (size_t i = 0; i < p; ++i) {
            const char c = s[i];
            upper[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        }
        word = std::string_view(upper.data(), p);
        rest = s.substr(s[p] == '\t' ? p + 1 : p);
    }

    char letter;
    if (word.size() == 1)
        letter = word[0];
    else if (KnownWord(word))
        letter = word[0];
    else
        return false;
    const int count = ArgumentCount(letter);
    if (count < 0)
        return false;

    int32_t v[6] = {};
    for (int k = 0; k < count; ++k) {
        size_t q = 0;
        while (q < rest.size() && rest[q] != '\t')
            ++q;
        const std::string_view text = rest.substr(0, q);
        rest = q == rest.size() ? std::string_view() : rest.substr(q + 1);
        if (!ParseGfxNumber(text, v[k]))
            return false;
    }
    // A line one pixel wide, a point, a move or a change of ink touches at
    // most a row's or a column's worth of pixels: the receive loop need not
    // look at the clock after it.
    Heavy = !(letter == 'I' || letter == 'M' || letter == 'P' ||
              ((letter == 'L' || letter == 'D') && layer_.PenWidth <= 1));

    switch (letter) {
    case 'C': layer_.GfxClearRect(v[0], v[1], v[2], v[3]); break;
    case 'I': layer_.GfxInk(v[0], v[1], v[2], v[3]); break;
    case 'L': layer_.GfxLine(v[0], v[1], v[2], v[3]); break;
    case 'P': layer_.GfxPlot(v[0], v[1]); break;
    case 'A': layer_.GfxArc(v[0], v[1], v[2], v[3], float(v[4]), float(v[5])); break;
    case 'F': layer_.GfxFill(v[0], v[1]); break;
    case 'M': layer_.GfxMoveTo(v[0], v[1]); break;
    case 'D': layer_.GfxDrawTo(v[0], v[1]); break;
    case 'S': layer_.GfxScroll(v[0], v[1], v[2], v[3], v[4], v[5]); break;
    case '?':
        if (!paste_.InProgress() && link_.IsOnline())
            link_.SendReply(std::to_string(layer_.GfxWidth()) + ", " + std::to_string(layer_.GfxHeight()) + "\r");
        break;
    }
    return true;
}

} // namespace halvix
