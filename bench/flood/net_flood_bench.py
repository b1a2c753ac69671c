"""A text flood through the real ser2net next to the same flood on a local
pseudo-terminal, in one run, with the real Halvix64 binary under a private
Xvfb. 8 MiB of printable lines are written to a pty as fast as it takes
them, then an ENQ; the time runs until its ACK is back on the pty. Locally
the program opens the pty itself; through ser2net it connects to
rfc2217://127.0.0.1:PORT at the same rate (and ser2net opens the pty), and
the ACK comes back through ser2net too.

ser2net runs twice: as Debian ships it (it forwards the serial side to the
network 64 bytes a read), and with 64 KiB buffers both ways (a setting a
fast line would use). For each, "server alone" is what a plain socket reader
gets from the same ser2net and the same flood: the ceiling the server puts on
any client. The CPU seconds the program and ser2net spent on each flood are
read from /proc. Each figure is the median of three rounds, taken in turn.
The final screen of each run through ser2net is checked against
halvix-replay of the same bytes.

Usage: python3 bench/flood/net_flood_bench.py [BUILD_DIR]   (needs ser2net, Xvfb)
"""
import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from flood_bench import APP, MIB, REPLAY, Device, run, screen_matches_replay, stop, window_of  # noqa: E402
from ser2net import Ser2net  # noqa: E402

RATE = 460800
ROUNDS = 3
PRODUCT = "Corvane (LINUX)   (build: 27-september-2021)  test"
CONFIGS = (("ser2net as shipped", {}),
           ("ser2net, 64 KiB buffers", {"dev-to-net-bufsize": 65536, "net-to-dev-bufsize": 65536}))


def text_flood(size=8 * MIB):
    out, i = bytearray(), 0
    while len(out) < size:
        out += b"%07d " % i + bytes(33 + (i * 7 + c) % 94 for c in range(72)) + b"\r\n"
        i += 1
    return bytes(out[:size])


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_program(*args):
    p = subprocess.Popen([APP, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wid = window_of(p.pid)
    if wid is None:
        stop(p)
        sys.exit("the program's window did not appear")
    # Online (a network port connects in the background), then settled.
    end = time.time() + 10
    while time.time() < end:
        title = run("xdotool", "getwindowname", wid, check=False)
        if title.endswith(PRODUCT) and ":%d " % RATE in title:
            break
        time.sleep(0.05)
    else:
        stop(p)
        sys.exit("the program did not go online with %s" % " ".join(args))
    run("xdotool", "windowfocus", "--sync", wid, check=False)
    time.sleep(1.0)
    return p, wid


def program_flood(data, server=None, check=None):
    """MiB/s of the flood through the program, its CPU seconds and
    ser2net's; check (a temporary folder) compares the final screen."""
    dev = Device()
    try:
        srv = Ser2net(dev.path, check or tempfile.mkdtemp(), options=server) if server is not None else None
        try:
            p, wid = start_program(srv.url if srv else dev.path, str(RATE))
            cpu0 = cpu_seconds(p.pid), cpu_seconds(srv.proc.pid) if srv else 0.0
            secs = dev.flood(data, b"\x05", b"\x06")
            cpu1 = cpu_seconds(p.pid), cpu_seconds(srv.proc.pid) if srv else 0.0
            note = ""
            if check and secs:
                time.sleep(0.5)
                ok, diff = screen_matches_replay(wid, data + b"\x05", check)
                note = "final screen equals halvix-replay" if ok else "final screen DIFFERS from halvix-replay (%s px)" % diff
            stop(p)
        finally:
            if srv:
                srv.kill()
    finally:
        dev.close()
    if not secs:
        return None, 0.0, 0.0, "no answer to the ENQ"
    return len(data) / MIB / secs, cpu1[0] - cpu0[0], cpu1[1] - cpu0[1], note


def server_alone(data, server):
    """MiB/s a plain socket reader gets from ser2net for the same flood."""
    dev = Device()
    tmp = tempfile.mkdtemp()
    try:
        with Ser2net(dev.path, tmp, options=server) as srv:
            c = socket.create_connection(("127.0.0.1", srv.port))
            c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            # SET-BAUDRATE, as the program asks, then the negotiation drained.
            c.sendall(bytes([255, 250, 44, 1]) + RATE.to_bytes(4, "big") + bytes([255, 240]))
            time.sleep(0.3)
            c.setblocking(False)
            try:
                while c.recv(65536):
                    pass
            except BlockingIOError:
                pass
            c.setblocking(True)

            def writer():
                os.set_blocking(dev.master, True)
                at = 0
                while at < len(data):
                    at += os.write(dev.master, data[at:at + 65536])

            t0 = time.perf_counter()
            w = threading.Thread(target=writer, daemon=True)
            w.start()
            got = 0
            c.settimeout(30)
            while got < len(data):
                b = c.recv(1 << 20)
                if not b:
                    break
                got += len(b)
            secs = time.perf_counter() - t0
            w.join(5)
            c.close()
    finally:
        dev.close()
    return len(data) / MIB / secs if got >= len(data) else None


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(v, unit=""):
    return "%8.2f%s" % (v, unit) if v is not None else "%8s%s" % ("-", unit)


def main():
    if not shutil.which("ser2net"):
        sys.exit("network flood benchmark: ser2net is not installed")
    if not os.path.exists(REPLAY):
        sys.exit("no %s: build first" % REPLAY)
    data = text_flood()
    tmp = tempfile.mkdtemp()
    local = []
    net = {name: [] for name, _ in CONFIGS}
    alone = {name: [] for name, _ in CONFIGS}
    notes = []
    for r in range(ROUNDS):
        local.append(program_flood(data))
        for name, options in CONFIGS:
            got = program_flood(data, options, tmp if r == 0 else None)
            net[name].append(got)
            if r == 0:
                notes.append("%s: %s" % (name, got[3]))
            alone[name].append(server_alone(data, options))

    local_rate = median([x[0] for x in local])
    print("Text flood, %d MiB of printable lines then an ENQ, rate %d; median of %d rounds" %
          (len(data) // MIB, RATE, ROUNDS))
    print("%-28s %10s %10s %12s %12s %14s" % ("", "MiB/s", "vs local", "program CPU", "ser2net CPU",
                                            "server alone"))
    print("%-28s %s %10s %11.2fs %12s %14s" % ("local pty", fmt(local_rate, "  "), "1.00x",
                                               median([x[1] for x in local]), "-", "-"))
    for name, _ in CONFIGS:
        rate = median([x[0] for x in net[name]])
        ratio = "%9.2fx" % (rate / local_rate) if rate and local_rate else "%10s" % "-"
        print("%-28s %s %s %11.2fs %11.2fs %s" % (name, fmt(rate, "  "), ratio,
                                                   median([x[1] for x in net[name]]),
                                                   median([x[2] for x in net[name]]),
                                                   fmt(median(alone[name]), " MiB/s")))
    for n in notes:
        print(n)


if __name__ == "__main__":
    main()
