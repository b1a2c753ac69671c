"""Connect through the dialog, type to the device, show what the device
sends exactly as halvix-replay paints it, disconnect, exit."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, fail  # noqa: E402

tmp = tempfile.mkdtemp()
dev = Device()
app = App()



def connect():
    # CONNECT is the first item while offline.
    app.menu("Down", "Return")
    dlg = app.find_window("^Connect . . .$")
    time.sleep(0.3)
    dx, dy, _, _ = app.geometry(dlg)
    app.click(dx + 13 + 20, dy + 74 + 15)          # tick "edit"
    app.click(dx + 13 + 80, dy + 34 + 14)          # the port box
    app.key("ctrl+a")
    app.type(dev.path)
    app.click(dx + 251 + 40, dy + 74 + 15)         # OK
    # Online once an ENQ is answered (a loaded machine can take longer than
    # any fixed pause; keys typed before would be echoed, not sent).
    end = time.time() + 10
    while time.time() < end:
        dev.write(b"\x05")
        if dev.read(1, timeout=0.5) == b"\x06":
            break
    else:
        fail("not online after OK")
    dev.read(64, timeout=0.6)  # the answers to ENQs still on their way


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
app.expect_screen(stream, tmp)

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
