"""Choose "font colour" -> "Red" and connect at 9600 baud, exit: the settings
file holds them. Start again with the same configuration directory and only
the device on the command line: the saved rate is used and new text is red."""
import os
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, REPLAY, fail, run  # noqa: E402

tmp = tempfile.mkdtemp()
cfg = os.path.join(tmp, "config")          # does not exist yet
env = dict(os.environ, XDG_CONFIG_HOME=cfg)
settings = os.path.join(cfg, "Halvix64.cfg")
dev = Device()


def speed():
    return termios.tcgetattr(dev.slave)[5]


# --- first run ---------------------------------------------------------
app = App(env=env)
# "font colour" is the sixth item from the bottom ("exit" is the last).
app.menu(*(["Up"] * 6), "Right", "Return")     # its first item: "Red"

app.menu("Down", "Return")                      # CONNECT
dlg = app.find_window("^Connect . . .$")
dx, dy, _, _ = app.geometry(dlg)
app.click(dx + 13 + 20, dy + 74 + 15)           # tick "edit"
app.click(dx + 13 + 80, dy + 34 + 14)           # the port box
app.key("ctrl+a")
app.type(dev.path)
app.key("Tab", "Up", "Up")                      # rate: 38400 -> 19200 -> 9600
app.click(dx + 251 + 40, dy + 74 + 15)          # OK
time.sleep(0.5)
if speed() != termios.B9600:
    fail("device not set to 9600 baud (speed code %d)" % speed())
app.type("a")
if dev.read(1) != b"a":
    fail("first run did not connect")

app.menu("Up", "Return")                        # exit
if app.wait_exit() != 0:
    fail("first run exit status")

with open(settings) as f:
    lines = f.read().split("\n")
if len(lines) != 25 or lines[24] != "":
    fail("settings file is not 24 LF-ended lines: %r" % lines)
want = {0: "v4b", 1: dev.path, 2: "9600", 3: "Monospace", 5: "1", 6: "0", 7: "50",
        8: "0x000000", 16: "0x808080", 17: "0x0000FF", 23: "0xFFFFFF"}
for i, v in want.items():
    if lines[i] != v:
        fail("settings line %d is %r, want %r" % (i + 1, lines[i], v))
if os.listdir(cfg) != ["Halvix64.cfg"]:
    fail("configuration directory holds %r" % os.listdir(cfg))

# --- second run --------------------------------------------------------
attrs = termios.tcgetattr(dev.slave)
attrs[4] = attrs[5] = termios.B115200
termios.tcsetattr(dev.slave, termios.TCSANOW, attrs)
app = App(dev.path, env=env)                    # no rate: the saved one
time.sleep(0.5)
if speed() != termios.B9600:
    fail("second run did not take the saved rate (speed code %d)" % speed())

dev.write(b"RED RED RED\r\n")
time.sleep(1.0)
empty = os.path.join(tmp, "empty.bin")
open(empty, "wb").close()
run(REPLAY, "--png", os.path.join(tmp, "size.png"), empty)
rw, rh = map(int, run("identify", "-format", "%w %h", os.path.join(tmp, "size.png")).split())
x, y, w, h = app.geometry()
cw, ch = rw // 80, rh // 24
shot = os.path.join(tmp, "row1.png")
# Row 1, columns 1..11: the text (the cursor is on row 2 by now).
app.screenshot(shot, x + 2, y + h - 2 - rh, 11 * cw, ch)
pixels = run("convert", shot, "-depth", "8", "txt:-")
red = sum(1 for l in pixels.splitlines() if "#FF0000" in l)
white = sum(1 for l in pixels.splitlines() if "#FFFFFF" in l)
if red < 20 or white:
    fail("row 1 has %d red and %d white pixels (see %s)" % (red, white, shot))

app.menu("Up", "Return")
if app.wait_exit() != 0:
    fail("second run exit status")
with open(settings) as f:
    again = f.read().split("\n")
if again[:3] != ["v4b", dev.path, "9600"] or again[5] != "1":
    fail("second exit wrote %r" % again[:8])
print("PASS")
