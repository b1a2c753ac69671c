"""Network ports against the real ser2net, through the real window: ser2net
serves a pseudo-terminal whose other end this script holds, once as
rfc2217:// (Telnet with the COM-PORT-OPTION) and once as tcp:// (raw bytes).
In each mode, through one window: the title goes online; (rfc2217) the rate
asked on the command line is the pty's rate; text goes both ways with 0xFF
bytes exact; ENQ is answered; (rfc2217) Alt+1..4 set DTR and RTS of the
pty as ser2net drives it and Alt+B makes a break there, and the modem lines
ser2net reports (NOTIFY-MODEMSTATE) show in the status row, while (tcp)
those keys reach nothing and the row shows no lines; XMODEM moves 256 KiB
each way against lrzsz (halvix-fakeboard, joined to the pty) exactly; and
ser2net killed by
kill -9 in the middle of a flood leaves the window offline within a
second, with one message naming the address, answering, and idle.

Usage: netport_e2e.py [rfc2217|tcp ...]   (both modes when none is named)"""
import itertools
import os
import random
import select
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN, App, Device, fail, run  # noqa: E402
from ser2net import Ser2net  # noqa: E402

PRODUCT = "Corvane (LINUX)   (build: 27-september-2021)  test"
KIB = 1024
tmp = tempfile.mkdtemp(prefix="halvix-net-")


# ---------------------------------------------------------------- files
def download_file():
    """What the board sends: 256 KiB holding every byte value, long runs of
    0xFF and byte runs that look like Telnet commands, ending in CR LF (the
    download keeps a file that ends so, and drops only NULs at the end)."""
    rnd = random.Random(2217)
    out = bytearray(bytes(range(256)) * 4)
    out += b"\xff\xff\xfa\x2c\x01\xff\xf0\xff\xfb\x00\xff\xfd\x2c\xff\xff\xff\r\x00\r\n"
    while len(out) < 256 * KIB - 2:
        pick = rnd.random()
        if pick < 0.15:
            out += b"\xff" * rnd.choice((129, 300, 1000, 4096))
        else:
            out += bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 600)))
    return bytes(out[:256 * KIB - 2]) + b"\r\n"


CLEAR_BIT_7 = bytes(b & 0x7F for b in range(256))
CONTROLS_DROPPED = bytes(b for b in range(0x20) if b not in (0x09, 0x0D))


def prepare_text(data):
    """The upload's clean-up of a text file, as documented: the file's bytes
    as lines each ending in LF, bit 7 cleared, CR LF to CR, LF to CR,
    control bytes other than TAB and CR dropped, spaces before a CR and at
    the end dropped, a final CR, NULs up to a whole block."""
    if data and not data.endswith(b"\n"):
        data += b"\n"
    t = data.translate(CLEAR_BIT_7)
    while b"\r\n" in t:
        t = t.replace(b"\r\n", b"\r")
    t = t.replace(b"\n", b"\r")
    t = t.translate(None, CONTROLS_DROPPED)
    while b" \r" in t:
        t = t.replace(b" \r", b"\r")
    t = t.rstrip(b" ")
    if t and t[-1:] != b"\r":
        t += b"\r"
    if len(t) % 128:
        t += b"\0" * (128 - len(t) % 128)
    return t


def upload_file():
    """A file holding every byte value and long runs of 0xFF whose cleaned
    up form, the bytes that go over the line, is 256 KiB (2048 blocks: the
    block numbers wrap, and the complement of block 0 and a few checksums
    are 0xFF, which Telnet doubles)."""
    rnd = random.Random(11)
    src = bytearray(bytes(range(256)) * 4)
    estimate = 0
    while estimate < 260 * KIB:
        if rnd.random() < 0.15:
            chunk = b"\xff" * rnd.choice((129, 300, 1000))
        else:
            chunk = bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 300)))
        src += chunk
        estimate += len(chunk.translate(None, bytes(range(0x80, 0xA0)) + CONTROLS_DROPPED))
    # The longest start of it that cleans up to 256 KiB at most.
    lo, hi = 0, len(src)
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if len(prepare_text(bytes(src[:mid]))) <= 256 * KIB:
            lo = mid
        else:
            hi = mid - 1
    return bytes(src[:lo])


