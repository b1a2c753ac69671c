"""The cursor block blinks red, and is green while typing gives capitals
(Caps Lock on, toggled with real X key events, or Shift held), whatever light
the keymap puts first. The capture view covers it."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import REPLAY, App, fail, run  # noqa: E402

# The text area's height, from the replay tool's picture of an empty screen.
png = os.path.join(tempfile.mkdtemp(), "empty.png")
subprocess.run([REPLAY, "--png", png], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
text_h = int(run("identify", "-format", "%h", png))

app = App()
x, y, w, h = app.geometry()


def colours_at_home():
    # The cursor is on the first cell of the text area, which sits 2 px
    # inside the frame at the bottom of the window; sample it over a blink.
    seen = set()
    for _ in range(8):
        out = run("import", "-window", "root", "-crop", "1x1+%d+%d" % (x + 5, y + h - 2 - text_h + 6),
                  "-depth", "8", "txt:-")
        seen.add(out.splitlines()[-1].split()[-1])
        time.sleep(0.15)
    return seen


if colours_at_home() != {"black", "red"}:
    fail("cursor does not blink red")
app.key("Caps_Lock")
time.sleep(0.3)
got = colours_at_home()
app.key("Caps_Lock")
if got != {"black", "lime"}:
    fail("cursor with Caps Lock shows %r" % got)

# Caps Lock is the locked Lock modifier, not whichever light comes first: with
# a keymap whose first indicator is Num Lock, Num Lock alone keeps it red.
tmp = tempfile.mkdtemp()
original, swapped = os.path.join(tmp, "original.xkb"), os.path.join(tmp, "swapped.xkb")
run("xkbcomp", "-xkb", os.environ["DISPLAY"], original)
with open(original) as f:
    keymap = f.read()
keymap = keymap.replace('indicator 1 = "Caps Lock"', 'indicator 1 = "@"')
keymap = keymap.replace('indicator 2 = "Num Lock"', 'indicator 1 = "Num Lock"')
keymap = keymap.replace('indicator 1 = "@"', 'indicator 2 = "Caps Lock"')
with open(swapped, "w") as f:
    f.write(keymap)
run("xkbcomp", "-w", "0", swapped, os.environ["DISPLAY"])
try:
    app.key("Num_Lock")
    time.sleep(0.3)
    got = colours_at_home()
    app.key("Num_Lock")
finally:
    run("xkbcomp", "-w", "0", original, os.environ["DISPLAY"], check=False)
if got != {"black", "red"}:
    fail("cursor with Num Lock on the first indicator shows %r" % got)

run("xdotool", "keydown", "shift")
time.sleep(0.3)
got = colours_at_home()
run("xdotool", "keyup", "shift")
if got != {"black", "lime"}:
    fail("cursor with Shift held shows %r" % got)
time.sleep(0.3)
if colours_at_home() != {"black", "red"}:
    fail("cursor does not turn red again after Shift")

# "select/copy text" lays the screen's text, black on silver, over the whole
# text area: the cursor block too. The item follows CONNECT and, when they are
# built in, the paste and LOG items: walk down until the view shows.
def text_area_middle():
    out = run("import", "-window", "root", "-crop", "1x1+%d+%d" % (x + 2 + 400, y + h - 2 - text_h // 4),
              "-depth", "8", "txt:-")
    return out.splitlines()[-1].split()[-1]


run("xdotool", "mousemove", "0", "0")  # the menu opens at the window's centre
for downs in (3, 4, 2):
    app.menu(*(["Down"] * downs), "Return")
    time.sleep(0.3)
    if text_area_middle() == "silver":
        break
    app.key("Escape", "Escape")  # a dialog or submenu opened instead
    time.sleep(0.3)
else:
    fail("the capture view did not open from the menu")
got = colours_at_home()
if got != {"silver"}:
    fail("the cursor cell shows %r over the capture view" % got)
app.key("Escape")
time.sleep(0.3)
if colours_at_home() != {"black", "red"}:
    fail("the cursor does not blink again after the capture view closed")

app.menu("Up", "Return")
if app.wait_exit() != 0:
    fail("exit status")
print("PASS")
