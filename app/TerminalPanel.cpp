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
    // While the receive ring is nearly full the text waits to be painted so
    // the drain can catch up; it is painted as a whole once drawing resumes.
    if (!term_.pump.DrawPaused())
        term_.text.Render();
    QRect r = term_.canvas.TakeDamage();
    // Drawing on the graphics layer while it is hidden shows nothing yet;
    // showing or hiding it repaints the whole area.
    const QRect g = term_.gfxLayer.TakeDamage();
    if (term_.gfxLayer.Visible != gfxShown_) {
        gfxShown_ = term_.gfxLayer.Visible;
        r = rect();
    } else if (gfxShown_) {
        r |= g;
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
