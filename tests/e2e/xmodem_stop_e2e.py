"""Ending an XMODEM download from the window: Ctrl-C, then closing the
program in the middle of a second one. lrzsz's sx on the pretend board must
be told (it exits) both times, and the program must close cleanly."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN, App, fail, run  # noqa: E402

tmp = tempfile.mkdtemp()
board_sends = os.path.join(tmp, "big.bin")
saved = os.path.join(tmp, "saved.bin")
devlink = os.path.join(tmp, "board")
# Long enough to be in the middle of it after a second and a half, however
# fast the line is.
with open(board_sends, "wb") as f:
    f.write(bytes((i * 37 + i // 256) & 0xFF for i in range(1 << 20))[:-1] + b"x")

board = subprocess.Popen([os.path.join(BIN, "tools", "halvix-fakeboard"), "--send", board_sends,
                          "--workdir", tmp, "--link", devlink],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
board.stdout.readline()


def senders():
    """Process ids of the board's running sx."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/comm" % pid) as f:
                comm = f.read().strip()
        except OSError:
            continue
        if comm == "sx" and int(fields[1]) == board.pid and fields[0] != "Z":
            found.append(pid)
    return found


def wait_for(what, cond, timeout):
    end = time.time() + timeout
    while time.time() < end:
        if cond():
            return
        time.sleep(0.1)
    fail(what)


def windows_named(name):
    out = run("xdotool", "search", "--onlyvisible", "--name", name, check=False)
    return out.split() if out else []


app = App(devlink, "460800")
try:
    # Ctrl-C in the middle: the transfer says so, sx exits.
    app.key("F12")
    wait_for("sx did not start", lambda: senders(), 10)
    time.sleep(1.5)
    app.key("ctrl+c")
    wait_for("sx did not exit within 15 s of Ctrl-C", lambda: not senders(), 15)
    # The message box is titled "Halvix64" (the main window's title names
    # the device while online).
    wait_for("no message about the cancelled download", lambda: len(windows_named("^Halvix64$")) >= 1, 10)
    app.key("Return")
    wait_for("message box stayed", lambda: len(windows_named("^Halvix64$")) == 0, 5)
    if os.path.exists(saved):
        fail("a cancelled download was saved")

    # Closing the program in the middle of a download: sx is told, the
    # program exits cleanly.
    time.sleep(0.5)
    app.key("F12")
    wait_for("sx did not start again", lambda: senders(), 10)
    time.sleep(1.5)
    app.menu("Up", "Return")
    if app.wait_exit(15) != 0:
        fail("exit status")
    wait_for("sx did not exit within 15 s of the program closing", lambda: not senders(), 15)
finally:
    if app.proc.poll() is None:
        app.proc.kill()
    board.terminate()
    board.wait()
print("PASS")
