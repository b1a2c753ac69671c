// The lines that left the top of the screen, newest last, each with the
// time its first character arrived. A ring of at most Capacity() lines:
// when it is full the oldest goes.
//
// A line is kept in three bytes a cell instead of the screen's twelve: the
// character's code (0 for a plain fill, the byte the writer drew
// otherwise), and the foreground and background as indexes into a small
// table of the colours seen, with bold and underline in their top bits.
// 10,000 lines take about 2.5 MB, allocated in chunks as lines arrive, so
// a program that never scrolls pays nothing.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "term/TextLayer.h"

namespace halvix {

class History {
public:
    static constexpr size_t kDefaultLines = 10000;

    explicit History(size_t capacity = kDefaultLines);

    // Copies one screen row (kCols records) in as the newest line.
    void Push(const CellLook* row, int64_t timeMs);
    void Clear();

    size_t Size() const { return size_; }
    size_t Capacity() const { return capacity_; }
    // Lines pushed since the last Clear(), the dropped ones included.
    uint64_t Pushed() const { return pushed_; }

    // Line i, 0 the oldest kept.
    int64_t Time(size_t i) const;
    // The line as text (kCols characters, see CellText).
    std::string Text(size_t i) const;
    // The same, without its trailing blanks, appended to out.
    void AppendTrimmed(size_t i, std::string& out) const;
    // Cell col (0-based) of line i as the screen showed it.
    CellLook Cell(size_t i, int col) const;

    // Bytes held for the lines (the chunks allocated so far).
    size_t BytesHeld() const { return chunks_.size() * sizeof(Chunk); }

private:
    static constexpr size_t kChunkLines = 250;
    static constexpr size_t kMaxColours = 128;
    // One line's bytes together, and the lines of a chunk one after
    // another: a flood writes one stream of memory the processor sees
    // coming.
    struct Line {
        std::array<uint8_t, kCols> text;
        std::array<uint8_t, kCols> fg; // bit 7: bold
        std::array<uint8_t, kCols> bg; // bit 7: underline
        int64_t time;
    };
    struct Chunk {
        std::array<Line, kChunkLines> lines;
    };
    const Line& LineAt(size_t i) const
    {
        const size_t slot = Slot(i);
        return chunks_[slot / kChunkLines]->lines[slot % kChunkLines];
    }
    // Storage slot of line i.
    size_t Slot(size_t i) const { return (first_ + i) % capacity_; }
    uint8_t ColourIndex(uint32_t packed);
    [[gnu::noinline]] uint8_t LookUpColour(uint32_t packed);

    size_t capacity_;
    size_t first_ = 0; // slot of the oldest line
    size_t next_ = 0;  // slot the next line goes to
    size_t size_ = 0;
    uint64_t pushed_ = 0;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<uint32_t> colours_;
    struct CacheEntry {
        uint32_t colour = 0;
        uint8_t index = 0;
        bool valid = false;
    };
    static constexpr size_t kCacheSize = 16;
    std::array<CacheEntry, kCacheSize> cache_{};
};

} // namespace halvix
