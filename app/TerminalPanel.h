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

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Terminal& term_;
    bool gfxShown_ = false;
};

} // namespace halvix
