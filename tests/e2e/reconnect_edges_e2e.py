"""Reconnecting at its edges, through the real window, with pseudo-terminals
as the devices.

- A board that comes back at once (its pty closed and a new one behind the
  same link with no gap, as a USB bridge re-enumerating fast) is picked up.
- Nodes that are there but cannot be opened are waited out quietly and
  cheaply: one nobody may open yet (EACCES, udev still setting the
  permissions; a preloaded stand-in refuses the open) and one that is no
  terminal (a FIFO). Once the node can be opened the program connects.
- DISCONNECT from the menu and Ctrl+Space end the wait: a board put back
  afterwards is left alone.
- Started on a bare /dev/pts/N, the program never waits for that number to
  come back: it is another program's terminal then."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import ACK, BIN, ENQ, App, Device, fail, point_link, until_online, windows_named  # noqa: E402

PRODUCT = "Corvane (LINUX)   (build: 27-september-2021)  test"
# What a wait may cost, as a share of one core: the idle figure with no
# node at all is under half a per cent.
WAIT_CPU = 0.02

tmp = tempfile.mkdtemp()
link = os.path.join(tmp, "LINK")
flag = os.path.join(tmp, "deny")
online_title = "%s:115200   %s" % (link, PRODUCT)
waiting_title = "waiting for %s   %s" % (link, PRODUCT)


def expect_left_alone(dev, seconds, what):
    """dev's ENQs go unanswered for the time given: nothing has it open."""
    end = time.time() + seconds
    while time.time() < end:
        dev.write(ENQ)
        got = dev.read(1, timeout=0.1)
        if got:
            fail("%s: the program answered %r" % (what, got))


def wait_quietly(app, seconds, what):
    """For the time given: no dialog, the waiting title, and little CPU."""
    cpu_start, wall_start = app.cpu_seconds(), time.time()
    end = time.time() + seconds
    while time.time() < end:
        if app.visible_windows() != 1 or windows_named("^Halvix - Error$"):
            fail("%s: a dialog appeared while waiting" % what)
        if app.title() != waiting_title:
            fail("%s: title %r while waiting" % (what, app.title()))
        time.sleep(0.1)
    cpu = (app.cpu_seconds() - cpu_start) / (time.time() - wall_start)
    print("%s: waiting costs %.1f %% of one core" % (what, cpu * 100))
    if cpu > WAIT_CPU:
        fail("%s: waiting costs %.1f %% of one core" % (what, cpu * 100))


# Within a few of the program's looks (four a second) even on a loaded
# machine; a missed device never answers at all.
ONLINE_WITHIN = 3.0


def expect_online_soon(dev, what):
    took, got = until_online(dev)
    print("%s: online %.2f s after" % (what, took))
    if took > ONLINE_WITHIN:
        fail("%s: online only %.2f s after" % (what, took))
    if got.strip(ACK):
        fail("%s: the new pty received %r besides the ENQs' answers" % (what, got))


env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "config"),
           LD_PRELOAD=os.path.join(BIN, "tests", "halvix-deny-open.so"),
           HALVIX_DENY_PATH=link, HALVIX_DENY_FLAG=flag)
dev = Device()
point_link(link, dev.path)
app = App(link, "115200", env=env)
try:
    app.wait_title(online_title)
    if until_online(dev)[0] > ONLINE_WITHIN:
        fail("the first pty answered late")

    # Replugged at once: the old pty closes and a new one stands behind the
    # link before the program could look at the node.
    for i in range(5):
        new = Device()
        dev.close()
        point_link(link, new.path)
        dev = new
        expect_online_soon(dev, "replugged at once (%d)" % (i + 1))
    app.wait_title(online_title, timeout=2)

    # Back, but nobody may open it yet.
    with open(flag, "w"):
        pass
    new = Device()
    dev.close()
    point_link(link, new.path)
    dev = new
    app.wait_title(waiting_title, timeout=3)
    wait_quietly(app, 2.0, "permission denied")
    expect_left_alone(dev, 0.3, "permission denied")
    os.unlink(flag)
    expect_online_soon(dev, "permissions set")

    # Back as something that is no terminal at all.
    fifo = os.path.join(tmp, "fifo")
    os.mkfifo(fifo)
    dev.close()
    point_link(link, fifo)
    app.wait_title(waiting_title, timeout=3)
    wait_quietly(app, 2.0, "a FIFO")
    dev = Device()
    point_link(link, dev.path)
    expect_online_soon(dev, "a pty again after the FIFO")

    # DISCONNECT (the menu's first item) ends the wait.
    dev.close()
    app.wait_title(waiting_title, timeout=3)
    app.menu("Down", "Return")
    app.wait_title(PRODUCT, timeout=3)
    dev = Device()
    point_link(link, dev.path)
    expect_left_alone(dev, 1.5, "after DISCONNECT")

    # Ctrl+Space connects again to the last device; on the next unplug it
    # ends the wait.
    app.key("ctrl+space")
    app.wait_title(online_title, timeout=3)
    dev.close()
    app.wait_title(waiting_title, timeout=3)
    app.key("ctrl+space")
    app.wait_title(PRODUCT, timeout=3)
    dev = Device()
    point_link(link, dev.path)
    expect_left_alone(dev, 1.5, "after Ctrl+Space")
    if windows_named("^Halvix - Error$"):
        fail("a dialog after the user ended the wait")
    app.exit_through_menu()
finally:
    if app.proc.poll() is None:
        app.proc.kill()
dev.close()

# A bare pseudo-terminal: its number is taken by the next pty opened.
dev = Device()
bare = dev.path
app = App(bare, "115200", env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "config-bare")))
try:
    app.wait_title("%s:115200   %s" % (bare, PRODUCT))
    dev.close()
    others = []
    while len(others) < 20:
        others.append(Device())
        if others[-1].path == bare:
            break
    # The unplug is told at once, as without reconnecting: no wait.
    app.find_window("^Halvix - Error$", timeout=5)
    if app.title().startswith("waiting for"):
        fail("a bare pty is waited for: title %r" % app.title())
    if others[-1].path == bare:
        expect_left_alone(others[-1], 1.5, "another program's pty on the same number")
    else:
        # Another program on this machine took the number first: it is
        # left alone all the same, which only the title can show here.
        print("%s was taken by another program before this test's pty" % bare)
    app.key("Return")
    app.wait_title(PRODUCT)
    app.exit_through_menu()
    for other in others:
        other.close()
finally:
    if app.proc.poll() is None:
        app.proc.kill()
print("PASS")
