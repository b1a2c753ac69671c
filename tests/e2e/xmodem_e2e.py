"""XMODEM with the real program and a real peer: a pretend board that runs
lrzsz's sx and rx behind a pseudo-terminal. F12 downloads a file from it and
F11 uploads one to it, both through the program's own file dialogs."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN, App, fail  # noqa: E402

tmp = tempfile.mkdtemp()
board_sends = os.path.join(tmp, "from-board.bas")
board_got = os.path.join(tmp, "board-received.bin")
saved = os.path.join(tmp, "saved.bas")
upload = os.path.join(tmp, "upload.bas")
devlink = os.path.join(tmp, "board")

# What the board sends: 300 bytes of text ending in CR LF (the download
# strips the NULs that pad the last block and keeps the CR LF).
text = b"".join(b"10 PRINT \"LINE %03d\"\r\n" % i for i in range(14))[:298] + b"\r\n"
with open(board_sends, "wb") as f:
    f.write(text)
with open(upload, "wb") as f:
    f.write(b"10 PRINT \"HI\"   \r\n20 GOTO 10\n\xc3\tEND")

board = subprocess.Popen([os.path.join(BIN, "tools", "halvix-fakeboard"), "--send", board_sends,
                          "--receive-into", board_got, "--workdir", tmp, "--link", devlink],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
board.stdout.readline()
app = App()
try:
    app.menu("Down", "Return")
    dlg = app.find_window("^Connect . . .$")
    dx, dy, _, _ = app.geometry(dlg)
    app.click(dx + 13 + 20, dy + 74 + 15)
    app.click(dx + 13 + 80, dy + 34 + 14)
    app.key("ctrl+a")
    app.type(devlink)
    app.click(dx + 251 + 40, dy + 74 + 15)
    time.sleep(0.5)

    # Download.
    app.key("F12")
    app.find_window("^XModem SAVE$", timeout=15)
    time.sleep(0.3)
    app.type(saved)
    app.key("Return")
    end = time.time() + 15
    while time.time() < end and not os.path.exists(saved):
        time.sleep(0.2)
    time.sleep(0.3)
    got = open(saved, "rb").read() if os.path.exists(saved) else b""
    if got != text:
        fail("downloaded file differs: %d bytes, want %d" % (len(got), len(text)))

    # Upload: the file is cleaned up as text (CR line ends, no trailing
    # spaces, bit 7 cleared) and padded with NULs to a whole block.
    app.key("F11")
    app.find_window("^XModem LOAD$", timeout=15)
    time.sleep(0.3)
    app.type(upload)
    app.key("Return")
    want = b"10 PRINT \"HI\"\r20 GOTO 10\rC\tEND\r"
    want += b"\0" * (128 - len(want))
    end = time.time() + 15
    got = b""
    while time.time() < end:
        if os.path.exists(board_got):
            got = open(board_got, "rb").read()
            if len(got) >= len(want):
                break
        time.sleep(0.2)
    if got != want:
        fail("board received %r" % got)

    app.menu("Up", "Return")
    if app.wait_exit() != 0:
        fail("exit status")
finally:
    board.terminate()
    board.wait()
print("PASS")
