"""Started on a pseudo-terminal at 921600 (a rate with a speed code) and at
1234567 (one without): the device runs at that rate, the window is online
and names it, and the settings file keeps the number, so a start with only
the device sets it again. Started through a driver that refuses the rate:
an error dialog, and the window stays offline."""
import fcntl
import os
import struct
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN, App, Device, fail, run  # noqa: E402

TCGETS2 = 0x802C542A          # struct termios2, 44 bytes, read
TERMIOS2 = "IIIIB19sII"       # flags, line, control chars, input and output rate


def driver_rate(dev):
    """The output rate the kernel reports for the device, in baud."""
    raw = fcntl.ioctl(dev.slave, TCGETS2, bytes(struct.calcsize(TERMIOS2)))
    return struct.unpack(TERMIOS2, raw)[7]


def stty_speed(dev):
    return run("stty", "-F", dev.path, "speed")


def reset_to_115200(dev):
    attrs = termios.tcgetattr(dev.slave)
    attrs[4] = attrs[5] = termios.B115200
    termios.tcsetattr(dev.slave, termios.TCSANOW, attrs)


def wait_rate(dev, rate):
    end = time.time() + 10
    while time.time() < end and driver_rate(dev) != rate:
        time.sleep(0.05)
    return driver_rate(dev)


def exit_app(app, what):
    app.menu("Up", "Return")
    if app.wait_exit() != 0:
        fail("%s: exit status not 0" % what)


for rate in (921600, 1234567):
    cfg = tempfile.mkdtemp(prefix="halvix-cfg-")
    env = dict(os.environ, XDG_CONFIG_HOME=cfg)
    dev = Device()
    reset_to_115200(dev)

    app = App(dev.path, str(rate), env=env)
    got = wait_rate(dev, rate)
    if got != rate:
        fail("started at %d: the device runs at %d" % (rate, got))
    # stty names a rate with a speed code; for any other (the kernel's
    # BOTHER) the coreutils of Debian 12 print 0, newer ones the rate.
    speed = stty_speed(dev)
    if speed != str(rate) and not (rate == 1234567 and speed == "0"):
        fail("started at %d: stty -F reads %r" % (rate, speed))

    app.type("k")
    sent = dev.read(1)
    if sent != b"k":
        fail("started at %d: a typed key did not reach the device (it got %r)" % (rate, sent))
    time.sleep(0.3)
    title = app.title()
    if not title.startswith("%s:%d   " % (dev.path, rate)):
        fail("started at %d: window title %r does not name the device and rate" % (rate, title))
    exit_app(app, "at %d" % rate)

    with open(os.path.join(cfg, "Halvix64.cfg")) as f:
        lines = f.read().split("\n")
    if lines[1:3] != [dev.path, str(rate)]:
        fail("started at %d: the settings file holds %r" % (rate, lines[:3]))

    # Started again with only the device: the saved rate is set again.
    reset_to_115200(dev)
    app = App(dev.path, env=env)
    got = wait_rate(dev, rate)
    if got != rate:
        fail("saved %d: the device runs at %d" % (rate, got))
    exit_app(app, "saved %d" % rate)

# A driver that refuses every rate without a speed code (a stand-in preloaded
# between the program and the kernel).
cfg = tempfile.mkdtemp(prefix="halvix-cfg-")
env = dict(os.environ, XDG_CONFIG_HOME=cfg, LD_PRELOAD=os.path.join(BIN, "tests", "halvix-refuse-rate.so"))
dev = Device()
reset_to_115200(dev)
app = App(dev.path, "1234567", env=env)
app.find_window("^Halvix - Error$", timeout=10)
if driver_rate(dev) == 1234567:
    fail("the stand-in did not refuse the rate")
app.key("Return")                                # closes the dialog
time.sleep(0.3)
title = app.title()
if dev.path in title:
    fail("refused rate: window title %r names the device" % title)
app.type("k")
if dev.read(1, timeout=1.0):
    fail("refused rate: a typed key reached the device")
exit_app(app, "refused rate")
with open(os.path.join(cfg, "Halvix64.cfg")) as f:
    lines = f.read().split("\n")
if lines[1:3] != ["", "0"]:
    fail("refused rate: the settings file remembers %r" % lines[1:3])
print("PASS")
