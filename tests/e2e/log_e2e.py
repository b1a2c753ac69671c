"""Start logging with "LOG to file" and the save dialog, receive text from
the device, disconnect and type (the offline echo is logged too), stop
with "STOP logging", and compare the file with the bytes that belong in it.
Then a log on a full device: logging stops with a message naming it."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, fail  # noqa: E402

tmp = tempfile.mkdtemp()
path = os.path.join(tmp, "session.log")
dev = Device()
app = App(dev.path)


app.start_log(path)
if not os.path.exists(path):
    fail("the save dialog did not create the log file")

# Printable text, TAB, line ends as sent; 0x7F..0xFF, BEL, BS, VT, FF and
# the escape sequences the terminal carries out are not logged; an unknown
# sequence shows, and is logged, without its ESC; a graphics command line
# is not logged.
stream = (b"Hello board\r\n"
          b"col\tumn\r\n"
          b"hi\x7f\x80\xb3\xff!\x07\x08\x0b\x0c\r\n"
          b"\x1b[2J\x1b[1;1Hhome\x1b[5zmore\r\n"
          b"\x10PLOT 10,20\r\n"
          b"tail without CR")
expected = (b"Hello board\r\n"
            b"col\tumn\r\n"
            b"hi!\r\n"
            b"home[5zmore\r\n"
            b"tail without CR")
dev.write(stream)
time.sleep(1.0)
with open(path, "rb") as f:
    flushed = f.read()
if flushed != expected[:expected.rfind(b"\r") + 1]:
    fail("on disk while logging: %r" % flushed)

# Logging goes on offline: DISCONNECT, then a typed key is echoed and logged.
app.menu("Down", "Return")
app.type("z")
time.sleep(0.3)

# STOP logging: the second item again (CONNECT, "STOP logging" offline).
app.menu("Down", "Down", "Return")
with open(path, "rb") as f:
    got = f.read()
if got != expected + b"z":
    fail("log file holds %r, expected %r" % (got, expected + b"z"))

# Text after STOP is not logged.
app.type("y")
time.sleep(0.3)
with open(path, "rb") as f:
    if f.read() != expected + b"z":
        fail("text after STOP logging reached the file")

# A log on a device that is always full: the first line end stops logging
# and the error dialog names the file.
app.start_log("/dev/full", replace=True)
app.type("q")
app.key("Return")
app.find_window("^Halvix - Error$", timeout=10)
app.key("Return")  # OK
time.sleep(0.5)
app.menu("Up", "Return")  # exit
if app.wait_exit() != 0:
    fail("exit status not 0")
print("PASS")
