"""A board that goes away in the middle of an XMODEM upload, then of a paste,
while the program reconnects by itself (`Halvix64 LINK`, LINK a symbolic
link to a pseudo-terminal). The upload ends with its message, the paste
ends; the pty that comes back behind the link receives nothing of either,
only what is typed after the reconnection."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Device, fail, point_link, until_online, windows_named  # noqa: E402

PRODUCT = "Corvane (LINUX)   (build: 27-september-2021)  test"
ENQ, ACK, NAK, CAN, SOH = b"\x05", b"\x06", b"\x15", b"\x18", b"\x01"

tmp = tempfile.mkdtemp()
link = os.path.join(tmp, "LINK")
online_title = "%s:115200   %s" % (link, PRODUCT)
waiting_title = "waiting for %s   %s" % (link, PRODUCT)


def read_until(dev, marker, what, timeout=10):
    got = b""
    end = time.time() + timeout
    while time.time() < end and marker not in got:
        got += dev.read(1, timeout=0.1)
    if marker not in got:
        fail("%s: waited for %r, got %r" % (what, marker, got))
    return got


def unplug(dev):
    dev.close()
    os.unlink(link)


def plug_in_again():
    dev = Device()
    point_link(link, dev.path)
    return dev


def expect_connected(dev):
    """An ENQ sent to the new pty is answered, and nothing else reaches it."""
    _, got = until_online(dev)
    # Anything left of the paste or the upload would arrive by now.
    got += dev.read(1, timeout=1.5)
    if got.strip(ACK):
        fail("the new pty received %r besides the ENQs' answers" % got)
    app.wait_title(online_title, timeout=2)


def expect_key_reaches(dev, key):
    app.type(key)
    got = dev.read(len(key) + 1, timeout=1.5)
    if got != key.encode():
        fail("typed %r; the pty received %r" % (key, got))


upload = os.path.join(tmp, "upload.bas")
with open(upload, "wb") as f:
    f.write(b"".join(b"%d PRINT \"UPLOAD LINE %d\"\r\n" % (i * 10, i) for i in range(1, 40)))
paste = "".join("%d REM a line of the paste that never ends\n" % (i * 10) for i in range(1, 300))

dev = Device()
point_link(link, dev.path)
app = App(link, "115200")
clip = None
try:
    app.wait_title(online_title)

    # --- XMODEM upload: gone after the first block ------------------------
    app.key("F11")
    read_until(dev, b"\x1b[23~", "F11")
    dev.write(b"XMODEM RECEIVE\r\n")
    read_until(dev, CAN, "the upload's CAN")
    dev.write(ACK)
    app.find_window("^XModem LOAD$", timeout=15)
    time.sleep(0.3)
    app.type(upload)
    app.key("Return")
    read_until(dev, b"XMODEM RECEIVE\r", "the upload's command")
    dev.write(NAK)
    block = read_until(dev, SOH, "the first block")
    block = block[block.index(SOH):]
    block += dev.read(132 - len(block))
    if len(block) != 132 or block[1:3] != b"\x01\xfe":
        fail("the first block: %r" % block)
    unplug(dev)
    app.find_window("^Halvix64$", timeout=5)  # "XModem upload not completed"
    if windows_named("^Halvix - Error$"):
        fail("an error dialog besides the upload's message")
    # Back while the message is still open: the upload must not go on.
    app.wait_title(waiting_title, timeout=3)
    dev = plug_in_again()
    time.sleep(1.0)
    app.key("Return")  # the message's OK
    end = time.time() + 5
    while windows_named("^Halvix64$") and time.time() < end:
        time.sleep(0.1)
    expect_connected(dev)
    expect_key_reaches(dev, "u")

    # --- paste from the clipboard: gone in the middle ---------------------
    clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    clip.stdin.write(paste.encode())
    clip.stdin.close()
    time.sleep(0.3)
    # "paste" is the popup menu's first submenu: walk down until Right opens one.
    x, y, w, h = app.geometry()
    app.click(x + w // 2, y + h // 2, 3)
    time.sleep(0.4)
    base = app.visible_windows()
    for _ in range(12):
        app.key("Down", "Right")
        time.sleep(0.2)
        if app.visible_windows() > base:
            break
    else:
        fail("no submenu in the popup menu")
    app.key("Return")  # "from clipboard"
    sent = read_until(dev, b"\r", "the paste's first line")
    if not paste.replace("\n", "\r").encode().startswith(sent):
        fail("the paste began with %r" % sent)
    unplug(dev)
    app.wait_title(waiting_title, timeout=3)
    dev = plug_in_again()
    expect_connected(dev)
    if app.visible_windows() != 1:
        fail("a dialog is open after the paste ended")
    expect_key_reaches(dev, "p")

    app.exit_through_menu()
finally:
    if app.proc.poll() is None:
        app.proc.kill()
    if clip:
        clip.kill()
        clip.wait()
print("PASS")
