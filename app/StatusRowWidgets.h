// The window side of the status row: its eight labels, the titles, the
// pointer over the terminal, the bell-volume panel and the focus picture.
#pragma once
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <array>

#include "app/StatusRow.h"

namespace halvix {

class StatusRowWidgets final : public StatusRowView {
public:
    struct Widgets {
        QWidget* window = nullptr;
        std::array<QLabel*, kStatusLabels> labels{};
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
    QLabel* Label(int i) const { return p_.labels[size_t(i)]; }
    Widgets p_;
};

// The picture shown while typing goes nowhere: a crossed-out keyboard in a
// red circle, 150 x 150, transparent around it.
QImage FocusLostImage();

} // namespace halvix
