"""Exit ends the process within a few seconds even when the I/O thread is
blocked: received data dumped to a standard output that nobody reads."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, fail  # noqa: E402

dev = Device()
# A pipe that is never read: once it is full, writing the dump blocks.
app = App(dev.path, "115200", stdout=subprocess.PIPE)
app.menu("Up", "Up", "Right", "Down", "Return")  # diagnostics -> "Rx Data -> console"
# Send until the program has stopped reading for a second: its I/O thread
# is then stuck writing the dump.
end = time.time() + 20
stuck_since = None
while time.time() < end and (stuck_since is None or time.time() - stuck_since < 1):
    try:
        os.write(dev.master, b"0123456789abcdef" * 64)
        stuck_since = None
    except BlockingIOError:
        stuck_since = stuck_since or time.time()
        time.sleep(0.05)
if stuck_since is None:
    fail("the program kept reading; the dump never blocked")
app.menu("Up", "Return")  # exit
start = time.time()
try:
    status = app.proc.wait(8)
except subprocess.TimeoutExpired:
    app.proc.kill()
    fail("program did not end within 8 s of exit")
if status != 0:
    fail("exit status %d" % status)
print("PASS (ended %.1f s after exit)" % (time.time() - start))
