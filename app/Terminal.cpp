#include "app/Terminal.h"

#include <QPainter>

namespace halvix {

Terminal::Terminal(Clock& clk, Dialogs& dlg, Console& con, EventHook processEvents)
    : clock(clk), dialogs(dlg), console(con), ScreenFont(DefaultScreenFont()), canvas(&textImage),
      link(clk, std::move(processEvents)), text(canvas, palette, cell, dlg), vt(text, link, con, paste),
      gfx(gfxLayer, link, con, paste), pump(link, text, vt, gfx, paste, cell),
      keyboard(keys, link, text, pump, paste),
      serial(link, deviceIo, portSettings, vt.LastEscapeTime, pump.HoldScreen)
{
    InstallDefaultPalette(palette);
    LayOut();
    ClearScreens();
}

void Terminal::LayOut()
{
    cell = MeasureCell(ScreenFont);
    QFont f = ScreenFont;
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    textImage = QImage(80 * cell.CellWidth, 24 * cell.CellHeight, QImage::Format_RGB32);
    textImage.fill(Qt::black);
    canvas.SetImage(&textImage);
    canvas.SetFont(f);
    gfxLayer.Resize(80 * cell.CellWidth, 24 * cell.CellHeight);
}

void Terminal::ClearScreens()
{
    text.ClearArea(1, 1, 80, 24);
    gfxLayer.GfxInk(255, 0, 0, 1);
    gfxLayer.GfxClearRect(0, 0, gfxLayer.GfxWidth(), gfxLayer.GfxHeight());
    gfxLayer.Visible = false;
    text.SetCursor(1, 1);
}

QImage Terminal::Composite() const
{
    QImage out = textImage.copy();
    if (gfxLayer.Visible) {
        QPainter p(&out);
        p.drawImage(0, 0, gfxLayer.image);
    }
    return out;
}

} // namespace halvix