# ---------------------------------------------------------------- the board
class BoardRelay:
    """Joins the pty that ser2net serves to halvix-fakeboard's device while
    it runs, so lrzsz answers F11 and F12 on the line; otherwise the script
    itself is the board."""

    def __init__(self, dev, board_path):
        self.dev = dev
        self.fd = os.open(board_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.stop = False
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def move(self, src, dst):
        try:
            data = os.read(src, 65536)
        except (BlockingIOError, OSError):
            return
        while data and not self.stop:
            try:
                data = data[os.write(dst, data):]
            except BlockingIOError:
                select.select([], [dst], [], 0.05)

    def loop(self):
        while not self.stop:
            r, _, _ = select.select([self.dev.master, self.fd], [], [], 0.05)
            if self.dev.master in r:
                self.move(self.dev.master, self.fd)
            if self.fd in r:
                self.move(self.fd, self.dev.master)

    def close(self):
        self.stop = True
        self.thread.join()
        os.close(self.fd)


# ---------------------------------------------------------------- modem lines
TIOCM_DTR, TIOCM_RTS, TIOCM_CTS, TIOCM_CD, TIOCM_DSR = 0x002, 0x004, 0x020, 0x040, 0x100


class PtyLines:
    """The modem lines of the pty that ser2net serves. A pty has none, so
    ser2net runs with halvix-modem-lines preloaded, which keeps DTR and RTS
    as ser2net sets them, gives it the input lines this script writes, and
    logs each request ser2net makes of the driver."""

    def __init__(self, dev, mode):
        self.inputs = os.path.join(tmp, "lines-in-%s" % mode)
        self.log = os.path.join(tmp, "lines-log-%s" % mode)
        self.set_inputs(0)
        open(self.log, "w").close()
        self.env = {"LD_PRELOAD": os.path.join(BIN, "tests", "halvix-modem-lines.so"),
                    "HALVIX_LINES_TTY": dev.path, "HALVIX_LINES_IN": self.inputs, "HALVIX_LINES_LOG": self.log}

    def set_inputs(self, bits):
        """CTS, DSR, CD and RI as the board drives them (ser2net looks about
        once a second)."""
        new = self.inputs + ".new"
        with open(new, "w") as f:
            f.write(str(bits))
        os.rename(new, self.inputs)

    def requests(self):
        """(ms, request, value) for each request so far."""
        out = []
        with open(self.log) as f:
            for line in f.read().splitlines():
                ms, what, *value = line.split()
                out.append((int(ms), what, int(value[0]) if value else None))
        return out

    def outputs(self):
        """DTR and RTS as the requests so far left them."""
        bits = 0
        for _, what, value in self.requests():
            if what == "TIOCMSET":
                bits = value
            elif what == "TIOCMBIS":
                bits |= value
            elif what == "TIOCMBIC":
                bits &= ~value
        return bits & (TIOCM_DTR | TIOCM_RTS)


class ModemLabel:
    """Reads the status row's modem-lines label: halvix-status-caption paints
    the label for every caption it can show (each of DTR, RTS, CTS and DSR
    set, clear or unknown) as the window paints it, and a screenshot of the
    label is compared with those pictures."""

    WORDS = (("DTR", "dtr", "---"), ("RTS", "rts", "---"), ("CTS", "cts", "---"), ("DSR", "dsr", "---"))

    def __init__(self, app):
        self.app = app
        self.dir = tempfile.mkdtemp(prefix="captions-", dir=tmp)
        self.captions = [" ".join(words) for words in itertools.product(*self.WORDS)]
        out = run(os.path.join(BIN, "tests", "halvix-status-caption"), self.dir, *self.captions)
        self.place = tuple(map(int, out.split()))
        self.pictures = {}

    def picture(self, caption):
        if caption not in self.pictures:
            png = os.path.join(self.dir, "%d.png" % self.captions.index(caption))
            self.pictures[caption] = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True,
                                                    check=True).stdout
        return self.pictures[caption]

    def screen(self):
        x, y, _, _ = self.app.geometry()
        lx, ly, lw, lh = self.place
        return subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (lw, lh, x + lx, y + ly),
                               "+repage", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout

    def read(self):
        """The caption whose picture the label matches; otherwise the
        nearest one, marked as such."""
        shot = self.screen()
        for caption in self.captions:
            if self.picture(caption) == shot:
                return caption
        near = min(self.captions, key=lambda c: sum(a != b for a, b in zip(self.picture(c), shot)))
        return "unreadable (nearest %r)" % near

    def wait(self, what, want, timeout=5):
        end = time.time() + timeout
        while time.time() < end:
            if self.picture(want) == self.screen():
                return
            time.sleep(0.1)
        shot = os.path.join(self.dir, "shot.png")
        _, _, lw, lh = self.place
        subprocess.run(["convert", "-size", "%dx%d" % (lw, lh), "-depth", "8", "rgb:-", shot],
                       input=self.screen(), check=True)
        fail("%s: the status row shows %s, want %r (the label: %s)" % (what, self.read(), want, shot))


