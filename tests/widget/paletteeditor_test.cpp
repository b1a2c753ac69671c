// The palette editor offscreen: swatches, spin boxes, the reset buttons,
// Save and Cancel, and the main window's menu item around it (swap B/W
// un-inverted on the way in and re-inverted on the way out).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QTest>

#include "app/MainWindow.h"
#include "app/PaletteEditor.h"
#include "tests/support/Fixtures.h"

using namespace halvix;

namespace {

// Tests the palette editor first on its own and then as the main window runs it. A colour is one
// number, red + 256 * green + 65536 * blue, so 0x0000FF is pure red; this function reads the three
// spin boxes in that form. Selecting a swatch loads the boxes, changing a box recolours the
// selected swatch, and only Save copies the swatches to EditorPalette. The main window tests use a
// script that is handed the editor, or let the real modal dialog run and act on it from a timer.
uint32_t Spins(const PaletteEditor& e)
{
    return uint32_t(e.redSpin->value()) + 256u * uint32_t(e.greenSpin->value()) +
           65536u * uint32_t(e.blueSpin->value());
}

// The selected swatch is the one with a bold caption, so this tells the visible selection apart
// from the SelectedEntry value.
bool Bold(const PaletteEditor& e, int i) { return e.swatches[size_t(i)]->font().bold(); }

struct Editor : ::testing::Test {
    PaletteEditor e{DefaultPalette};
};

} // namespace

TEST_F(Editor, OpensOnSwatchZeroWithTheGivenColours)
{
    EXPECT_EQ(e.windowTitle(), "Palette Editor");
    EXPECT_EQ(e.SelectedEntry, 0);
    EXPECT_TRUE(Bold(e, 0));
    EXPECT_EQ(e.swatches[0]->font().pointSize(), 12);
    EXPECT_FALSE(Bold(e, 1));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(e.SwatchColour(i), DefaultPalette[size_t(i)]) << i;
    EXPECT_EQ(e.swatches[0]->text(), "BLACK");
    EXPECT_EQ(e.swatches[8]->text(), "Gray");
    EXPECT_EQ(e.swatches[15]->text(), "WHITE");
    // Swatches 8 to 15 stand in a second column at a pitch of 32 pixels, so number 12 is four rows
    // below its top, at y = 165.
    EXPECT_EQ(e.swatches[12]->geometry(), QRect(144, 37 + 32 * 4, 110, 30));
    EXPECT_EQ(e.saveButton->text(), "Save");
    EXPECT_EQ(e.saveButton->geometry(), QRect(323, 306, 85, 30));
    EXPECT_EQ(Spins(e), 0u);
}

TEST_F(Editor, ClickSelectsASwatchAndTheSpinsRecolourIt)
{
    QTest::mouseClick(e.swatches[9], Qt::LeftButton);
    EXPECT_EQ(e.SelectedEntry, 9);
    EXPECT_TRUE(Bold(e, 9));
    EXPECT_FALSE(Bold(e, 0));
    EXPECT_EQ(e.swatches[0]->font().pointSize(), 10);
    EXPECT_EQ(Spins(e), 0x0000FFu);
    // Selecting shows the colour without changing it.
    EXPECT_EQ(e.SwatchColour(9), 0x0000FFu);

    struct Case {
        int r, g, b;
        bool whiteCaption;
    } cases[] = {{255, 255, 0, false}, {0, 0, 255, true}, {128, 128, 128, false}, {127, 127, 127, true}};
    for (const Case& c : cases) {
        e.redSpin->setValue(c.r);
        e.greenSpin->setValue(c.g);
        e.blueSpin->setValue(c.b);
        EXPECT_EQ(e.SwatchColour(9), uint32_t(c.r + 256 * c.g + 65536 * c.b));
        EXPECT_EQ(e.SwatchCaptionWhite(9), c.whiteCaption) << c.r << "," << c.g << "," << c.b;
    }
    // Only the selected swatch changed.
    EXPECT_EQ(e.SwatchColour(10), DefaultPalette[10]);
}

// Selecting shows a swatch's colour in the spin boxes; setting them must
// not recolour the swatch selected before.
TEST_F(Editor, ClickingSwatchesChangesNoColour)
{
    for (int i : {9, 3, 15, 0, 12, 7, 8, 1}) {
        QTest::mouseClick(e.swatches[size_t(i)], Qt::LeftButton);
        ASSERT_EQ(e.SelectedEntry, i);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(e.SwatchColour(k), DefaultPalette[size_t(k)]) << "swatch " << k << " after clicking " << i;
    }
}

