"""Connect through the dialog, type to the device, show what the device
sends exactly as halvix-replay paints it, disconnect, exit."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, REPLAY, fail, run  # noqa: E402

tmp = tempfile.mkdtemp()
dev = Device()
app = App()



def connect():
    # CONNECT is the first item while offline.
    app.menu("Down", "Return")
    dlg = app.find_window("^Connect . . .$")
    dx, dy, _, _ = app.geometry(dlg)
    app.click(dx + 13 + 20, dy + 74 + 15)          # tick "edit"
    app.click(dx + 13 + 80, dy + 34 + 14)          # the port box
    app.key("ctrl+a")
    app.type(dev.path)
    app.click(dx + 251 + 40, dy + 74 + 15)         # OK
    time.sleep(0.5)


connect()

# Typed text and the Up arrow reach the device.
app.type("hi")
app.key("Return", "Up")
got = dev.read(6)
if got != b"hi\r\x1b[A":
    fail("device received %r" % got)

# What the device sends appears exactly as the replay tool paints it.
stream = b"Hello from the board\r\nline two\tTAB\r\n\xb3 box \xdb\r\n" + b"".join(
    b"row %d\r\n" % i for i in range(3, 30))
dev.write(stream)
time.sleep(1.0)
with open(os.path.join(tmp, "stream.bin"), "wb") as f:
    f.write(stream)
out = run(REPLAY, "--png", os.path.join(tmp, "replay.png"), os.path.join(tmp, "stream.bin"))
cursor = [l for l in out.splitlines() if l.startswith("cursor ")][0].split()
row, col = int(cursor[1]), min(int(cursor[2]), 80)
rw, rh = map(int, run("identify", "-format", "%w %h", os.path.join(tmp, "replay.png")).split())
x, y, w, h = app.geometry()
# The text area sits 2 px inside the frame at the bottom of the window.
tx, ty = x + 2, y + h - 2 - rh
app.screenshot(os.path.join(tmp, "shot.png"), tx, ty, rw, rh)
cw, ch = rw // 80, rh // 24
mask = "rectangle %d,%d %d,%d" % ((col - 1) * cw, (row - 1) * ch, col * cw - 1, row * ch - 1)
for name in ("shot", "replay"):
    run("convert", os.path.join(tmp, name + ".png"), "-fill", "black", "-draw", mask,
        os.path.join(tmp, name + "-m.png"))
diff = subprocess.run(["compare", "-metric", "AE", os.path.join(tmp, "shot-m.png"), os.path.join(tmp, "replay-m.png"),
                       os.path.join(tmp, "diff.png")], capture_output=True, text=True).stderr.strip()
if diff != "0":
    fail("screen differs from halvix-replay in %s pixels (see %s)" % (diff, tmp))

# DISCONNECT is the first item while online; keys are then only echoed.
app.menu("Down", "Return")
app.type("z")
if dev.read(1, timeout=0.5):
    fail("a key reached the device after DISCONNECT")

# Connected again, with the I/O thread busy: "exit" (the last item) still
# ends the program promptly with status 0.
connect()
app.type("x")
if dev.read(1) != b"x":
    fail("reconnect did not work")
dev.write(b"busy line\r\n" * 200)
app.menu("Up", "Return")
started = time.time()
rc = app.wait_exit()
if time.time() - started > 3:
    fail("exit took %.1f s" % (time.time() - started))
if rc != 0:
    fail("exit status %d" % rc)
print("PASS")