def settle(test, timeout):
    """Whether test() comes true within timeout seconds."""
    end = time.time() + timeout
    while time.time() < end:
        if test():
            return True
        time.sleep(0.05)
    return test()


def alt(key):
    run("xdotool", "keydown", "alt", "key", "--delay", "30", key, "keyup", "alt")


def check_modem_lines(app, dev, lines, mode):
    """rfc2217: each of Alt+1..4 changes DTR or RTS of the pty through
    ser2net, and the status row shows the lines as set; the lines ser2net
    reports (every change, NOTIFY-MODEMSTATE) show there too; Alt+B is a
    break on the pty of about NetWire::kBreakMs. tcp: the keys reach no line
    and the row shows none. Either way the keys send no data."""
    check_modem_keys(app, lines, mode)
    got = dev.read(64, timeout=0.3)
    if got:
        fail("%s: the pty received %r for Alt+1..4 and Alt+B" % (mode, got))


def check_modem_keys(app, lines, mode):
    label = ModemLabel(app)
    if mode == "tcp":
        before = len(lines.requests())
        for key in ("1", "2", "3", "4", "b"):
            alt(key)
        lines.set_inputs(TIOCM_CTS | TIOCM_DSR)
        time.sleep(1.5)
        if lines.requests()[before:]:
            fail("tcp: Alt+1..4 and Alt+B made ser2net ask the driver for %r" % lines.requests()[before:])
        label.wait("tcp", "--- --- --- ---", timeout=1)
        lines.set_inputs(0)
        return

    # ser2net reports the lines at the opening (none up): ours unknown
    # until set.
    label.wait("rfc2217: online", "--- --- cts dsr")
    steps = [("1", None, TIOCM_DTR, "DTR --- cts dsr"),
             ("3", None, TIOCM_DTR | TIOCM_RTS, "DTR RTS cts dsr"),
             (None, TIOCM_CTS | TIOCM_DSR | TIOCM_CD, TIOCM_DTR | TIOCM_RTS, "DTR RTS CTS DSR"),
             ("2", None, TIOCM_RTS, "dtr RTS CTS DSR"),
             ("4", None, 0, "dtr rts CTS DSR"),
             (None, TIOCM_DSR, 0, "dtr rts cts DSR"),
             ("3", TIOCM_CTS, TIOCM_RTS, "dtr RTS CTS dsr")]
    for key, inputs, outputs, caption in steps:
        what = "rfc2217: after Alt+%s" % key if key else "rfc2217: the board's lines at %#x" % inputs
        before = len(lines.requests())
        if inputs is not None:
            lines.set_inputs(inputs)
        if key:
            alt(key)
            if not settle(lambda: len(lines.requests()) > before and lines.outputs() == outputs, 5):
                fail("%s: the pty's DTR/RTS are %#x, want %#x (ser2net asked %r)" %
                     (what, lines.outputs(), outputs, lines.requests()[before:]))
        label.wait(what, caption)
        if lines.outputs() != outputs:
            fail("%s: the pty's DTR/RTS are %#x, want %#x" % (what, lines.outputs(), outputs))

    # Alt+B: the break on, and off again a quarter of a second later; the
    # lines stay as they were.
    before = len(lines.requests())
    alt("b")
    breaks = lambda: [r for r in lines.requests()[before:] if r[1] in ("TIOCSBRK", "TIOCCBRK")]  # noqa: E731
    if not settle(lambda: len(breaks()) >= 2, 5):
        fail("rfc2217: Alt+B: no break on and off on the pty (ser2net asked %r)" % lines.requests()[before:])
    time.sleep(0.5)
    got = breaks()
    if [r[1] for r in got] != ["TIOCSBRK", "TIOCCBRK"]:
        fail("rfc2217: Alt+B: the pty saw %r, want one break on and off" % got)
    held = got[1][0] - got[0][0]
    if not 125 <= held <= 2000:
        fail("rfc2217: Alt+B: the break lasted %d ms, want about 250" % held)
    if lines.outputs() != TIOCM_RTS:
        fail("rfc2217: Alt+B changed DTR/RTS to %#x" % lines.outputs())
    label.wait("rfc2217: after Alt+B", "dtr RTS CTS dsr", timeout=1)
    lines.set_inputs(0)
    print("rfc2217: Alt+B held the break %d ms" % held)


