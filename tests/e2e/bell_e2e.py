"""The bell through the real ALSA library: a $HOME/.asoundrc makes the
"default" PCM a file, so every sample the program plays lands there byte
for byte. Then the same with no usable sound card, the stream's parameters
as a WAV header records them, and an exit while the sound device blocks."""
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, fail  # noqa: E402

BELL = 4896  # 102 ms at 48000 samples/s, written as one buffer


def start_with_sound(asoundrc):
    """The program on a new pty, with a home whose .asoundrc is given."""
    home = tempfile.mkdtemp()
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write(asoundrc)
    dev = Device()
    return dev, App(dev.path, env=dict(os.environ, HOME=home))


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def wait_size(path, want, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end and size(path) < want:
        time.sleep(0.05)
    return size(path)


def exit_app(app, dev, what, limit=10):
    """Exits through the popup menu; if the process stays, says what the
    device received (the menu's keys, if the menu never opened) and where
    each of its threads waits."""
    app.menu("Up", "Return")
    start = time.time()
    try:
        status = app.proc.wait(limit)
    except subprocess.TimeoutExpired:
        pid = app.proc.pid
        threads = []
        for t in sorted(os.listdir("/proc/%d/task" % pid)):
            with open("/proc/%d/task/%s/comm" % (pid, t)) as c, open("/proc/%d/task/%s/wchan" % (pid, t)) as w:
                threads.append("%s:%s" % (c.read().strip(), w.read().strip()))
        got = dev.read(16, timeout=0.3)
        app.proc.kill()
        fail("%s: program did not end within %d s of exit (device got %r; threads %s)" %
             (what, limit, got, ", ".join(threads)))
    if status != 0:
        fail("%s: exit status %d" % (what, status))
    return time.time() - start


# 1. The file plugin as the sound card; appended to, so every bell stays.
tmp = tempfile.mkdtemp()
raw = os.path.join(tmp, "bell.raw")
dev, app = start_with_sound('pcm.!default { type file; slave.pcm "null"; file "|cat >>%s"; format "raw" }\n' % raw)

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

exit_app(app, dev, "with the bell thread running")

# 2. No sound card: the program runs on, the bell is silent, and ALSA's own
# complaints do not reach the terminal.
dev, app = start_with_sound("pcm.!default { type hw; card 9 }\n")
dev.write(b"\x07\x07\x07ring\r\n")
time.sleep(1.0)
app.type("k")
if dev.read(1) != b"k":
    fail("the program stopped answering after a bell without a sound card")
dev.write(b"\x05")
if dev.read(1) != b"\x06":
    fail("ENQ not answered after a bell without a sound card")
exit_app(app, dev, "without a sound card")
err = app.proc.stderr.read().decode(errors="replace")
if "ALSA lib" in err:
    fail("ALSA messages on stderr: %r" % err[:300])

# 3. The stream's parameters, from the header of the WAV file the plugin
# writes: one channel of 8-bit samples at 48000 a second (another rate
# shifts the pitch and the length).
wav = os.path.join(tmp, "bell.wav")
dev, app = start_with_sound('pcm.!default { type file; slave.pcm "null"; file "%s"; format "wav" }\n' % wav)
dev.write(b"\x07")
if wait_size(wav, 44 + BELL) < 44 + BELL:
    fail("one BEL gave a WAV file of %d bytes" % size(wav))
with open(wav, "rb") as f:
    head = f.read(44)
channels, rate, _, _, bits = struct.unpack("<HIIHH", head[22:36])
if (channels, rate, bits) != (1, 48000, 8):
    fail("the tone was played as %d channel(s) at %d Hz, %d bits" % (channels, rate, bits))
exit_app(app, dev, "after the WAV bell")

# 4. A sound device that blocks: the file plugin writing into a pipe that
# nobody reads holds the bell thread in the device's open for ever. Exit
# still ends the process, a second or so after the window's fade-out.
fifo = os.path.join(tmp, "bell.fifo")
os.mkfifo(fifo)
dev, app = start_with_sound('pcm.!default { type file; slave.pcm "null"; file "%s"; format "raw" }\n' % fifo)
dev.write(b"\x07")
time.sleep(0.5)
app.type("k")
if dev.read(1) != b"k":
    fail("the program stopped answering while the sound device blocks")
took = exit_app(app, dev, "while the sound device blocks", 8)
print("PASS (ended %.1f s after exit with the sound device blocked)" % took)
