// The window side of the status row: its eight labels, the titles, the
// pointer over the terminal, the bell-volume panel and the focus picture.
#pragma once
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStaticText>
#include <QWidget>
#include <array>
#include <unordered_map>

#include "app/StatusRow.h"

namespace halvix {

// One label of the status row: a line of text centred on its own
// background (its palette's Window colour when it fills its background,
// the parent's otherwise), with the pixels a centred QLabel shows. The
// ages change ten times a second, so the text is never laid out per paint
// (in a fixed-pitch font each character once, for good), a caption set
// again unchanged repaints nothing, and the label paints every pixel it
// covers: nothing under it is repainted with it.
class StatusLabel final : public QWidget {
public:
    StatusLabel(const QString& text, QWidget* parent);
    const QString& text() const { return text_; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    static constexpr qsizetype kMaxCharacters = 32;
    bool PaintByCharacter(QPainter& p);
    QString text_;
    QStaticText layout_;
    bool laidOut_ = false;
    bool fixedPitch_ = false;
    std::unordered_map<char16_t, QStaticText> glyphs_;
};

class StatusRowWidgets final : public StatusRowView {
public:
    struct Widgets {
        QWidget* window = nullptr;
        std::array<StatusLabel*, kStatusLabels> labels{};
        QWidget* terminalPanel = nullptr;
        QWidget* volumePanel = nullptr;
        QLabel* focusLostPicture = nullptr;
        QLabel* volumeGauge = nullptr; // the label on volumePanel
    };
    // Gives the bell-volume panel the status row's look.
    explicit StatusRowWidgets(const Widgets& parts);

    std::string LabelCaption(int label) const override;
    uint32_t LabelColour(int label) const override;
    bool LabelVisible(int label) const override;
    void SetLabelCaption(int label, std::string_view text) override;
    void SetLabelColour(int label, uint32_t packed) override;
    void SetLabelVisible(int label, bool visible) override;
    void SetTitles(std::string_view windowCaption, std::string_view applicationTitle) override;
    void SetBusyPointer(bool busy) override;
    void HideVolumePanel() override;
    bool FocusPictureVisible() const override;
    void ShowFocusPicture() override;
    void HideFocusPicture() override;

private:
    StatusLabel* Label(int i) const { return p_.labels[size_t(i)]; }
    Widgets p_;
};

// The picture shown while typing goes nowhere: a crossed-out keyboard in a
// red circle, 150 x 150, transparent around it.
QImage FocusLostImage();

} // namespace halvix
