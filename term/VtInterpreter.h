// The VT escape-sequence interpreter: the first stage of the receive path.
// It collects ESC sequences byte by byte, carries out the ones it knows on
// the text layer and hands every other byte (and every sequence it does not
// know, whole) on to the next stage.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "link/Link.h"
#include "platform/Console.h"
#include "term/TextLayer.h"
#include "session/PasteState.h"

namespace halvix {

// Parameter helpers over the text between ESC [ and the final byte.
struct SingleParamResult {
    bool ok = false;
    int32_t n = 0;
};
// Empty text: ok, 0. One decimal integer in int32 range: ok, its value.
// Anything else (several parameters, '?', out of range): not ok.
SingleParamResult SingleParam(std::string_view params);
// The k-th ';'-separated field (k <= 1 is the first); 0 where it is empty,
// missing or not a decimal integer in int32 range.
int32_t NthParam(std::string_view params, int32_t k);
// 0 for empty text, -1 if a byte is neither a digit nor ';', else the
// number of fields.
int32_t CountParams(std::string_view params);

// The ESC 7 / ESC 8 slot; column and row -1 mean empty.
struct SavedCursorSlot {
    int32_t Col = -1;
    int32_t Row = -1;
    int32_t FgIndex = -1;
    int32_t BgIndex = -1;
    TextStyle FontStyle;
    bool DimAttr = false;
    bool ReverseAttr = false;
};

// Mouse reporting modes the remote side asked for (flags of MouseMode).
constexpr int32_t kMouseX10 = 0x0001;    // ?9
constexpr int32_t kMouseNormal = 0x0010; // ?1000
constexpr int32_t kMouseSgr = 0x0100;    // ?1006
constexpr int32_t kMouseUrxvt = 0x1000;  // ?1015

class VtInterpreter {
public:
    // The longest sequence collected; the next byte rejects it.
    static constexpr size_t kMaxSequence = 250;

    VtInterpreter(TextLayer& text, Link& link, Console& console, const PasteState& paste);

    // One byte in; what the next stage gets out (0..251 bytes).
    std::string VtProcessByte(uint8_t ch);
    static constexpr uint8_t kEsc = 0x1B;
    // True when ch is text outside any sequence: VtProcessByte would hand it
    // on as itself and change nothing, so the caller may skip it.
    bool PassesAsText(uint8_t ch) const { return !EscActive && ch != kEsc; }

    // The step of VtProcessByte for a parameter byte of a control sequence
    // (a digit, ';' or '?' after ESC [) that keeps within kMaxSequence: true,
    // the byte collected, as VtProcessByte would; else false and nothing
    // changed.
    bool CollectsParameter(uint8_t ch)
    {
        if (!EscActive || EscBuffer.size() < 2 || EscBuffer.size() >= kMaxSequence || EscBuffer[1] != '[' ||
            !((ch >= '0' && ch <= '9') || ch == ';' || ch == '?'))
            return false;
        EscBuffer += char(ch);
        return true;
    }

    // While set, an accepted sequence takes its time from *now instead of
    // reading the clock: a drain that reads the clock anyway every few bytes
    // lends its latest reading, which in a stream of short sequences saves
    // a clock read per sequence. nullptr: read the clock.
    void BorrowTime(const Tick* now) { borrowedNow_ = now; }

    // Ends the collected sequence as handled.
    void AcceptSequence();
    // Ends the collected sequence as not handled; returns its bytes, ESC
    // included, to be shown as text.
    std::string RejectSequence();

    bool EscActive = false;
    std::string EscBuffer;
    SavedCursorSlot SavedCursor;
    int32_t MouseMode = 0;
    Tick LastEscapeTime = 0;

private:
    const Tick* borrowedNow_ = nullptr;

    // Each returns false when the sequence is to be rejected.
    bool ControlSequence(uint8_t final, std::string_view params);
    bool CountedSequence(uint8_t final, int64_t n);
    bool CursorPosition(std::string_view params);
    bool EraseInDisplay(std::string_view params);
    bool EraseInLine(std::string_view params);
    bool SetMode(std::string_view params, bool on);
    bool SelectGraphicRendition(std::string_view params);
    bool StatusReport(std::string_view params);
    bool ScrollRegion(std::string_view params);
    bool EscSequence(uint8_t ch);

    TextLayer& text_;
    Link& link_;
    Console& console_;
    const PasteState& paste_;
};

} // namespace halvix
