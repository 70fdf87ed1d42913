#!/usr/bin/env python3
"""What the background mode saves the shop, under Wine against nginx.

Publishes with tarnpro-publish an update whose TarnProSis.exe is SIZE MB
(the newer fixture with incompressible bytes appended, no patch), serves it
with nginx's limit_rate standing for a 2 Mbit/s line (250000 bytes a second
per connection), and times, from starting TarnPro.exe to the start of the main
program (the fixture appends to started.log):

  1. the up-to-date start (default mode, nothing newer): the reference;
  2. the default mode with the update pending (question answered at once);
  3. background mode with the update pending (goal: 1. + 300 ms);
  4. the background transfer's average rate over the archive, from its
     support log lines (goal: within 10 % of TAXAMAXIMA);
  5. background mode with the update staged (goal: 1. + the question + 1 s
     per entry);
  6. the default mode against a server that accepts and never answers: the
     box "Não foi possível verificar atualizações" (goal: TEMPOVERIFICACAO +
     5 s).

The question's time is the launcher's, from its support log: from the box's
call to its answer (under Wine on a display without a window manager, as
here, Wine waits 2 s for one to confirm that the answered box was withdrawn;
Windows has no such wait). It is taken out where the goal says so; the 3 s
start-up timer is in every figure. For 5. the script also prints the staged
start's log from the answer to the launch, with the waits the update
procedure prescribes (1000 ms before each program the in-use pass checks,
300 ms after each title change of the install pass and at the end of each
entry) told apart from the rest (verifying, unpacking and copying the staged
files, starting the next background transfer).

    scripts/bench-background.py [--build build/windows] [--size-mb 30] [--cap 131072]
"""
import argparse
import datetime
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import suite_setup  # noqa: E402
import wine_gui  # noqa: E402
from nginx_server import NginxServer  # noqa: E402

LINE_BYTES_PER_SECOND = 250000  # 2 Mbit/s
CHECK_BUDGET_MS = 5000
KEY = os.path.join(ROOT, "tests", "fixtures", "keys", "test.key")
PUB = os.path.join(ROOT, "tests", "fixtures", "keys", "test.pub")


def start_to_main(base, env, answer_keys=None, box_title=None, timeout=900):
    """Runs BASE/TarnPro.exe; returns (seconds to the main program's start or
    None, seconds to the first box or None, seconds the box stood)."""
    started_log = os.path.join(base, "started.log")
    if os.path.exists(started_log):
        os.remove(started_log)
    start = time.monotonic()
    process = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run"),
                                os.path.join(base, "TarnPro.exe")], cwd=base, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    main = box = box_stood = None
    answered = False
    while process.poll() is None and time.monotonic() - start < timeout:
        if main is None and os.path.exists(started_log):
            main = time.monotonic() - start
        if box_title and not answered:
            for window in wine_gui.visible_windows(env, box_title):
                if box is None:
                    box = time.monotonic() - start
                wine_gui.press_keys(env, window, *answer_keys)
                answered = True
                box_stood = time.monotonic() - start - box
        time.sleep(0.02)
    if process.poll() is None:
        process.kill()
    process.wait()
    if main is None and os.path.exists(started_log):
        main = time.monotonic() - start
    return main, box, box_stood


