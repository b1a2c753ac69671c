"""A log that is a FIFO another program reads: with nobody reading, "LOG to
file" fails at once with its message instead of freezing the window; with
a reader the lines reach it; when the reader goes away the next write stops
logging with its message, and the program lives on and exits cleanly."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, fail  # noqa: E402

tmp = tempfile.mkdtemp()
fifo = os.path.join(tmp, "pipe")
os.mkfifo(fifo)
dev = Device()
app = App(dev.path)


def expect_error_dialog(what):
    app.find_window("^Halvix - Error$", timeout=10)
    app.key("Return")  # OK
    time.sleep(0.5)
    if app.proc.poll() is not None:
        fail("%s: the program ended with status %s" % (what, app.proc.returncode))


# Nobody reads the FIFO: the create failure, and the window goes on.
app.start_log(fifo, replace=True)  # the FIFO exists: "overwrite" it
expect_error_dialog("a FIFO with no reader")

# A reader: the logged lines reach it.
out = os.path.join(tmp, "got")
with open(out, "wb") as sink:
    reader = subprocess.Popen(["cat", fifo], stdout=sink)
    time.sleep(0.3)
    app.start_log(fifo, replace=True)  # the FIFO exists: "overwrite" it
    dev.write(b"one\r\n")
    end = time.time() + 5
    while time.time() < end and os.path.getsize(out) < 4:
        time.sleep(0.05)
    reader.kill()
    reader.wait()
with open(out, "rb") as f:
    if f.read() != b"one\r":
        fail("the reader got %r" % open(out, "rb").read())

# The reader has gone: the next line's write fails (EPIPE, not SIGPIPE).
dev.write(b"two\r\n")
expect_error_dialog("a FIFO whose reader left")

app.menu("Up", "Return")  # exit
if app.wait_exit() != 0:
    fail("exit status not 0")
print("PASS")
