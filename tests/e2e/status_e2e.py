"""Started on a pseudo-terminal, the window title names the device and rate;
after DISCONNECT it is the offline title. "select/copy text" shows the screen's
text over the terminal; select all and Ctrl+C put exactly that text on the X
clipboard, Esc closes the view, and no key of all this reaches the device."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, REPLAY, fail, run  # noqa: E402

PRODUCT = "Corvane (LINUX)   (build: 27-september-2021)  test"

tmp = tempfile.mkdtemp()
dev = Device()
app = App(dev.path, "115200")


def menu(*keys):
    # The popup opens at the window's centre; a pointer already there would
    # make the synchronous move wait for a motion that never comes.
    run("xdotool", "mousemove", "0", "0")
    app.menu(*keys)


def icon_name():
    out = run("xprop", "-id", app.wid, "_NET_WM_ICON_NAME", check=False)
    return out.split(" = ", 1)[1].strip('"') if " = " in out else None


def wait_title(want, short, timeout=5):
    """The window title, and the short title X keeps as the icon name."""
    end = time.time() + timeout
    got = None
    while time.time() < end:
        got = (run("xdotool", "getwindowname", app.wid, check=False), icon_name())
        if got == (want, short):
            return
        time.sleep(0.1)
    fail("window title and icon name %r, expected %r" % (got, (want, short)))


device = "%s:115200" % dev.path
wait_title("%s   %s" % (device, PRODUCT), device)

# Some text from the board, and what the screen holds after it.
stream = b"Hello capture\r\n   indented   \r\n\r\nlast line, no CR"
dev.write(stream)
time.sleep(0.5)
with open(os.path.join(tmp, "stream.bin"), "wb") as f:
    f.write(stream)
rows = run(REPLAY, "--png", os.path.join(tmp, "replay.png"), os.path.join(tmp, "stream.bin")).splitlines()[:24]
screen_text = "\n".join(r.rstrip(" ") for r in rows)
rw, rh = map(int, run("identify", "-format", "%w %h", os.path.join(tmp, "replay.png")).split())


def text_area_colour():
    """The colour in the middle of the text area, on an empty row."""
    x, y, w, h = app.geometry()
    px, py = x + 2 + rw // 2, y + h - 2 - rh + rh * 3 // 4
    shot = os.path.join(tmp, "px.png")
    app.screenshot(shot, px, py, 1, 1)
    return run("convert", shot, "-format", "%[fx:int(255*r+.5)],%[fx:int(255*g+.5)],%[fx:int(255*b+.5)]", "info:")


SILVER = "192,192,192"
if text_area_colour() == SILVER:
    fail("the terminal is silver before the capture view opened")

# "select/copy text" follows CONNECT/DISCONNECT and, when logging is
# built in, its LOG item: walk down until the view shows.
for downs in (2, 3):
    menu(*(["Down"] * downs), "Return")
    time.sleep(0.3)
    if text_area_colour() == SILVER:
        break
    app.key("Escape", "Escape")  # a dialog or submenu opened instead
    time.sleep(0.3)
    dev.read(64, timeout=0.3)  # an Esc left over goes to the board: not part of the check
else:
    fail("the capture view did not open from the menu")

app.key("ctrl+a", "ctrl+c")
time.sleep(0.3)
clip = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=5).stdout
if clip != screen_text:
    fail("clipboard holds %r, the screen %r" % (clip, screen_text))

app.key("Escape")
time.sleep(0.3)
if text_area_colour() == SILVER:
    fail("Esc did not close the capture view")
got = dev.read(1, timeout=0.5)
if got:
    fail("the device received %r while the capture view was used" % got)

# DISCONNECT (the first item while online): the offline title.
menu("Down", "Return")
wait_title(PRODUCT, "offline")

menu("Up", "Return")  # exit
if app.wait_exit() != 0:
    fail("exit status not 0")
print("PASS")
