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

bool KnownWord(const std::string& w)
{
    static const std::array<const char*, 9> words = {"CLEAR", "INK", "LINE", "PLOT", "ARC",
                                                      "FILL", "MOVETO", "DRAWTO", "SCROLL"};
    for (const char* k : words)
        if (w == k)
            return true;
    return false;
}

} // namespace

bool ParseGfxNumber(std::string_view s, int32_t& out)
{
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
    // Separators become TAB; runs collapse to one; none at either end.
    std::string s;
    s.reserve(GfxBuffer.size());
    for (char c : GfxBuffer) {
        const bool sep = uint8_t(c) < 0x21 || c == ',' || c == ';';
        if (!sep)
            s += c;
        else if (!s.empty() && s.back() != '\t')
            s += '\t';
    }
    if (!s.empty() && s.back() == '\t')
        s.pop_back();
    if (s.empty())
        return false;

    std::string word;
    std::string_view rest;
    size_t p = s.find('\t');
    if (p == std::string::npos) {
        word = s; // nothing follows: taken exactly as received
    } else {
        // A sign before the first separator starts the first argument.
        p = std::min(p, s.find_first_of("+-"));
        word = s.substr(0, p);
        for (char& c : word)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        rest = std::string_view(s).substr(s[p] == '\t' ? p + 1 : p);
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
        const size_t q = rest.find('\t');
        const std::string_view text = rest.substr(0, q);
        rest = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
        if (!ParseGfxNumber(text, v[k]))
            return false;
    }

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
