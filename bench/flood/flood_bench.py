"""Whole-program benchmark: the real Halvix64 binary next to xterm and
GTKTerm, each alone on a pseudo-terminal under one private Xvfb, in one
run, interleaved row by row. Prints one table:

  escape / text flood   MiB/s of a 2 MiB stream written as fast as the pty
                        takes it, done when the answer to a query after it
                        comes back (ENQ for the program, ESC [ 5 n for the
                        others)
  graphics flood        LINE commands; xterm draws the same vectors in its
                        Tek window; GTKTerm has no vector graphics
  key latency           XTest key press to the byte on the wire, worst of
                        20 after a first press
  idle, first 20 s      program / X server CPU % on a quiet connected line
  idle after a minute   the same, over 20 s from 65 s after the start
  resident memory       VmRSS after the idle phases
  start-up              exec to the MapNotify of the first top-level window,
                        median of several starts

then the details: vectors per second, a query on every line, wake-ups, the
X server's floor (a bare client that fills one cell as often as a blink or
a tenths counter changes) and the final screens checked against
halvix-replay of the same bytes.

GTKTerm 1.2.1 gives up on a pty (no udev device, the modem-line ioctls
fail): it runs with gtkterm_shim.c preloaded, which answers those two calls
and leaves the data path alone.

Usage: python3 bench/flood/flood_bench.py [BUILD_DIR] [--base HALVIX64_BINARY]
                                          [--quick] [--starts N]
  --base     also measures another Halvix64 binary (e.g. a build of the
             previous commit) in the same run, as its own column
  --quick    skips the idle after the first minute
  --starts   start-ups per program for the median (default 7)
Needs xterm, gtkterm, Xvfb, xdotool, ImageMagick and a C compiler.
"""
import ctypes
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import screen_diff  # noqa: E402


def parse_args(argv):
    opts = {"build": "build", "base": None, "quick": False, "starts": 7}
    rest = list(argv)
    positional = []
    while rest:
        a = rest.pop(0)
        if a == "--base":
            opts["base"] = os.path.abspath(rest.pop(0))
        elif a == "--quick":
            opts["quick"] = True
        elif a == "--starts":
            opts["starts"] = max(1, int(rest.pop(0)))
        else:
            positional.append(a)
    if positional:
        opts["build"] = positional[0]
    return opts


OPTS = parse_args(sys.argv[1:])
BIN = OPTS["build"]
APP = os.path.abspath(os.path.join(BIN, "Halvix64"))
HERE = os.path.dirname(os.path.abspath(__file__))
REPLAY = os.path.abspath(os.path.join(BIN, "tools", "halvix-replay"))
MIB = 1 << 20
LINE_RATE = 460800 / 10 / MIB  # MiB/s of a 460800-baud 8N1 line


def run(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True).stdout.strip()


# ---------------------------------------------------------------- streams
def text_stream():
    out, i = bytearray(), 0
    while len(out) < 2 * MIB:
        line = b"%07d " % i + bytes(33 + (i * 7 + c) % 94 for c in range(72))
        out += line + b"\r\n"
        i += 1
    return bytes(out)