TEST_F(Editor, OnlyTheLeftButtonSelectsASwatch)
{
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton, Qt::BackButton}) {
        QTest::mouseClick(e.swatches[9], b);
        EXPECT_EQ(e.SelectedEntry, 0) << b;
        EXPECT_TRUE(Bold(e, 0)) << b;
        EXPECT_FALSE(Bold(e, 9)) << b;
        EXPECT_EQ(Spins(e), DefaultPalette[0]) << b;
    }
    QTest::mouseClick(e.swatches[9], Qt::LeftButton);
    EXPECT_EQ(e.SelectedEntry, 9);
}

TEST_F(Editor, ResetOneAndResetAll)
{
    PaletteTable grey{};
    // None of the swatches starts at its default, so those that were reset can be told from those
    // left alone.
    grey.fill(0x404040);
    PaletteEditor g(grey);
    bool ctrl = false;
    int next = 0;
    // The Ctrl key and the random source are replaced, so the test decides the branch and the
    // "random" bytes are simply 1, 2, 3 and so on.
    g.ctrlHeld = [&] { return ctrl; };
    g.randomByte = [&] { return next++; };

    g.SelectSwatch(5);
    g.ResetOne();
    EXPECT_EQ(g.SwatchColour(5), DefaultPalette[5]);
    EXPECT_EQ(g.SwatchColour(4), 0x404040u);

    // Reset ALL: every default, the selection stays and the spins show it.
    g.SelectSwatch(3);
    g.ResetAll();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(g.SwatchColour(i), DefaultPalette[size_t(i)]) << i;
    EXPECT_EQ(g.SelectedEntry, 3);
    EXPECT_TRUE(Bold(g, 3));
    EXPECT_EQ(Spins(g), DefaultPalette[3]);

    // With Ctrl: random colours, three bytes per swatch, the selected one last.
    ctrl = true;
    next = 1;
    g.ResetAll();
    // The order starts after the selected swatch and wraps round. Swatch 4 takes bytes 1, 2 and 3,
    // which is 0x030201, and swatch 3 comes last at k = 16 with 46, 47 and 48. Ending on the
    // selected swatch leaves the spin boxes showing its new colour.
    for (int k = 1; k <= 16; ++k) {
        const int i = (3 + k) % 16;
        const uint32_t r = uint32_t(3 * k - 2), gg = uint32_t(3 * k - 1), b = uint32_t(3 * k);
        EXPECT_EQ(g.SwatchColour(i), r + 256 * gg + 65536 * b) << i;
    }
    EXPECT_EQ(g.SelectedEntry, 3);
    EXPECT_EQ(Spins(g), g.SwatchColour(3));
    next = 200;
    g.ResetOne();
    // Ctrl is still held, so resetting one swatch draws three bytes too, in the order red, green,
    // blue.
    EXPECT_EQ(g.SwatchColour(3), 200u + 256u * 201u + 65536u * 202u);
}

TEST_F(Editor, ResetAllRecoloursASwatchWhoseDefaultTheSpinsAlreadyShow)
{
    // Swatch 0 holds the default of swatch 1: setting the spins to it again
    // sends no change, yet swatch 1 must still be reset.
    PaletteTable t = DefaultPalette;
    t[0] = DefaultPalette[1];
    t[1] = 0x123456;
    PaletteEditor g(t);
    g.ctrlHeld = [] { return false; };
    g.ResetAll();
    EXPECT_EQ(g.SwatchColour(1), DefaultPalette[1]);
    EXPECT_EQ(g.SwatchColour(0), DefaultPalette[0]);
}

TEST_F(Editor, SaveHandsBackTheSwatchesCancelDoesNot)
{
    e.SelectSwatch(2);
    e.redSpin->setValue(1);
    e.Save();
    EXPECT_EQ(e.result(), QDialog::Accepted);
    // Red is the lowest byte and is 0 in this default, so setting it to 1 raises the whole number
    // by one.
    EXPECT_EQ(e.EditorPalette[2], DefaultPalette[2] + 1);

    PaletteEditor c(DefaultPalette);
    c.redSpin->setValue(9);
    c.Cancel();
    EXPECT_EQ(c.result(), QDialog::Rejected);
    // The edit reached the swatch only; EditorPalette still holds what the editor was opened with.
    EXPECT_EQ(c.EditorPalette, DefaultPalette);
}

