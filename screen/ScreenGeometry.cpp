/*
 * Derives the terminal's sizes from the font cell and carries a newly chosen font through to
 * cursor, layers and window. ChangeScreenFont puts the font into the shared targets first, then
 * either takes the old one back or resizes everything with the timers stopped and clears the
 * screens. ResizeLayers reads the cell from those targets, so the cell must be updated before it
 * runs.
 */
#include "screen/ScreenGeometry.h"

#include <algorithm>
#include <limits>

namespace halvix {

namespace {

QFont Plain(QFont f)
{
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    return f;
}

int32_t ToInt32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

TerminalLayout LayoutFor(const CellGeometry& cell, int statusLabelHeight)
{
    TerminalLayout l;
    l.layer = QSize(kCols * cell.CellWidth, kRows * cell.CellHeight);
    l.frame = QRect(0, statusLabelHeight + 4, l.layer.width() + 4, l.layer.height() + 4);
    l.panel = l.frame.topLeft() + QPoint(2, 2);
    l.client = QSize(l.frame.width(), l.frame.top() + l.frame.height());
    return l;
}

void ResizeLayers(FontTargets& f)
{
    const QSize size(kCols * f.cell.CellWidth, kRows * f.cell.CellHeight);
    // A layer of the right size is kept (the window lays out again once the
    // settings have chosen the font, mostly with the same cell): making it
    // again would hold two at once and touch every page of both.
    const QSize text(std::max(1, size.width()), std::max(1, size.height()));
    // Each side is at least 1 because a QImage with a zero side is null and cannot be painted on.
    if (f.textImage.size() != text || f.textImage.format() != QImage::Format_RGB32)
        f.textImage = QImage(text, QImage::Format_RGB32);
    f.textImage.fill(Qt::black);
    f.canvas.SetImage(&f.textImage);
    f.canvas.SetFont(Plain(f.ScreenFont));
    f.canvas.SetCellSize(f.cell.CellWidth, f.cell.CellHeight);
    f.gfx.Resize(size.width(), size.height());
}

void ChangeScreenFont(FontChangeView& view, FontTargets& f, ResetTargets& reset)
{
    view.SetCaptureViewFont(f.ScreenFont);
    // A copy, since takeFont overwrites f.ScreenFont and both refusals below need the old font.
    const QFont backup = f.ScreenFont;
    const std::optional<QFont> chosen = view.RunFontDialog(f.ScreenFont);
    if (!chosen)
        return;

    view.HideCursorAtOrigin();
    auto takeFont = [&](const QFont& font) {
        f.ScreenFont = Plain(font);
        const CellGeometry c = view.MeasureFont(f.ScreenFont);
        view.SizeCursor(c.CellWidth, c.CellHeight);
        f.cell = c;
    };
    takeFont(*chosen);

    if (f.cell.CellWidth < 8) {
        f.error.Post(LinkError::FontTooSmall);
        takeFont(backup);
        return;
    }
    const QSize client = view.ClientSize();
    // Whatever surrounds the old text image is kept, so textImage must still have its old size
    // here: a 644-pixel client, a 640-pixel image and a new 10-pixel cell give 644 - 640 + 800 =
    // 804.
    const int64_t needW = int64_t(client.width()) - f.textImage.width() + int64_t(kCols) * f.cell.CellWidth;
    const int64_t needH = int64_t(client.height()) - f.textImage.height() + int64_t(kRows) * f.cell.CellHeight;
    const QRect work = view.WorkArea();
    const QPoint frame = view.FrameOffset();
    const int64_t haveW = int64_t(work.width()) - 2 * int64_t(frame.x());
    // The left offset stands in for the bottom border; frame.y() covers the top.
    const int64_t haveH = int64_t(work.height()) - frame.y() - frame.x();
    if (haveW < needW || haveH < needH) {
        f.error.Post(LinkError::FontTooLarge, {}, {ToInt32(needW), ToInt32(needH), ToInt32(haveW), ToInt32(haveH)});
        // Layers and window still have their old sizes, so only font, cell and cursor size go
        // back.
        takeFont(backup);
        return;
    }

    view.StopTimers();
    view.RemoveSizeLimits();
    const QSize layer(kCols * f.cell.CellWidth, kRows * f.cell.CellHeight);
    view.SizeFrame(QSize(layer.width() + 4, layer.height() + 4));
    ResizeLayers(f);
    view.SizeLayerImages(layer);
    view.SetFixedClientSize(QSize(int(needW), int(needH)));
    view.StartTimers();
    ResetTerminal(1, reset);
}

} // namespace halvix
