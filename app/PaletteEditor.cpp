/*
 * Shows sixteen colours as clickable swatches and edits the selected one through three spin boxes
 * for red, green and blue. The edits live in colours_, which the swatches mirror; EditorPalette
 * receives them only on Save, so cancelling leaves it as it was passed in. Selecting a swatch
 * loads its colour into the boxes, and each change in a box comes back through SpinChanged to
 * recolour the swatch. SelectedEntry steers that path: at -1 the changes are ignored, which lets
 * code fill the boxes without altering an entry.
 */
#include "app/PaletteEditor.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <random>

#include "app/PaletteFile.h"
#include "platform/Canvas.h"

namespace halvix {

namespace {

constexpr const char* kCaptions[16] = {"BLACK", "Red",  "Green", "Yellow", "Blue", "Magenta", "Cyan", "WHITE",
                                       "Gray",  "Red",  "Green", "Yellow", "Blue", "Magenta", "Cyan", "WHITE"};

void SetCaptionFont(QLabel* l, bool selected)
{
    QFont f = l->font();
    f.setBold(selected);
    f.setPointSize(selected ? 12 : 10);
    l->setFont(f);
}

} // namespace

PaletteEditor::PaletteEditor(const PaletteTable& editorPalette, QWidget* parent)
    : QDialog(parent), EditorDefaults(DefaultPalette), EditorPalette(editorPalette)
{
    setWindowTitle(QStringLiteral("Palette Editor"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    auto* panel = new QWidget(this);
    panel->setGeometry(0, 0, 420, 348);
    setFixedSize(420, 348);

    ctrlHeld = [] { return bool(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier); };
    // The generator sits behind a shared pointer because a lambda's captures are const when it is
    // called, and drawing a number has to advance the generator's state.
    randomByte = [gen = std::make_shared<std::mt19937>(std::random_device{}())] {
        return int(std::uniform_int_distribution<int>(0, 255)(*gen));
    };

    auto label = [panel](const char* text, int x, int y, int w, int h) {
        auto* l = new QLabel(QString::fromLatin1(text), panel);
        l->setGeometry(x, y, w, h);
        return l;
    };
    dimmedTitle = label("dimmed", 32, 10, 110, 20);
    normalTitle = label("normal", 144, 10, 110, 20);
    swatchFrame = new QFrame(panel);
    swatchFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    swatchFrame->setStyleSheet(QStringLiteral("color: grey"));
    // Made before the swatches, so these siblings are stacked above it. It encloses them with a 3
    // pixel margin: they span x 32 to 254 and y 37 to 291.
    swatchFrame->setGeometry(29, 34, 228, 260);
    for (int k = 0; k < 8; ++k) {
        const std::string n = std::to_string(k);
        rowNumbers[size_t(k)] = label(n.c_str(), 7, 37 + 32 * k, 20, 30);
    }
    for (int i = 0; i < 16; ++i) {
        // Entries 0 to 7 fill the left column and 8 to 15 the right. Entry 10, for example, lands
        // at x 144, y 37 + 32 * 2 = 101.
        QLabel* s = label(kCaptions[i], i < 8 ? 32 : 144, 37 + 32 * (i % 8), 110, 30);
        s->setObjectName(QStringLiteral("Colour%1").arg(i));
        s->setAlignment(Qt::AlignCenter);
        // Without this the label would not paint the Window colour that ColourSwatch sets.
        s->setAutoFillBackground(true);
        s->installEventFilter(this);
        swatches[size_t(i)] = s;
    }
    redTitle = label("Red:", 280, 37, 40, 28);
    greenTitle = label("Green:", 280, 86, 40, 28);
    blueTitle = label("Blue:", 280, 135, 40, 28);
    auto spin = [panel, this](int y) {
        auto* s = new QSpinBox(panel);
        s->setRange(0, 255);
        s->setGeometry(336, y, 72, 28);
        connect(s, &QSpinBox::valueChanged, this, [this] { SpinChanged(); });
        return s;
    };
    redSpin = spin(37);
    greenSpin = spin(86);
    blueSpin = spin(135);
    auto button = [panel, this](const char* text, int x, void (PaletteEditor::*slot)()) {
        auto* b = new QPushButton(QString::fromLatin1(text), panel);
        b->setGeometry(x, 306, 85, 30);
        b->setFocusPolicy(Qt::ClickFocus);
        // Keeps Enter in a spin box from pressing one of the buttons.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        return b;
    };
    resetOneButton = button("Reset ONE", 29, &PaletteEditor::ResetOne);
    resetAllButton = button("Reset ALL", 120, &PaletteEditor::ResetAll);
    cancelButton = button("Cancel", 232, &PaletteEditor::Cancel);
    saveButton = button("Save", 323, &PaletteEditor::Save);
    setTabOrder(redSpin, greenSpin);
    setTabOrder(greenSpin, blueSpin);

    for (int i = 0; i < 16; ++i)
        ColourSwatch(i, EditorPalette[size_t(i)]);
    // Holds SpinChanged off while the boxes are filled; colours_ must already be loaded by the
    // loop above.
    SelectedEntry = -1;
    SetSpins(colours_[0]);
    SetCaptionFont(swatches[0], true);
    SelectedEntry = 0;
    redSpin->setFocus();
}

// The mask wraps the index into 0 to 15, so 16 reads entry 0.
uint32_t PaletteEditor::SwatchColour(int index) const { return colours_[size_t(index & 15)]; }

bool PaletteEditor::SwatchCaptionWhite(int index) const
{
    return swatches[size_t(index & 15)]->palette().color(QPalette::WindowText) == QColor(Qt::white);
}

// Stores the colour and repaints its swatch together, so the two stay in step. The index is not
// checked here; callers must pass 0 to 15.
void PaletteEditor::ColourSwatch(int index, uint32_t packed)
{
    packed &= 0xFFFFFF;
    colours_[size_t(index)] = packed;
    QLabel* s = swatches[size_t(index)];
    QPalette p = s->palette();
    p.setColor(QPalette::Window, QColor(PackedToQRgb(packed)));
    // Dark backgrounds get white text and light ones black, so the caption stays readable.
    p.setColor(QPalette::WindowText, Luma(packed) < 128 ? QColor(Qt::white) : QColor(Qt::black));
    s->setPalette(p);
}

// Red is the low byte, then green, then blue: 0x0080FF gives 255, 128, 0. The boxes change one at
// a time, so with an entry selected SpinChanged passes through mixed colours before the last box
// settles it.
void PaletteEditor::SetSpins(uint32_t packed)
{
    redSpin->setValue(int(packed & 0xFF));
    greenSpin->setValue(int((packed >> 8) & 0xFF));
    blueSpin->setValue(int((packed >> 16) & 0xFF));
}

void PaletteEditor::SpinChanged()
{
    if (SelectedEntry < 0 || SelectedEntry > 15)
        return;
    ColourSwatch(SelectedEntry, uint32_t(redSpin->value()) + 256u * uint32_t(greenSpin->value()) +
                                    65536u * uint32_t(blueSpin->value()));
}

void PaletteEditor::SelectSwatch(int index)
{
    if (index < 0 || index > 15)
        return;
    for (int i = 0; i < 16; ++i) {
        if (i == index) {
            SetCaptionFont(swatches[size_t(i)], true);
            // Otherwise the first box to change would write a mix of the old and new colours into
            // the entry selected before.
            SelectedEntry = -1;
            SetSpins(colours_[size_t(i)]);
            SelectedEntry = i;
        } else {
            SetCaptionFont(swatches[size_t(i)], false);
        }
    }
}

uint32_t PaletteEditor::ResetColour(int index, bool random)
{
    if (!random)
        return EditorDefaults[size_t(index)];
    // Three separate draws, each cut to a byte so that no channel can spill into the next.
    const uint32_t r = uint32_t(randomByte() & 0xFF), g = uint32_t(randomByte() & 0xFF),
                   b = uint32_t(randomByte() & 0xFF);
    return r + 256u * g + 65536u * b;
}

void PaletteEditor::ResetOne()
{
    const bool ctrl = ctrlHeld();
    if (SelectedEntry < 0 || SelectedEntry > 15)
        return;
    SetSpins(ResetColour(SelectedEntry, ctrl));
    // Setting a spin box to the value it already has sends no change.
    SpinChanged();
}

void PaletteEditor::ResetAll()
{
    // Read once, so that all sixteen entries are reset the same way even if the key is released
    // meanwhile.
    const bool ctrl = ctrlHeld();
    const int s = SelectedEntry;
    if (s < 0 || s > 15)
        return;
    // Starts after the selected entry and ends on it, so the boxes finish showing its colour. With
    // s = 3 the order is 4 to 15, then 0 to 3.
    for (int k = 1; k <= 16; ++k) {
        SelectedEntry = (s + k) % 16;
        SetSpins(ResetColour(SelectedEntry, ctrl));
        SpinChanged();
    }
    SelectedEntry = s;
}

void PaletteEditor::Save()
{
    for (int i = 0; i < 16; ++i)
        EditorPalette[size_t(i)] = colours_[size_t(i)];
    done(QDialog::Accepted);
}

void PaletteEditor::Cancel() { done(QDialog::Rejected); }

bool PaletteEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Only the left button selects; the others leave the selection alone.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (int i = 0; i < 16; ++i)
            if (watched == swatches[size_t(i)]) {
                SelectSwatch(i);
                // The press is consumed here and does not reach the label.
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace halvix