namespace {

// Adds short access to the live palette and to the colour the frame is drawn in, which follows
// palette entry 0.
struct WindowEditor : test::WindowFixture {
    Palette& pal() { return window->terminal().palette; }
    QColor Frame() const { return window->frame->PenColour(); }
};

} // namespace

TEST_F(WindowEditor, SaveWithoutChangeLeavesThePaletteWithAndWithoutSwap)
{
    for (bool swap : {false, true}) {
        if (swap)
            window->ChooseFontColour(8);
        // Taken after the swap, so in the second round this is the swapped table. The editor must
        // show it un-swapped, and saving must swap it again to end up equal to this copy.
        const PaletteTable before = pal().Palette;
        bool seen = false;
        window->paletteEditorScript = [&](PaletteEditor& ed) {
            EXPECT_TRUE(window->DialogOpen);
            // The editor shows the stored colours, not the swapped ones.
            EXPECT_EQ(ed.SwatchColour(0), 0x000000u);
            EXPECT_EQ(ed.SwatchColour(15), 0xFFFFFFu);
            // Proves that the script ran; without it the checks inside could be skipped unnoticed.
            seen = true;
            ed.Save();
        };
        window->RunPaletteEditor();
        EXPECT_TRUE(seen);
        EXPECT_FALSE(window->DialogOpen);
        EXPECT_EQ(pal().Palette, before) << swap;
        // While the swap is on, entry 0 holds white, so the frame is white as well.
        EXPECT_EQ(Frame(), swap ? QColor(Qt::white) : QColor(Qt::black));
    }
}

TEST_F(WindowEditor, SavedColoursReachThePaletteAndTheFrame)
{
    window->paletteEditorScript = [](PaletteEditor& ed) {
        ed.redSpin->setValue(0);
        ed.greenSpin->setValue(0);
        ed.blueSpin->setValue(64); // entry 0
        ed.Save();
    };
    window->RunPaletteEditor();
    // Blue is the top byte: 64 * 65536 is 0x400000.
    EXPECT_EQ(pal().Palette[0], 0x400000u);
    EXPECT_EQ(Frame(), QColor(0, 0, 64));
}

TEST_F(WindowEditor, CancelAndTitleBarCloseLeaveThePalette)
{
    const PaletteTable before = pal().Palette;
    window->paletteEditorScript = [](PaletteEditor& ed) {
        ed.SelectSwatch(4);
        ed.redSpin->setValue(99);
        ed.Cancel();
    };
    window->RunPaletteEditor();
    EXPECT_EQ(pal().Palette, before);

    // The real modal dialog, closed by its title-bar button after an edit.
    window->paletteEditorScript = nullptr;
    bool closed = false;
    // RunPaletteEditor blocks in the dialog's own event loop, so the steps are queued beforehand
    // and run once that loop has started.
    QTimer::singleShot(0, [&] {
        auto* ed = qobject_cast<PaletteEditor*>(QApplication::activeModalWidget());
        ASSERT_NE(ed, nullptr);
        EXPECT_TRUE(window->DialogOpen);
        ed->SelectSwatch(4);
        ed->redSpin->setValue(99);
        // Closing a QDialog this way rejects it, so it must end like Cancel. The result is kept
        // and checked outside, once the dialog has returned.
        closed = ed->close();
    });
    window->RunPaletteEditor();
    EXPECT_TRUE(closed);
    EXPECT_EQ(pal().Palette, before);
    EXPECT_FALSE(window->DialogOpen);

    // The same through "Save" is taken.
    QTimer::singleShot(0, [&] {
        auto* ed = qobject_cast<PaletteEditor*>(QApplication::activeModalWidget());
        ASSERT_NE(ed, nullptr);
        ed->SelectSwatch(4);
        ed->redSpin->setValue(99);
        QTest::mouseClick(ed->saveButton, Qt::LeftButton);
    });
    window->RunPaletteEditor();
    // The mask keeps the blue and green bytes of the default and clears red, which is then set to
    // 99.
    EXPECT_EQ(pal().Palette[4], (DefaultPalette[4] & 0xFFFF00u) | 99u);
}
