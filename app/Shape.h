// frame: the rectangle framing the terminal, drawn with a 3-pixel pen.
#pragma once
#include <QColor>
#include <QPainter>
#include <QWidget>

namespace halvix {

// A bordered rectangle filling the widget; mouse events pass through to what lies beneath.
class Shape : public QWidget {
public:
    explicit Shape(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void SetPenColour(const QColor& c)
    {
        pen_ = c;
        update();
    }
    QColor PenColour() const { return pen_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QPen pen(pen_);
        pen.setWidth(3);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::white);
        // Inset by half the pen so the stroke is not clipped: at width 100 its centre runs at 1.5
        // and 98.5, covering 0 to 3 and 97 to 100.
        p.drawRect(QRectF(1.5, 1.5, width() - 3, height() - 3));
    }

private:
    QColor pen_ = Qt::black;
};

} // namespace halvix
