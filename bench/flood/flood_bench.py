"""Whole-program flood benchmark: the real Halvix64 binary and xterm, each on
a pseudo-terminal under a private Xvfb, in one run. Prints receive MiB/s for
2 MiB text, escape and graphics streams (written as fast as the pty takes
them, "done" when the reply to a final query comes back) and for a text
stream with a query on every line (done when every answer is back), idle
CPU % and wake-ups per second on a quiet line (next to what the X server
spends on a bare client that fills one cell as often as a blink or a tenths
counter changes), and key-press-to-wire latency over a first XTest key press
and 20 more. The final screens of the program are checked against
halvix-replay of the same bytes.

Usage: python3 bench/flood/flood_bench.py [BUILD_DIR]   (needs xterm, Xvfb)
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

BIN = sys.argv[1] if len(sys.argv) > 1 else "build"
APP = os.path.abspath(os.path.join(BIN, "Halvix64"))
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


def start_halvix(dev):
    p = subprocess.Popen([APP, dev.path, "460800"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wid = window_of(p.pid)
    run("xdotool", "windowfocus", "--sync", wid, check=False)
    time.sleep(1.0)
    return p, wid


def start_xterm(dev):
    # xterm shows what cat copies from the device; its answers to queries go
    # back to the device through the second cat.
    cmd = "stty raw -echo; cat %s & exec cat > %s" % (dev.path, dev.path)
    p = subprocess.Popen(["xterm", "-geometry", "80x24", "-e", "sh", "-c", cmd],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wid = window_of(p.pid)
    run("xdotool", "windowfocus", "--sync", wid, check=False)
    time.sleep(1.0)
    return p, wid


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


# ---------------------------------------------------------------- main
def main():
    if not shutil.which("xterm"):
        sys.exit("flood benchmark: xterm is not installed")
    tmp = tempfile.mkdtemp()
    text, esc = text_stream(), escape_stream()
    gfx, vectors = graphics_stream()
    tek = tek_stream(vectors)
    xserver = int(run("pgrep", "-f", "Xvfb %s" % os.environ["DISPLAY"]).split()[0])
    xt = XTest()
    rows = []
    checks = []

    for name, halvix_bytes, xterm_bytes, unit in (("text", text, text, None), ("escape", esc, esc, None),
                                                  ("graphics", gfx, tek, vectors)):
        dev = Device()
        p, wid = start_halvix(dev)
        secs = dev.flood(halvix_bytes, b"\x05", b"\x06")
        time.sleep(0.5)
        ok, diff = screen_matches_replay(wid, halvix_bytes + b"\x05", tmp) if secs else (False, "-")
        checks.append("%s: final screen %s halvix-replay%s" % (name, "equals" if ok else "DIFFERS from",
                                                                 "" if ok else " (%s px)" % diff))
        stop(p)
        dev.close()

        dev = Device()
        p, wid = start_xterm(dev)
        xsecs = dev.flood(xterm_bytes, b"\x1b[5n", b"\x1b[0n")
        stop(p)
        dev.close()
        rows.append((name, len(halvix_bytes), secs, len(xterm_bytes), xsecs, unit))

    # A query on every line: every answer must come back.
    answers = []
    for label, starter, query, answer_end in (("Halvix64", start_halvix, b"\x05", b"\x06"),
                                              ("xterm", start_xterm, b"\x1b[6n", b"R")):
        data, lines = query_stream(query)
        dev = Device()
        p, wid = starter(dev)
        secs, seen = dev.flood_answers(data, answer_end, lines)
        answers.append((label, len(data), secs, seen, lines))
        stop(p)
        dev.close()

    # Idle and keys, program then xterm, each on a quiet connected line.
    # The status row counts the time since the last byte in tenths of a
    # second for the first minute and in seconds after it, so the program
    # is measured in both: the first 20 s after connecting, and 20 s after
    # a minute of quiet.
    idle_rows, key_rows = [], []
    for label, starter in (("Halvix64", start_halvix), ("xterm", start_xterm)):
        dev = Device()
        p, wid = starter(dev)
        time.sleep(2)
        pids = [p.pid] + [c for c in children(p.pid)]
        windows = (("first 20 s", 0), ("after 60 s", 60 - 22)) if label == "Halvix64" else (("first 20 s", 0),)
        for when, wait in windows:
            time.sleep(wait)
            got = idle([p.pid, xserver] + pids[1:])
            prog_cpu = got[p.pid][0] + sum(got[c][0] for c in pids[1:])
            prog_wake = got[p.pid][1] + sum(got[c][1] for c in pids[1:])
            idle_rows.append(("%s, %s" % (label, when), prog_cpu, got[xserver][0], prog_wake, got[xserver][1]))
        run("xdotool", "windowfocus", "--sync", wid, check=False)
        time.sleep(0.3)
        lat = key_latency(dev, xt)
        key_rows.append((label, lat))
        stop(p)
        dev.close()

    print("Receive floods (2 MiB each; line rate 460800 baud = %.3f MiB/s)" % LINE_RATE)
    print("%-9s %12s %12s %10s %12s" % ("stream", "Halvix MiB/s", "xterm MiB/s", "vs xterm", "vs line rate"))
    for name, n, secs, xn, xsecs, unit in rows:
        h = n / MIB / secs if secs else 0
        x = xn / MIB / xsecs if xsecs else 0
        print("%-9s %12.2f %12.2f %9.2fx %11.1fx" % (name, h, x, h / x if x else 0, h / LINE_RATE))
        if unit and secs:
            print("%-9s %12.0f %12.0f   (vectors per second; xterm draws them in its Tek window)" %
                  ("", unit / secs, unit / xsecs if xsecs else 0))
    for c in checks:
        print(c)
    print()
    print("A query on every line (ENQ for the program, ESC [ 6 n for xterm): every answer back")
    for label, n, secs, seen, lines in answers:
        if secs:
            print("%-9s %.2f MiB/s, %d of %d answers" % (label, n / MIB / secs, seen, lines))
        else:
            print("%-9s %d of %d answers (then none for 10 s)" % (label, seen, lines))
    print()
    print("Idle on a quiet line, 20 s (CPU time and runs per thread from /proc/<pid>/task/*/schedstat)")
    print("%-22s %10s %10s %12s %12s" % ("", "CPU %", "X CPU %", "wake-ups/s", "X wake-ups/s"))
    for label, cpu, xcpu, wake, xwake in idle_rows:
        print("%-22s %10.3f %10.3f %12.0f %12.0f" % (label, cpu, xcpu, wake, xwake))
    for per_second in (2, 10):
        xcpu, xwake = bare_client_blink(xserver, per_second)
        print("%-22s %10s %10.3f %12s %12.0f" % ("bare client, %d fills/s" % per_second, "-", xcpu, "-", xwake))
    print("(a bare client fills one 9 x 16 cell as often as %s changes: the X server's floor)" %
          "a blink (2/s) or a tenths counter (10/s)")
    print()
    print("Key press -> byte on the wire (XTest; the first press, then 20 more)")
    for label, lat in key_rows:
        first = "first %.2f ms" % lat[0] if lat[0] is not None else "first never arrived"
        rest = [v for v in lat[1:] if v is not None]
        if rest:
            print("%-9s %s; then median %.2f ms, worst %.2f ms (%d of 20 arrived)" %
                  (label, first, statistics.median(rest), max(rest), len(rest)))
        else:
            print("%-9s %s; no later key arrived" % (label, first))


if __name__ == "__main__":
    main()
