"""Reconnecting by itself, with a pseudo-terminal behind a symbolic link as
the device (the program started as `Halvix64 LINK`).

Ticked (the default): the pty closes and the link goes; no dialog comes, the
title says it waits, the screen keeps its text and the program sleeps. A new
pty behind the link is online within a second, and a key typed while waiting
never reaches it. A new pty that another program holds locked is waited out
quietly and taken once the lock goes. Unticking the menu item writes
Halvix64.ini, and the next unplug gives the dialog again.

Unticked in Halvix64.ini before the start: the unplug gives the dialog as it
always did."""
import fcntl
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import ACK, ENQ, App, Device, fail, point_link, screen_diff, until_online, windows_named  # noqa: E402

PRODUCT = "Corvane (LINUX)   (build: 27-september-2021)  test"

tmp = tempfile.mkdtemp()
link = os.path.join(tmp, "LINK")
online_title = "%s:115200   %s" % (link, PRODUCT)
waiting_title = "waiting for %s   %s" % (link, PRODUCT)


def unplug(dev):
    dev.close()
    os.unlink(link)


def expect_only_answers(got, what):
    if got.strip(ACK):
        fail("%s: the new pty received %r besides the ENQs' answers" % (what, got))


def expect_key_reaches(app, dev, key):
    app.type(key)
    got = dev.read(len(key) + 1, timeout=1.5)
    if got != key.encode():
        fail("typed %r; the pty received %r" % (key, got))


def expect_vanished_dialog(app):
    """The dialog a vanished device has always given; its OK closes it."""
    app.find_window("^Halvix - Error$", timeout=5)
    app.key("Return")


# What a wait may cost, as a share of one core: the idle figure with no
# node at all is under half a per cent.
WAIT_CPU = 0.02
# Within a few of the program's looks (four a second) even on a loaded
# machine; a missed device never answers at all.
ONLINE_WITHIN = 3.0


def watch_quiet(app, seconds, dev=None):
    """For the time given: one window only (no dialog), the waiting title,
    nothing for dev, and little CPU."""
    cpu_start, wall_start = app.cpu_seconds(), time.time()
    end = time.time() + seconds
    while time.time() < end:
        if app.visible_windows() != 1 or windows_named("^Halvix - Error$"):
            fail("a dialog appeared while waiting")
        if app.title() != waiting_title:
            fail("title %r while waiting" % app.title())
        if dev and dev.read(1, timeout=0.1):
            fail("the locked pty received bytes")
        time.sleep(0.1)
    cpu = (app.cpu_seconds() - cpu_start) / (time.time() - wall_start)
    print("waiting%s: %.1f %% of one core" % (" on a locked pty" if dev else "", cpu * 100))
    if cpu > WAIT_CPU:
        fail("waiting costs %.1f %% of one core" % (cpu * 100))


# --- ticked --------------------------------------------------------------
cfg = os.path.join(tmp, "config")
ini = os.path.join(cfg, "Halvix64.ini")
dev = Device()
point_link(link, dev.path)
app = App(link, "115200", env=dict(os.environ, XDG_CONFIG_HOME=cfg))
try:
    app.wait_title(online_title)
    stream = b"before the unplug\r\n\x1b[1mbold\x1b[0m line\r\n"
    dev.write(stream + ENQ)
    if dev.read(1) != ACK:
        fail("the first pty did not answer")

    # Unplugged: the title says it waits, within the 300 ms error tick.
    unplug(dev)
    app.wait_title(waiting_title, timeout=3)
    app.expect_screen(stream, tmp)
    watch_quiet(app, 2.0)
    app.type("q")  # echoed on the screen, never sent
    # On a loaded machine the key may reach the program after the new pty
    # would: it is typed while waiting only once the screen shows it.
    end = time.time() + 10
    while screen_diff(app.wid, stream + b"q", tmp) != "0":
        if time.time() > end:
            fail("the key typed while waiting was not echoed")
        time.sleep(0.1)

    # Plugged in again, as a new pty behind the same link.
    dev = Device()
    point_link(link, dev.path)
    took, got = until_online(dev)
    print("online %.2f s after the link came back" % took)
    if took > ONLINE_WITHIN:
        fail("online only %.2f s after the link came back" % took)
    expect_only_answers(got, "after the reconnect")
    app.wait_title(online_title, timeout=2)
    expect_key_reaches(app, dev, "k")

    # Another program has the new pty locked: waited out without a dialog,
    # taken as soon as the lock goes.
    unplug(dev)
    app.wait_title(waiting_title, timeout=3)
    dev = Device()
    fcntl.flock(dev.slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
    point_link(link, dev.path)
    watch_quiet(app, 2.0, dev)
    fcntl.flock(dev.slave, fcntl.LOCK_UN)
    took, got = until_online(dev)
    print("online %.2f s after the lock went" % took)
    if took > ONLINE_WITHIN:
        fail("online only %.2f s after the lock went" % took)
    expect_only_answers(got, "after the lock went")
    expect_key_reaches(app, dev, "m")

    # Unticked through the popup menu (its item follows DISCONNECT, LOG and
    # "select/copy text"): the file says so at once, and the next unplug
    # gives the dialog.
    app.menu("Down", "Down", "Down", "Down", "Return")
    end = time.time() + 3
    while time.time() < end and not (os.path.exists(ini) and "reconnect=false" in open(ini).read()):
        time.sleep(0.1)
    if not os.path.exists(ini) or "reconnect=false" not in open(ini).read():
        fail("Halvix64.ini after unticking: %r" % (open(ini).read() if os.path.exists(ini) else None))
    unplug(dev)
    expect_vanished_dialog(app)
    app.wait_title(PRODUCT)
    app.exit_through_menu()
    with open(ini) as f:
        saved = f.read()
    if "[connection]" not in saved or "reconnect=false" not in saved:
        fail("Halvix64.ini after exit: %r" % saved)
finally:
    if app.proc.poll() is None:
        app.proc.kill()

# --- unticked before the start -------------------------------------------
cfg = os.path.join(tmp, "config-off")
os.makedirs(cfg)
with open(os.path.join(cfg, "Halvix64.ini"), "w") as f:
    f.write("[connection]\nreconnect=false\n")
dev = Device()
point_link(link, dev.path)
app = App(link, "115200", env=dict(os.environ, XDG_CONFIG_HOME=cfg))
try:
    app.wait_title(online_title)
    unplug(dev)
    expect_vanished_dialog(app)
    app.wait_title(PRODUCT)
    app.exit_through_menu()
finally:
    if app.proc.poll() is None:
        app.proc.kill()
print("PASS")
