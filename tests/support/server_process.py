"""A server program (nginx, squid) run by a test or the demo itself: in the
foreground as our own child, on free ports of 127.0.0.1, with its config, pid
and log files in a folder of ours. Never the system's service.

The subclass writes its config for the ports it is given and names the
command line; start() retries with other ports when one was taken between
choosing it and the server binding it, and stop() ends the process (also when
the test fails: use it as a context manager)."""
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import time

START_SECONDS = 20
STOP_SECONDS = 10
ATTEMPTS = 4


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


try:
    _prctl = ctypes.CDLL(None).prctl  # looked up here, not in the forked child
except (OSError, AttributeError):
    _prctl = None
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Linux: the server ends if the test is killed before it can stop it.
    # (A server that later changes its user id loses this; stop() remains.)
    if _prctl is not None:
        _prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def stop_on_termination():
    """Makes SIGTERM (ctest's timeout, kill) leave by SystemExit, so that the
    finally blocks and context managers stop the servers on the way out."""
    def leave(number, frame):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)  # a second one would cut the stopping short
        raise SystemExit(128 + number)
    signal.signal(signal.SIGTERM, leave)


class ServerProcess:
    name = "server"
    port_count = 1

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.process = None
        self.ports = []

    # For the subclass.
    def write_config(self, ports):
        raise NotImplementedError

    def command(self):
        raise NotImplementedError

    def log_files(self):
        return []

    def start(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        for _ in range(ATTEMPTS):
            ports = [free_port() for _ in range(self.port_count)]
            self.write_config(ports)
            output = open(os.path.join(self.folder, "output.log"), "ab")
            with output:
                self.process = subprocess.Popen(self.command(), cwd=self.folder,
                                                stdin=subprocess.DEVNULL, stdout=output,
                                                stderr=subprocess.STDOUT,
                                                preexec_fn=_die_with_parent)
            deadline = time.monotonic() + START_SECONDS
            while self.process.poll() is None and time.monotonic() < deadline:
                if all(accepts(port) for port in ports):
                    self.ports = ports
                    return self
                time.sleep(0.05)
            self.stop()
            if "in use" not in self.logs():
                break
        raise RuntimeError("%s did not start in %s:\n%s" % (self.name, self.folder, self.logs()))

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.terminate()
        try:
            self.process.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def logs(self):
        """The tail of every log, for a failure message."""
        text = []
        for path in [os.path.join(self.folder, "output.log")] + self.log_files():
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    text.append("--- %s\n%s" % (path, "".join(f.readlines()[-30:])))
            except OSError:
                pass
        return "\n".join(text)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
