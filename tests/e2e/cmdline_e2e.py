"""Started with a device on the command line, the program is online at once:
text from the device appears and typed keys reach it."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, fail, run  # noqa: E402

dev = Device()
app = App(dev.path, "115200")

# Online without any dialog: a typed key reaches the device ...
app.type("k")
if dev.read(1) != b"k":
    fail("a typed key did not reach the device given on the command line")

# ... and the device's ENQ is answered (the reply only goes out online).
dev.write(b"\x05")
if dev.read(1) != b"\x06":
    fail("ENQ from the device was not answered")

# The title names the device and the rate.
time.sleep(0.3)
title = app.title()
if not title.startswith("%s:115200   " % dev.path):
    fail("window title %r does not name the device and rate" % title)

# Text from the device appears as the replay tool paints it.
stream = b"Hello from the board\r\n> "
dev.write(stream)
time.sleep(0.5)
app.expect_screen(stream, tempfile.mkdtemp())

# The rate is the one asked for.
out = run("stty", "-F", dev.path, "speed")
if out.strip() != "115200":
    fail("device runs at %s baud, not 115200" % out)

app.menu("Up", "Return")  # exit
if app.wait_exit() != 0:
    fail("exit status not 0")
print("PASS")
