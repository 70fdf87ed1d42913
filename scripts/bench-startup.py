#!/usr/bin/env python3
"""Start-up overhead of TarnPro.exe under Wine, in the up-to-date case.

Times, under Wine on a hidden Xvfb display, from starting TarnPro.exe to the
start of the main program (the fixture TarnProSis.exe, which appends to
started.log), minus the launcher's fixed waits (the 3000 ms start-up timer,
the 300 ms after the manifest download and the 1000 ms before the launch),
against the same time for bench/minimal_launcher.exe, a Win32 program that
opens a window and starts the main program at once. The difference is the
overhead (goal: under 300 ms). The update server is a local python3 HTTP
server whose manifest holds nothing newer. Prints each round, the medians and
the support log of the last run with the time of each event since the start.

    scripts/bench-startup.py [--build build/windows] [--rounds 5]
"""
import argparse
import datetime
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from wine_gui import Xvfb  # noqa: E402
from suite_setup import public_key_line, stop_wine, wine_env  # noqa: E402

FIXED_WAITS_MS = 3000 + 300 + 1000
DEPENDENCIES = ["gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    handler = lambda *a, **k: QuietHandler(*a, directory=folder, **k)  # noqa: E731
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def time_to_main_start(program, base, env):
    """Seconds from starting program to started.log appearing, and the start
    time as wall clock."""
    started_log = os.path.join(base, "started.log")
    if os.path.exists(started_log):
        os.remove(started_log)
    wall = time.time()
    start = time.monotonic()
    process = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run"), program], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = start + 60
    while not os.path.exists(started_log):
        if time.monotonic() > deadline:
            process.kill()
            raise RuntimeError(program + " never started the main program")
        time.sleep(0.001)
    elapsed = time.monotonic() - start
    process.wait(timeout=60)
    return elapsed, wall


def print_log_timeline(log_path, wall_start):
    print("\nsupport log of the last run (ms since the program was started):")
    with open(log_path, encoding="utf-8", errors="replace") as log:
        for line in log.read().splitlines():
            try:
                stamp = datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f")
            except ValueError:
                continue
            since = (stamp.timestamp() - wall_start) * 1000
            print("  %7.0f  %s" % (since, line[24:]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "windows"))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    subprocess.run(["cmake", "--build", build, "--target", "TarnPro", "minimal_launcher",
                    "tarnpro_fixtures"], check=True, stdout=subprocess.DEVNULL)

    work = tempfile.mkdtemp(prefix="tarnpro-bench-startup.")
    xvfb = None
    env = None
    try:
        base = os.path.join(work, "Suíte Tarn")
        os.makedirs(base)
        for entry in ["TarnProSis", "TarnPDV", "QuovaBackUp"]:
            shutil.copy(os.path.join(build, "fixtures", "old", entry + ".exe"), base)
        shutil.copy(os.path.join(build, "TarnPro.exe"), base)
        shutil.copy(os.path.join(build, "bench", "minimal_launcher.exe"), base)
        for name in DEPENDENCIES:
            with open(os.path.join(base, name), "w") as f:
                f.write("present")
        www = os.path.join(work, "www")
        os.makedirs(os.path.join(www, "downloads", "tarnpro"))
        with open(os.path.join(www, "downloads", "tarnpro", "versao.txt"), "wb") as f:
            f.write(b"0\r\n0\r\n0\r\n0\r\n")  # nothing newer than what is installed
        server = serve(www)
        key = public_key_line(os.path.join(ROOT, "tests", "fixtures", "keys", "test.pub"))
        with open(os.path.join(base, "ConfLocais.ini"), "wb") as f:
            f.write(("[BASEDADOS]\r\nATUALIZA=S\r\n\r\n[INICIALIZADOR]\r\n"
                     "SERVIDOR=127.0.0.1:%d\r\nCHAVEPUBLICA=%s\r\nHOSTSPING=127.0.0.1\r\n"
                     % (server.server_address[1], key)).encode("utf-8"))

        xvfb = Xvfb()
        prefix = os.environ.get("TARNPRO_WINEPREFIX",
                                os.path.expanduser("~/.cache/tarnpro-wine-bench"))
        env = wine_env(prefix, xvfb.display)
        # Wine's first start in a prefix costs seconds; neither side pays it.
        time_to_main_start(os.path.join(base, "minimal_launcher.exe"), base, env)

        ours, theirs = [], []
        wall = 0
        for round_number in range(1, args.rounds + 1):
            minimal, _ = time_to_main_start(os.path.join(base, "minimal_launcher.exe"), base, env)
            log = os.path.join(base, "TarnPro.log")
            if os.path.exists(log):
                os.remove(log)  # the timeline shows the last run alone
            launcher, wall = time_to_main_start(os.path.join(base, "TarnPro.exe"), base, env)
            overhead = launcher * 1000 - FIXED_WAITS_MS - minimal * 1000
            print("round %d: TarnPro.exe %.0f ms (%.0f ms beyond the fixed waits), "
                  "minimal launcher %.0f ms, overhead %.0f ms"
                  % (round_number, launcher * 1000, launcher * 1000 - FIXED_WAITS_MS,
                     minimal * 1000, overhead))
            ours.append(launcher * 1000)
            theirs.append(minimal * 1000)
        median_ours = statistics.median(ours)
        median_theirs = statistics.median(theirs)
        overhead = median_ours - FIXED_WAITS_MS - median_theirs
        print("median: TarnPro.exe %.0f ms, fixed waits %d ms, minimal launcher %.0f ms, "
              "overhead %.0f ms (goal < 300 ms)"
              % (median_ours, FIXED_WAITS_MS, median_theirs, overhead))
        print_log_timeline(os.path.join(base, "TarnPro.log"), wall)
        server.shutdown()
    finally:
        if env is not None:
            stop_wine(None, env)
        if xvfb is not None:
            xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
