/*
 * Shows a captured text read-only, with a painted column of line times at its left and a find bar
 * below it. ShowDocument keeps the document in doc_ and puts its text in the widget; searches then
 * read doc_.text while matches are selected in the widget, so the two must change together.
 * LayOutParts reserves room around the viewport for the margin and the bar, and runs after each
 * change of size or visibility. Keys reach keyPressEvent directly, or through eventFilter while
 * the find field has the focus.
 */
#include "app/CaptureEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

#include "transfer/TimeStamps.h"

namespace halvix {

// Forwards its paint events to the editor, because PaintTimes needs the block geometry that
// QPlainTextEdit keeps protected.
class CaptureEdit::TimesMargin final : public QWidget {
public:
    explicit TimesMargin(CaptureEdit& edit) : QWidget(&edit), edit_(edit) {}

protected:
    void paintEvent(QPaintEvent* e) override { edit_.PaintTimes(e); }

private:
    CaptureEdit& edit_;
};

CaptureEdit::CaptureEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    margin_ = new TimesMargin(*this);
    // Hidden to match timesShown_, which starts false; LayOutParts keeps the two in step from then
    // on.
    margin_->hide();
    // The margin is a separate widget, so it has to follow the text itself. A scroll moves the
    // painted times by the same dy, which leaves just the uncovered strip to paint; any other
    // update repaints the strip level with r.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
        if (!timesShown_)
            return;
        if (dy != 0)
            margin_->scroll(0, dy);
        else
            margin_->update(0, r.y(), margin_->width(), r.height());
    });
}

// Sets all four find bar pointers together, so a non-null findBar_ means the field, the check box
// and the status label exist too.
void CaptureEdit::BuildFindBar()
{
    // Built when first opened: most sessions never search, and the window
    // has less to make before it first shows.
    findBar_ = new QFrame(this);
    findBar_->setFrameStyle(QFrame::Box | QFrame::Plain);
    findBar_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(findBar_);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(new QLabel(QStringLiteral("find:"), findBar_));
    findField_ = new QLineEdit(findBar_);
    row->addWidget(findField_, 1);
    matchCase_ = new QCheckBox(QStringLiteral("match case"), findBar_);
    // A click on the box leaves the keyboard in the field, so typing and Enter carry on.
    matchCase_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(matchCase_);
    findStatus_ = new QLabel(findBar_);
    // Room for the status text is kept from the start, so the field does not change width when it
    // appears.
    findStatus_->setMinimumWidth(findStatus_->fontMetrics().horizontalAdvance(QStringLiteral("not found")) + 8);
    row->addWidget(findStatus_);
    findField_->installEventFilter(this);
    // Both start again at findFrom_ itself, not one past it, so a match can grow as letters are
    // added: with "ab" found at 10, typing "c" stays at 10 if "abc" is there. textEdited comes
    // from the user's edits, not from setText().
    connect(findField_, &QLineEdit::textEdited, this, [this] { Search(findFrom_, true); });
    connect(matchCase_, &QCheckBox::toggled, this, [this] { Search(findFrom_, true); });
}

void CaptureEdit::ShowDocument(CaptureDocument doc)
{
    doc_ = std::move(doc);
    // Every character of the text is ASCII: one document position each,
    // so the offsets the search finds are the document's positions.
    setPlainText(QString::fromLatin1(doc_.text.data(), qsizetype(doc_.text.size())));
    // The text cursor at the end, where showing the view would bring it
    // into sight anyway; a find from there wraps to the oldest line first.
    moveCursor(QTextCursor::End);
    findFrom_ = size_t(textCursor().position());
    if (findStatus_)
        findStatus_->clear();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // The times can differ from the previous document's even where the scroll position does not,
    // so the margin is repainted explicitly.
    margin_->update();
}

// The widget and doc_ are emptied together, so that no search or painted time refers to text that
// is gone. Closing the bar first gives the focus back to the text if the field had it.
void CaptureEdit::ClearDocument()
{
    CloseFindBar();
    clear();
    doc_ = CaptureDocument{};
}

