#include "app/TerminalPanel.h"

#include <QPaintEvent>
#include <QPainter>

#include "app/Terminal.h"

namespace halvix {

TerminalPanel::TerminalPanel(Terminal& term, QWidget* parent) : QWidget(parent), term_(term)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(term_.textImage.size());
}

void TerminalPanel::RepaintDamage()
{
    if (size() != term_.textImage.size())
        setFixedSize(term_.textImage.size());
    QRect r = term_.canvas.TakeDamage();
    // The graphics layer is redrawn whole when it changes visibility or is
    // drawn on; text damage is only the cells that changed.
    if (term_.gfxLayer.Visible != gfxShown_ || term_.gfxLayer.Visible) {
        gfxShown_ = term_.gfxLayer.Visible;
        r = rect();
    }
    if (!r.isEmpty())
        update(r);
}

void TerminalPanel::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const QRect r = e->rect();
    p.drawImage(r, term_.textImage, r);
    if (term_.gfxLayer.Visible)
        p.drawImage(r, term_.gfxLayer.image, r);
}

} // namespace halvix
