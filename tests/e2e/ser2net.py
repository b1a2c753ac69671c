"""The real ser2net (Debian's package) as the network end of a serial line:
it serves a pseudo-terminal on 127.0.0.1, either as Telnet with the
COM-PORT-OPTION (rfc2217://) or as raw bytes (tcp://).

    with Ser2net(dev.path, tmp, telnet=True) as server:
        App(server.url, "9600")
        ...
        server.kill()          # kill -9, as a crash would

The port is picked at run time and the server is up (it accepts a
connection) before the constructor returns; leaving the block ends it by
its PID whatever happened."""
import os
import signal
import socket
import subprocess
import time

# nouucplock: a pty's name holds a slash, so no UUCP lock file can be made.
CONFIG = """connection: &board
    accepter: %(accepter)s
    enable: on
    options:
      kickolduser: true%(options)s
    connector: serialdev(nouucplock),%(device)s,115200n81,local
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Ser2net:
    def __init__(self, device, tmp, telnet=True, options=None, timeout=10, env=None):
        """options: more lines for the connection's options, as a dict;
        env: more environment for ser2net (a preloaded driver shim)."""
        self.port = free_port()
        self.scheme = "rfc2217" if telnet else "tcp"
        self.url = "%s://127.0.0.1:%d" % (self.scheme, self.port)
        accepter = ("telnet(rfc2217)," if telnet else "") + "tcp,127.0.0.1,%d" % self.port
        self.config = os.path.join(tmp, "ser2net-%d.yaml" % self.port)
        self.log = os.path.join(tmp, "ser2net-%d.log" % self.port)
        with open(self.config, "w") as f:
            more = "".join("\n      %s: %s" % kv for kv in (options or {}).items())
            f.write(CONFIG % {"accepter": accepter, "device": device, "options": more})
        # It says "Unable to start mdns" on some machines: harmless.
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(["ser2net", "-n", "-d", "-c", self.config],
                                         stdout=log, stderr=subprocess.STDOUT,
                                         env=dict(os.environ, **(env or {})))
        try:
            self._wait_until_up(timeout)
        except BaseException:
            self.kill()
            raise

    def _wait_until_up(self, timeout):
        end = time.time() + timeout
        while time.time() < end:
            if self.proc.poll() is not None:
                raise RuntimeError("ser2net ended at start (status %s): %s" %
                                   (self.proc.returncode, open(self.log).read()))
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.5).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("ser2net did not accept connections on port %d within %d s" % (self.port, timeout))

    def kill(self):
        """kill -9 by its PID; waits for it to be gone."""
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        return False