int CaptureEdit::MarginWidth() const
{
    // The zeros measure a time in its full form; of the 8 pixels added, PaintTimes leaves 4 free
    // at the right. Zero when the times are off, so LayOutParts needs no case of its own for that.
    return timesShown_ ? fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 8 : 0;
}

void CaptureEdit::LayOutParts()
{
    const int barHeight = FindBarOpen() ? findBar_->sizeHint().height() : 0;
    setViewportMargins(MarginWidth(), 0, 0, barHeight);
    const QRect cr = contentsRect();
    // Read after setViewportMargins, which has already resized the viewport, so the margin ends
    // where the find bar begins.
    margin_->setGeometry(cr.left(), cr.top(), MarginWidth(), viewport()->height());
    margin_->setVisible(timesShown_);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. Contents 300 high from
    // row 0 with a bar of 30 give 299 + 1 - 30 = 270, so the bar covers rows 270 to 299.
    if (findBar_)
        findBar_->setGeometry(cr.left(), cr.bottom() + 1 - barHeight, cr.width(), barHeight);
}

void CaptureEdit::resizeEvent(QResizeEvent* e)
{
    QPlainTextEdit::resizeEvent(e);
    LayOutParts();
}

void CaptureEdit::SetTimesShown(bool on)
{
    timesShown_ = on;
    // The times take the width of a dozen columns: the rest of a line is
    // reached by scrolling sideways.
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    LayOutParts();
    margin_->update();
}

// Walks the blocks from the first visible one down to the end of the area to repaint. setPlainText
// makes one block of each line, so the block number is the index into doc_.times; a line past the
// end of that list gets no time.
void CaptureEdit::PaintTimes(QPaintEvent* e)
{
    QPainter p(margin_);
    p.fillRect(e->rect(), palette().color(QPalette::Base).darker(112));
    p.setPen(QColor(64, 64, 64));
    QTextBlock block = firstVisibleBlock();
    // In viewport coordinates, which serve for the margin too because LayOutParts starts both at
    // the same height.
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= e->rect().bottom()) {
        const int height = int(blockBoundingRect(block).height());
        const size_t line = size_t(block.blockNumber());
        if (top + height >= e->rect().top() && line < doc_.times.size()) {
            const QString t = QString::fromStdString(FormatLineTime(doc_.times[line]));
            p.drawText(0, top, margin_->width() - 4, height, Qt::AlignRight | Qt::AlignVCenter, t);
        }
        top += height;
        block = block.next();
    }
}

void CaptureEdit::OpenFindBar()
{
    const QTextCursor c = textCursor();
    // With a selection the search starts at its first character, so the selected text can itself
    // be the first match.
    findFrom_ = size_t(c.hasSelection() ? c.selectionStart() : c.position());
    if (!findBar_)
        BuildFindBar();
    findBar_->show();
    LayOutParts();
    findField_->setFocus();
    findField_->selectAll();
}

void CaptureEdit::CloseFindBar()
{
    if (!FindBarOpen())
        return;
    // Asked before hide(), which takes the focus from the field. The text gets the focus only if
    // the field had it, so closing the bar does not pull it away from another widget.
    const bool hadFocus = FindBarHasFocus();
    findBar_->hide();
    LayOutParts();
    if (hadFocus)
        setFocus();
}

bool CaptureEdit::FindBarHasFocus() const { return FindBarOpen() && findField_->hasFocus(); }

// Climbs the parent chain from o; a null o, or a bar not built yet, gives false.
bool CaptureEdit::InFindBar(const QObject* o) const
{
    if (!findBar_)
        return false;
    for (; o; o = o->parent())
        if (o == findBar_)
            return true;
    return false;
}

// Needs the bar to be built, since it reads the field and the check box. On an empty field or no
// match it returns false and leaves the selection and findFrom_ as they were.
bool CaptureEdit::Search(size_t from, bool forward)
{
    // One byte for each character, so needle.size() is also the length of the match in document
    // positions.
    const std::string needle = findField_->text().toLatin1().toStdString();
    if (needle.empty()) {
        findStatus_->clear();
        return false;
    }
    const size_t at = FindInCapture(doc_.text, needle, from, forward, matchCase_->isChecked());
    if (at == std::string::npos) {
        findStatus_->setText(QStringLiteral("not found"));
        return false;
    }
    findStatus_->clear();
    findFrom_ = at;
    QTextCursor c(document());
    c.setPosition(int(at));
    // The anchor stays at the start of the match and the cursor goes to its end: 3 characters
    // found at 40 select 40 to 43. FindAgain takes its next start from this selection.
    c.setPosition(int(at + needle.size()), QTextCursor::KeepAnchor);
    setTextCursor(c);
    ensureCursorVisible();
    return true;
}

