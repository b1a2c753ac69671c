// The layout of the terminal area from the cell size, and the change of
// the screen font.
#pragma once
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <optional>

#include "gfx/GraphicsLayer.h"
#include "screen/TerminalReset.h"
#include "link/Link.h"
#include "platform/Canvas.h"
#include "term/LogHook.h"
#include "term/Palette.h"
#include "term/TextLayer.h"
#include "term/VtInterpreter.h"
#include "session/PasteState.h"

namespace halvix {

// Sizes and positions that follow from the cell size (the frame around the
// terminal has a 3-pixel pen in Palette[0]).
struct TerminalLayout {
    QSize layer;    // textImage and graphicsImage and their bitmaps, at (0, 0) in terminalPanel
    QRect frame;    // the rectangle around the terminal
    QPoint panel;   // terminalPanel's position
    QSize client;   // the window's client area, also its fixed minimum and maximum
};
TerminalLayout LayoutFor(const CellGeometry& cell, int statusLabelHeight);

// What the font change needs of the main window.
class FontChangeView {
public:
    virtual ~FontChangeView() = default;
    // The screen-font dialog (title "Select Screen Font", no options, no size limits)
    // opened on the font; nothing when the user cancels.
    virtual std::optional<QFont> RunFontDialog(const QFont& current) = 0;
    // The capture view's font, which also keeps a copy of the screen font.
    virtual void SetCaptureViewFont(const QFont& font) = 0;
    // The cell of a font: width and height of "#" in the plain style.
    virtual CellGeometry MeasureFont(const QFont& font) const { return MeasureCell(font); }
    // The cursor box.
    virtual void HideCursorAtOrigin() = 0;
    virtual void SizeCursor(int width, int height) = 0;
    // The window: client size, the work area of its monitor, and the offset
    // (fl, ft) from its outer top-left corner to its client area.
    virtual QSize ClientSize() const = 0;
    virtual QRect WorkArea() const = 0;
    virtual QPoint FrameOffset() const = 0;
    // The apply steps, called in this order.
    virtual void StopTimers() = 0;                 // the receive, transfer and error timers
    virtual void RemoveSizeLimits() = 0;           // minimum and maximum 0
    virtual void SizeFrame(const QSize& size) = 0; // the rectangle around the terminal
    // The text and graphics images take the new bitmaps' size; the focus
    // picture's left edge goes to the layer width minus its own width.
    virtual void SizeLayerImages(const QSize& layer) = 0;
    virtual void SetFixedClientSize(const QSize& size) = 0; // client size, then minimum = maximum
    virtual void StartTimers() = 0;
};

// What the font change works on.
struct FontTargets {
    QFont& ScreenFont;
    CellGeometry& cell;
    QImage& textImage; // the text layer's bitmap, drawn through canvas
    Canvas& canvas;
    GraphicsLayer& gfx;
    PendingError& error;
};

// The "screen font" menu item. A cell narrower than 8 pixels posts error 8;
// a terminal that does not fit the work area posts error 9 with the needed
// and available client sizes; either keeps the old font and layout.
void ChangeScreenFont(FontChangeView& view, FontTargets& f, ResetTargets& reset);

// The text and graphics bitmaps at 80 x 24 cells of the current cell size,
// the text canvas drawing in the plain screen font.
void ResizeLayers(FontTargets& f);

} // namespace halvix
