#!/usr/bin/env python3
"""Windows' background transfer service (BITS) under Wine against our own
detached transfer, on the update of scripts/bench-background.py.

Publishes the same update (a SIZE MB incompressible TarnProSis.exe, no
patch) and serves it with nginx twice: with limit_rate standing for a
2 Mbit/s line (250000 bytes a second per connection) and ten times as fast
for the cases where only what happens counts. nginx logs each request's
status, bytes sent, Range and If-Range. bench/bits_trial.exe drives BITS
through IBackgroundCopyManager; TarnPro.exe in background mode is ours.

  1. BITS, a LOW priority job for the archive on the 2 Mbit/s line: outcome,
     time, average rate, the file against the server's;
  2. ours on the same line, no TAXAMAXIMA: time from starting TarnPro.exe to
     "background transfer: done", average rate over the archive;
  3. BITS priorities: a FOREGROUND job for a 1 MB file created while a LOW
     job transfers the archive; then both cancelled, and a job after them;
  4. BITS, the trial's process killed a third of the way: does the job go
     on, and does the next run find it; Suspend;
  5. the wineserver killed a third of the way (a log-off, a reboot): does
     BITS's job survive, what is left on the disk; ours, and whether its
     next start resumes with Range;
  6. the server's file rewritten in place a third of the way, and the line
     cut there (nginx stopped, started again on the same port 3 s later):
     BITS, then ours;
  7. a server that accepts and never answers: BITS's job after 60 s and a
     second job queued behind it; ours with TEMPOVERIFICACAO=5000;
  8. BITS through a proxy (squid; the server's name known only to squid),
     set on the job and as the service's http_proxy;
  9. BITS with the group policy's bandwidth cap (MaxTransferRateOnSchedule).

Each BITS case starts on a fresh wineserver: a cancel can bring the service
down for every later job.

    scripts/bench-bits.py [--build build/windows] [--size-mb 30]
"""
import argparse
import importlib.util
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import server_process  # noqa: E402
import suite_setup  # noqa: E402
import wine_gui  # noqa: E402
from nginx_server import NginxServer  # noqa: E402
from squid_proxy import SquidProxy  # noqa: E402

_spec = importlib.util.spec_from_file_location(
    "bench_background", os.path.join(ROOT, "scripts", "bench-background.py"))
bench_background = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(bench_background)

LINE = bench_background.LINE_BYTES_PER_SECOND
FAST = 10 * LINE
PROXIED_HOST = "atualizacao.invalid"
RANGES_FORMAT = ("    log_format ranges '$msec \"$request\" $status $body_bytes_sent "
                 "range=\"$http_range\" if_range=\"$http_if_range\"';\n")
BITS_POLICY = r"HKLM\Software\Policies\Microsoft\Windows\BITS"


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def fields(line):
    """The key=value pairs of one of bits_trial's lines."""
    return {key: value.strip('"') for key, value in re.findall(r'(\w+)=("[^"]*"|\S+)', line)}


class Trial:
    """One run of bits_trial.exe: its lines as they come, its end line."""

    def __init__(self, env, *args):
        self.lines = []
        self.process = subprocess.Popen(
            [bench_background.wine_run(), TRIAL_EXE] + list(args), env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, bufsize=1)
        # Read on a thread of its own: a job that makes no progress prints nothing.
        self.queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.queue.put(line)
        self.queue.put(None)

    def read_until(self, done, timeout):
        """Reads lines until done(fields) holds or the process ends; the
        fields of the line that matched, else None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.queue.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if line is None:
                self.queue.put(None)
                return None
            self.lines.append(line.rstrip())
            if done(fields(line)):
                return fields(line)
        return None

    def bytes_past(self, count, timeout=120):
        return self.read_until(lambda f: int(f.get("bytes", 0)) >= count, timeout) or {}

    def end(self, timeout=900):
        found = self.read_until(lambda f: self.lines[-1].startswith("end "), timeout)
        if found is None:
            self.kill()
        self.process.wait(timeout=60)
        return found or {}

    def kill(self):
        self.process.kill()
        self.process.wait()

    def line(self, head):
        return next((fields(line) for line in self.lines if line.startswith(head)), {})


def requests(nginx, path):
    """nginx's log lines for PATH, as (status, bytes sent, Range)."""
    lines = getattr(nginx, "earlier", []) + ranges_log(nginx)
    return [(int(m.group(1)), int(m.group(2)), m.group(3))
            for m in (re.search(r'"GET %s HTTP/1.1" (\d+) (\d+) range="([^"]*)"'
                                % re.escape(path), line) for line in lines) if m]


