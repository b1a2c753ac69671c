// libFuzzer target: an XMODEM download from a remote sender that says
// whatever the fuzzer's bytes script, on a fake clock.
//
// The input is a list of chunks, each a header byte, a length byte and that
// many bytes. The remote sends the next chunk whenever the program sends it
// a byte (its NAK, ACK or CAN), after the header's delay: (h & 0x3F) * 4 ms,
// or (h & 0x3F) * 100 ms when bit 0x40 is set, which reaches every timeout.
// A chunk whose header has bit 0x80 follows the one before it at once. Once
// the script has run out, the remote answers every byte with two CANs, so
// each input ends soon after its last chunk.
//
// One terminal serves the whole process; each input gets a fresh transfer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <unistd.h>

#include "app/Terminal.h"
#include "tests/support/CapturingConsole.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedDialogs.h"
#include "transfer/Xmodem.h"
#include "tools/fuzz/FuzzApp.h"

using namespace halvix;

namespace {

struct Remote {
    Remote(FakeClock& c, Link& l) : clock(c), link(l) {}
    FakeClock& clock;
    Link& link;
    const uint8_t* data = nullptr;
    size_t size = 0, pos = 0;
    std::deque<std::pair<Tick, uint8_t>> out;

    void Start(const uint8_t* d, size_t n)
    {
        data = d;
        size = n;
        pos = 0;
        out.clear();
    }
    void Say(Tick at, uint8_t b)
    {
        if (!out.empty() && out.back().first > at)
            at = out.back().first;
        out.emplace_back(at, b);
    }
    // The answer to one byte from the program.
    void Answer()
    {
        if (pos >= size) {
            Say(clock.Now(), xmodem::CAN);
            Say(clock.Now(), xmodem::CAN);
            return;
        }
        do {
            const uint8_t h = data[pos++];
            const size_t n = pos < size ? data[pos++] : 0;
            const Tick at = clock.Now() + Tick(h & 0x3F) * ((h & 0x40) ? 100 : 4);
            for (size_t i = 0; i < n && pos < size; ++i)
                Say(at, data[pos++]);
        } while (pos < size && (data[pos] & 0x80));
    }
    // One pass of the program's wait: a millisecond goes by, the remote reads
    // what was queued for it and what it said reaches the receive ring.
    void Pass()
    {
        clock.Advance(1);
        uint8_t buf[256];
        while (size_t n = link.PeekTx(buf, sizeof buf)) {
            link.AdvanceTx(n);
            for (size_t i = 0; i < n; ++i)
                Answer();
        }
        while (!out.empty() && out.front().first <= clock.Now()) {
            link.StoreRx(out.front().second);
            out.pop_front();
        }
    }
};

struct Fuzzing {
    FakeClock clock;
    ScriptedDialogs dialogs;
    CapturingConsole console;
    Terminal term{clock, dialogs, console};
    Remote remote{clock, term.link};
    const std::string savePath = "/tmp/xmodem_fuzz_" + std::to_string(::getpid()) + ".bas";

    Fuzzing()
    {
        term.link.MarkOnline();
        term.link.SetEventHook([this] { remote.Pass(); });
    }

    void Run(const uint8_t* data, size_t size)
    {
        term.link.FlushRx();
        term.link.DiscardTx();
        term.text.SetCursor(1, 1);
        dialogs.messages.clear();
        dialogs.fileTitles.clear();
        dialogs.fileAnswers = {savePath};
        remote.Start(data, size);

        XmodemTransfer xfer(term.link, term.text, term.transfers, term.keys, dialogs, {});
        term.transfers.RequestDownload();
        xfer.TransferTick();
        ::unlink(savePath.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartOffscreenApp();
    static Fuzzing* f = new Fuzzing;
    f->Run(data, size);
    return 0;
}
