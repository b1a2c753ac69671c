"""Drives the real Halvix64 binary under an X server with real X events
(xdotool), a pseudo-terminal pair as the device, and screenshots."""
import os
import pty
import select
import subprocess
import sys
import termios
import time
import tty

BIN = os.environ.get("HALVIX_BIN", "build")
APP = os.path.join(BIN, "Halvix64")
REPLAY = os.path.join(BIN, "tools", "halvix-replay")


def run(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True).stdout.strip()


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


ENQ, ACK = b"\x05", b"\x06"


class Device:
    """The board's end of a pseudo-terminal pair."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)

    def read(self, want, timeout=3.0):
        got = b""
        end = time.time() + timeout
        while time.time() < end and len(got) < want:
            r, _, _ = select.select([self.master], [], [], 0.05)
            if r:
                try:
                    got += os.read(self.master, 4096)
                except OSError:
                    pass
        return got

    def write(self, data):
        os.write(self.master, data)

    def close(self):
        """Unplugs the board: with both ends closed the pty's node goes, and
        a program that still holds it reads nothing more."""
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


def until_online(dev, timeout=10):
    """Seconds until an ENQ sent to dev is answered, and every byte dev
    received meanwhile (the ENQs' answers still on their way included)."""
    start = time.time()
    got = b""
    while time.time() - start < timeout:
        dev.write(ENQ)
        got += dev.read(1, timeout=0.05)
        if ACK in got:
            took = time.time() - start
            return took, got + dev.read(64, timeout=0.6)
    fail("%s never answered an ENQ (it received %r)" % (dev.path, got))


def point_link(link, target):
    """Makes the symbolic link lead to target in one step (a new link under
    another name, renamed over it), as udev does."""
    new = link + ".new"
    if os.path.lexists(new):
        os.unlink(new)
    os.symlink(target, new)
    os.rename(new, link)


def windows_named(name):
    """The visible windows whose title matches the pattern."""
    out = run("xdotool", "search", "--onlyvisible", "--name", name, check=False)
    return out.split() if out else []


def window_geometry(wid):
    """Absolute x, y, width and height of an X window."""
    vals = {}
    for line in run("xwininfo", "-id", wid).splitlines():
        key, _, value = line.strip().partition(":")
        vals[key] = value.strip()
    return (int(vals["Absolute upper-left X"]), int(vals["Absolute upper-left Y"]),
            int(vals["Width"]), int(vals["Height"]))


def screen_diff(wid, stream, tmp, replay=None):
    """How many pixels of the window's text area differ from what
    halvix-replay paints for the same bytes ("0" when none), the cursor cell
    masked out (it blinks)."""
    stream_file = os.path.join(tmp, "stream.bin")
    with open(stream_file, "wb") as f:
        f.write(stream)
    out = run(replay or REPLAY, "--png", os.path.join(tmp, "replay.png"), stream_file)
    cursor = [l for l in out.splitlines() if l.startswith("cursor ")][0].split()
    row, col = int(cursor[1]), min(int(cursor[2]), 80)
    rw, rh = map(int, run("identify", "-format", "%w %h", os.path.join(tmp, "replay.png")).split())
    x, y, _, h = window_geometry(wid)
    # The text area sits 2 px inside the frame at the bottom of the window.
    tx, ty = x + 2, y + h - 2 - rh
    run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (rw, rh, tx, ty), "+repage",
        os.path.join(tmp, "shot.png"))
    cw, ch = rw // 80, rh // 24
    mask = "rectangle %d,%d %d,%d" % ((col - 1) * cw, (row - 1) * ch, col * cw - 1, row * ch - 1)
    for name in ("shot", "replay"):
        run("convert", os.path.join(tmp, name + ".png"), "-fill", "black", "-draw", mask,
            os.path.join(tmp, name + "-m.png"))
    return subprocess.run(["compare", "-metric", "AE", os.path.join(tmp, "shot-m.png"),
                           os.path.join(tmp, "replay-m.png"), os.path.join(tmp, "diff.png")],
                          capture_output=True, text=True).stderr.strip()


