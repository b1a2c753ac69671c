"""The bell through the real ALSA library: a $HOME/.asoundrc makes the
"default" PCM a file, so every sample the program plays lands there byte
for byte. Then the same with no usable sound card."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, fail  # noqa: E402

BELL = 4896  # 102 ms at 48000 samples/s, written as one buffer


def home_with(asoundrc):
    home = tempfile.mkdtemp()
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write(asoundrc)
    return home


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def wait_size(path, want, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end and size(path) < want:
        time.sleep(0.05)
    return size(path)


# 1. The file plugin as the sound card; appended to, so every bell stays.
tmp = tempfile.mkdtemp()
raw = os.path.join(tmp, "bell.raw")
home = home_with('pcm.!default { type file; slave.pcm "null"; file "|cat >>%s"; format "raw" }\n' % raw)
dev = Device()
app = App(dev.path, env=dict(os.environ, HOME=home))

dev.write(b"\x07")
if wait_size(raw, BELL) != BELL:
    fail("one BEL gave %d samples, not %d" % (size(raw), BELL))
time.sleep(0.5)
if size(raw) != BELL:
    fail("one BEL went on to %d samples" % size(raw))
with open(raw, "rb") as f:
    s = f.read()
# 420 Hz at volume 50: the ramp starts at silence, sample 480 is past the
# ramp at 72 degrees (48 + 128), 4600 fades out at 90 degrees (50 * 296 / 480 + 128);
# every odd 120-sample slot is silence.
for t, want in ((0, 128), (250, 151), (300, 107), (480, 176), (4600, 158)):
    if s[t] != want:
        fail("sample %d is %d, not %d" % (t, s[t], want))
if any(s[t] != 128 for t in range(len(s)) if (t // 120) % 2 == 1):
    fail("the tone is not chopped into 120-sample slots")

# Twenty BELs in one burst queue sixteen bells.
dev.write(b"\x07" * 20)
got = wait_size(raw, 17 * BELL)
time.sleep(1.0)
if size(raw) != 17 * BELL:
    fail("twenty BELs played %d samples, not 16 bells (%d)" % (size(raw) - BELL, 16 * BELL))
with open(raw, "rb") as f:
    f.seek(BELL)
    rest = f.read()
if any(rest[i * BELL:(i + 1) * BELL] != s for i in range(16)):
    fail("the queued bells are not the same tone")

app.menu("Up", "Return")  # exit
if app.wait_exit() != 0:
    fail("exit status not 0 with the bell thread running")

# 2. No sound card: the program runs on, the bell is silent, and ALSA's own
# complaints do not reach the terminal.
home = home_with("pcm.!default { type hw; card 9 }\n")
dev = Device()
app = App(dev.path, env=dict(os.environ, HOME=home))
dev.write(b"\x07\x07\x07ring\r\n")
time.sleep(1.0)
app.type("k")
if dev.read(1) != b"k":
    fail("the program stopped answering after a bell without a sound card")
dev.write(b"\x05")
if dev.read(1) != b"\x06":
    fail("ENQ not answered after a bell without a sound card")
app.menu("Up", "Return")
if app.wait_exit() != 0:
    fail("exit status not 0 without a sound card")
err = app.proc.stderr.read().decode(errors="replace")
if "ALSA lib" in err:
    fail("ALSA messages on stderr: %r" % err[:300])
print("PASS")
