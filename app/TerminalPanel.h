// terminalPanel: shows the text layer and, over it, the graphics layer.
#pragma once
#include <QWidget>

namespace halvix {

class Terminal;

class TerminalPanel : public QWidget {
    Q_OBJECT
public:
    TerminalPanel(Terminal& term, QWidget* parent);
    // Repaints what changed in the layers since the last call.
    void RepaintDamage();

    // The double-buffering switch of the lamp and diagnostics keys. Qt's
    // backing store already paints every widget off screen and shows the
    // result in one step, so the switch changes nothing that is drawn.
    bool DoubleBuffered = false;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Terminal& term_;
    bool gfxShown_ = false;
};

} // namespace halvix
