"""The cursor block blinks red, and is green while typing gives capitals
(Caps Lock on, toggled with real X key events, or Shift held), whatever light
the keymap puts first. The capture view covers it."""
import ctypes
import ctypes.util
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


class Pixels:
    """Reads single pixels of the screen straight from the X server. A
    screenshot program takes up to a second to start on a busy machine, as
    long as the cursor's whole blink: its samples could fall in step with
    the blink and always catch the same phase."""

    NAMES = {(0, 0, 0): "black", (255, 0, 0): "red", (0, 255, 0): "lime", (192, 192, 192): "silver"}

    def __init__(self):
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(XImageHead)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            fail("cannot open the X display")
        self.root = x11.XDefaultRootWindow(self.display)

    def name(self, px, py):
        """The colour at (px, py): its name, or #rrggbb."""
        img = self.x11.XGetImage(self.display, self.root, px, py, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            fail("cannot read the screen")
        head = img.contents
        if head.bits_per_pixel != 32:
            fail("a 24-bit screen with 32-bit pixels was expected, not %d" % head.bits_per_pixel)
        b, g, r = head.data[0], head.data[1], head.data[2]
        self.x11.XFree(head.data)
        self.x11.XFree(img)
        return self.NAMES.get((r, g, b), "#%02x%02x%02x" % (r, g, b))


class XImageHead(ctypes.Structure):
    # The leading fields of Xlib's XImage.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


pixels = Pixels()


def colours_at_home(want):
    """The colours the first cell of the text area (2 px inside the frame at
    the bottom of the window, where the cursor is) shows over its blink:
    sampled every 20 ms for at least 1.5 s, then until the colours wanted
    were all seen (at most 5 s)."""
    seen = set()
    start = time.time()
    while True:
        seen.add(pixels.name(x + 5, y + h - 2 - text_h + 6))
        spent = time.time() - start
        if spent > 5 or (spent > 1.5 and seen == want):
            return seen
        time.sleep(0.02)


if colours_at_home({"black", "red"}) != {"black", "red"}:
    fail("cursor does not blink red")
app.key("Caps_Lock")
time.sleep(0.3)
got = colours_at_home({"black", "lime"})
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
    got = colours_at_home({"black", "red"})
    app.key("Num_Lock")
finally:
    run("xkbcomp", "-w", "0", original, os.environ["DISPLAY"], check=False)
if got != {"black", "red"}:
    fail("cursor with Num Lock on the first indicator shows %r" % got)

run("xdotool", "keydown", "shift")
time.sleep(0.3)
got = colours_at_home({"black", "lime"})
run("xdotool", "keyup", "shift")
if got != {"black", "lime"}:
    fail("cursor with Shift held shows %r" % got)
time.sleep(0.3)
if colours_at_home({"black", "red"}) != {"black", "red"}:
    fail("cursor does not turn red again after Shift")

# "select/copy text" lays the screen's text, black on silver, over the whole
# text area: the cursor block too. The item follows CONNECT and, when they are
# built in, the paste and LOG items: walk down until the view shows.
def text_area_middle():
    return pixels.name(x + 2 + 400, y + h - 2 - text_h // 4)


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
got = colours_at_home({"silver"})
if got != {"silver"}:
    fail("the cursor cell shows %r over the capture view" % got)
app.key("Escape")
time.sleep(0.3)
if colours_at_home({"black", "red"}) != {"black", "red"}:
    fail("the cursor does not blink again after the capture view closed")

app.menu("Up", "Return")
if app.wait_exit() != 0:
    fail("exit status")
print("PASS")
