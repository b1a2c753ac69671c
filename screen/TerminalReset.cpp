/*
 * Returns the terminal to a blank screen; level 0 first ends logging and paste and restores the
 * text state, then falls through to the clearing that every level shares.
 */
#include "screen/TerminalReset.h"

namespace halvix {

void ResetTerminal(int32_t level, ResetTargets& t)
{
    if (level == 0) {
        // The log may be null, and calling an empty std::function would throw.
        if (t.log && t.log->LoggingOn() && t.stopLogging)
            t.stopLogging();

        t.link.PauseSerialIO();
        t.link.FlushRx();
        t.link.DiscardTx();
        t.link.ResumeSerialIO();
        t.paste.PastePos = 0;
        t.paste.PasteLength = 0;
        t.paste.PasteText.clear();

        ScreenModel& m = t.text.model();
        m.DimAttr = false;
        m.ReverseAttr = false;
        m.FontStyle = TextStyle{};
        m.FgIndex = t.palette.DefaultFg;
        m.BgIndex = t.palette.DefaultBg;
        t.gfx.GfxInk(255, 0, 0, 1);
        t.vt.MouseMode = 0;
        m.CursorEnabled = true;
        m.InsertMode = false;
        m.ScrollTop = 1;
        m.ScrollBottom = kRows;
    }
    // Text cells count from 1, graphics pixels from 0.
    t.text.ClearArea(1, 1, kCols, kRows);
    t.gfx.GfxClearRect(0, 0, t.gfx.GfxWidth(), t.gfx.GfxHeight());
    t.gfx.Visible = false;
    t.text.SetCursor(1, 1);
}

} // namespace halvix
