"""A USB serial adapter that comes back under another node name, in a fake
device tree (HALVIX_DEV_DIR): the program, started on DEV/ttyUSB0, finds it
again as DEV/ttyUSB1 by its name under DEV/serial/by-id, and once more when
it is unplugged from there and comes back as ttyUSB2. Another adapter that
gets ttyUSB0 meanwhile is left alone. The nodes are symbolic links to
pseudo-terminals; unplugging closes the pty and removes the node and its
by-id link, as udev does."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import ACK, ENQ, App, Device, fail, point_link, until_online, windows_named  # noqa: E402

PRODUCT = "Corvane (LINUX)   (build: 27-september-2021)  test"

tmp = tempfile.mkdtemp()
dev_dir = os.path.join(tmp, "dev")
sys_dir = os.path.join(tmp, "sys-class-tty")
by_id_dir = os.path.join(dev_dir, "serial", "by-id")
OURS = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
OTHER = "usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0"
os.makedirs(by_id_dir)
os.makedirs(sys_dir)
first = os.path.join(dev_dir, "ttyUSB0")
waiting_title = "waiting for %s   %s" % (first, PRODUCT)


def plug(node, name=OURS):
    dev = Device()
    point_link(os.path.join(dev_dir, node), dev.path)
    point_link(os.path.join(by_id_dir, name), "../../" + node)
    return dev


def unplug(dev, node):
    dev.close()
    os.unlink(os.path.join(dev_dir, node))
    os.unlink(os.path.join(by_id_dir, OURS))


def expect_waiting(other=None):
    """The title says it waits, no dialog comes, and another adapter gets no
    answer for a second."""
    app.wait_title(waiting_title, timeout=3)
    end = time.time() + 1.0
    while time.time() < end:
        if app.visible_windows() != 1 or windows_named("^Halvix - Error$"):
            fail("a dialog appeared while waiting")
        if other:
            other.write(ENQ)
            if other.read(1, timeout=0.1):
                fail("the program answered another adapter on the old node")
        time.sleep(0.1)
    if app.title() != waiting_title:
        fail("title %r while another adapter has the old node" % app.title())


def expect_found(dev, key):
    _, got = until_online(dev)
    if got.strip(ACK):
        fail("the adapter was found again, but its pty also received %r" % got)
    app.type(key)
    got = dev.read(2, timeout=1.5)
    if got != key.encode():
        fail("typed %r; the adapter received %r" % (key, got))
    # The title says online at the same rate.
    end = time.time() + 2
    while time.time() < end and app.title() == waiting_title:
        time.sleep(0.05)
    if not app.title().endswith(":115200   " + PRODUCT):
        fail("title %r once found again" % app.title())


dev = plug("ttyUSB0")
env = dict(os.environ, HALVIX_DEV_DIR=dev_dir, HALVIX_SYS_CLASS_TTY=sys_dir,
           XDG_CONFIG_HOME=os.path.join(tmp, "config"))
app = App(first, "115200", env=env)
try:
    app.wait_title("%s:115200   %s" % (first, PRODUCT))

    unplug(dev, "ttyUSB0")
    expect_waiting()
    other = plug("ttyUSB0", OTHER)
    expect_waiting(other)
    dev = plug("ttyUSB1")
    expect_found(dev, "a")

    # Unplugged from its new node, it is still the adapter waited for.
    unplug(dev, "ttyUSB1")
    expect_waiting()
    dev = plug("ttyUSB2")
    expect_found(dev, "b")
    if other.read(1, timeout=0.1):
        fail("the other adapter received bytes")

    app.exit_through_menu()
finally:
    if app.proc.poll() is None:
        app.proc.kill()
print("PASS")
