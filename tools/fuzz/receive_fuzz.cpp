// libFuzzer target: any bytes from the device through the whole receive
// path (ENQ answer, VT interpreter, graphics interpreter, character writer)
// on a fresh terminal, online, with the diagnostics console on.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

#include "app/Terminal.h"

using namespace halvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "receive_fuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    FakeClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    console.DiagMode = 2;
    Terminal term(clock, dialogs, console);
    term.link.state.ConnectionState.store(Online);
    uint8_t block[250];
    for (size_t i = 0; i < size; ++i) {
        term.pump.ProcessByte(data[i]);
        while (size_t n = term.link.PeekTx(block, sizeof block))
            term.link.AdvanceTx(n);
    }
    return 0;
}
