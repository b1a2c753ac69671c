#include "term/History.h"

#include <algorithm>
#include <cstring>

namespace halvix {

namespace {

// The byte the writer drew for a cell's character (0 for a plain fill).
uint8_t CodeOf(char16_t ch)
{
    if (ch <= 0x7E)
        return uint8_t(ch);
    const auto* at = std::find(HighCharTable.begin(), HighCharTable.end(), ch);
    return at == HighCharTable.end() ? uint8_t('?') : uint8_t(0x7F + (at - HighCharTable.begin()));
}

char16_t CharOf(uint8_t code) { return code <= 0x7E ? char16_t(code) : HighCharTable[size_t(code - 0x7F)]; }

int ColourDistance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int x = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        d += x * x;
    }
    return d;
}

} // namespace

History::History(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

uint8_t History::ColourIndex(uint32_t packed)
{
    // A small direct-mapped cache in front of the table: a flood of text
    // uses two or three colours, looked up at every run of every line.
    CacheEntry& e = cache_[(packed ^ (packed >> 7) ^ (packed >> 15)) & (kCacheSize - 1)];
    if (e.valid && e.colour == packed)
        return e.index;
    uint8_t index;
    const auto at = std::find(colours_.begin(), colours_.end(), packed);
    if (at != colours_.end()) {
        index = uint8_t(at - colours_.begin());
    } else if (colours_.size() < kMaxColours) {
        colours_.push_back(packed);
        index = uint8_t(colours_.size() - 1);
    } else {
        // Only a long session of palette changes sees this many colours:
        // the nearest one known stands in.
        size_t best = 0;
        for (size_t i = 1; i < colours_.size(); ++i)
            if (ColourDistance(colours_[i], packed) < ColourDistance(colours_[best], packed))
                best = i;
        index = uint8_t(best);
    }
    e = CacheEntry{packed, index, true};
    return index;
}

void History::Push(const CellLook* row, int64_t timeMs)
{
    // The slot after the newest line; when full it is the oldest's, which
    // goes.
    const size_t slot = next_;
    next_ = next_ + 1 == capacity_ ? 0 : next_ + 1;
    if (size_ < capacity_)
        ++size_;
    else
        first_ = next_;
    ++pushed_;
    const size_t chunk = slot / kChunkLines, line = slot % kChunkLines;
    if (chunk >= chunks_.size()) [[unlikely]]
        chunks_.resize(chunk + 1);
    if (!chunks_[chunk]) [[unlikely]]
        chunks_[chunk] = std::make_unique<Chunk>();
    Line& l = chunks_[chunk]->lines[line];
    uint8_t* text = l.text.data();
    uint8_t* fg = l.fg.data();
    uint8_t* bg = l.bg.data();
    l.time = timeMs;
    // A row is a few runs of one look: the colours are looked up, and
    // their bytes filled in, once per run. The characters are copied as
    // bytes; the few from the upper half are translated afterwards.
    // (The run's look is kept in locals: the byte stores below could
    // alias the records as far as the compiler knows.)
    char16_t highest = 0;
    int runStart = 0;
    uint32_t runFg = row[0].fg, runBg = row[0].bg;
    uint8_t runStyle = row[0].style;
    auto endRun = [&](int end) {
        std::memset(fg + runStart, ColourIndex(runFg) | ((runStyle & 1) << 7), size_t(end - runStart));
        std::memset(bg + runStart, ColourIndex(runBg) | ((runStyle & 2) << 6), size_t(end - runStart));
        runStart = end;
    };
    for (int col = 0; col < kCols; ++col) {
        const CellLook look = row[col];
        if (((look.fg ^ runFg) | (look.bg ^ runBg) | uint32_t(look.style ^ runStyle)) != 0) [[unlikely]] {
            endRun(col);
            runFg = look.fg;
            runBg = look.bg;
            runStyle = look.style;
        }
        text[col] = uint8_t(look.ch);
        highest = std::max(highest, look.ch);
    }
    endRun(kCols);
    if (highest >= 0x7F) [[unlikely]]
        for (int col = 0; col < kCols; ++col)
            if (row[col].ch >= 0x7F)
                text[col] = CodeOf(row[col].ch);
    // The next line's memory is fetched while the screen fills the next
    // row, not when it is pushed.
    if (line + 1 < kChunkLines) {
        const char* nextLine = reinterpret_cast<const char*>(&l + 1);
        for (size_t at = 0; at < sizeof(Line); at += 64)
            __builtin_prefetch(nextLine + at, 1);
    }
}

void History::Clear()
{
    chunks_.clear();
    chunks_.shrink_to_fit();
    colours_.clear();
    cache_ = {};
    first_ = 0;
    next_ = 0;
    size_ = 0;
    pushed_ = 0;
}

int64_t History::Time(size_t i) const { return LineAt(i).time; }

void History::AppendTrimmed(size_t i, std::string& out) const
{
    const uint8_t* text = LineAt(i).text.data();
    int end = kCols;
    while (end > 0 && (text[end - 1] == 0 || text[end - 1] == ' '))
        --end;
    for (int col = 0; col < end; ++col) {
        const uint8_t code = text[col];
        out += code == 0 ? ' ' : (code >= 0x20 && code <= 0x7E) ? char(code) : '?';
    }
}

std::string History::Text(size_t i) const
{
    std::string s;
    s.reserve(kCols);
    AppendTrimmed(i, s);
    s.resize(kCols, ' ');
    return s;
}

CellLook History::Cell(size_t i, int col) const
{
    const Line& l = LineAt(i);
    const size_t at = size_t(col);
    CellLook look;
    look.ch = CharOf(l.text[at]);
    look.fg = colours_[l.fg[at] & 0x7F];
    look.bg = colours_[l.bg[at] & 0x7F];
    look.style = uint8_t((l.fg[at] >> 7) | ((l.bg[at] >> 7) << 1));
    return look;
}

} // namespace halvix