# ---------------------------------------------------------------- helpers
def wait_until(what, test, timeout):
    end = time.time() + timeout
    while time.time() < end:
        got = test()
        if got:
            return got
        time.sleep(0.05)
    fail(what)


def dialogs_of(app):
    ids = run("xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), check=False).split()
    return [i for i in ids if i != app.wid]


def message_text(app, box):
    """A message box's text: its label takes a click, then Ctrl+A and Ctrl+C
    put the text on the clipboard."""
    x, y, w, h = app.geometry(box)
    app.click(x + w // 2, y + h // 3)
    time.sleep(0.2)
    app.key("ctrl+a", "ctrl+c")
    time.sleep(0.3)
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                          timeout=5).stdout


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def while_moving(what, done, progress, stall=10, limit=180):
    """Waits until done() gives something, failing once progress() has not
    changed for stall seconds (a transfer that stopped) or after limit."""
    start = last_change = time.time()
    last = progress()
    while time.time() - start < limit:
        got = done()
        if got:
            return got
        now = progress()
        if now != last:
            last, last_change = now, time.time()
        elif time.time() - last_change > stall:
            fail("%s: nothing moved for %d s" % (what, stall))
        time.sleep(0.2)
    fail("%s: not done within %d s" % (what, limit))


def answer_file_dialog(app, dlg, path):
    run("xdotool", "windowfocus", "--sync", dlg, check=False)
    time.sleep(0.3)
    app.key("ctrl+a")
    app.type(path)
    app.key("Return")


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def xmodem_both_ways(app, dev, mode, down, up, up_wire):
    board_sends = os.path.join(tmp, "board-sends-%s.bin" % mode)
    board_got = os.path.join(tmp, "board-got-%s.bin" % mode)
    saved = os.path.join(tmp, "saved-%s.bin" % mode)
    upload = os.path.join(tmp, "upload-%s.bin" % mode)
    board_link = os.path.join(tmp, "board-%s" % mode)
    with open(board_sends, "wb") as f:
        f.write(down)
    with open(upload, "wb") as f:
        f.write(up)
    board = subprocess.Popen([os.path.join(BIN, "tools", "halvix-fakeboard"), "--send", board_sends,
                              "--receive-into", board_got, "--workdir", tmp, "--link", board_link],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    relay = None
    try:
        relay = BoardRelay(dev, board.stdout.readline().strip())
        # The board's lrzsz notes its progress in the peer log.
        peer_log = os.path.join(tmp, "peer.log")
        # Download (F12): the board's sx sends, the save dialog comes at the
        # end. About 12 s for the 2048 blocks here.
        t0 = time.time()
        app.key("F12")
        dlg = while_moving("%s: download" % mode, lambda: dialogs_of(app) and app.find_window("^XModem SAVE$"),
                           lambda: size(peer_log))
        t_down = time.time() - t0
        answer_file_dialog(app, dlg, saved)
        got = while_moving("%s: saving" % mode, lambda: size(saved) >= len(down) and open(saved, "rb").read(),
                           lambda: size(saved), limit=15)
        if got != down:
            fail("%s: downloaded file differs: %d bytes, want %d; first difference at %d" %
                 (mode, len(got), len(down), first_difference(got, down)))
        # Upload (F11): the open dialog comes first, then the blocks go.
        app.key("F11")
        answer_file_dialog(app, app.find_window("^XModem LOAD$", timeout=15), upload)
        t0 = time.time()
        while_moving("%s: upload" % mode, lambda: size(board_got) >= len(up_wire),
                     lambda: (size(peer_log), size(board_got)))
        t_up = time.time() - t0
        time.sleep(0.3)
        got = open(board_got, "rb").read()
        if got != up_wire:
            fail("%s: the board received %d bytes, want %d; first difference at %d" %
                 (mode, len(got), len(up_wire), first_difference(got, up_wire)))
        return t_down, t_up
    finally:
        board.terminate()
        board.wait()
        if relay:
            relay.close()


class Flood:
    """Printable lines written to the pty as fast as it takes them, on a
    thread of its own, until stopped."""

    def __init__(self, dev):
        self.dev = dev
        self.sent = 0
        self.stop = False
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        lines = b"".join(b"%07d " % i + bytes(33 + (i * 7 + c) % 94 for c in range(70)) + b"\r\n"
                         for i in range(512))
        while not self.stop:
            try:
                self.sent += os.write(self.dev.master, lines)
            except BlockingIOError:
                select.select([], [self.dev.master], [], 0.05)

    def close(self):
        self.stop = True
        self.thread.join()


def control_string(app, typed):
    """Alt+7's box: what is typed there goes to the line as bytes."""
    run("xdotool", "keydown", "alt", "key", "--delay", "30", "7", "keyup", "alt")
    dlg = app.find_window("^Control String Input$")
    run("xdotool", "windowfocus", "--sync", dlg, check=False)
    time.sleep(0.3)
    app.type(typed)
    app.key("Return")
    time.sleep(0.2)
    run("xdotool", "windowfocus", "--sync", app.wid, check=False)
    time.sleep(0.2)


def check_mode(mode, files, timings):
    telnet = mode == "rfc2217"
    dev = Device()
    lines = PtyLines(dev, mode)
    with Ser2net(dev.path, tmp, telnet=telnet, env=lines.env) as server:
        # Reconnecting is off: a server that goes away ends in its message,
        # which is what this test looks at (waiting for it is tested apart).
        cfg = tempfile.mkdtemp(prefix="halvix-cfg-", dir=tmp)
        with open(os.path.join(cfg, "Halvix64.ini"), "w") as ini:
            ini.write("[connection]\nreconnect=false\n")
        env = dict(os.environ, XDG_CONFIG_HOME=cfg)
        app = App(server.url, "9600", env=env) if telnet else App(server.url, env=env)
        try:
            # Online: the title names the address and (rfc2217) the rate.
            if telnet:
                want = "%s:9600   %s" % (server.url, PRODUCT)
                wait_until("%s: title %r, want %r" % (mode, app.title(), want), lambda: app.title() == want, 10)
                # ser2net set the pty to the rate asked for.
                speed = lambda: run("stty", "-F", dev.path, "speed", check=False)  # noqa: E731
                wait_until("%s: the pty runs at %s baud, not 9600" % (mode, speed()), lambda: speed() == "9600", 5)
            else:
                # A plain TCP port has no rate to show.
                want = "%s   %s" % (server.url, PRODUCT)
                wait_until("%s: title %r, want %r" % (mode, app.title(), want), lambda: app.title() == want, 10)
            dev.read(4096, timeout=0.3)  # nothing expected; an opening byte must not linger

            # Text both ways, 0xFF exact: typed keys and Alt+7's bytes reach
            # the pty, the pty's bytes reach the screen as halvix-replay
            # paints them (a 0xFF doubled or lost would show).
            app.type("hello, board")
            got = dev.read(12)
            if got != b"hello, board":
                fail("%s: the pty received %r for typed text" % (mode, got))
            control_string(app, "/255/255A/255")
            got = dev.read(4)
            got += dev.read(16, timeout=0.3)
            if got != b"\xff\xffA\xff":
                fail("%s: the pty received %r for /255/255A/255" % (mode, got))
            stream = b"from the board \xff\xff\xfe\xfb\x01 end\r\n\xffline two\r\n"
            dev.write(stream)
            # ENQ is answered, once, after the text before it.
            dev.write(b"\x05")
            got = dev.read(1)
            got += dev.read(16, timeout=0.3)
            if got != b"\x06":
                fail("%s: ENQ answered with %r" % (mode, got))
            time.sleep(0.3)
            app.expect_screen(stream, tmp)

            # The modem lines and the break.
            check_modem_lines(app, dev, lines, mode)

            # XMODEM both ways against lrzsz.
            timings[mode] = xmodem_both_ways(app, dev, mode, *files)

            # ser2net killed mid-flood.
            online_title = app.title()
            flood = Flood(dev)
            wait_until("%s: the flood did not start" % mode, lambda: flood.sent > 1024 * KIB, 10)
            server.kill()
            killed = time.time()
            flood.close()
            wait_until("%s: still %r 1 s after ser2net was killed" % (mode, app.title()),
                       lambda: app.title() == PRODUCT, 1.0)
            offline_after = time.time() - killed
            if online_title == PRODUCT:
                fail("%s: the title was the offline one before the kill" % mode)
            box = wait_until("%s: no message after ser2net was killed" % mode,
                             lambda: app.find_window("^Halvix - Error$") if dialogs_of(app) else None, 5)
            if message_text(app, box).count(server.url) != 1:
                fail("%s: the message does not name %s once: %r" % (mode, server.url, message_text(app, box)))
            app.key("Return")
            wait_until("%s: the message did not close" % mode, lambda: not dialogs_of(app), 5)
            run("xdotool", "windowfocus", "--sync", app.wid, check=False)
            # Idle, and no second message, for the next 2 s.
            before = cpu_ticks(app.proc.pid)
            t0 = time.time()
            while time.time() - t0 < 2:
                if dialogs_of(app):
                    fail("%s: a second message after ser2net was killed" % mode)
                time.sleep(0.2)
            ticks = cpu_ticks(app.proc.pid) - before
            hz = os.sysconf("SC_CLK_TCK")
            cpu = 100.0 * ticks / hz / (time.time() - t0)
            if cpu > 10:
                fail("%s: the program used %.0f%% CPU in the 2 s after going offline" % (mode, cpu))
            # The window answers: the popup menu opens, and exit ends it.
            app.menu("Up", "Return")
            if app.wait_exit() != 0:
                fail("%s: exit status" % mode)
            print("%s: offline %.2f s after the kill; %.1f%% CPU after; XMODEM down %.1f s, up %.1f s" %
                  (mode, offline_after, cpu, *timings[mode]))
        finally:
            if app.proc.poll() is None:
                app.proc.kill()
                app.proc.wait()


def main():
    modes = sys.argv[1:] or ["rfc2217", "tcp"]
    t0 = time.time()
    down, up = download_file(), upload_file()
    files = (down, up, prepare_text(up))
    timings = {}
    for mode in modes:
        check_mode(mode, files, timings)
    print("PASS (%.0f s)" % (time.time() - t0))


main()