bool CaptureEdit::FindAgain(bool forward)
{
    // With nothing to search for, the bar is opened instead. A hidden bar that still holds text
    // does search, so F3 goes on working after Esc.
    if (!findBar_ || (findBar_->isHidden() && findField_->text().isEmpty())) {
        OpenFindBar();
        return false;
    }
    const QTextCursor c = textCursor();
    const size_t start = size_t(c.hasSelection() ? c.selectionStart() : c.position());
    // Forward goes one past the start of the match, not past its end, so overlapping matches
    // count: "aa" in "aaaa" is found at 0, 1 and 2.
    return Search(forward ? start + 1 : start, forward);
}

// Moves the view and leaves the text cursor alone, so the selection and the place FindAgain
// continues from survive scrolling.
void CaptureEdit::Scroll(int action) { verticalScrollBar()->triggerAction(QAbstractSlider::SliderAction(action)); }

void CaptureEdit::keyPressEvent(QKeyEvent* e)
{
    // Other modifier flags, such as the keypad's, are masked out before the comparison. ctrl then
    // means Ctrl alone: Ctrl+Shift+F falls through to the base class.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const bool ctrl = mods == Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_F:
        if (ctrl)
            return OpenFindBar();
        break;
    case Qt::Key_S:
        if (ctrl && saveRequested)
            return saveRequested();
        break;
    case Qt::Key_T:
        if (ctrl)
            return SetTimesShown(!timesShown_);
        break;
    case Qt::Key_F3:
        FindAgain(!(mods & Qt::ShiftModifier));
        return;
    case Qt::Key_PageUp:
        return Scroll(QAbstractSlider::SliderPageStepSub);
    case Qt::Key_PageDown:
        return Scroll(QAbstractSlider::SliderPageStepAdd);
    case Qt::Key_Home:
        if (ctrl)
            return Scroll(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        if (ctrl)
            return Scroll(QAbstractSlider::SliderToMaximum);
        break;
    case Qt::Key_Escape:
        if (FindBarOpen())
            return CloseFindBar();
        break;
    default:
        break;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// Sees the find field's keys before the field does; returning true keeps a key from it. What is
// not taken here goes on to the field as ordinary typing.
bool CaptureEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == findField_ && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        const bool shift = k->modifiers() & Qt::ShiftModifier;
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3:
            FindAgain(!shift);
            return true;
        case Qt::Key_Escape:
            CloseFindBar();
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Pages the text while the focus stays in the field.
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        case Qt::Key_S:
        case Qt::Key_T:
            // The view's own commands, not the field's.
            if (k->modifiers() & Qt::ControlModifier) {
                keyPressEvent(static_cast<QKeyEvent*>(event));
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

void CaptureEdit::contextMenuEvent(QContextMenuEvent* e)
{
    // The caller owns this menu. exec() returns once it has closed, so it can be deleted right
    // after.
    QMenu* menu = createStandardContextMenu(e->pos());
    menu->addSeparator();
    menu->addAction(QStringLiteral("find\tCtrl+F"), this, [this] { OpenFindBar(); });
    if (saveRequested)
        menu->addAction(QStringLiteral("save\tCtrl+S"), this, [this] { saveRequested(); });
    QAction* times = menu->addAction(QStringLiteral("times\tCtrl+T"), this, [this](bool on) { SetTimesShown(on); });
    times->setCheckable(true);
    // setChecked() emits toggled, not triggered, so setting the tick does not call SetTimesShown.
    // A later click passes the new state as on.
    times->setChecked(timesShown_);
    menu->exec(e->globalPos());
    delete menu;
}

} // namespace halvix
