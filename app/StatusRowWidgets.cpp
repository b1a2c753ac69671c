#include "app/StatusRowWidgets.h"

#include <QEvent>
#include <QFontInfo>
#include <QPainter>

#include "platform/Canvas.h"

namespace halvix {

StatusLabel::StatusLabel(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), fixedPitch_(QFontInfo(font()).fixedPitch())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    laidOut_ = false;
    update();
}

void StatusLabel::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) {
        laidOut_ = false;
        glyphs_.clear();
        fixedPitch_ = QFontInfo(font()).fixedPitch();
    }
    QWidget::changeEvent(e);
}

bool StatusLabel::PaintByCharacter(QPainter& p)
{
    // In a fixed-pitch font, a line of plain ASCII is its characters side
    // by side: each is laid out once, the first time it shows, and a new
    // age costs no layout at all. A line wider than the label is laid out
    // whole.
    if (!fixedPitch_ || text_.isEmpty() || text_.size() > kMaxCharacters)
        return false;
    std::array<const QStaticText*, kMaxCharacters> parts{};
    qreal width = 0;
    for (qsizetype i = 0; i < text_.size(); ++i) {
        const char16_t c = text_[i].unicode();
        if (c < 0x20 || c > 0x7E)
            return false;
        auto it = glyphs_.find(c);
        if (it == glyphs_.end()) {
            QStaticText one{QString(QChar(c))};
            one.setTextFormat(Qt::PlainText);
            one.prepare(QTransform(), font());
            it = glyphs_.emplace(c, one).first;
        }
        parts[size_t(i)] = &it->second;
        width += it->second.size().width();
    }
    if (width > this->width())
        return false;
    QPointF at((this->width() - width) / 2, (height() - parts[0]->size().height()) / 2);
    for (qsizetype i = 0; i < text_.size(); ++i) {
        p.drawStaticText(at, *parts[size_t(i)]);
        at.rx() += parts[size_t(i)]->size().width();
    }
    return true;
}

void StatusLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QWidget* under = autoFillBackground() || !parentWidget() ? this : parentWidget();
    p.fillRect(rect(), under->palette().brush(under->backgroundRole()));
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    if (PaintByCharacter(p))
        return;
    if (!laidOut_) {
        layout_.setTextFormat(Qt::PlainText);
        layout_.setText(text_);
        layout_.prepare(QTransform(), font());
        laidOut_ = true;
    }
    // Where a centred QPainter::drawText puts the line.
    const QSizeF s = layout_.size();
    p.drawStaticText(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), layout_);
}

StatusRowWidgets::StatusRowWidgets(const Widgets& parts) : p_(parts)
{
    // The panel pops up over the terminal, which is mostly black: with no
    // background of its own and black text it could not be seen. It wears
    // the status row's colours (the window's background, the labels' text
    // colour) and the labels' font in bold.
    if (!p_.volumePanel || !p_.volumeGauge || !p_.window || !Label(0))
        return;
    QPalette panel = p_.volumePanel->palette();
    panel.setColor(QPalette::Window, p_.window->palette().color(QPalette::Window));
    p_.volumePanel->setPalette(panel);
    p_.volumePanel->setAutoFillBackground(true);
    QLabel* gauge = p_.volumeGauge;
    QPalette text = gauge->palette();
    text.setColor(QPalette::WindowText, Label(0)->palette().color(QPalette::WindowText));
    gauge->setPalette(text);
    QFont bold = Label(0)->font();
    bold.setBold(true);
    gauge->setFont(bold);
    gauge->setAlignment(Qt::AlignCenter);
    gauge->setMargin(6);
}

std::string StatusRowWidgets::LabelCaption(int label) const { return Label(label)->text().toStdString(); }

uint32_t StatusRowWidgets::LabelColour(int label) const
{
    const StatusLabel* l = Label(label);
    if (!l->autoFillBackground())
        return kNoBackground;
    const QColor c = l->palette().color(QPalette::Window);
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

bool StatusRowWidgets::LabelVisible(int label) const { return !Label(label)->isHidden(); }

void StatusRowWidgets::SetLabelCaption(int label, std::string_view text)
{
    Label(label)->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

void StatusRowWidgets::SetLabelColour(int label, uint32_t packed)
{
    StatusLabel* l = Label(label);
    if (packed == kNoBackground) {
        l->setAutoFillBackground(false);
        return;
    }
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, QColor(PackedToQRgb(packed)));
    l->setPalette(pal);
    l->setAutoFillBackground(true);
}

void StatusRowWidgets::SetLabelVisible(int label, bool visible) { Label(label)->setVisible(visible); }

void StatusRowWidgets::SetTitles(std::string_view windowCaption, std::string_view applicationTitle)
{
    p_.window->setWindowTitle(QString::fromUtf8(windowCaption.data(), qsizetype(windowCaption.size())));
    // The short title goes where X keeps a window's icon name (task bars and
    // minimised windows show it). Qt's application display name would be
    // appended to every window title instead.
    p_.window->setWindowIconText(QString::fromUtf8(applicationTitle.data(), qsizetype(applicationTitle.size())));
}

void StatusRowWidgets::SetBusyPointer(bool busy)
{
    if (busy)
        p_.terminalPanel->setCursor(Qt::WaitCursor);
    else
        p_.terminalPanel->unsetCursor();
}

void StatusRowWidgets::HideVolumePanel()
{
    p_.volumePanel->hide();
    p_.volumePanel->move(0, 0);
}

bool StatusRowWidgets::FocusPictureVisible() const { return !p_.focusLostPicture->isHidden(); }

void StatusRowWidgets::ShowFocusPicture()
{
    QLabel* pic = p_.focusLostPicture;
    pic->move(p_.terminalPanel->width() - pic->width(), 0);
    pic->show();
}

void StatusRowWidgets::HideFocusPicture()
{
    QLabel* pic = p_.focusLostPicture;
    pic->hide();
    pic->move(0, pic->y());
}

QImage FocusLostImage()
{
    QImage img(150, 150, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // The keyboard: a dark body with three rows of light keys and a space bar.
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(70, 70, 70));
    p.drawRoundedRect(QRectF(22, 50, 106, 50), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(225, 225, 225));
    for (int row = 0; row < 3; ++row) {
        const double y = 56 + row * 11;
        const double indent = row * 4;
        for (int k = 0; k < 9 - (row == 2 ? 1 : 0); ++k)
            p.drawRoundedRect(QRectF(28 + indent + k * 11, y, 8, 8), 1.5, 1.5);
    }
    p.drawRoundedRect(QRectF(50, 89, 50, 7), 1.5, 1.5);

    // The red circle, crossed out from top left to bottom right.
    const QColor red(220, 0, 0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(red, 12));
    p.drawEllipse(QPointF(75, 75), 67, 67);
    p.setPen(QPen(red, 12, Qt::SolidLine, Qt::FlatCap));
    const double d = 67 * 0.7071;
    p.drawLine(QPointF(75 - d, 75 - d), QPointF(75 + d, 75 + d));
    return img;
}

} // namespace halvix