def log_times(base, first, last):
    """Wall-clock seconds of the last lines holding first and last."""
    def stamp(line):
        return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()
    with open(os.path.join(base, "TarnPro.log"), encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    a = [stamp(line) for line in lines if first in line]
    b = [stamp(line) for line in lines if last in line]
    return (a[-1], b[-1]) if a and b else (None, None)


QUESTION_SHOWN = 'message box "Atualização do sistema" (style 36)'
QUESTION_ANSWERED = 'message box "Atualização do sistema" answered'


def staged_start_lines(base):
    """(seconds since the epoch, text) of the last start that installed from
    the stage, the background run's lines left out."""
    with open(os.path.join(base, "TarnPro.log"), encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    begins = [i for i, line in enumerate(lines) if "staged archives found" in line]
    if not begins:
        return []
    out = []
    for line in lines[begins[-1]:]:
        if "[segundo plano]" in line:
            continue
        try:
            stamp = datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()
        except ValueError:
            continue
        out.append((stamp, line[24:].split("] ", 1)[-1]))
    return out


def staged_breakdown(lines):
    """The question's seconds and, from its answer to the launch (the launch
    routine's own 1000 ms wait taken out), the prescribed waits and the rest;
    None where the log lacks a line."""
    def first(text):
        return next((stamp for stamp, line in lines if text in line), None)
    shown, answered, launch = first(QUESTION_SHOWN), first(QUESTION_ANSWERED), first("launch: starting")
    if shown is None or answered is None or launch is None:
        return None

    def count(text):
        return sum(1 for _, line in lines if text in line)
    in_use = count("in use check ")
    # Before unpacking, before copying, and at the end of each entry.
    install = count(": unpacked into ") + 2 * count(": copy to ") + count(": new launcher left in ")
    prescribed = in_use * 1.0 + install * 0.3
    install_pass = launch - answered - 1.0
    return {"question": answered - shown, "install_pass": install_pass, "in_use": in_use,
            "install_waits": install, "prescribed": prescribed, "rest": install_pass - prescribed,
            "entries": count(": copy to ") + count(": new launcher left in ")}


def await_log(base, text, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if text in suite_setup.log_text(base):
            return True
        time.sleep(0.5)
    return False


def publish_update(work, root, fixtures, publish_exe, env, size_mb):
    """ROOT/downloads as tarnpro-publish makes it: the dependency files and a
    release of a TarnProSis.exe of SIZE_MB incompressible bytes, no patch."""
    downloads = os.path.join(root, "downloads")
    builds = os.path.join(work, "builds")
    deps = os.path.join(work, "deps")
    for folder in (downloads, builds, deps):
        os.makedirs(folder)
    for name in suite_setup.DEPENDENCIES:
        with open(os.path.join(deps, name), "wb") as f:
            f.write(b"EXPORTS\r\n" if name.endswith(".def") else open(
                os.path.join(fixtures, "special", "noversion.exe"), "rb").read())
    with open(os.path.join(builds, "TarnProSis.exe"), "wb") as f:
        f.write(open(os.path.join(fixtures, "new", "TarnProSis.exe"), "rb").read())
        f.write(os.urandom(size_mb * 1024 * 1024))
    host_publish = os.path.join(ROOT, "build", "host", "tools", "publish", "tarnpro-publish")
    publish_cmd = [host_publish] if os.path.exists(host_publish) else [wine_run(), publish_exe]
    suite_setup.run_publish(publish_cmd, work, env,
                            ["deps", "-s", KEY, "--server", downloads, deps, "--channel", "producao"],
                            ["release", "-s", KEY, "--server", downloads, "--deltas", "0", builds])
    return downloads


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "windows"))
    parser.add_argument("--size-mb", type=int, default=30)
    parser.add_argument("--cap", type=int, default=131072, help="TAXAMAXIMA, bytes a second")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    fixtures = os.path.join(build, "fixtures")
    tarnpro = os.path.join(build, "TarnPro.exe")
    publish_exe = os.path.join(build, "tools", "publish", "tarnpro-publish.exe")
    subprocess.run(["cmake", "--build", build, "--target", "TarnPro", "tarnpro-publish",
                    "tarnpro_fixtures"], check=True, stdout=subprocess.DEVNULL)

    work = tempfile.mkdtemp(prefix="tarnpro-bench-background.")
    xvfb = wine_gui.Xvfb()
    prefix = os.environ.get("TARNPRO_WINEPREFIX", os.path.expanduser("~/.cache/tarnpro-wine-bench"))
    env = suite_setup.wine_env(prefix, xvfb.display)
    nginx = None
    stalled = socket.socket()
    try:
        root = os.path.join(work, "server")
        downloads = publish_update(work, root, fixtures, publish_exe, env, args.size_mb)
        nginx = NginxServer(os.path.join(work, "nginx"), [root], LINE_BYTES_PER_SECOND).start()
        server = nginx.addresses[0]
        stalled.bind(("127.0.0.1", 0))
        stalled.listen(64)
        key = suite_setup.public_key_line(PUB)

        def base_with(name, version_set, extra):
            base = os.path.join(work, name, "Suíte Tarn")
            suite_setup.make_base(base, tarnpro, fixtures, version_set,
                                  settings=suite_setup.settings_text(server, key) + extra)
            return base

        consent = ("Atualiza.* do sistema$", ("Return",))
        # Wine's first start in a prefix costs seconds; no figure pays it.
        start_to_main(base_with("warm", "new", ""), env)
        up_to_date, _, _ = start_to_main(base_with("uptodate", "new", ""), env)
        base = base_with("default", "old", "")
        default, question, _ = start_to_main(base, env, consent[1], consent[0])
        base = base_with("background", "old",
                         "SEGUNDOPLANO=S\r\nTAXAMAXIMA=%d\r\n" % args.cap)
        pending, _, _ = start_to_main(base, env)
        size = os.path.getsize(os.path.join(downloads, "tarnpro",
                                            [n for n in os.listdir(os.path.join(downloads, "tarnpro"))
                                             if n.startswith("TarnProSis_") and n.endswith(".zip")][0]))
        transfer_ended = await_log(base, "[segundo plano] background transfer: done",
                                   size / args.cap * 3 + 120)
        began, ended = log_times(base, "fetching", "fetched, signature and listing verified")
        rate = size / (ended - began) if transfer_ended and began and ended else None
        staged, _, _ = start_to_main(base, env, consent[1], consent[0])
        staged_lines = staged_start_lines(base)
        breakdown = staged_breakdown(staged_lines)
        await_log(base, "background transfer: done", 120)
        stall_base = base_with("stalled", "old", "TEMPOVERIFICACAO=%d\r\n" % CHECK_BUDGET_MS)
        with open(os.path.join(stall_base, "ConfLocais.ini"), "w", encoding="utf-8") as f:
            f.write(suite_setup.settings_text("127.0.0.1:%d" % stalled.getsockname()[1], key) +
                    "TEMPOVERIFICACAO=%d\r\n" % CHECK_BUDGET_MS)
        _, stalled_box, _ = start_to_main(stall_base, env, ("Escape",), "^Erro$", timeout=120)

        def ms(value):
            return "n/a" if value is None else "%.0f ms" % (value * 1000)
        print("archive of TarnProSis: %d bytes, line %d B/s, TAXAMAXIMA %d B/s"
              % (size, LINE_BYTES_PER_SECOND, args.cap))
        print("1. up-to-date start:                 %s" % ms(up_to_date))
        print("2. default mode, update pending:     %s (question shown at %s)"
              % (ms(default), ms(question)))
        print("3. background mode, update pending:  %s (goal: %s)"
              % (ms(pending), ms(up_to_date + 0.3 if up_to_date else None)))
        print("4. background transfer average rate: %s (goal: %d B/s +- 10 %%)"
              % ("n/a" if rate is None else "%.0f B/s" % rate, args.cap))
        question = breakdown["question"] if breakdown else None
        entries = breakdown["entries"] if breakdown else 1
        print("5. background mode, update staged:   %s, the question %s, so %s without it "
              "(goal: %s)" % (ms(staged), ms(question),
                              ms(staged - question if staged and question else None),
                              ms(up_to_date + entries if up_to_date else None)))
        if breakdown:
            print("   from the answer to the launch routine's wait: %s = prescribed waits %s "
                  "(in-use pass %d x 1000 ms, install pass %d x 300 ms) + the rest %s"
                  % (ms(breakdown["install_pass"]), ms(breakdown["prescribed"]),
                     breakdown["in_use"], breakdown["install_waits"], ms(breakdown["rest"])))
            if staged and up_to_date:
                print("   goal with the prescribed waits counted in: %s, measured %s"
                      % (ms(up_to_date + question + breakdown["prescribed"] + entries),
                         ms(staged)))
            answered = next(stamp for stamp, line in staged_lines if QUESTION_ANSWERED in line)
            previous = answered
            for stamp, line in staged_lines:
                if stamp < answered:
                    continue
                print("   %+6.0f ms  %s" % ((stamp - previous) * 1000, line[:110]))
                previous = stamp
                if "launch: starting" in line:
                    break
        print("6. default mode, stalled server:     box at %s (goal: %s)"
              % (ms(stalled_box), ms((CHECK_BUDGET_MS + 5000) / 1000)))
    finally:
        stalled.close()
        if nginx is not None:
            nginx.stop()
        suite_setup.stop_wine(None, env)
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)


def wine_run():
    return os.path.join(ROOT, "scripts", "wine-run")


if __name__ == "__main__":
    main()
