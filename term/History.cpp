#include "term/History.h"

#include <algorithm>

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
    const auto at = std::find(colours_.begin(), colours_.end(), packed);
    if (at != colours_.end())
        return uint8_t(at - colours_.begin());
    if (colours_.size() < kMaxColours) {
        colours_.push_back(packed);
        return uint8_t(colours_.size() - 1);
    }
    // Only a long session of palette changes sees this many colours: the
    // nearest one known stands in.
    size_t best = 0;
    for (size_t i = 1; i < colours_.size(); ++i)
        if (ColourDistance(colours_[i], packed) < ColourDistance(colours_[best], packed))
            best = i;
    return uint8_t(best);
}

void History::Push(const CellLook* row, int64_t timeMs)
{
    size_t slot;
    if (size_ < capacity_) {
        slot = Slot(size_);
        ++size_;
    } else {
        slot = first_;
        first_ = (first_ + 1) % capacity_;
    }
    ++pushed_;
    const size_t chunk = slot / kChunkLines, line = slot % kChunkLines;
    if (chunk >= chunks_.size())
        chunks_.resize(chunk + 1);
    if (!chunks_[chunk])
        chunks_[chunk] = std::make_unique<Chunk>();
    Chunk& c = *chunks_[chunk];
    uint8_t* text = c.text[line].data();
    uint8_t* fg = c.fg[line].data();
    uint8_t* bg = c.bg[line].data();
    c.time[line] = timeMs;
    // A row is mostly runs of one colour pair: look a colour up only when
    // it changes.
    uint32_t fgSeen = row[0].fg, bgSeen = row[0].bg;
    uint8_t fgIndex = ColourIndex(fgSeen), bgIndex = ColourIndex(bgSeen);
    for (int col = 0; col < kCols; ++col) {
        const CellLook& look = row[col];
        text[col] = look.ch < 0x7F ? uint8_t(look.ch) : CodeOf(look.ch);
        if (look.fg != fgSeen) {
            fgSeen = look.fg;
            fgIndex = ColourIndex(fgSeen);
        }
        if (look.bg != bgSeen) {
            bgSeen = look.bg;
            bgIndex = ColourIndex(bgSeen);
        }
        fg[col] = uint8_t(fgIndex | ((look.style & 1) << 7));
        bg[col] = uint8_t(bgIndex | ((look.style & 2) << 6));
    }
}

void History::Clear()
{
    chunks_.clear();
    chunks_.shrink_to_fit();
    colours_.clear();
    first_ = 0;
    size_ = 0;
    pushed_ = 0;
}

int64_t History::Time(size_t i) const
{
    const size_t slot = Slot(i);
    return chunks_[slot / kChunkLines]->time[slot % kChunkLines];
}

void History::AppendTrimmed(size_t i, std::string& out) const
{
    const size_t slot = Slot(i);
    const uint8_t* text = chunks_[slot / kChunkLines]->text[slot % kChunkLines].data();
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
    const size_t slot = Slot(i);
    const Chunk& c = *chunks_[slot / kChunkLines];
    const size_t line = slot % kChunkLines, at = size_t(col);
    CellLook look;
    look.ch = CharOf(c.text[line][at]);
    look.fg = colours_[c.fg[line][at] & 0x7F];
    look.bg = colours_[c.bg[line][at] & 0x7F];
    look.style = uint8_t((c.fg[line][at] >> 7) | ((c.bg[line][at] >> 7) << 1));
    return look;
}

} // namespace halvix