def ranges_log(nginx):
    log = os.path.join(nginx.folder, "ranges.log")
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as f:
        return f.read().splitlines()


def ranges_server(folder, root, rate):
    return NginxServer(folder, [root], rate, http_directives=RANGES_FORMAT,
                       server_directives="access_log %s ranges;"
                       % os.path.join(folder, "ranges.log")).start()


def restart_on_same_port(nginx):
    port = nginx.ports[0]
    nginx.stop()
    # start() empties the server's folder, its log with it.
    nginx.earlier = getattr(nginx, "earlier", []) + ranges_log(nginx)
    time.sleep(3)
    chosen, server_process.free_port = server_process.free_port, lambda: port
    try:
        nginx.start()
    finally:
        server_process.free_port = chosen


def wine_temp_files(prefix):
    """BITS's partial files (BIT*.tmp) in the prefix, with their sizes."""
    found = []
    for folder, _, names in os.walk(os.path.join(prefix, "drive_c", "users")):
        found += [(name, os.path.getsize(os.path.join(folder, name)))
                  for name in names if name.startswith("BIT") and name.endswith(".tmp")]
    return found


def detached_transfer_pids(env):
    """The process ids of our background transfer in this prefix."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read()
            with open("/proc/%s/environ" % entry, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if (b"--segundoplano" in command
                and ("WINEPREFIX=" + env["WINEPREFIX"]).encode() in environ):
            pids.append(int(entry))
    return pids


def await_transfer_end(env, timeout):
    """Seconds until no background transfer runs in the prefix."""
    started = time.monotonic()
    while detached_transfer_pids(env) and time.monotonic() - started < timeout:
        time.sleep(0.1)
    return time.monotonic() - started


def main():
    global TRIAL_EXE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "windows"))
    parser.add_argument("--size-mb", type=int, default=30)
    parser.add_argument("--cases", default="1,2,3,4,5,6,7,8,9",
                        help="the numbered cases to run, say 1,2")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    fixtures = os.path.join(build, "fixtures")
    tarnpro = os.path.join(build, "TarnPro.exe")
    TRIAL_EXE = os.path.join(build, "bench", "bits_trial.exe")
    subprocess.run(["cmake", "--build", build, "--target", "TarnPro", "tarnpro-publish",
                    "tarnpro_fixtures", "bits_trial"], check=True, stdout=subprocess.DEVNULL)

    cases = set(int(n) for n in args.cases.split(","))
    work = tempfile.mkdtemp(prefix="tarnpro-bench-bits.")
    os.chmod(work, 0o755)  # squid, run as another user, writes its logs below
    xvfb = wine_gui.Xvfb()
    prefix = os.environ.get("TARNPRO_WINEPREFIX", os.path.expanduser("~/.cache/tarnpro-wine-bench"))
    env = suite_setup.wine_env(prefix, xvfb.display)
    servers = []
    stalled = socket.socket()
    figures = []

    def say(text):
        figures.append(text)
        print(text, flush=True)

    try:
        root = os.path.join(work, "server")
        downloads = bench_background.publish_update(
            work, root, fixtures, os.path.join(build, "tools", "publish", "tarnpro-publish.exe"),
            env, args.size_mb)
        archive_name = next(n for n in os.listdir(os.path.join(downloads, "tarnpro"))
                            if n.startswith("TarnProSis_") and n.endswith(".zip"))
        archive = os.path.join(downloads, "tarnpro", archive_name)
        archive_path = "/downloads/tarnpro/" + archive_name
        size = os.path.getsize(archive)
        with open(os.path.join(root, "small.bin"), "wb") as f:
            f.write(os.urandom(1024 * 1024))
        # Copies of the archive for the cases that rewrite or race on it.
        for name in ("rewritten.zip", "cut.zip"):
            shutil.copyfile(archive, os.path.join(root, name))
        line = ranges_server(os.path.join(work, "nginx-line"), root, LINE)
        fast = ranges_server(os.path.join(work, "nginx-fast"), root, FAST)
        servers += [line, fast]
        key = suite_setup.public_key_line(PUB)
        out = os.path.join(work, "out")
        os.makedirs(out)

        def url(server, path):
            return "http://%s%s" % (server.addresses[0], path)

        def target(name):
            return windows_path(os.path.join(out, name))

        def same_as(name, original):
            got = os.path.join(out, name)
            return os.path.exists(got) and suite_setup.same_file(got, original)

        def base_with(name, address, extra=""):
            base = os.path.join(work, name, "Suíte Tarn")
            suite_setup.make_base(base, tarnpro, fixtures, "old",
                                  settings=suite_setup.settings_text(address, key) +
                                  "SEGUNDOPLANO=S\r\n" + extra)
            return base

        def ours_until_part(name, count):
            """A start in background mode on the fast server, back once the
            transfer's part holds COUNT bytes."""
            base = base_with(name, fast.addresses[0])
            bench_background.start_to_main(base, env)
            part = os.path.join(base, "versoes", "segundoplano", archive_name + ".part")
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and (
                    not os.path.exists(part) or os.path.getsize(part) < count):
                time.sleep(0.05)
            return base, part

        def staged_in(base):
            staged = os.path.join(base, "versoes", "segundoplano", archive_name)
            return ("identical" if os.path.exists(staged) and suite_setup.same_file(staged, archive)
                    else "nothing staged")

        def transfer_lines(base, count=2):
            lines = [line[24:] for line in suite_setup.log_text(base).splitlines()
                     if "[segundo plano]" in line]
            return " | ".join(lines[-count:])

        say("archive %s: %d bytes; line %d B/s, fast server %d B/s"
            % (archive_name, size, LINE, FAST))
        def fresh_service():
            """Each case on a service of its own: a cancel can break the
            service for every later job. Wine's first start in a prefix and
            the service's first start cost seconds; no figure pays them."""
            suite_setup.stop_wine(None, env)
            Trial(env, "create", "warm", url(fast, "/small.bin"), target("warm.bin")).end(120)

        def service_answers():
            probe = Trial(env, "attach", "nothing", "--timeout", "1")
            probe.end(60)
            return "yes" if not probe.line("manager_failed") else (
                "no (%s)" % probe.line("manager_failed").get("hr"))

        # 1. BITS on the line
        if 1 in cases:
            fresh_service()
            trial = Trial(env, "create", "line", url(line, archive_path), target("line.zip"),
                          "--priority", "low", "--timeout", str(size / LINE * 3 + 60))
            end = trial.end()
            seconds = float(end.get("t", "nan"))
            say("1. BITS, LOW job on the line: %s in %.1f s, %.0f B/s (line %d B/s), file %s; "
                "priority read back %s; %s; requests %s"
                % (end.get("state"), seconds, int(end.get("bytes", 0)) / seconds, LINE,
                   "identical" if same_as("line.zip", archive) else "DIFFERENT",
                   trial.line("priority_read_back").get("priority_read_back"),
                   " ".join("%s=%s" % i for i in trial.line("interfaces").items()),
                   requests(line, archive_path)))

        # 2. ours on the line
        if 2 in cases:
            before = len(requests(line, archive_path))
            base = base_with("ours-line", line.addresses[0])
            started = time.monotonic()
            main_started, _, _ = bench_background.start_to_main(base, env)
            done = bench_background.await_log(base, "background transfer: done",
                                              size / LINE * 3 + 120)
            total = time.monotonic() - started
            began, ended = bench_background.log_times(
                base, "fetching", "fetched, signature and listing verified")
            staged = os.path.join(base, "versoes", "segundoplano", archive_name)
            say("2. ours on the line: main program at %.1f s, transfer %s at %.1f s from the "
                "start; archive %.1f s, %.0f B/s; staged file %s; requests %s"
                % (main_started or float("nan"), "done" if done else "NOT done", total,
                   ended - began if began else float("nan"),
                   size / (ended - began) if began and ended > began else float("nan"),
                   "identical" if os.path.exists(staged) and suite_setup.same_file(staged, archive)
                   else "missing", requests(line, archive_path)[before:]))

        # 3. BITS priorities: FIFO or not
        if 3 in cases:
            fresh_service()
            low = Trial(env, "create", "low", url(line, archive_path), target("low.zip"),
                        "--priority", "low", "--timeout", "600")
            low.bytes_past(256 * 1024)
            high = Trial(env, "create", "foreground", url(line, "/small.bin"), target("small.bin"),
                         "--priority", "foreground", "--timeout", "30")
            high_end = high.end()
            say("3. BITS priorities: FOREGROUND job for 1 MB created while a LOW job transfers: "
                "%s after %s s (bytes %s), priority read back %s"
                % (high_end.get("state"), high_end.get("t"), high_end.get("bytes"),
                   high.line("priority_read_back").get("priority_read_back")))
            low.kill()
            cancels = [Trial(env, "cancel", name) for name in ("low", "foreground")]
            for cancel in cancels:
                cancel.end(60)
            # Does a cancelled job still hold the queue?
            after = Trial(env, "create", "after-cancel", url(fast, "/small.bin"),
                          target("after.bin"), "--timeout", "60")
            after_end = after.end(120)
            say("   cancel answered %s; a 1 MB job created next: %s after %s s; the service "
                "answers: %s; the cancelled job's request: %s"
                % (" ".join(c.line("cancel").get("hr", "-") for c in cancels),
                   after_end.get("state"), after_end.get("t"), service_answers(),
                   requests(line, archive_path)[-1:]))

        # 4. BITS, the trial's process killed half-way
        if 4 in cases:
            fresh_service()
            first = Trial(env, "create", "killed", url(fast, archive_path), target("killed.zip"))
            at_kill = first.bytes_past(size // 3)
            first.kill()
            time.sleep(1)
            second = Trial(env, "attach", "killed", "--timeout", "120")
            end = second.end()
            say("4. BITS, process killed at %s bytes: next run found the job %s at %s bytes, "
                "ended %s, file %s; requests %s"
                % (at_kill.get("bytes"), second.line("found").get("state"),
                   second.line("found").get("bytes"), end.get("state"),
                   "identical" if same_as("killed.zip", archive) else "DIFFERENT",
                   requests(fast, archive_path)))
            # Suspend, as an application pausing its job would
            paused = Trial(env, "create", "suspended", url(fast, archive_path),
                           target("suspended.zip"), "--suspend-after", str(size // 3))
            paused_end = paused.end(120)
            time.sleep(2)
            later = Trial(env, "attach", "suspended", "--timeout", "120")
            later.end()
            later_found = later.line("found")
            say("   Suspend at %s bytes answered %s, state then %s; 2 s later the job was %s at "
                "%s bytes" % (paused_end.get("bytes"), paused_end.get("suspend_hr"),
                              paused_end.get("state"), later_found.get("state"),
                              later_found.get("bytes")))

        # 5. the wineserver killed half-way: BITS, then ours
        if 5 in cases:
            fresh_service()
            before = len(requests(fast, archive_path))
            first = Trial(env, "create", "wineserver", url(fast, archive_path),
                          target("wineserver.zip"))
            at_kill = first.bytes_past(size // 3)
            suite_setup.stop_wine(None, env)
            first.kill()
            left = wine_temp_files(prefix)
            second = Trial(env, "attach", "wineserver", "--timeout", "30")
            end = second.end()
            say("5a. BITS, wineserver killed at %s bytes: next run: %s (jobs listed: %s); "
                "left on the disk %s; requests %s"
                % (at_kill.get("bytes"), end.get("state"),
                   second.line("jobs_listed").get("jobs_listed"), left,
                   requests(fast, archive_path)[before:]))
            for name, _ in left:
                for folder, _, names in os.walk(os.path.join(prefix, "drive_c", "users")):
                    if name in names:
                        os.remove(os.path.join(folder, name))

            before = len(requests(fast, archive_path))
            base, part = ours_until_part("ours-killed", size // 3)
            pids = detached_transfer_pids(env)
            suite_setup.stop_wine(None, env)
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            kept = os.path.getsize(part) if os.path.exists(part) else 0
            started = time.monotonic()
            bench_background.start_to_main(base, env)
            done = bench_background.await_log(base, "background transfer: done", 180)
            say("5b. ours, wineserver killed with %d bytes in the part: next start's transfer %s "
                "in %.1f s, staged file %s; requests %s"
                % (kept, "done" if done else "NOT done", time.monotonic() - started,
                   staged_in(base),
                   requests(fast, archive_path)[before:]))

        # 6. BITS, the file rewritten in place, and the line cut
        if 6 in cases:
            fresh_service()
            trial = Trial(env, "create", "rewritten", url(fast, "/rewritten.zip"),
                          target("rewritten.zip"))
            trial.bytes_past(size // 3)
            with open(os.path.join(root, "rewritten.zip"), "r+b") as f:
                f.write(os.urandom(size))
            end = trial.end()
            got = os.path.join(out, "rewritten.zip")
            say("6a. BITS, file rewritten in place half-way: %s, %s bytes, file is %s; requests %s"
                % (end.get("state"), end.get("bytes"),
                   "the old one" if same_as("rewritten.zip", archive) else
                   "the new one" if same_as("rewritten.zip", os.path.join(root, "rewritten.zip"))
                   else "a mixture of both" if os.path.exists(got) else "not written",
                   requests(fast, "/rewritten.zip")))
            trial = Trial(env, "create", "cut", url(fast, "/cut.zip"), target("cut.zip"),
                          "--retry-delay", "5", "--timeout", "120")
            trial.bytes_past(size // 3)
            restart_on_same_port(fast)
            end = trial.end()
            say("6b. BITS, line cut half-way (server back after 3 s): %s after %s s, %s bytes, "
                "file %s; %s; requests (the one cut short is not logged) %s"
                % (end.get("state"), end.get("t"), end.get("bytes"),
                   "identical" if same_as("cut.zip", archive) else "not identical",
                   {k: end[k] for k in ("error", "context") if k in end},
                   requests(fast, "/cut.zip")))
            Trial(env, "cancel", "cut").end(60)

            # ours, the same two ways
            pristine = os.path.join(work, "pristine.zip")
            shutil.copyfile(archive, pristine)
            base, part = ours_until_part("ours-rewritten", size // 3)
            with open(archive, "r+b") as f:
                f.write(os.urandom(size))
            ended = await_transfer_end(env, 120)
            say("6c. ours, file rewritten in place half-way: transfer ended after %.1f s more, %s; "
                "its last lines: %s" % (ended, staged_in(base), transfer_lines(base, 4)))
            with open(archive, "wb") as f:
                f.write(open(pristine, "rb").read())
            before = len(requests(fast, archive_path))
            base, part = ours_until_part("ours-cut", size // 3)
            restart_on_same_port(fast)
            ended = await_transfer_end(env, 120)
            kept = os.path.getsize(part) if os.path.exists(part) else 0
            say("6d. ours, line cut half-way: transfer ended after %.1f s more, %s, %d bytes kept "
                "in the part; its last lines: %s"
                % (ended, staged_in(base), kept, transfer_lines(base)))
            resumed = [line[24:] for line in suite_setup.log_text(base).splitlines()
                       if "[segundo plano] download" in line and "status" in line]
            say("    its requests %s; its download lines: %s"
                % (requests(fast, archive_path)[before:], " | ".join(resumed)))

        # 7. BITS, a server that accepts and never answers
        if 7 in cases:
            fresh_service()
            stalled.bind(("127.0.0.1", 0))
            stalled.listen(64)
            stalled_url = "http://127.0.0.1:%d/archive.zip" % stalled.getsockname()[1]
            hanging = Trial(env, "create", "stalled", stalled_url, target("stalled.zip"),
                            "--retry-delay", "5", "--no-progress-timeout", "30", "--timeout", "60")
            time.sleep(2)
            behind = Trial(env, "create", "behind", url(fast, "/small.bin"), target("behind.bin"),
                           "--timeout", "55")
            hanging_end = hanging.end()
            behind_end = behind.end()
            say("7. BITS, server that never answers (no-progress time-out 30 s): after %s s %s; "
                "a 1 MB job created behind it: %s after %s s"
                % (hanging_end.get("t"), hanging_end.get("state"), behind_end.get("state"),
                   behind_end.get("t")))
            for name in ("stalled", "behind"):
                Trial(env, "cancel", name).end(60)
            say("   both cancelled, the service answers: %s" % service_answers())
            base = base_with("ours-stalled", "127.0.0.1:%d" % stalled.getsockname()[1],
                             "TEMPOVERIFICACAO=5000\r\n")
            started = time.monotonic()
            main_started, _, _ = bench_background.start_to_main(base, env)
            await_transfer_end(env, 120)
            say("7b. ours, the same server, TEMPOVERIFICACAO=5000: main program at %.1f s, the "
                "transfer ended %.1f s from the start; its last lines: %s"
                % (main_started or float("nan"), time.monotonic() - started,
                   transfer_lines(base)))

        # 8. BITS through a proxy
        if 8 in cases:
            fresh_service()
            squid = SquidProxy(os.path.join(work, "squid"), {PROXIED_HOST: "127.0.0.1"}).start()
            servers.append(squid)
            trial = Trial(env, "create", "proxy",
                          "http://%s:%d/small.bin" % (PROXIED_HOST, fast.ports[0]),
                          target("proxy.bin"), "--proxy", "127.0.0.1:%d" % squid.port,
                          "--timeout", "30")
            end = trial.end()
            with open(squid.path("access.log"), encoding="utf-8", errors="replace") as f:
                proxied = sum(1 for entry in f if PROXIED_HOST in entry)
            say("8. BITS through squid (SetProxySettings %s): %s, %s bytes, %s; squid's log: %d "
                "requests" % (trial.line("set_proxy").get("hr"), end.get("state"), end.get("bytes"),
                              {k: end[k] for k in ("error", "context") if k in end}, proxied))
            Trial(env, "cancel", "proxy").end(60)
            # The system's proxy instead: Wine's services started with http_proxy set.
            suite_setup.stop_wine(None, env)
            proxied_env = dict(env, http_proxy="http://127.0.0.1:%d" % squid.port)
            trial = Trial(proxied_env, "create", "system-proxy",
                          "http://%s:%d/small.bin" % (PROXIED_HOST, fast.ports[0]),
                          target("system-proxy.bin"), "--timeout", "30")
            end = trial.end()
            with open(squid.path("access.log"), encoding="utf-8", errors="replace") as f:
                proxied_now = sum(1 for entry in f if PROXIED_HOST in entry) - proxied
            say("8b. BITS, the system's proxy (http_proxy in the service's environment): %s, "
                "%s bytes, %s; squid's log: %d requests"
                % (end.get("state"), end.get("bytes"),
                   {k: end[k] for k in ("error", "context") if k in end}, proxied_now))
            Trial(proxied_env, "cancel", "system-proxy").end(60)
            suite_setup.stop_wine(None, env)

        # 9. BITS with the group policy's bandwidth cap: 1000 kbit/s, all day
        if 9 in cases:
            fresh_service()
            policy = {"EnableBITSMaxBandwidth": 1, "MaxTransferRateOnSchedule": 1000,
                      "MaxBandwidthValidFrom": 0, "MaxBandwidthValidTo": 23,
                      "UseSystemMaximum": 0, "MaxTransferRateOffSchedule": 1000}
            for name, value in policy.items():
                subprocess.run([bench_background.wine_run(), "reg", "add", BITS_POLICY, "/v", name,
                                "/t", "REG_DWORD", "/d", str(value), "/f"], env=env, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            suite_setup.stop_wine(None, env)  # the service reads its policy when it starts
            trial = Trial(env, "create", "policy", url(fast, archive_path), target("policy.zip"),
                          "--priority", "low", "--timeout", "60")
            end = trial.end()
            seconds = float(end.get("t", "nan"))
            say("9. BITS, LOW job with the policy cap of 125000 B/s on the fast server: %s in "
                "%.1f s, %.0f B/s"
                % (end.get("state"), seconds, int(end.get("bytes", 0)) / seconds))
            subprocess.run([bench_background.wine_run(), "reg", "delete", BITS_POLICY, "/f"],
                           env=env, check=False, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    finally:
        stalled.close()
        for server in servers:
            server.stop()
        suite_setup.stop_wine(None, env)
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("\n".join(["", "summary:"] + figures))


KEY = bench_background.KEY
PUB = bench_background.PUB
TRIAL_EXE = None

if __name__ == "__main__":
    main()