def escape_stream():
    out, i = bytearray(), 0
    while len(out) < 2 * MIB:
        row, col = 1 + i % 24, 1 + (i * 13) % 70
        out += b"\x1b[%d;%dH\x1b[3%d;4%dm%05d text\x1b[0m\x1b[K" % (row, col, i % 8, (i // 8) % 8, i % 100000)
        if i % 50 == 49:
            out += b"\x1b[1;1H\x1b[2J"
        i += 1
    return bytes(out)


def query_stream(query):
    """Text lines with a query at the end of each (ENQ for the program, a
    cursor position request for xterm, which does not answer ENQ)."""
    out, i = bytearray(), 0
    while len(out) < 2 * MIB:
        out += b"%07d " % i + bytes(33 + (i * 7 + c) % 94 for c in range(72)) + query + b"\r\n"
        i += 1
    return bytes(out), i


def graphics_stream():
    out, i = bytearray(b"\x10CLEAR\r"), 0
    while len(out) < 2 * MIB:
        out += b"\x10LINE %d,%d,%d,%d\r" % ((i * 37) % 790, (i * 53) % 440, (i * 91) % 790, (i * 17) % 440)
        i += 1
    return bytes(out), i


def tek_stream(count):
    # The same number of vectors for xterm's Tektronix window.
    out = bytearray(b"\x1b[?38h\x1b\x0c")
    for i in range(count):
        pts = [((i * 37) % 1000, (i * 53) % 760), ((i * 91) % 1000, (i * 17) % 760)]
        out += b"\x1d"
        for x, y in pts:
            out += bytes([0x20 | (y >> 5), 0x60 | (y & 31), 0x20 | (x >> 5), 0x40 | (x & 31)])
    out += b"\x1f\x1b\x03"  # back to the VT window
    return bytes(out)


# ---------------------------------------------------------------- devices
class Device:
    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)

    def drain(self):
        got = b""
        while select.select([self.master], [], [], 0)[0]:
            try:
                got += os.read(self.master, 65536)
            except OSError:
                break
        return got

    def flood(self, data, query, answer, timeout=90):
        """Writes data then query as fast as the pty takes it; seconds until answer is read."""
        self.drain()
        t0 = time.perf_counter()
        buf, at, got = data + query, 0, b""
        end = time.time() + timeout
        while time.time() < end:
            w = [self.master] if at < len(buf) else []
            r, w, _ = select.select([self.master], w, [], 0.5)
            if r:
                got += os.read(self.master, 65536)
                if at == len(buf) and answer in got:
                    return time.perf_counter() - t0
            if w:
                at += os.write(self.master, buf[at:at + 65536])
        return None

    def flood_answers(self, data, answer_end, count, patience=10):
        """Writes data as fast as the pty takes it; seconds until count answers
        (each ending in the byte answer_end) are read, or None once nothing
        moved either way for patience seconds."""
        self.drain()
        t0 = time.perf_counter()
        at, seen = 0, 0
        last_move = time.time()
        while time.time() - last_move < patience:
            w = [self.master] if at < len(data) else []
            r, w, _ = select.select([self.master], w, [], 0.5)
            if r:
                seen += os.read(self.master, 65536).count(answer_end)
                last_move = time.time()
                if seen >= count:
                    return time.perf_counter() - t0, seen
            if w:
                at += os.write(self.master, data[at:at + 65536])
                last_move = time.time()
        return None, seen

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def window_of(pid, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        out = run("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False)
        if out:
            return out.split()[0]
        time.sleep(0.1)
    return None


def focus(p, wid):
    run("xdotool", "windowfocus", "--sync", wid, check=False)
    time.sleep(1.0)
    return p, wid


def launch_halvix(app, dev):
    return subprocess.Popen([app, dev.path, "460800"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def launch_xterm(dev):
    # xterm shows what cat copies from the device; its answers to queries go
    # back to the device through the second cat.
    cmd = "stty raw -echo; cat %s & exec cat > %s" % (dev.path, dev.path)
    return subprocess.Popen(["xterm", "-geometry", "80x24", "-e", "sh", "-c", cmd],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# GTKTerm asks before it writes a configuration of its own: it gets this one
# (its defaults) in a home of its own.
GTKTERM_RC = """[default]
port\t= /dev/ttyS0
speed\t= 460800
bits\t= 8
stopbits\t= 1
parity\t= none
flow\t= none
wait_delay\t= 0
wait_char\t= -1
rs485_rts_time_before_tx\t= 30
rs485_rts_time_after_tx\t= 30
echo\t= False
crlfauto\t= False
timestamp\t= False
font\t= "Monospace 12"
term_block_cursor\t= True
term_rows\t= 80
term_columns\t= 25
term_scrollback\t= 10000
term_visual_bell\t= True
term_foreground_red\t= 0.660000
term_foreground_blue\t= 0.660000
term_foreground_green\t= 0.660000
term_foreground_alpha\t= 1.000000
term_background_red\t= 0.000000
term_background_blue\t= 0.000000
term_background_green\t= 0.000000
term_background_alpha\t= 1.000000
"""


class GtkTerm:
    def __init__(self, tmp):
        self.home = os.path.join(tmp, "gtkterm-home")
        os.makedirs(os.path.join(self.home, ".config"), exist_ok=True)
        with open(os.path.join(self.home, ".config", ".gtktermrc"), "w") as f:
            f.write(GTKTERM_RC)
        self.shim = os.path.join(tmp, "gtkterm_shim.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", self.shim, os.path.join(HERE, "gtkterm_shim.c"),
                        "-ldl"], check=True)

    def launch(self, dev):
        env = dict(os.environ, LD_PRELOAD=self.shim, HOME=self.home,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"), NO_AT_BRIDGE="1")
        return subprocess.Popen(["gtkterm", "--port", dev.path, "--speed", "460800"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Program:
    """One program under test: how to start it on a device, the query it
    answers after a flood, and its graphics stream (None: it has none)."""

    def __init__(self, label, launch, query, answer, line_query, line_answer_end, halvix=False):
        self.label, self.launch = label, launch
        self.query, self.answer = query, answer
        self.line_query, self.line_answer_end = line_query, line_answer_end
        self.halvix = halvix

    def start(self, dev):
        p = self.launch(dev)
        return focus(p, window_of(p.pid))


def stop(p):
    p.terminate()
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


# ---------------------------------------------------------------- screen check
def screen_matches_replay(wid, stream, tmp):
    diff = screen_diff(wid, stream, tmp, REPLAY)
    return diff == "0", diff


# ---------------------------------------------------------------- idle
def cpu_and_runs(pid):
    """Nanoseconds on a CPU and times scheduled in, summed over the threads."""
    ns = runs = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                on_cpu, _, slices = f.read().split()
            ns += int(on_cpu)
            runs += int(slices)
        except (OSError, ValueError):
            pass
    return ns, runs


def idle(pids, seconds=20):
    before = {p: cpu_and_runs(p) for p in pids}
    time.sleep(seconds)
    after = {p: cpu_and_runs(p) for p in pids}
    return {p: (100.0 * (after[p][0] - before[p][0]) / 1e9 / seconds,
                (after[p][1] - before[p][1]) / seconds) for p in pids}


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def bare_client_blink(xserver, per_second, seconds=20):
    """What the X server spends on a client that only fills one cell of its
    window, per_second times a second: the floor under any window that
    shows a change that often (a blinking cursor changes twice a second,
    a tenths counter ten times)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XDefaultGC.restype = ctypes.c_void_p
    x11.XDefaultGC.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
    x11.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(None)
    win = x11.XCreateSimpleWindow(dpy, x11.XDefaultRootWindow(dpy), 0, 0, 200, 100, 0, 0, 0)
    x11.XMapWindow(dpy, win)
    x11.XSync(dpy, 0)
    gc = x11.XDefaultGC(dpy, 0)
    time.sleep(1)
    before = cpu_and_runs(xserver)
    start = time.monotonic()
    n = 0
    while True:
        due = start + n / per_second
        now = time.monotonic()
        if due - start >= seconds:
            break
        if due > now:
            time.sleep(due - now)
        x11.XSetForeground(dpy, gc, 0xFFFFFF if n % 2 else 0)
        x11.XFillRectangle(dpy, win, gc, 8, 8, 9, 16)
        x11.XFlush(dpy)
        n += 1
    time.sleep(max(0.0, start + seconds - time.monotonic()))
    after = cpu_and_runs(xserver)
    x11.XCloseDisplay(dpy)
    return 100.0 * (after[0] - before[0]) / 1e9 / seconds, (after[1] - before[1]) / seconds


# ---------------------------------------------------------------- keys
class XTest:
    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(None)
        self.code = self.x11.XKeysymToKeycode(self.dpy, ord("k"))

    def press(self, down):
        self.xtst.XTestFakeKeyEvent(self.dpy, self.code, 1 if down else 0, 0)
        self.x11.XFlush(self.dpy)


def key_latency(dev, xt, presses=20):
    """The first press, then presses more. The first XTest key of a run
    switches the X server to its XTest keyboard, and a client reloads its
    key map on that switch, so it is reported apart from the others. A
    press that never arrives is None."""
    out = []
    for _ in range(presses + 1):
        dev.drain()
        t0 = time.perf_counter()
        xt.press(True)
        got = select.select([dev.master], [], [], 1.0)[0]
        t1 = time.perf_counter()
        xt.press(False)
        xt.x11.XSync(xt.dpy, 0)
        out.append((t1 - t0) * 1000 if got else None)
        time.sleep(0.1)
        dev.drain()
    return out


# ---------------------------------------------------------------- start-up
class MapWatcher:
    """Watches the root window for the first top-level window mapped."""
    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self):
        x11 = self.x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.dpy = x11.XOpenDisplay(None)
        self.root = x11.XDefaultRootWindow(self.dpy)
        x11.XSelectInput(self.dpy, self.root, self.SUBSTRUCTURE_NOTIFY_MASK)
        x11.XSync(self.dpy, 0)
        self.fd = x11.XConnectionNumber(self.dpy)
        self.event = ctypes.create_string_buffer(192)

    def discard(self):
        self.x11.XSync(self.dpy, 0)
        while self.x11.XPending(self.dpy):
            self.x11.XNextEvent(self.dpy, self.event)

    def ms_to_first_map(self, launch, timeout=15):
        """Launches (launch() returns the Popen) and returns (ms, process):
        from just before the exec to the MapNotify of a top-level window
        that is not override-redirect (None if none came)."""
        self.discard()
        t0 = time.perf_counter()
        p = launch()
        end = time.time() + timeout
        while time.time() < end:
            if not self.x11.XPending(self.dpy):
                select.select([self.fd], [], [], 0.2)
                continue
            self.x11.XNextEvent(self.dpy, self.event)
            t1 = time.perf_counter()
            raw = self.event.raw
            kind = int.from_bytes(raw[0:4], "little")
            parent = int.from_bytes(raw[32:40], "little")
            override = int.from_bytes(raw[48:52], "little")
            if kind == self.MAP_NOTIFY and parent == self.root and not override:
                return (t1 - t0) * 1000, p
        return None, p


def vm_rss_mib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return None


# ---------------------------------------------------------------- main
def fmt(v, pattern):
    return "-" if v is None else pattern % v


def main():
    for tool in ("xterm", "gtkterm", "cc"):
        if not shutil.which(tool):
            sys.exit("flood benchmark: %s is not installed" % tool)
    tmp = tempfile.mkdtemp()
    text, esc = text_stream(), escape_stream()
    gfx, vectors = graphics_stream()
    tek = tek_stream(vectors)
    xserver = int(run("pgrep", "-f", "Xvfb %s" % os.environ["DISPLAY"]).split()[0])
    xt = XTest()
    gtk = GtkTerm(tmp)
    cpr = b"\x1b[6n"
    programs = [Program("Halvix64", lambda dev: launch_halvix(APP, dev), b"\x05", b"\x06", b"\x05", b"\x06", True)]
    if OPTS["base"]:
        base = OPTS["base"]
        programs.append(Program("base", lambda dev: launch_halvix(base, dev), b"\x05", b"\x06", b"\x05", b"\x06",
                                True))
    programs.append(Program("xterm", launch_xterm, b"\x1b[5n", b"\x1b[0n", cpr, b"R"))
    programs.append(Program("GTKTerm", gtk.launch, b"\x1b[5n", b"\x1b[0n", cpr, b"R"))
    labels = [pg.label for pg in programs]
    res = {pg.label: {} for pg in programs}
    checks = []

    # Floods, interleaved row by row.
    for name in ("escape", "text", "graphics"):
        for pg in programs:
            if name == "graphics":
                data = gfx if pg.halvix else tek if pg.label == "xterm" else None
            else:
                data = esc if name == "escape" else text
            if data is None:
                continue
            dev = Device()
            p, wid = pg.start(dev)
            secs = dev.flood(data, pg.query, pg.answer)
            res[pg.label][name] = len(data) / MIB / secs if secs else None
            if name == "graphics" and secs:
                res[pg.label]["vectors"] = vectors / secs
            if pg is programs[0]:
                time.sleep(0.5)
                ok, diff = screen_matches_replay(wid, data + pg.query, tmp) if secs else (False, "-")
                checks.append("%s: final screen %s halvix-replay%s" % (name, "equals" if ok else "DIFFERS from",
                                                                         "" if ok else " (%s px)" % diff))
            stop(p)
            dev.close()

    # A query on every line: every answer must come back.
    answers = []
    for pg in programs:
        data, lines = query_stream(pg.line_query)
        dev = Device()
        p, wid = pg.start(dev)
        secs, seen = dev.flood_answers(data, pg.line_answer_end, lines)
        answers.append((pg.label, len(data), secs, seen, lines))
        stop(p)
        dev.close()

    # Idle, memory and keys, each program alone on a quiet connected line.
    # The program's status row counts the time since the last byte in
    # tenths of a second for the first minute and in seconds after it, so
    # every program is measured in both: 20 s from about 3 s after the
    # start, and 20 s from 65 s after it.
    wakes = {}
    for pg in programs:
        dev = Device()
        t_start = time.monotonic()
        p, wid = pg.start(dev)
        time.sleep(max(0.0, t_start + 3 - time.monotonic()))
        pids = [p.pid] + children(p.pid)
        windows = [("idle20", 0)] if OPTS["quick"] else [("idle20", 0), ("idle65", 65)]
        for key, at in windows:
            time.sleep(max(0.0, t_start + at - time.monotonic()))
            got = idle([xserver] + pids)
            res[pg.label][key] = (sum(got[c][0] for c in pids), got[xserver][0])
            wakes[(pg.label, key)] = (sum(got[c][1] for c in pids), got[xserver][1])
        res[pg.label]["rss"] = vm_rss_mib(p.pid)
        run("xdotool", "windowfocus", "--sync", wid, check=False)
        time.sleep(0.3)
        res[pg.label]["keys"] = key_latency(dev, xt)
        stop(p)
        dev.close()

    # Start-up: exec to the first mapped top-level window, interleaved.
    watcher = MapWatcher()
    starts = {pg.label: [] for pg in programs}
    for _ in range(OPTS["starts"]):
        for pg in programs:
            dev = Device()
            ms, p = watcher.ms_to_first_map(lambda: pg.launch(dev))
            if ms is not None:
                starts[pg.label].append(ms)
            window_of(p.pid)
            time.sleep(0.5)
            stop(p)
            dev.close()
            time.sleep(0.3)
    for pg in programs:
        res[pg.label]["start"] = statistics.median(starts[pg.label]) if starts[pg.label] else None

    def worst_key(lat):
        rest = [v for v in lat[1:] if v is not None]
        return max(rest) if len(rest) == len(lat) - 1 else None

    def pair(v):
        return "-" if v is None else "%.2f / %.2f" % v

    width = 16
    print("One run, each program alone on a pty (line rate 460800 baud = %.3f MiB/s)" % LINE_RATE)
    print("%-44s" % "" + "".join("%*s" % (width, l) for l in labels))
    table = [
        ("escape flood, 2 MiB, MiB/s until the answer", lambda r: fmt(r.get("escape"), "%.2f")),
        ("text flood, same measure, MiB/s", lambda r: fmt(r.get("text"), "%.2f")),
        ("graphics flood (LINE; xterm: Tek), MiB/s", lambda r: fmt(r.get("graphics"), "%.2f")),
        ("key press -> wire, worst of 20, ms", lambda r: fmt(worst_key(r["keys"]), "%.2f")),
        ("idle first 20 s: program / X CPU %", lambda r: pair(r.get("idle20"))),
        ("idle after the first minute: prog / X %", lambda r: pair(r.get("idle65"))),
        ("resident memory, idle, MiB", lambda r: fmt(r.get("rss"), "%.1f")),
        ("start-up to first mapped window, ms", lambda r: fmt(r.get("start"), "%.0f")),
    ]
    for title, cell in table:
        print("%-44s" % title + "".join("%*s" % (width, cell(res[l])) for l in labels))
    print()
    print("Details")
    for l in labels:
        if "vectors" in res[l]:
            print("  %-9s %.0f vectors/s%s" % (l, res[l]["vectors"], " (Tek window)" if l == "xterm" else ""))
    for c in checks:
        print("  " + c)
    print("  a query on every line (ENQ for the program, ESC [ 6 n for the others): every answer back")
    for label, n, secs, seen, lines in answers:
        if secs:
            print("    %-9s %.2f MiB/s, %d of %d answers" % (label, n / MIB / secs, seen, lines))
        else:
            print("    %-9s %d of %d answers (then none for 10 s)" % (label, seen, lines))
    print("  idle wake-ups per second, program / X server")
    for (label, key), (w, xw) in wakes.items():
        print("    %-9s %-10s %6.0f / %.0f" % (label, "first 20 s" if key == "idle20" else "after 65 s", w, xw))
    for per_second in (2, 10):
        xcpu, xwake = bare_client_blink(xserver, per_second)
        print("  bare client, %2d fills/s: X CPU %.3f %%, %.0f wake-ups/s (the X server's floor)" %
              (per_second, xcpu, xwake))
    print("  key press -> wire (the first press switches the X server's keyboard, reported apart)")
    for l in labels:
        lat = res[l]["keys"]
        rest = [v for v in lat[1:] if v is not None]
        first = "first %.2f ms" % lat[0] if lat[0] is not None else "first never arrived"
        if rest:
            print("    %-9s %s; then median %.2f ms, worst %.2f ms (%d of 20 arrived)" %
                  (l, first, statistics.median(rest), max(rest), len(rest)))
        else:
            print("    %-9s %s; no later key arrived" % (l, first))
    print("  start-ups, ms: " + "; ".join("%s %s" % (l, " ".join("%.0f" % v for v in starts[l])) for l in labels))


if __name__ == "__main__":
    main()
