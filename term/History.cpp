#include "term/History.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The look of a cell: everything but its character.
bool SameLook(const CellLook& a, const CellLook& b)
{
    // Both colours at once: the comparison is made for every cell of a
    // block where a run ends, and is cheaper without branches.
    uint64_t x, y;
    static_assert(offsetof(CellLook, fg) == 0 && offsetof(CellLook, bg) == 4);
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    return ((x ^ y) | uint64_t(a.style ^ b.style)) == 0;
}

// Sets bytes from..kCols-1 of a line's colour bytes to v.
inline void FillFrom(uint8_t* p, int from, uint8_t v)
{
#if defined(__SSE2__)
    const __m128i b = _mm_set1_epi8(char(v));
    int at = from;
    for (; at + 16 <= kCols; at += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + at), b);
    if (at == kCols)
        return;
    if (from + 16 <= kCols)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + kCols - 16), b);
    else
        for (; at < kCols; ++at)
            p[at] = v;
#else
    std::memset(p + from, v, size_t(kCols - from));
#endif
}

#if defined(__SSE2__)
// A row is read once, four cells (48 bytes, three vectors) at a time. In
// each vector the look is every byte but the characters and the padding,
// and the characters are the low halves of dwords 2 (first vector), 1
// (second), 0 and 3 (third). The looks are compared with the current run's,
// repeated over four cells; only a block of sixteen cells where some look
// differs is gone through cell by cell.
static_assert(sizeof(CellLook) == 12 && offsetof(CellLook, fg) == 0 && offsetof(CellLook, bg) == 4 &&
              offsetof(CellLook, ch) == 8 && offsetof(CellLook, style) == 10);
static_assert(kCols % 16 == 0);

inline __m128i Load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

struct RunLook {
    __m128i v[3];
    // Built in registers: a cell's twelve bytes, then the same repeated
    // over four cells.
    explicit RunLook(const CellLook& look)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&look);
        int32_t last;
        std::memcpy(&last, p + 8, 4);
        const __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(last));
        v[0] = _mm_or_si128(x, _mm_slli_si128(x, 12));
        v[1] = _mm_or_si128(_mm_srli_si128(x, 4), _mm_slli_si128(x, 8));
        v[2] = _mm_or_si128(_mm_srli_si128(x, 8), _mm_slli_si128(x, 4));
    }
};

// Four cells from at: their characters in dwords 0..3; the bits where
// their looks differ from the run's are or-ed into differ.
[[gnu::always_inline]] inline __m128i Four(const unsigned char* at, const RunLook& run, __m128i& differ)
{
    const __m128i look0 = _mm_setr_epi32(-1, -1, 0x00FF0000, -1);
    const __m128i look1 = _mm_setr_epi32(-1, 0x00FF0000, -1, -1);
    const __m128i look2 = _mm_setr_epi32(0x00FF0000, -1, -1, 0x00FF0000);
    const __m128i v0 = Load(at), v1 = Load(at + 16), v2 = Load(at + 32);
    differ = _mm_or_si128(differ, _mm_and_si128(_mm_xor_si128(v0, run.v[0]), look0));
    differ = _mm_or_si128(differ, _mm_and_si128(_mm_xor_si128(v1, run.v[1]), look1));
    differ = _mm_or_si128(differ, _mm_and_si128(_mm_xor_si128(v2, run.v[2]), look2));
    const __m128i a = _mm_and_si128(_mm_shuffle_epi32(v0, _MM_SHUFFLE(3, 3, 3, 2)), _mm_setr_epi32(0xFFFF, 0, 0, 0));
    const __m128i b = _mm_and_si128(v1, _mm_setr_epi32(0, 0xFFFF, 0, 0));
    const __m128i c = _mm_and_si128(_mm_shuffle_epi32(v2, _MM_SHUFFLE(3, 0, 0, 0)), _mm_setr_epi32(0, 0, 0xFFFF, 0xFFFF));
    return _mm_or_si128(_mm_or_si128(a, b), c);
}

// Copies the characters as bytes into text (one above 0xFF reads as 0xFF),
// calls lookChanged(col) for each column whose look differs from the one
// before, left to right, and tells whether any character needs
// translating (0x7F or above).
template <class LookChanged>
bool ScanRow(const CellLook* row, uint8_t* text, LookChanged&& lookChanged)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(row);
    RunLook run(row[0]);
    __m128i top = _mm_setzero_si128();
    for (int col = 0; col < kCols; col += 16) {
        const unsigned char* at = bytes + size_t(col) * sizeof(CellLook);
        __m128i differ = _mm_setzero_si128();
        const __m128i q0 = Four(at, run, differ);
        const __m128i q1 = Four(at + 48, run, differ);
        const __m128i q2 = Four(at + 96, run, differ);
        const __m128i q3 = Four(at + 144, run, differ);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF) [[unlikely]] {
            for (int c = std::max(col, 1); c < col + 16; ++c)
                if (!SameLook(row[c], row[c - 1]))
                    lookChanged(c);
            run = RunLook(row[col + 15]);
        }
        // Four characters a dword, packed with saturation to sixteen bytes.
        const __m128i chars = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + col), chars);
        top = _mm_max_epu8(top, chars);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(top, _mm_set1_epi8(0x7F)), top)) != 0;
}
#else
template <class LookChanged>
bool ScanRow(const CellLook* row, uint8_t* text, LookChanged&& lookChanged)
{
    char16_t highest = 0;
    for (int col = 0; col < kCols; ++col) {
        if (col > 0 && !SameLook(row[col], row[col - 1]))
            lookChanged(col);
        text[col] = row[col].ch > 0xFF ? 0xFF : uint8_t(row[col].ch);
        highest = std::max(highest, row[col].ch);
    }
    return highest >= 0x7F;
}
#endif

} // namespace

History::History(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

inline uint8_t History::ColourIndex(uint32_t packed)
{
    // A small direct-mapped cache in front of the table: a flood of text
    // uses two or three colours, looked up at every run of every line.
    const CacheEntry& e = cache_[(packed ^ (packed >> 7) ^ (packed >> 15)) & (kCacheSize - 1)];
    if (e.valid && e.colour == packed) [[likely]]
        return e.index;
    return LookUpColour(packed);
}

uint8_t History::LookUpColour(uint32_t packed)
{
    CacheEntry& e = cache_[(packed ^ (packed >> 7) ^ (packed >> 15)) & (kCacheSize - 1)];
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
    // A row is a few runs of one look, and the colours are looked up once
    // per run. Each run's bytes go from where it starts to the end of the
    // line, and the runs after it write over them in turn.
    auto runFrom = [&](int col) {
        const CellLook& look = row[col];
        FillFrom(fg, col, ColourIndex(look.fg) | ((look.style & 1) << 7));
        FillFrom(bg, col, ColourIndex(look.bg) | ((look.style & 2) << 6));
    };
    runFrom(0);
    const bool high = ScanRow(row, text, runFrom);
    if (high) [[unlikely]]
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
