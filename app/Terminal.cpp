/*
 * Wires the terminal's parts together and brings them to a defined first screen. The constructor
 * passes the parts to each other, sets the hooks that could not be passed that way, then loads the
 * palette, sizes the layers and clears them. Composite later merges the two layers into one
 * picture.
 */
#include "app/Terminal.h"

#include <QPainter>

namespace halvix {

// Members are built in the order Terminal.h declares them, not in the order of this list, so a
// part that reads another while being built must be declared after it.
Terminal::Terminal(Clock& clk, Dialogs& dlg, Console& con, EventHook processEvents)
    : clock(clk), dialogs(dlg), console(con), ScreenFont(DefaultScreenFont()), canvas(&textImage),
      link(clk, std::move(processEvents)), text(canvas, palette, cell, dlg), vt(text, link, con, paste),
      gfx(gfxLayer, link, con, paste), pump(link, text, vt, gfx, paste, keys, hold, transfers),
      keyboard(keys, link, text, hold, transfers, paste), serial(link, deviceIo, portSettings),
      reconnect(serial, PortRootsFromEnvironment()),
      status(link, text, keys, pump, hold, transfers, paste, vt, deviceIo),
      resetTargets{text, gfxLayer, link, vt, paste, palette, nullptr, {}},
      fontTargets{ScreenFont, cell, textImage, canvas, gfxLayer, link.error},
      mouse(link, vt, text, cell, paste, transfers), paster(paste, link, vt.LastEscapeTime, dlg)
{
    serial.SetOpenedHook([this](Tick now) {
        vt.LastEscapeTime = now;
        hold.Release();
        reconnect.Connected();
    });
    text.SetLogHook(&log);
    text.SetHistory(&history);
    log.SetTimeSource([this] { return text.Now(); });
    pump.SetWallClock(&systemWallClock);
    text.model().BellRung = [this] { bells.Ring(); };
    // The initialiser left the log null and the stop hook empty. Both are filled in before
    // ClearScreens below runs the first reset.
    resetTargets.log = &log;
    resetTargets.stopLogging = [this] { log.StopLog(); };
    InstallDefaultPalette(palette);
    // The layers get their size before they are cleared.
    LayOut();
    ClearScreens();
}

void Terminal::LayOut()
{
    cell = MeasureCell(ScreenFont);
    ResizeLayers(fontTargets);
}

void Terminal::ClearScreens()
{
    gfxLayer.GfxInk(255, 0, 0, 1);
    ResetTerminal(1);
}

QImage Terminal::Composite() const
{
    // Brings textImage up to date before it is copied. The copy is deep, so the graphics are
    // painted into the result and the text layer keeps its own pixels.
    text.Render();
    QImage out = textImage.copy();
    if (gfxLayer.Visible) {
        QPainter p(&out);
        p.drawImage(0, 0, gfxLayer.image);
    }
    return out;
}

} // namespace halvix
