"""The command line through the real binary, without an X display: what each
call prints, where, and its exit status."""
import os
import subprocess
import sys
import tempfile

APP = os.path.join(os.environ.get("HALVIX_BIN", "build"), "Halvix64")
RATES = "a whole number from 50 to 4000000"

# A fake sysfs tree: tty/<name>/device -> devices/<name>, whose driver link
# names the driver. ttyS0 is a serial8250 port without a UART behind it.
root = tempfile.mkdtemp()
for name, driver in (("ttyUSB10", "ftdi_sio"), ("ttyS5", "pxa2xx-uart"), ("ttyUSB2", "ftdi_sio"),
                     ("ttyACM1", "cdc_acm"), ("ttyS0", "serial8250"), ("ttyUSB0", "cp210x")):
    dev = os.path.join(root, "sys/devices", name)
    drv = os.path.join(root, "sys/drivers", driver)
    os.makedirs(dev, exist_ok=True)
    os.makedirs(drv, exist_ok=True)
    os.symlink(drv, os.path.join(dev, "driver"))
    tty = os.path.join(root, "sys/class/tty", name)
    os.makedirs(tty)
    os.symlink(dev, os.path.join(tty, "device"))
os.makedirs(os.path.join(root, "sys/class/tty/tty0"))  # a virtual console: not a port
os.makedirs(os.path.join(root, "dev"))

env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
env["HALVIX_SYS_CLASS_TTY"] = os.path.join(root, "sys/class/tty")
env["HALVIX_DEV_DIR"] = os.path.join(root, "dev")

# (arguments, exit status, what standard output must be or start with, a
#  piece standard error must hold or None for empty)
CASES = [
    (["--version"], 0, ("equals", "Halvix64 1.0.0\n"), None),
    (["-v"], 0, ("equals", "Halvix64 1.0.0\n"), None),
    (["--help"], 0, ("starts", "Usage: Halvix64 [OPTIONS] [DEVICE [BAUD]]\n"), None),
    (["-h"], 0, ("starts", "Usage: Halvix64 [OPTIONS] [DEVICE [BAUD]]\n"), None),
    (["--list-ports"], 0, ("equals", "/dev/ttyACM1\n/dev/ttyUSB0\n/dev/ttyUSB2\n/dev/ttyUSB10\n/dev/ttyS5\n"), None),
    (["/dev/ttyUSB0", "4000001"], 2, ("equals", ""), "BAUD '4000001' is not " + RATES),
    (["/dev/ttyUSB0", "49"], 2, ("equals", ""), "BAUD '49' is not " + RATES),
    (["/dev/ttyUSB0", "0"], 2, ("equals", ""), "BAUD '0' is not " + RATES),
    (["/dev/ttyUSB0", "99999999999"], 2, ("equals", ""), "BAUD '99999999999' is not " + RATES),
    (["/dev/ttyUSB0", "115200.5"], 2, ("equals", ""), "BAUD '115200.5' is not " + RATES),
    (["/dev/ttyUSB0", "fast"], 2, ("equals", ""), "BAUD 'fast' is not " + RATES),
    (["--frobnicate"], 2, ("equals", ""), "unknown option 'frobnicate' (accepted: --help, --version, --list-ports)"),
    (["/dev/ttyUSB0", "115200", "extra"], 2, ("equals", ""), "too many arguments (3)"),
    (["--list-ports", "/dev/ttyUSB0"], 2, ("equals", ""), "--list-ports takes no DEVICE or BAUD"),
    # Without a display a program that would open its window says so: the
    # rate itself was accepted.
    (["/dev/ttyUSB0", "9600"], 1, ("equals", ""), "needs an X display"),
    (["/dev/ttyUSB0", "50"], 1, ("equals", ""), "needs an X display"),
    (["/dev/ttyUSB0", "1234567"], 1, ("equals", ""), "needs an X display"),
    (["/dev/ttyUSB0", "4000000"], 1, ("equals", ""), "needs an X display"),
]

failed = 0
for args, status, (how, out), err in CASES:
    p = subprocess.run([APP, *args], capture_output=True, text=True, env=env, timeout=20)
    problems = []
    if p.returncode != status:
        problems.append("exit status %d, wanted %d" % (p.returncode, status))
    if (how == "equals" and p.stdout != out) or (how == "starts" and not p.stdout.startswith(out)):
        problems.append("stdout %r" % p.stdout)
    if err is None and p.stderr:
        problems.append("stderr %r" % p.stderr)
    if err is not None and (err not in p.stderr or p.stderr.count("\n") != 1):
        problems.append("stderr %r, wanted one line holding %r" % (p.stderr, err))
    if problems:
        failed += 1
        print("FAIL %s: %s" % (" ".join(args), "; ".join(problems)))
print("%d passed, %d failed" % (len(CASES) - failed, failed))
sys.exit(1 if failed else 0)
