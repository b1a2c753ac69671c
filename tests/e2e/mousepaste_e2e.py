"""Real X clicks and wheel turns on the window reach the device as mouse
reports and cursor keys; text on the real X clipboard, pasted through the
popup menu to a device that echoes every byte, arrives exactly as prepared.
Prints the paste throughput and how fast the popup menu opens meanwhile."""
import os
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import REPLAY, App, Device, fail, run  # noqa: E402

# The text area's size, from the replay tool's picture of an empty screen.
png = os.path.join(tempfile.mkdtemp(), "empty.png")
subprocess.run([REPLAY, "--png", png], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
text_w, text_h = map(int, run("identify", "-format", "%w %h", png).split())
cw, ch = text_w // 80, text_h // 24

dev = Device()
app = App(dev.path, "115200")
x, y, w, h = app.geometry()
# The text area sits 2 px inside the frame at the bottom of the window.
tx, ty = x + 2, y + h - 2 - text_h


def cell(col, row):
    return tx + (col - 1) * cw + cw // 2, ty + (row - 1) * ch + ch // 2


def expect(want, what):
    got = dev.read(len(want), timeout=3)
    if got != want:
        fail("%s: device received %r, not %r" % (what, got, want))
    extra = dev.read(1, timeout=0.3)
    if extra:
        fail("%s: unexpected extra bytes %r" % (what, extra))




def set_mode(seq):
    """Sends a mode sequence and waits until the program has taken it: the
    ENQ behind it is answered only after it."""
    dev.write(seq + b"\x05")
    if dev.read(1, timeout=10) != b"\x06":
        fail("no ACK after %r" % seq)


# --- Mouse ---------------------------------------------------------------
set_mode(b"\x1b[?1000h")
app.click(*cell(5, 3))
expect(b"\x1b[M" + bytes([32, 37, 35]) + b"\x1b[M" + bytes([35, 37, 35]), "click at 5,3 with ?1000")

run("xdotool", "mousemove", "--sync", *map(str, cell(80, 24)))
run("xdotool", "keydown", "ctrl", "click", "1", "keyup", "ctrl")
expect(b"\x1b[M" + bytes([48, 112, 56]) + b"\x1b[M" + bytes([51, 112, 56]), "Ctrl+click at 80,24")

# A double click is two clicks.
run("xdotool", "mousemove", "--sync", *map(str, cell(1, 2)))
run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
expect((b"\x1b[M" + bytes([32, 33, 34]) + b"\x1b[M" + bytes([35, 33, 34])) * 2, "double click at 1,2")

set_mode(b"\x1b[?1006h")
run("xdotool", "mousemove", "--sync", *map(str, cell(12, 7)))
run("xdotool", "keydown", "shift", "click", "1", "keyup", "shift")
expect(b"\x1b[<4;12;7M\x1b[<4;12;7m", "Shift+click at 12,7 with ?1006")

# The right button is never reported (it opens the menu; Escape closes it).
app.click(*cell(12, 7), button=3)
time.sleep(0.3)
app.key("Escape")
expect(b"", "right click")

# The wheel: cursor keys, Shift for left/right, one sequence per notch.
run("xdotool", "mousemove", "--sync", *map(str, cell(40, 12)))
run("xdotool", "click", "4")
run("xdotool", "click", "5")
run("xdotool", "keydown", "shift", "click", "4", "click", "5", "keyup", "shift")
expect(b"\x1b[A\x1b[B\x1b[D\x1b[C", "wheel")
dev.write(b"\x1b[?1000l\x1b[?1006l")

# --- Paste from the real clipboard ---------------------------------------
# UTF-8, then bytes that are not UTF-8 (Latin-1 e-acute, 0xFF): each byte
# goes out as a file's would, bit 7 cleared, never as U+FFFD's three.
head = b"10 PRINT \"caf\xc3\xa9\xe9\xff\"   \r\n20 GOTO 10\t\n\n"
line = "".join(chr(ord("a") + (i % 26)) for i in range(59))
body = "".join("%s%s\n" % ("#" if i % 2 else "-", line) for i in range(330))
text = head + body.encode()
prepared = (b"10 PRINT \"cafC)i\x7f\"\r20 GOTO 10\t\r\r"
            + body.replace("\n", "\r").encode())
clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
clip.stdin.write(text)
clip.stdin.close()
time.sleep(0.3)


visible_windows = app.visible_windows


def menu_latency_ms():
    """Right-clicks where the pointer is; ms until the menu is up (closed again)."""
    before = visible_windows()
    t0 = time.time()
    run("xdotool", "click", "3")
    while visible_windows() <= before and time.time() - t0 < 3:
        pass
    ms = (time.time() - t0) * 1000
    app.key("Escape")
    time.sleep(0.1)
    return ms


idle_ms = [menu_latency_ms() for _ in range(3)]

# Find "paste" in the popup menu by walking it: Right opens a submenu only
# on a submenu item, and "paste" is the first one.
app.click(x + w // 2, y + h // 2, 3)
time.sleep(0.4)
base = visible_windows()
for steps in range(1, 12):
    app.key("Down", "Right")
    time.sleep(0.2)
    if visible_windows() > base:
        break
else:
    fail("no submenu in the popup menu")
app.key("Return")  # "from clipboard", the first item

got = b""
start = None
last = time.time()
menu_ms = []
menu_tried = False
probe_s = 0.0
while len(got) < len(prepared) and time.time() - last < 5:
    r, _, _ = select.select([dev.master], [], [], 0.05)
    if r:
        try:
            data = os.read(dev.master, 4096)
        except OSError:
            data = b""
        if data:
            if start is None:
                start = time.time()
            last = time.time()
            got += data
            # The board echoes every byte, a CR as CR LF.
            dev.write(data.replace(b"\r", b"\r\n"))
    # Halfway, the popup menu is opened and closed: how quickly it appears
    # says how responsive the window stays.
    if not menu_tried and len(got) > len(prepared) // 2:
        menu_tried = True
        probe_start = time.time()
        menu_ms = [menu_latency_ms() for _ in range(3)]
        probe_s = time.time() - probe_start
elapsed = last - (start or last)
clip.kill()
clip.wait()

if got != prepared:
    first = next((i for i in range(min(len(got), len(prepared))) if got[i] != prepared[i]), None)
    fail("pasted %d of %d bytes, first difference at %r: %r" % (len(got), len(prepared), first,
                                                                  got[first:first + 20] if first is not None else b""))
# The echo pauses while the menu is probed; that time is left out.
paced = elapsed - probe_s
print("paste: %d bytes in %.2f s (%.2f s of it probing the menu) = %.0f bytes/s against an echoing pty"
      " at 115200 baud" % (len(got), elapsed, probe_s, len(got) / paced if paced > 0 else 0))
print("popup menu opened during the paste in %s ms (idle: %s ms)"
      % (", ".join("%.0f" % m for m in menu_ms), ", ".join("%.0f" % m for m in idle_ms)))
if not menu_ms or max(menu_ms) > 1000:
    fail("the window did not answer promptly during the paste")

# Once it is over, keys reach the device again.
time.sleep(0.5)
app.type("k")
expect(b"k", "key after the paste")

app.menu("Up", "Return")  # exit
if app.wait_exit() != 0:
    fail("exit status not 0")
print("PASS")
