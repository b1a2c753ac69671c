"""Alt and Ctrl commands with real X key events, the device a pseudo-terminal
named on the command line."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, REPLAY, fail, run  # noqa: E402

tmp = tempfile.mkdtemp()
dev = Device()
app = App(dev.path, "115200")



def chord(mod, key, modifier_first=False):
    """Presses mod+key and lets go of the key before the modifier, or, as
    quick hands often do, of the modifier a moment before the key. The
    command goes by the modifiers held when the key went down either way."""
    if modifier_first:
        run("xdotool", "keydown", "--delay", "30", mod, "keydown", "--delay", "30", key,
            "keyup", "--delay", "30", mod, "keyup", key)
    else:
        run("xdotool", "keydown", mod, "key", "--delay", "30", key, "keyup", mod)


def nothing_sent(what):
    extra = dev.read(100, timeout=0.5)
    if extra:
        fail("%s sent %r" % (what, extra))


def close_box(what):
    """Waits for a message box of the program over the main window and
    closes it with Enter."""
    end = time.time() + 5
    box = None
    while time.time() < end and not box:
        ids = run("xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), check=False).split()
        others = [i for i in ids if i != app.wid]
        box = others[0] if others else None
        time.sleep(0.1)
    if not box:
        fail("%s showed no message box" % what)
    run("xdotool", "windowfocus", "--sync", box, check=False)
    time.sleep(0.2)
    app.key("Return")
    time.sleep(0.3)
    run("xdotool", "windowfocus", "--sync", app.wid, check=False)
    time.sleep(0.2)


def control_string(typed, want, what):
    dlg = app.find_window("^Control String Input$")
    run("xdotool", "windowfocus", "--sync", dlg, check=False)
    time.sleep(0.3)
    app.type(typed)
    app.key("Return")
    got = dev.read(len(want))
    got += dev.read(100, timeout=0.5)
    if got != want:
        fail("%s: the device received %r, expected exactly %r" % (what, got, want))
    run("xdotool", "windowfocus", "--sync", app.wid, check=False)
    time.sleep(0.2)


app.type("k")
if dev.read(1) != b"k":
    fail("not online with the device from the command line")

# Alt+7: the control-string box; what is typed there reaches the device as
# bytes, and the key itself sends nothing, whichever is let go first.
chord("alt", "7")
control_string("/27[2J//", b"\x1b[2J/", "Alt+7")
chord("alt", "7", modifier_first=True)
control_string("/65", b"A", "Alt+7 with Alt let go first")

# Ctrl+1 (double buffering) and Ctrl+2 (lamp test) say so in a box and send
# nothing (X types '1' and NUL for them); each is switched back.
for key in ("1", "2"):
    for modifier_first in (False, True):
        what = "Ctrl+%s%s" % (key, " with Ctrl let go first" if modifier_first else "")
        chord("ctrl", key, modifier_first)
        close_box(what)
        nothing_sent(what)

# Where row 2 of the text area is on the screen (the cell size from the
# replay tool, which measures the same font).
empty = os.path.join(tmp, "empty.bin")
open(empty, "wb").close()
run(REPLAY, "--png", os.path.join(tmp, "empty.png"), empty)
rw, rh = map(int, run("identify", "-format", "%w %h", os.path.join(tmp, "empty.png")).split())
ch = rh // 24
x, y, w, h = app.geometry()
tx, ty = x + 2, y + h - 2 - rh


def row2(name):
    path = os.path.join(tmp, name + ".png")
    app.screenshot(path, tx, ty + ch, rw, ch)
    return path


def same(a, b):
    r = subprocess.run(["compare", "-metric", "AE", a, b, os.path.join(tmp, "diff.png")],
                       capture_output=True, text=True)
    return r.stderr.strip() == "0"


before = row2("before")
# Scroll Lock holds the display: what arrives meanwhile waits in the ring,
# unanswered and unshown, until the second press.
app.key("Scroll_Lock")
time.sleep(0.2)
dev.write(b"\x05\r\nHELD LINE\r\n\r\n")
if dev.read(1, timeout=1.0):
    fail("ENQ answered while the display was held")
if not same(before, row2("held")):
    fail("text appeared while the display was held")
app.key("Scroll_Lock")
if dev.read(1) != b"\x06":
    fail("ENQ not answered after the hold was released")
time.sleep(0.3)
if same(before, row2("released")):
    fail("held text did not appear after the hold was released")

# Ctrl+8: the connection box comes up (its text is checked offscreen), and
# nothing is sent for it (X types DEL for it).
dev.read(100, timeout=0.3)
chord("ctrl", "8")
close_box("Ctrl+8")
nothing_sent("Ctrl+8")

# Ctrl+Space disconnects, sending nothing (X types NUL for it); typed keys
# are then only echoed ...
cleared = b"\x1b[2J\x1b[H"
dev.write(cleared)
time.sleep(0.3)
chord("ctrl", "space")
time.sleep(0.5)
nothing_sent("Ctrl+Space online")
app.type("z")
if dev.read(1, timeout=0.5):
    fail("a key reached the device after Ctrl+Space disconnected")

# ... and a second Ctrl+Space reconnects to the same device without a dialog,
# echoing nothing: the screen holds only the echoed z.
chord("ctrl", "space", modifier_first=True)
time.sleep(0.5)
ids = run("xdotool", "search", "--onlyvisible", "--name", "^Connect . . .$", check=False)
if ids:
    fail("Ctrl+Space showed the connect dialog")
nothing_sent("Ctrl+Space offline")
app.expect_screen(cleared + b"z", tmp)
app.type("y")
if dev.read(1) != b"y":
    fail("Ctrl+Space did not reconnect to the same device")

app.menu("Up", "Return")  # exit
if app.wait_exit() != 0:
    fail("exit status not 0")
print("PASS")
