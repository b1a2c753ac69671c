// The text cursor: a solid block of one colour, one cell in size.
//
// It blinks by painting or not painting, not by hiding the widget: showing
// or hiding a widget makes the toolkit ask the X server where the pointer
// is, a round trip twice a second for as long as the window is open. While
// blinked off it lets the mouse through to the panel under it, as a hidden
// widget would.
#pragma once
#include <QPainter>
#include <QWidget>

namespace halvix {

class CursorBlock final : public QWidget {
public:
    explicit CursorBlock(QWidget* parent) : QWidget(parent)
    {
        QWidget::setVisible(true);
        SetShown(false);
    }
    // hide(), show() and setVisible() all come here.
    void setVisible(bool visible) override { SetShown(visible); }
    bool Shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!shown_)
            return;
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
    }

private:
    void SetShown(bool shown)
    {
        if (shown == shown_ && testAttribute(Qt::WA_TransparentForMouseEvents) == !shown)
            return;
        shown_ = shown;
        setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
        update();
    }
    bool shown_ = true;
};

} // namespace halvix