class App:
    def __init__(self, *args, env=None, stdout=subprocess.DEVNULL):
        if env is None:
            # A settings file of its own, so no run sees another's choices.
            import tempfile
            env = dict(os.environ, XDG_CONFIG_HOME=tempfile.mkdtemp(prefix="halvix-cfg-"))
        self.proc = subprocess.Popen([APP, *args], stdout=stdout, stderr=subprocess.PIPE,
                                     env=env)
        self.wid = None
        end = time.time() + 10
        while time.time() < end and not self.wid:
            # The program's only window at start is the main window, whatever
            # its title says.
            out = run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), check=False)
            if out:
                self.wid = out.split()[0]
            else:
                time.sleep(0.1)
        if not self.wid:
            fail("main window did not appear")
        run("xdotool", "windowfocus", "--sync", self.wid, check=False)
        time.sleep(0.5)

    def geometry(self, wid=None):
        return window_geometry(wid or self.wid)

    def key(self, *keys):
        run("xdotool", "key", "--delay", "30", *keys)

    def type(self, text):
        run("xdotool", "type", "--delay", "30", text)

    def click(self, x, y, button=1):
        # "mousemove --sync" waits for a motion that never comes when the
        # pointer is already there (it starts at the screen's centre).
        loc = dict(kv.split("=") for kv in run("xdotool", "getmouselocation", "--shell").split())
        if (int(loc["X"]), int(loc["Y"])) != (x, y):
            run("xdotool", "mousemove", "--sync", str(x), str(y))
        run("xdotool", "click", str(button))

    def visible_windows(self):
        out = run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), check=False)
        return len(out.split())

    def menu(self, *keys):
        """Opens the popup menu over the terminal and walks it with keys. The
        keys go only once the menu is up: on a loaded machine it can take
        longer than any fixed pause, and keys sent before it would reach the
        board instead."""
        x, y, w, h = self.geometry()
        before = self.visible_windows()
        self.click(x + w // 2, y + h // 2, 3)
        end = time.time() + 10
        while self.visible_windows() <= before and time.time() < end:
            time.sleep(0.05)
        time.sleep(0.1)
        self.key(*keys)
        time.sleep(0.3)

    def start_log(self, name, replace=False):
        """"LOG to file" through the menu (CONNECT or DISCONNECT comes first)
        and the save dialog; replace answers Yes to the dialog's question
        before it overwrites an existing file."""
        self.menu("Down", "Down", "Return")
        self.find_window("^Save File As$", timeout=15)
        time.sleep(0.3)
        self.key("ctrl+a")
        self.type(name)
        self.key("Return")
        time.sleep(0.5)
        if replace:
            self.key("alt+y")
            time.sleep(0.5)

    def find_window(self, name, timeout=5):
        end = time.time() + timeout
        while time.time() < end:
            out = run("xdotool", "search", "--onlyvisible", "--name", name, check=False)
            if out:
                return out.split()[0]
            time.sleep(0.1)
        fail("window %r did not appear" % name)

    def screenshot(self, path, x, y, w, h):
        run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path)

    def title(self):
        return run("xdotool", "getwindowname", self.wid).strip()

    def wait_title(self, want, timeout=5):
        """Seconds until the window's title is want; fails after timeout."""
        start = time.time()
        got = None
        while time.time() - start < timeout:
            got = self.title()
            if got == want:
                return time.time() - start
            time.sleep(0.05)
        fail("window title %r, expected %r" % (got, want))

    def cpu_seconds(self):
        """The CPU time the program has used so far (all its threads)."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def expect_screen(self, stream, tmp):
        """Fails unless the text area shows exactly what halvix-replay paints
        for the same bytes (the cursor cell masked out: it blinks)."""
        diff = screen_diff(self.wid, stream, tmp)
        if diff != "0":
            fail("screen differs from halvix-replay in %s pixels (see %s)" % (diff, tmp))

    def exit_through_menu(self):
        """The menu's last item; fails unless the program ends with status 0."""
        self.menu("Up", "Return")
        if self.wait_exit() != 0:
            fail("exit status not 0")

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("program did not exit")
