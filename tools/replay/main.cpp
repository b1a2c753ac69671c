// halvix-replay: feeds bytes through the receive path offscreen, exactly as
// the receive pump does for each byte, and prints the resulting screen.
//
//   halvix-replay [--online] [--png FILE] [--gfx-png FILE] [--paint-every N] [FILE]
//
// --paint-every N paints the text layer after every N bytes, as the window
// does once per receive tick, so pictures can be compared whatever the
// painting between the ticks left behind.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/Terminal.h"

using namespace halvix;

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: halvix-replay [--online] [--png FILE] [--gfx-png FILE] [--paint-every N] [FILE]\n");
    return 2;
}

// Nobody is at the replay to answer a dialog: messages go unshown and every
// question is cancelled.
class NoDialogs final : public Dialogs {
public:
    void ShowMessage(const std::string&) override {}
    void ShowError(const std::string&) override {}
    std::string OpenFile(const FileDialogRequest&) override { return {}; }
    std::string SaveFile(const FileDialogRequest&) override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    bool online = false;
    std::string png, gfxPng, input;
    long paintEvery = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--online")) {
            online = true;
        } else if (!std::strcmp(argv[i], "--png") && i + 1 < argc) {
            png = argv[++i];
        } else if (!std::strcmp(argv[i], "--gfx-png") && i + 1 < argc) {
            gfxPng = argv[++i];
        } else if (!std::strcmp(argv[i], "--paint-every") && i + 1 < argc) {
            paintEvery = std::strtol(argv[++i], nullptr, 10);
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            return Usage();
        } else if (input.empty()) {
            input = argv[i];
        } else {
            return Usage();
        }
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::string bytes;
    if (input.empty()) {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream f(input, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "halvix-replay: cannot open %s\n", input.c_str());
            return 1;
        }
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    SteadyClock clock;
    NoDialogs dialogs;
    StdoutConsole console;
    Terminal term(clock, dialogs, console);
    if (online)
        term.link.MarkOnline();

    // Queued bytes are taken out as the I/O thread would, as if the device
    // accepted them at once, so no reply ever waits.
    std::string sent;
    uint8_t block[250];
    long sincePaint = 0;
    for (char c : bytes) {
        term.pump.ProcessByte(uint8_t(c));
        if (paintEvery > 0 && ++sincePaint == paintEvery) {
            term.text.Render();
            sincePaint = 0;
        }
        size_t n;
        while ((n = term.link.PeekTx(block, sizeof block)) > 0) {
            sent.append(reinterpret_cast<const char*>(block), n);
            term.link.AdvanceTx(n);
        }
    }

    for (int row = 1; row <= kRows; ++row)
        std::printf("%s\n", term.text.RowText(row).c_str());
    std::printf("cursor %d %d\n", term.text.model().CursorRow, term.text.model().CursorCol);
    if (online)
        std::printf("sent %s\n", DumpNotation(sent).c_str());
    std::fflush(stdout);

    if (!png.empty() && !term.Composite().save(QString::fromStdString(png), "PNG")) {
        std::fprintf(stderr, "halvix-replay: cannot write %s\n", png.c_str());
        return 1;
    }
    if (!gfxPng.empty() && !term.gfxLayer.image.save(QString::fromStdString(gfxPng), "PNG")) {
        std::fprintf(stderr, "halvix-replay: cannot write %s\n", gfxPng.c_str());
        return 1;
    }
    return 0;
}
