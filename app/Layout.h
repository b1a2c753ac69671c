// Where the frame, the terminal panel and the window go, from the cell size
// and the height of the status row's font.
#pragma once
#include <QRect>
#include <QSize>

#include "term/Palette.h"

namespace halvix {

struct TerminalLayout {
    QRect shape;       // Shape1, the frame
    QPoint panel;      // Panel1's top-left corner
    QSize layer;       // Image1 / Image2
    QSize client;      // the window's fixed client size
};

inline TerminalLayout ComputeLayout(const CellGeometry& cell, int label1Height)
{
    TerminalLayout l;
    l.layer = QSize(80 * cell.CellWidth, 24 * cell.CellHeight);
    l.shape = QRect(0, label1Height + 4, l.layer.width() + 4, l.layer.height() + 4);
    l.panel = QPoint(l.shape.left() + 2, l.shape.top() + 2);
    l.client = QSize(l.shape.width(), l.shape.top() + l.shape.height());
    return l;
}

// Left edges and widths of the status labels Label1 .. Label8.
constexpr int kLabelLeft[8] = {0, 173, 220, 268, 310, 382, 454, 532};
constexpr int kLabelWidth[8] = {161, 35, 35, 35, 65, 65, 65, 105};

} // namespace halvix
