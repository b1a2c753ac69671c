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



def chord(mod, key):
    """Presses mod+key and lets go of the key before the modifier, as a
    person does (xdotool's "mod+key" lets go of the modifier first, and the
    commands look at the modifiers held when the key is released)."""
    run("xdotool", "keydown", mod, "key", "--delay", "30", key, "keyup", mod)


app.type("k")
if dev.read(1) != b"k":
    fail("not online with the device from the command line")

# Alt+7: the control-string box; what is typed there reaches the device as bytes.
chord("alt", "7")
dlg = app.find_window("^Control String Input$")
run("xdotool", "windowfocus", "--sync", dlg, check=False)
time.sleep(0.3)
app.type("/27[2J//")
app.key("Return")
got = dev.read(5)
if got != b"\x1b[2J/":
    fail("control string reached the device as %r" % got)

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
# nothing is sent for it.
dev.read(100, timeout=0.3)
chord("ctrl", "8")
end = time.time() + 5
box = None
while time.time() < end and not box:
    ids = run("xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), check=False).split()
    others = [i for i in ids if i != app.wid]
    box = others[0] if others else None
    time.sleep(0.1)
if not box:
    fail("the connection box did not appear")
run("xdotool", "windowfocus", "--sync", box, check=False)
app.key("Return")
time.sleep(0.3)
extra = dev.read(100, timeout=0.5)
if len(extra) > 1:  # the key-press may type its own character; the box sends nothing
    fail("Ctrl+8 sent %r" % extra)

# Ctrl+Space disconnects; typed keys are then only echoed ...
run("xdotool", "windowfocus", "--sync", app.wid, check=False)
chord("ctrl", "space")
time.sleep(0.5)
dev.read(100, timeout=0.3)
app.type("z")
if dev.read(1, timeout=0.5):
    fail("a key reached the device after Ctrl+Space disconnected")

# ... and a second Ctrl+Space reconnects to the same device without a dialog.
chord("ctrl", "space")
time.sleep(0.5)
ids = run("xdotool", "search", "--onlyvisible", "--name", "^Connect . . .$", check=False)
if ids:
    fail("Ctrl+Space showed the connect dialog")
dev.read(100, timeout=0.3)
app.type("y")
if dev.read(1) != b"y":
    fail("Ctrl+Space did not reconnect to the same device")

app.menu("Up", "Return")  # exit
if app.wait_exit() != 0:
    fail("exit status not 0")
print("PASS")
