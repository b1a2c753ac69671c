// libFuzzer target: any bytes from the device through the whole receive
// path (ENQ answer, VT interpreter, graphics interpreter, character writer),
// online, with the diagnostics console on.
//
// One terminal serves the whole fuzzing process: building one per input
// (two screen-sized images allocated and cleared) would cost far more than
// the input itself. Between inputs it is reset to its start state; every
// 256th input (HALVIX_FUZZ_CHECK_EVERY sets another step) runs twice and
// must leave the same screen both times, which proves the reset complete
// (state left over from the first run would change the second). The second
// run goes through the receive ring and the pump's ticks, in pieces, as the
// window drains the line, so it also proves that the drain's shortcuts (a
// graphics command's bytes taken in runs) change nothing.
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

#include "app/Terminal.h"
#include "tests/support/CapturingConsole.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedDialogs.h"
#include "tools/fuzz/FuzzApp.h"

using namespace halvix;

namespace {

// HALVIX_FUZZ_CHECK_EVERY=N checks every N-th input instead (1: all).
uint64_t CheckEvery()
{
    const char* v = std::getenv("HALVIX_FUZZ_CHECK_EVERY");
    const long n = v ? std::atol(v) : 0;
    return n > 0 ? uint64_t(n) : 256;
}

struct Fuzzing {
    FakeClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    Terminal term{clock, dialogs, console};
    Fuzzing()
    {
        // A small font makes both layers a fraction of their usual size: the
        // parsers and clipping see the same inputs, while each fill, scroll
        // and repaint touches far fewer pixels.
        term.ScreenFont.setPixelSize(6);
        term.LayOut();
        term.ClearScreens();
        console.DiagMode = 2;
        term.link.MarkOnline();
    }

    // Back to the state of a fresh terminal, as far as received bytes can
    // change it.
    void Reset()
    {
        term.ResetTerminal(0);
        ScreenModel& m = term.text.model();
        m.CursorMoved = false;
        m.CursorEnabled = true;
        m.LastChar = 0;
        term.bells.Take(BellRequests::kMaxPending);
        VtInterpreter& vt = term.vt;
        vt.EscActive = false;
        vt.EscBuffer.clear();
        vt.SavedCursor = SavedCursorSlot{};
        vt.MouseMode = 0;
        vt.LastEscapeTime = 0;
        GfxInterpreter& gfx = term.gfx;
        gfx.GfxCollecting = false;
        gfx.GfxBuffer.clear();
        gfx.SkipLineFeed = false;
        GraphicsLayer& layer = term.gfxLayer;
        layer.GfxInk(255, 0, 0, 1);
        layer.PosX = layer.PosY = 0;
        layer.Visible = false;
        term.link.FlushRx();
        console.lines.clear();
        console.raw.clear();
        term.canvas.TakeDamage();
    }

    // Takes the answers queued for the device, so the send queue never fills.
    void TakeAnswers()
    {
        uint8_t block[250];
        while (size_t n = term.link.PeekTx(block, sizeof block))
            term.link.AdvanceTx(n);
    }

    void Run(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            term.pump.ProcessByte(data[i]);
            TakeAnswers();
        }
    }

    // The same bytes through the ring, in pieces of a size taken from the
    // input, each drained by the pump's ticks; the answers are taken after
    // each tick.
    void RunThroughTheRing(const uint8_t* data, size_t size)
    {
        const size_t piece = size == 0 ? 1 : 1 + data[0] % 97;
        for (size_t at = 0; at < size; at += piece) {
            term.link.StoreRxBlock(data + at, std::min(piece, size - at));
            while (!term.link.RxEmpty()) {
                term.pump.NoteIdle();
                term.pump.ReceiveTick();
                TakeAnswers();
            }
        }
    }

    struct Snapshot {
        QImage screen;
        std::string text;
        int32_t col, row;
        std::vector<std::string> lines;
        bool operator==(const Snapshot& o) const
        {
            return screen == o.screen && text == o.text && col == o.col && row == o.row && lines == o.lines;
        }
    };
    Snapshot Take() const
    {
        const ScreenModel& m = term.text.model();
        std::string text;
        for (int row = 1; row <= kRows; ++row)
            text += term.text.RowText(row);
        return {term.Composite(), text, m.CursorCol, m.CursorRow, console.lines};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartOffscreenApp();
    static Fuzzing* f = new Fuzzing;
    static uint64_t inputs = 0;
    static const uint64_t checkEvery = CheckEvery();

    f->Reset();
    f->Run(data, size);
    if (++inputs % checkEvery == 0) {
        const Fuzzing::Snapshot first = f->Take();
        f->Reset();
        f->RunThroughTheRing(data, size);
        if (!(f->Take() == first)) {
            std::fprintf(stderr, "receive_fuzz: the same input gave another screen after a reset, through the ring\n");
            std::abort();
        }
    }
    return 0;
}
