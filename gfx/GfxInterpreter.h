// The interpreter of DLE ... CR graphics command lines: the second stage of
// the receive path. Bytes of a command are collected until its CR, then the
// line is parsed once and carried out on the graphics layer; a malformed
// line is handed on whole as text.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "gfx/GraphicsLayer.h"
#include "link/Link.h"
#include "platform/Console.h"
#include "session/PasteState.h"

namespace halvix {

// One argument of a command: a decimal number with optional sign, fraction
// and exponent, truncated toward zero. Worked out exactly on the digits (no
// floating point), so every text either converts or fails: values whose
// truncation lies outside the 32-bit range fail, as does anything that is
// not such a number ("nan", "inf", "0x10", "1e", "").
bool ParseGfxNumber(std::string_view text, int32_t& out);

class GfxInterpreter {
public:
    // DLE and CR included; one byte more abandons the command.
    static constexpr size_t kMaxCommand = 250;

    GfxInterpreter(GraphicsLayer& layer, Link& link, Console& console, const PasteState& paste);

    // One byte in; what the character writer gets out (0..251 bytes).
    std::string GfxFeedChar(uint8_t ch);
    // The step of GfxFeedChar for a byte that goes on as itself, without
    // building a string: true (state updated as GfxFeedChar would) when ch
    // is outside a command, not a DLE and not a skipped LF; else false and
    // nothing changed.
    bool TakesAsText(uint8_t ch)
    {
        if (GfxCollecting || ch == 0x10 || (SkipLineFeed && ch == 0x0A))
            return false;
        SkipLineFeed = false;
        return true;
    }

    // The step of GfxFeedChar for a byte inside a command that only joins
    // it (neither its CR nor one too many): true, the byte collected, as
    // GfxFeedChar would; else false and nothing changed.
    bool CollectsIntoCommand(uint8_t ch)
    {
        if (!GfxCollecting || ch == 0x0D || GfxBuffer.size() >= kMaxCommand)
            return false;
        GfxBuffer += char(ch);
        return true;
    }

    // How many more bytes CollectsIntoCommand would take, at most: 0 when
    // no command is being collected.
    size_t CommandRoom() const { return GfxCollecting ? kMaxCommand - std::min(GfxBuffer.size(), kMaxCommand) : 0; }
    // CollectsIntoCommand for a run of bytes at once, none of them the CR,
    // n no more than CommandRoom().
    void CollectRun(const uint8_t* run, size_t n) { GfxBuffer.append(reinterpret_cast<const char*>(run), n); }

    // Abandons the command being collected; returns its bytes, DLE first.
    std::string GfxFail();

    // Whether a command that can touch many pixels (a fill, a clear, a
    // scroll, an arc or a wide line) was carried out since the last call.
    bool TakeHeavy()
    {
        if (!Heavy)
            return false;
        Heavy = false;
        return true;
    }

    bool GfxCollecting = false;
    std::string GfxBuffer;
    bool SkipLineFeed = false;
    bool Heavy = false;

private:
    std::string_view CommandText() const;
    bool Execute();
    void Complete();

    GraphicsLayer& layer_;
    Link& link_;
    Console& console_;
    const PasteState& paste_;
};

} // namespace halvix
