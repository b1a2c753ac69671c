"""The board sends 300 numbered lines. In the capture view ("select/copy
text"), Ctrl+A Ctrl+C copies lines 1..300 in order and then the rest of the
screen; Ctrl+F "line 17" selects it; Ctrl+S writes the same text to a file
through the save dialog. Then the time-stamped log through the menu: every
line begins with a time, the times rise, and the text after them is what
the plain log of the same bytes holds. The device receives nothing."""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, fail  # noqa: E402

tmp = tempfile.mkdtemp()
cfg = tempfile.mkdtemp(prefix="halvix-cfg-")
ini = os.path.join(cfg, "Halvix64.ini")
dev = Device()
app = App(dev.path, "115200", env=dict(os.environ, XDG_CONFIG_HOME=cfg))

end = time.time() + 10
while dev.path not in app.title() and time.time() < end:
    time.sleep(0.1)
if dev.path not in app.title():
    fail("not connected: title %r" % app.title())


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                          timeout=5).stdout


def wait_file(path, want, timeout=10):
    end = time.time() + timeout
    got = None
    while time.time() < end:
        if os.path.exists(path):
            with open(path, "rb") as f:
                got = f.read()
            if got == want:
                return got
        time.sleep(0.1)
    return got


def wait_clipboard(want, timeout=5):
    end = time.time() + timeout
    got = None
    while time.time() < end:
        got = clipboard()
        if got == want:
            return got
        time.sleep(0.1)
    return got


def save_dialog(path):
    app.find_window("^Save File As$", timeout=15)
    time.sleep(0.3)
    app.key("ctrl+a")
    app.type(path)
    app.key("Return")


# A clean screen, then the lines. The text arrives in a few writes, as a
# board would send it.
dev.write(b"\x1b[2J\x1b[1;1H")
lines = ["line %d" % n for n in range(1, 301)]
stream = "".join(l + "\r\n" for l in lines).encode()
for i in range(0, len(stream), 1000):
    dev.write(stream[i:i + 1000])
    time.sleep(0.02)
time.sleep(1.0)

# The capture view: DISCONNECT, LOG to file, select/copy text.
app.menu("Down", "Down", "Down", "Return")
time.sleep(0.5)
# 277 lines left the screen; the screen holds 278..300 and an empty last row.
expected = "\n".join(lines) + "\n"
app.key("ctrl+a", "ctrl+c")
got = wait_clipboard(expected)
if got != expected:
    fail("Ctrl+A Ctrl+C gave %d lines (%r ... %r), expected lines 1..300 and the empty row"
         % (got.count("\n"), got[:40], got[-40:]))

# Find: incremental, from the start; Esc closes the bar, the match stays
# selected.
app.key("ctrl+f")
time.sleep(0.3)
app.type("LINE 17")
time.sleep(0.3)
app.key("Escape")
time.sleep(0.2)
app.key("ctrl+c")
got = wait_clipboard("line 17")
if got != "line 17":
    fail("after Ctrl+F 'LINE 17' the selection is %r" % got)
# F3: the next match (line 170 begins with it), still selected as the match.
app.key("F3", "ctrl+c")
got = wait_clipboard("line 17")
if got != "line 17":
    fail("after F3 the selection is %r" % got)

# Save: the same text, and a line break after the last line.
saved = os.path.join(tmp, "history.txt")
app.key("ctrl+s")
save_dialog(saved)
got = wait_file(saved, expected.encode() + b"\n")
if got != expected.encode() + b"\n":
    fail("Ctrl+S wrote %r" % (got[:80] if got else got))
time.sleep(0.5)

# Still in the view after the dialog; Enter leaves it.
app.key("Return")
time.sleep(0.5)
got = dev.read(1, timeout=0.5)
if got:
    fail("the device received %r while the capture view was used" % got)

# The time-stamped log: ticked through the menu (after "reconnect
# automatically"), remembered in Halvix64.ini.
app.menu("Down", "Down", "Down", "Down", "Down", "Return")
end = time.time() + 5
while time.time() < end and not (os.path.exists(ini) and "timestamps=true" in open(ini).read()):
    time.sleep(0.1)
if not os.path.exists(ini) or "timestamps=true" not in open(ini).read():
    fail("Halvix64.ini after ticking: %r" % (open(ini).read() if os.path.exists(ini) else None))

batches = [b"boot: ok\r\n\tindented\r\n", b"\x1b[31mred\x1b[0m text\r\n\r\n", b"last without end"]


def log_batches(path):
    app.start_log(path)
    if not os.path.exists(path):
        fail("the save dialog did not create %s" % path)
    for b in batches:
        dev.write(b)
        time.sleep(0.4)
    app.menu("Down", "Down", "Return")  # STOP logging
    time.sleep(0.3)
    with open(path, "rb") as f:
        return f.read()


stamped = log_batches(os.path.join(tmp, "stamped.log"))
app.menu("Down", "Down", "Down", "Down", "Down", "Return")  # unticked
end = time.time() + 5
while time.time() < end and "timestamps=false" not in open(ini).read():
    time.sleep(0.1)
plain = log_batches(os.path.join(tmp, "plain.log"))

if plain != b"boot: ok\r\n\tindented\r\nred text\r\n\r\nlast without end":
    fail("plain log %r" % plain)
stamp = re.compile(rb"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] ")
parts = stamped.split(b"\n")
times = []
for p in parts:
    m = stamp.match(p)
    if not m:
        fail("a line without a time: %r in %r" % (p, stamped))
    times.append(m.group(1))
if times != sorted(times) or times[0] == times[-1]:
    fail("times do not rise: %r" % times)
if stamp.sub(b"", stamped) != plain:
    fail("stamped log without its times %r differs from the plain log %r" % (stamp.sub(b"", stamped), plain))

got = dev.read(1, timeout=0.5)
if got:
    fail("the device received %r" % got)
app.menu("Up", "Return")  # exit
if app.wait_exit() != 0:
    fail("exit status not 0")
print("PASS")
