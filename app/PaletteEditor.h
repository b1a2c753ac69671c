// The palette editor: 16 swatches, red/green/blue spin boxes, reset of one
// or all entries to the built-in colours (random ones with Ctrl held), and
// "Save" / "Cancel". It works on a copy; the caller takes EditorPalette back
// after "Save".
#pragma once
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <array>
#include <functional>

#include "term/Palette.h"

namespace halvix {

class PaletteEditor : public QDialog {
    Q_OBJECT
public:
    PaletteEditor(const PaletteTable& editorPalette, QWidget* parent = nullptr);

    void SpinChanged();
    void SelectSwatch(int index);
    void ResetOne();
    void ResetAll();
    void Save();
    void Cancel();

    // The colour a swatch shows (packed R + 256 G + 65536 B).
    uint32_t SwatchColour(int index) const;
    bool SwatchCaptionWhite(int index) const;

    // Whether Ctrl is held (replaceable in tests) and the random source for
    // Ctrl-reset (one value 0..255 per call).
    std::function<bool()> ctrlHeld;
    std::function<int()> randomByte;

    PaletteTable EditorDefaults{};
    PaletteTable EditorPalette{};
    int SelectedEntry = -1;

    std::array<QLabel*, 16> swatches{};
    std::array<QLabel*, 8> rowNumbers{};
    QLabel* dimmedTitle = nullptr;
    QLabel* normalTitle = nullptr;
    QLabel* redTitle = nullptr;
    QLabel* greenTitle = nullptr;
    QLabel* blueTitle = nullptr;
    QSpinBox* redSpin = nullptr;
    QSpinBox* greenSpin = nullptr;
    QSpinBox* blueSpin = nullptr;
    QFrame* swatchFrame = nullptr;
    QPushButton* resetOneButton = nullptr;
    QPushButton* resetAllButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ColourSwatch(int index, uint32_t packed);
    void SetSpins(uint32_t packed);
    uint32_t ResetColour(int index, bool random);
    std::array<uint32_t, 16> colours_{};
};

} // namespace halvix
