// The capture view's widget: the history and the screen as read-only text,
// the times margin beside it (painted, never part of the text, so never
// copied), and the find bar under it. The text, the search and the times
// come from transfer/CaptureView; this only shows them.
#pragma once
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>
#include <string>

#include "transfer/CaptureView.h"

namespace halvix {

class CaptureEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CaptureEdit(QWidget* parent = nullptr);

    // Shows the document scrolled to its end (the screen's rows at the
    // bottom, as the screen shows them), the text cursor at its end.
    void ShowDocument(CaptureDocument doc);
    void ClearDocument();
    const CaptureDocument& Document() const { return doc_; }

    // The times margin.
    void SetTimesShown(bool on);
    bool TimesShown() const { return timesShown_; }

    // The find bar: opened with its field focused, closed with the focus
    // back on the text.
    void OpenFindBar();
    void CloseFindBar();
    bool FindBarOpen() const { return findBar_ && !findBar_->isHidden(); }
    bool FindBarHasFocus() const;
    // Whether o is the find bar or a part of it.
    bool InFindBar(const QObject* o) const;
    // The next (forward) or previous match of the field's text after or
    // before the current one; selected and scrolled into view, or "not
    // found" in the bar. False when there is none.
    bool FindAgain(bool forward);

    // Ctrl+S: asked of the window, which owns the dialogs.
    std::function<void()> saveRequested;

    QLineEdit* findField() const { return findField_; }
    QCheckBox* matchCaseBox() const { return matchCase_; }
    QLabel* findStatus() const { return findStatus_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TimesMargin;
    void LayOutParts();
    int MarginWidth() const;
    void PaintTimes(QPaintEvent* e);
    // Searches from from and selects what it finds.
    bool Search(size_t from, bool forward);
    void Scroll(int action);

    CaptureDocument doc_;
    bool timesShown_ = false;
    TimesMargin* margin_ = nullptr;
    void BuildFindBar();
    QFrame* findBar_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QLabel* findStatus_ = nullptr;
    // Where the incremental search starts: where the bar was opened, then
    // the last match.
    size_t findFrom_ = 0;
};

} // namespace halvix
