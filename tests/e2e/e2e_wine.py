#!/usr/bin/env python3
"""End-to-end tests of TarnPro.exe: the real program under Wine on an Xvfb
display, against nginx serving the folder that tarnpro-publish made,
with the fixture suite programs, its boxes answered with the keyboard as a
user would. Every scenario runs from a base folder whose path holds blanks
and accented letters. Screenshots stay in WORK/<scenario>/shots.

  e2e_wine.py --tarnpro EXE --publish EXE --wine-run SCRIPT --fixtures DIR
              --key SECRET --pub PUBLIC --work DIR --lock-holder EXE [--only NAME ...]
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import time
import traceback

import launcher_user
import suite_setup
import wine_gui
from launcher_user import Answer
from squid_proxy import SquidProxy

CONSENT = Answer("Atualiza.* do sistema$", "Return")  # Yes is the default button
DECLINE = Answer("Atualiza.* do sistema$", "n")
IN_USE = Answer("^Aten", "Return")
DISK_FULL = Answer("^Aten", "Return")
NO_MANIFEST = Answer("^Erro$", "Escape")  # Escape closes an OK box too
MAIN_MISSING = Answer("^Problema encontrado$", "Return")
MAIN_MISSING_CLICKED = Answer("^Problema encontrado$", Answer.CLICK)
ERROR_DIALOG_ESCAPE = Answer("^TarnPro$", "Escape")  # Escape goes on, as OK
# Wine has no ICMPv6 echo, so this probe never answers: the launcher is
# offline without a packet leaving the machine.
OFFLINE_PROBE = "::1"
# A name that only the shop's proxy resolves (to the update server).
PROXY_ONLY_NAME = "atualizacao.invalid"


class Context:
    def __init__(self, args, env, nginx, server, empty_server, patch_server, revert_server,
                 halt_server, halt_root):
        self.args = args
        self.env = env
        self.nginx = nginx
        self.server = server              # address of the published update server
        self.empty_server = empty_server  # the same without the manifest
        self.patch_server = patch_server  # old builds released, then new ones with patches
        self.revert_server = revert_server  # TarnProSis 1.1.0.61 taken back to 1.1.0.55
        self.halt_server = halt_server  # a copy of server, for a halt published mid-scenario
        self.halt_root = halt_root
        self.public_key = suite_setup.public_key_line(args.pub)

    def base(self, scenario):
        return os.path.join(self.args.work, scenario, "Suíte Tarn", "Área de Trabalho")

    def settings(self, server=None, probe_hosts="127.0.0.1", update_check=None):
        return suite_setup.settings_text(server or self.server, self.public_key,
                                         probe_hosts, update_check)

    def fixture(self, version_set, entry):
        return os.path.join(self.args.fixtures, version_set, entry + ".exe")

    def run(self, scenario, base, answers, arguments=(), dpi=96, timeout=150):
        shots = os.path.join(self.args.work, scenario, "shots")
        shutil.rmtree(shots, ignore_errors=True)
        return launcher_user.run_launcher(self.args.wine_run, base, arguments, self.env, answers,
                                          shots, timeout=timeout, dpi=dpi)

    def requests(self, since):
        """The paths asked of nginx after SINCE bytes of its access log, and
        its length now."""
        with open(self.nginx.path("access.log"), "rb") as f:
            f.seek(since)
            text = f.read().decode("utf-8", "replace")
            end = f.tell()
        return [line.split('"')[1].split(" ")[1] for line in text.splitlines() if '"' in line], end

    def access_log_size(self):
        return os.path.getsize(self.nginx.path("access.log"))

    def set_dpi(self, dpi):
        """The DPI Wine gives the programs started from now on."""
        subprocess.run([self.args.wine_run, "reg", "add", r"HKCU\Control Panel\Desktop", "/v",
                        "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=self.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=120)


class Checks:
    def __init__(self):
        self.problems = []

    def expect(self, condition, text):
        if not condition:
            self.problems.append(text)

    def equal(self, actual, expected, what):
        if actual != expected:
            self.problems.append("%s: %r, expected %r" % (what, actual, expected))

    def run_ended(self, record, answered, dpi=96, animation=True):
        self.expect(not record.timed_out, "the launcher did not end")
        self.equal(record.unexpected, [], "unexpected boxes")
        self.equal(record.unanswered, [], "boxes that never came")
        self.equal(len(record.boxes), answered, "boxes answered")
        self.problems += launcher_user.check_launcher_shots(record, dpi, animation)

    def suite_is(self, ctx, base, version_set, entries=("TarnProSis", "TarnPDV", "QuovaBackUp")):
        for entry in entries:
            path = os.path.join(base, entry + ".exe")
            self.expect(os.path.exists(path) and suite_setup.same_file(path, ctx.fixture(version_set, entry)),
                        "%s.exe is not the %s fixture" % (entry, version_set))


def first_run(ctx, checks):
    base = ctx.base("first_run")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, None, dependencies=False,
                          settings=ctx.settings())
    record = ctx.run("first_run", base, [CONSENT])
    checks.run_ended(record, 1)
    checks.problems += launcher_user.check_download_shots(record)
    for name in suite_setup.DEPENDENCIES + ["loading.gif"]:
        checks.expect(os.path.exists(os.path.join(base, name)), name + " missing")
    checks.expect(os.path.isdir(os.path.join(base, "versoes")), "no versions folder")
    with open(os.path.join(base, "ConfLocais.ini"), encoding="utf-8", errors="replace") as f:
        checks.expect("VERSOES=" in f.read(), "VERSOES not written")
    checks.suite_is(ctx, base, "new")
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.61"], "started")


def up_to_date(ctx, checks):
    base = ctx.base("up_to_date")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "new", settings=ctx.settings())
    record = ctx.run("up_to_date", base, [])
    checks.run_ended(record, 0)
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.61"], "started")


def scaled_to_dpi(ctx, checks):
    """At 144 DPI the window is drawn half as large again, not stretched."""
    base = ctx.base("scaled_to_dpi")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "new", settings=ctx.settings())
    ctx.set_dpi(144)
    try:
        record = ctx.run("scaled_to_dpi", base, [], dpi=144)
    finally:
        ctx.set_dpi(96)
    checks.run_ended(record, 0, dpi=144)
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.61"], "started")


def update_accepted(ctx, checks):
    base = ctx.base("update_accepted")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old", settings=ctx.settings())
    record = ctx.run("update_accepted", base, [CONSENT])
    checks.run_ended(record, 1)
    checks.problems += launcher_user.check_download_shots(record)
    checks.suite_is(ctx, base, "new")
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.61"], "started")


def staged_not_reached(ctx, checks):
    """An installation whose bucket is above the rollout is not offered the
    staged release: no question, the installed programs start, and the bucket
    it drew stays its own."""
    base = ctx.base("staged_not_reached")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old", settings=ctx.settings(),
                          bucket=suite_setup.ROLLOUT + 40)
    record = ctx.run("staged_not_reached", base, [])
    checks.run_ended(record, 0)
    checks.suite_is(ctx, base, "old")
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.50"], "started")
    checks.expect("bucket %d" % (suite_setup.ROLLOUT + 40) in suite_setup.state_lines(base),
                  "the bucket changed")
    checks.expect(any(line.startswith("serial ") for line in suite_setup.state_lines(base)),
                  "no serial stored from the verified release")


def update_declined(ctx, checks):
    base = ctx.base("update_declined")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old", settings=ctx.settings())
    record = ctx.run("update_declined", base, [DECLINE])
    checks.run_ended(record, 1)
    checks.suite_is(ctx, base, "old")
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.50"], "started")


def forced_by_argument(ctx, checks):
    base = ctx.base("forced_by_argument")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old",
                          settings=ctx.settings(update_check="N"))
    record = ctx.run("forced_by_argument", base, [], arguments=["S"])
    checks.run_ended(record, 0)  # forced: no question
    checks.suite_is(ctx, base, "new")
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.61"], "started")


def program_in_use(ctx, checks):
    base = ctx.base("program_in_use")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old", settings=ctx.settings())
    env = dict(ctx.env, TARNPRO_FIXTURE_STAY_MS="120000")
    running = subprocess.Popen([ctx.args.wine_run, os.path.join(base, "TarnPDV.exe")], cwd=base,
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while not suite_setup.started_lines(base) and time.monotonic() < deadline:
            time.sleep(0.1)
        checks.equal(suite_setup.started_lines(base), ["TarnPDV 1.1.0.50"], "running beforehand")
        record = ctx.run("program_in_use", base, [CONSENT, IN_USE])
    finally:
        running.kill()
        running.wait()
    checks.run_ended(record, 2)
    checks.suite_is(ctx, base, "old")
    checks.equal(suite_setup.started_lines(base), ["TarnPDV 1.1.0.50"], "started")


def no_manifest(ctx, checks):
    base = ctx.base("no_manifest")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old",
                          settings=ctx.settings(server=ctx.empty_server))
    record = ctx.run("no_manifest", base, [NO_MANIFEST])
    checks.run_ended(record, 1)
    checks.suite_is(ctx, base, "old")
    checks.equal(suite_setup.started_lines(base), [], "started")


TRANSFER_ENDS = ("[segundo plano] background transfer: done",
                 "[segundo plano] background transfer: nothing newer",
                 "[segundo plano] background transfer: no manifest",
                 "[segundo plano] background transfer: no verified release file")


def transfer_ends(base):
    """How many background transfers of the folder have ended so far."""
    if not os.path.exists(os.path.join(base, "TarnPro.log")):
        return 0
    log = suite_setup.log_text(base)
    return sum(log.count(end) for end in TRANSFER_ENDS)


def await_background_transfer(base, ended_before=0, timeout=120):
    """True once another background transfer of the folder has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if transfer_ends(base) > ended_before:
            return True
        time.sleep(0.5)
    return False


# What the background transfer stages of TarnProSis from each server: the
# archive, or where patches are published the patch from the installed build
# (and then no archive at all).
BACKGROUND_UPDATE_ROWS = (
    ("archives", "server", "TarnProSis_1.1.0.61.zip",
     "stage: TarnProSis_1.1.0.61.zip fetched, signature and listing verified", ()),
    ("patches", "patch_server", "TarnProSis_1.1.0.50_1.1.0.61.delta",
     "stage: TarnProSis_1.1.0.50_1.1.0.61.delta fetched, listing verified", (".zip",)),
)


def background_update(ctx, checks):
    """SEGUNDOPLANO=S with an update pending: the old main program starts at
    once, with no request before it, while a detached TarnPro.exe fetches
    the verified archives, or the patches where they are published, into
    the stage (nginx's log shows them); the next start asks, and installs
    from the stage without an archive or patch request."""
    for row, server, staged, staged_line, never in BACKGROUND_UPDATE_ROWS:
        base = ctx.base(os.path.join("background_update", row))
        settings = ctx.settings(server=getattr(ctx, server)) + "SEGUNDOPLANO=S\r\n"
        suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old", settings=settings)
        since = ctx.access_log_size()
        record = ctx.run("background_update", base, [])
        first, _ = ctx.requests(since)
        checks.run_ended(record, 0)
        checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.50"], row + ": started at once")
        checks.expect(await_background_transfer(base), row + ": the background transfer did not end")
        transfer, since = ctx.requests(since)
        checks.expect(not any(p.endswith((".zip", ".delta", ".delta2")) for p in first[:1]),
                      row + ": an archive or patch was asked for before the main program started")
        checks.expect("/downloads/tarnpro/" + staged in transfer,
                      "%s: nginx did not see the background transfer fetch %s: %r" % (row, staged, transfer))
        checks.equal([p for p in transfer if p.endswith(never)], [], row + ": asked for as well")
        checks.suite_is(ctx, base, "old")
        checks.expect("[segundo plano] " + staged_line in suite_setup.log_text(base),
                      row + ": the log does not show the staged file")

        os.remove(os.path.join(base, "started.log"))
        ended = transfer_ends(base)
        record = ctx.run("background_update", base, [CONSENT])
        second, _ = ctx.requests(since)
        checks.run_ended(record, 1)
        checks.suite_is(ctx, base, "new")
        checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.61"], row + ": started after")
        checks.equal([p for p in second if p.endswith((".zip", ".delta", ".delta2"))], [],
                     row + ": archives or patches asked for while installing from the stage")
        await_background_transfer(base, ended)


def background_halted(ctx, checks):
    """A halt of TarnProSis published after the background transfer staged
    it: the next start installs the other staged programs as usual, not
    TarnProSis, and deletes its staged archive."""
    base = ctx.base("background_halted")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old",
                          settings=ctx.settings(server=ctx.halt_server) + "SEGUNDOPLANO=S\r\n")
    record = ctx.run("background_halted", base, [])
    checks.run_ended(record, 0)
    checks.expect(await_background_transfer(base), "the background transfer did not end")
    staged = os.path.join(base, "versoes", "segundoplano", "TarnProSis_1.1.0.61.zip")
    checks.expect(os.path.exists(staged), "TarnProSis was not staged")
    suite_setup.run_publish(ctx.publish_cmd, ctx.args.work, ctx.env,
                            ["halt", "-s", ctx.args.key, "--server",
                             os.path.join(ctx.halt_root, "downloads"), "TarnProSis"])
    os.remove(os.path.join(base, "started.log"))
    since = ctx.access_log_size()
    ended = transfer_ends(base)
    record = ctx.run("background_halted", base, [CONSENT])
    asked, _ = ctx.requests(since)
    checks.run_ended(record, 1)
    checks.suite_is(ctx, base, "old", entries=("TarnProSis",))
    checks.suite_is(ctx, base, "new", entries=("TarnPDV", "QuovaBackUp"))
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.50"], "started")
    checks.expect(not os.path.exists(staged), "the halted version's staged archive is still there")
    checks.equal([p for p in asked if p.endswith((".zip", ".delta"))], [],
                 "archives or patches asked for while installing from the stage")
    await_background_transfer(base, ended)


def two_pcs_one_transfer(ctx, checks):
    """Two PCs (two Wine prefixes) start the background transfer of one
    shared folder at the same moment: the folder's update lock lets one
    fetch; the archive is asked of nginx once, and the other transfer either
    ends at once or finds it staged."""
    base = ctx.base("two_pcs_one_transfer")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old",
                          settings=ctx.settings() + "SEGUNDOPLANO=S\r\n")
    other_pc = suite_setup.SecondPc(ctx.args.wine_run, ctx.env,
                                    os.path.join(ctx.args.work, "wineprefix-pc2"), {"s:": base})
    since = ctx.access_log_size()
    here = there = None
    try:
        here = subprocess.Popen([ctx.args.wine_run, os.path.join(base, "TarnPro.exe"),
                                 "--segundoplano"], env=ctx.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        there = other_pc.start(["S:\\TarnPro.exe", "--segundoplano"])
        for process in (here, there):
            process.wait(timeout=180)
    finally:
        for process in (here, there):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        other_pc.stop()
    asked, _ = ctx.requests(since)
    checks.equal(asked.count("/downloads/tarnpro/TarnProSis_1.1.0.61.zip"), 1,
                 "archive requests of the two transfers")
    log = suite_setup.log_text(base)
    checks.expect(log.count("[segundo plano] stage: TarnProSis_1.1.0.61.zip fetched") == 1,
                  "the archive was not staged exactly once")
    checks.expect("this one ends" in log or "TarnProSis_1.1.0.61.zip already staged" in log,
                  "the second transfer neither gave way nor found the stage")
    checks.suite_is(ctx, base, "old")
    checks.equal(suite_setup.started_lines(base), [], "started by a transfer")


ARCHIVE = "/downloads/tarnpro/TarnProSis_1.1.0.61.zip"


def background_resumed(ctx, checks):
    """The detached TarnPro.exe killed half-way through an archive (nginx
    sends 10 KiB/s) leaves its part in the stage; the next start's background
    transfer asks for the rest only (nginx answers 206) and stages the
    verified archive."""
    base = ctx.base("background_resumed")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old",
                          settings=ctx.settings() + "SEGUNDOPLANO=S\r\n")
    stage = os.path.join(base, "versoes", "segundoplano")
    part = os.path.join(stage, "TarnProSis_1.1.0.61.zip.part")
    killed_since = ctx.access_log_size()
    transfer = subprocess.Popen([ctx.args.wine_run, os.path.join(base, "TarnPro.exe"),
                                 "--segundoplano"], env=ctx.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and transfer.poll() is None:
            if os.path.exists(part) and os.path.getsize(part) >= 8 * 1024:
                break
            time.sleep(0.05)
    finally:
        transfer.kill()
        transfer.wait()
    checks.expect(os.path.exists(part) and os.path.exists(part + ".validators"),
                  "the killed transfer left no part with its validators")
    # nginx logs the cut request once it sees the connection gone.
    deadline = time.monotonic() + 10
    while (time.monotonic() < deadline and
           ARCHIVE not in ctx.requests(killed_since)[0]):
        time.sleep(0.1)
    since = ctx.access_log_size()
    record = ctx.run("background_resumed", base, [])
    checks.run_ended(record, 0)
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.50"], "started at once")
    checks.expect(await_background_transfer(base), "the background transfer did not end")
    with open(ctx.nginx.path("access.log"), "rb") as f:
        f.seek(since)
        lines = f.read().decode("utf-8", "replace").splitlines()
    statuses = [line.split('"')[2].split()[0] for line in lines
                if '"GET %s ' % ARCHIVE in line and line.count('"') >= 2]
    checks.equal(statuses, ["206"], "nginx's answers to the next run's archive requests")
    checks.expect(os.path.exists(os.path.join(stage, "TarnProSis_1.1.0.61.zip")),
                  "the resumed archive was not staged")
    checks.expect(not os.path.exists(part), "the part is still there")
    log = suite_setup.log_text(base)
    checks.expect("[segundo plano] stage: TarnProSis_1.1.0.61.zip fetched, signature and listing "
                  "verified" in log, "the log does not show the verified stage")


def stalled_server(ctx, checks):
    """A server that accepts the connection and never answers (a listening
    socket nobody reads): the box comes within TEMPOVERIFICACAO, not after
    five attempts of TEMPOESPERA (7.5 minutes), and nothing starts. In
    background mode the main program starts at once, without a box."""
    listener = socket.socket()
    try:
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)  # the kernel completes each connection; no answer follows
        base = ctx.base("stalled_server")
        settings = ctx.settings(server="127.0.0.1:%d" % listener.getsockname()[1])
        suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old",
                              settings=settings + "TEMPOVERIFICACAO=5000\r\n")
        # 3 s of the start-up timer, 5 s of the check, Wine's start and the box.
        record = ctx.run("stalled_server", base, [NO_MANIFEST], timeout=45)
        checks.run_ended(record, 1)
        checks.suite_is(ctx, base, "old")
        checks.equal(suite_setup.started_lines(base), [], "started")
        checks.expect("manifest: TEMPOVERIFICACAO of 5000 ms spent" in suite_setup.log_text(base),
                      "the log does not say that the check's time ran out")
        suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old",
                              settings=settings + "TEMPOVERIFICACAO=5000\r\nSEGUNDOPLANO=S\r\n")
        record = ctx.run("stalled_server", base, [], timeout=20)
        checks.run_ended(record, 0)
        checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.50"],
                     "started in background mode")
        # The transfer the start left behind gives up within its own budget.
        checks.expect(await_background_transfer(base), "the background transfer did not end")
    finally:
        listener.close()


def main_missing_offline(ctx, checks):
    base = ctx.base("main_missing_offline")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old",
                          entries=("TarnPDV", "QuovaBackUp"),
                          settings=ctx.settings(probe_hosts=OFFLINE_PROBE, update_check="N"))
    # Once before the forced update, once more by the launch routine.
    record = ctx.run("main_missing_offline", base, [MAIN_MISSING, MAIN_MISSING_CLICKED])
    checks.run_ended(record, 2)
    checks.expect(not os.path.exists(os.path.join(base, "TarnProSis.exe")), "main program appeared")
    checks.equal(suite_setup.started_lines(base), [], "started")


def creation_error(ctx, checks):
    """A loading picture that cannot be written fails window creation: the
    error dialog shows it, Escape goes on, and the start-up still runs
    (without the animation)."""
    base = ctx.base("creation_error")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "new", settings=ctx.settings())
    os.makedirs(os.path.join(base, "loading.gif"))  # a folder where the file would go
    record = ctx.run("creation_error", base, [ERROR_DIALOG_ESCAPE])
    checks.run_ended(record, 1, animation=False)
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.61"], "started")


def fill_leaving(folder, room):
    """Fills the drive of FOLDER but for ROOM bytes (a multiple of 4 KiB):
    a reserve of that size first, the rest until a write fails, then the
    reserve goes."""
    reserve = os.path.join(folder, "reserve.bin")
    with open(reserve, "wb") as f:
        f.write(b"r" * room)
    try:
        with open(os.path.join(folder, "filler.bin"), "wb", buffering=0) as f:
            while True:
                f.write(b"f" * 4096)
    except OSError:
        pass
    os.remove(reserve)


def disk_full(ctx, checks):
    """The versions folder on a drive with 20 KiB free: the first archive
    (40 KB, sent at the test's rate) fills it. No system box and no error
    dialog: the partial file goes, one box of the launcher's own says the
    disk is full, the entries are passed over and the old programs start."""
    small = os.environ.get("TARNPRO_SMALL_DISK", "")
    if not os.path.exists(os.path.join(small, "small-disk.mounted")):
        print("disk_full: no small disk is mounted (see scripts/small-disk.sh); not run", flush=True)
        return
    base = ctx.base("disk_full")
    versions = os.path.join(small, "e2e-versoes")
    shutil.rmtree(versions, ignore_errors=True)
    os.makedirs(versions)
    settings = ("[BASEDADOS]\r\nVERSOES=Z:" + versions.replace("/", "\\") + "\\\r\n\r\n" +
                ctx.settings())
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old", settings=settings)
    fill_leaving(small, 20 * 1024)
    try:
        record = ctx.run("disk_full", base, [CONSENT, DISK_FULL])
        left = os.listdir(versions)
    finally:
        os.remove(os.path.join(small, "filler.bin"))
        shutil.rmtree(versions, ignore_errors=True)
    checks.run_ended(record, 2)
    checks.suite_is(ctx, base, "old")
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.50"], "started")
    checks.equal([n for n in left if n.endswith((".part", ".zip"))], [], "left in the versions folder")
    log = suite_setup.log_text(base)
    checks.expect("disk full, passed over" in log, "no disk full in the support log")
    checks.expect("error dialog" not in log, "the error dialog was shown")


def update_through_patches(ctx, checks):
    """Old programs installed and patches published from them: only the
    patches travel, and each installed program is the new build."""
    base = ctx.base("update_through_patches")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old",
                          settings=ctx.settings(server=ctx.patch_server))
    since = ctx.access_log_size()
    record = ctx.run("update_through_patches", base, [CONSENT])
    # A patch of a few hundred bytes is through before its window can be
    # photographed, so no download shot is asked for here.
    checks.run_ended(record, 1)
    checks.suite_is(ctx, base, "new")
    asked, _ = ctx.requests(since)
    # QuovaBackUp's new build is the one whose code moved: it comes through
    # the patch that knows executables, the others through the plain one.
    for entry, old, new, kind in (("TarnProSis", "1.1.0.50", "1.1.0.61", ".delta"),
                                  ("TarnPDV", "1.1.0.50", "1.1.0.58", ".delta"),
                                  ("QuovaBackUp", "1.0.0.10", "1.0.0.12", ".delta2")):
        patch = "/downloads/tarnpro/%s_%s_%s" % (entry, old, new)
        checks.expect(patch + kind in asked, "%s: %s patch not asked for" % (entry, kind))
        other = ".delta" if kind == ".delta2" else ".delta2"
        checks.expect(patch + other not in asked, "%s: %s patch asked for" % (entry, other))
        checks.expect("/downloads/tarnpro/%s_%s.zip" % (entry, new) not in asked,
                      "%s: archive asked for" % entry)
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.61"], "started")


def damaged_exe_patch(ctx, checks):
    """The patch that knows executables arrives damaged: its entry's whole
    archive follows, not the plain patch, and the others still come as
    patches."""
    base = ctx.base("damaged_exe_patch")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old",
                          settings=ctx.settings(server=ctx.patch_server))
    patch = os.path.join(ctx.patch_root, "downloads", "tarnpro",
                         "QuovaBackUp_1.0.0.10_1.0.0.12.delta2")
    with open(patch, "rb") as f:
        good = f.read()
    try:
        with open(patch, "wb") as f:
            f.write(good[:len(good) // 2] + bytes([good[len(good) // 2] ^ 1]) + good[len(good) // 2 + 1:])
        since = ctx.access_log_size()
        record = ctx.run("damaged_exe_patch", base, [CONSENT])
    finally:
        with open(patch, "wb") as f:
            f.write(good)
    checks.run_ended(record, 1)
    checks.suite_is(ctx, base, "new")
    asked, _ = ctx.requests(since)
    checks.expect("/downloads/tarnpro/QuovaBackUp_1.0.0.12.zip" in asked,
                  "QuovaBackUp: archive not asked for")
    checks.expect("/downloads/tarnpro/QuovaBackUp_1.0.0.10_1.0.0.12.delta2" in asked,
                  "QuovaBackUp: patch not asked for")
    checks.expect("/downloads/tarnpro/TarnPDV_1.1.0.58.zip" not in asked, "TarnPDV: archive asked for")
    checks.expect("delta: QuovaBackUp 1.0.0.10 -> 1.0.0.12: the patch is not the listed one"
                  in suite_setup.log_text(base), "no delta line logged")


def patch_for_another_build(ctx, checks):
    """An installed program that is not the build a patch starts from: its
    whole archive is fetched, the others still come as patches."""
    base = ctx.base("patch_for_another_build")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old",
                          settings=ctx.settings(server=ctx.patch_server))
    shutil.copyfile(ctx.fixture("older", "TarnPDV"), os.path.join(base, "TarnPDV.exe"))
    since = ctx.access_log_size()
    record = ctx.run("patch_for_another_build", base, [CONSENT])
    checks.run_ended(record, 1)
    checks.suite_is(ctx, base, "new")
    asked, _ = ctx.requests(since)
    checks.expect("/downloads/tarnpro/TarnPDV_1.1.0.58.zip" in asked, "TarnPDV: archive not asked for")
    checks.expect("/downloads/tarnpro/TarnProSis_1.1.0.50_1.1.0.61.delta" in asked,
                  "TarnProSis: patch not asked for")
    checks.expect("delta: TarnPDV: none from the installed" in suite_setup.log_text(base),
                  "no delta line logged")


def two_pcs_one_folder(ctx, checks):
    """Two PCs run the suite from one shared folder: the second PC (a Wine
    prefix of its own, whose kernel objects this one cannot see, reaching the
    folder through a drive letter) holds the update lock as its launcher does.
    This PC's launcher then starts the installed main program without
    updating, and updates once the other PC is done."""
    base = ctx.base("two_pcs_one_folder")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old", settings=ctx.settings())
    marks = os.path.join(ctx.args.work, "two_pcs_one_folder", "marks")
    shutil.rmtree(marks, ignore_errors=True)
    os.makedirs(marks)
    other_pc = suite_setup.SecondPc(ctx.args.wine_run, ctx.env,
                                    os.path.join(ctx.args.work, "wineprefix-pc2"), {"s:": base})
    holder = None
    try:
        mark = os.path.join(marks, "held")
        holder = other_pc.start([ctx.args.lock_holder, "S:\\", other_pc.windows_path(mark)])
        checks.equal(suite_setup.await_mark(mark), "taken", "the other PC's lock")
        record = ctx.run("two_pcs_one_folder", base, [])
        checks.run_ended(record, 0)
        checks.suite_is(ctx, base, "old")
        checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.50"], "started while held")
        checks.expect("machine lock held by another launcher" in suite_setup.log_text(base),
                      "the log does not say that another launcher held the update lock")
    finally:
        if holder is not None:
            holder.kill()
            holder.wait()
        other_pc.stop()
    os.remove(os.path.join(base, "started.log"))
    record = ctx.run("two_pcs_one_folder", base, [CONSENT])
    checks.run_ended(record, 1)
    checks.suite_is(ctx, base, "new")
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.61"], "started once free")


def revert_taken_back(ctx, checks):
    """A shop on the halted TarnProSis 1.1.0.61 is asked as for any update and
    goes back to the 1.1.0.55 the publisher reverted to, through the same
    download window, signature check, unpacking and copy."""
    base = ctx.base("revert_taken_back")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "new",
                          settings=ctx.settings(server=ctx.revert_server))
    record = ctx.run("revert_taken_back", base, [CONSENT])
    checks.run_ended(record, 1)
    checks.problems += launcher_user.check_download_shots(record)
    checks.suite_is(ctx, base, "good", entries=("TarnProSis",))
    checks.suite_is(ctx, base, "new", entries=("TarnPDV", "QuovaBackUp"))
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.55"], "started")
    log = suite_setup.log_text(base)
    checks.expect("revert TarnProSis to 1.1.0.55, installed 1.1.0.61: halted, taken back" in log,
                  "the support log does not name the revert and both versions")


def revert_untouched(ctx, checks):
    """A shop already on the reverted version sees nothing of the revert."""
    base = ctx.base("revert_untouched")
    suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "new",
                          settings=ctx.settings(server=ctx.revert_server))
    shutil.copyfile(ctx.fixture("good", "TarnProSis"), os.path.join(base, "TarnProSis.exe"))
    record = ctx.run("revert_untouched", base, [])
    checks.run_ended(record, 0)
    checks.suite_is(ctx, base, "good", entries=("TarnProSis",))
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.55"], "started")


def behind_proxy_no_echo(ctx, checks):
    """A shop whose network blocks the echo and lets only its proxy out: no
    probe host answers, squid takes the connection, and the update goes
    through it to a server whose name only squid knows."""
    base = ctx.base("behind_proxy_no_echo")
    port = ctx.server.rsplit(":", 1)[1]
    with SquidProxy(os.path.join(ctx.args.work, "behind_proxy_no_echo", "squid"),
                    {PROXY_ONLY_NAME: "127.0.0.1"}) as squid:
        settings = ctx.settings(server=PROXY_ONLY_NAME + ":" + port, probe_hosts=OFFLINE_PROBE)
        settings += "PROXY=127.0.0.1:%d\r\n" % squid.port
        suite_setup.make_base(base, ctx.args.tarnpro, ctx.args.fixtures, "old", settings=settings)
        record = ctx.run("behind_proxy_no_echo", base, [CONSENT])
    checks.run_ended(record, 1)
    checks.suite_is(ctx, base, "new")
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.61"], "started")
    with open(os.path.join(base, "TarnPro.log"), encoding="utf-8", errors="replace") as f:
        log = f.read()
    checks.expect("ping ::1: no answer" in log, "the probe answered")
    checks.expect("internet reachable through the proxy: no probe host answered, the proxy "
                  "127.0.0.1:%d accepted a connection in " % squid.port in log,
                  "the log does not say the proxy decided")


SCENARIOS = [first_run, up_to_date, scaled_to_dpi, update_accepted, staged_not_reached, update_declined, forced_by_argument,
             program_in_use, no_manifest, stalled_server, background_update, background_halted,
             two_pcs_one_transfer, background_resumed, main_missing_offline, creation_error, disk_full,
             two_pcs_one_folder, update_through_patches, patch_for_another_build, damaged_exe_patch,
             revert_taken_back,
             revert_untouched, behind_proxy_no_echo]


def main():
    parser = argparse.ArgumentParser()
    for option in ("--tarnpro", "--publish", "--wine-run", "--fixtures", "--key", "--pub",
                   "--work", "--lock-holder"):
        parser.add_argument(option, required=True)
    parser.add_argument("--only", action="append", default=[])
    # A 40 KiB archive then stays on screen for three seconds or more, long
    # enough to be photographed on a loaded machine.
    parser.add_argument("--rate", type=int, default=10 * 1024,
                        help="bytes per second nginx sends (the download window shows)")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    chosen = [s for s in SCENARIOS if not args.only or s.__name__ in args.only]

    suite_setup.stop_on_termination()
    display = wine_gui.Xvfb()
    env = suite_setup.wine_env(os.path.join(args.work, "wineprefix"), display.display)
    server = None
    failures = 0
    try:
        publish_cmd = [args.wine_run, args.publish] if args.publish.endswith(".exe") else [args.publish]
        root = suite_setup.publish(publish_cmd, args.key, args.fixtures, args.tarnpro, args.work, env)
        empty_root = os.path.join(args.work, "server-without-manifest")
        shutil.rmtree(empty_root, ignore_errors=True)
        shutil.copytree(root, empty_root)
        os.remove(os.path.join(empty_root, "downloads", "tarnpro", "versao.txt"))
        patch_root = suite_setup.publish_with_patches(publish_cmd, args.key, args.fixtures,
                                                      args.work, env)
        revert_root = suite_setup.publish_taken_back(publish_cmd, args.key, args.fixtures,
                                                     args.tarnpro, args.work, env)
        halt_root = os.path.join(args.work, "server-to-halt")
        shutil.rmtree(halt_root, ignore_errors=True)
        shutil.copytree(root, halt_root)
        server = suite_setup.update_server(
            args.work, [root, empty_root, patch_root, revert_root, halt_root], args.rate).start()
        ctx = Context(args, env, server, *server.addresses, halt_root)
        ctx.patch_root = patch_root  # the folder patch_server serves
        ctx.publish_cmd = publish_cmd
        for scenario in chosen:
            checks = Checks()
            started = time.monotonic()
            try:
                scenario(ctx, checks)
            except Exception:  # a broken scenario is reported, the others still run
                checks.problems.append(traceback.format_exc())
            verdict = "ok" if not checks.problems else "FAILED"
            print("%-22s %s (%.1f s)" % (scenario.__name__, verdict, time.monotonic() - started),
                  flush=True)
            for problem in checks.problems:
                print("    " + problem, flush=True)
            failures += bool(checks.problems)
    finally:
        if server is not None:
            server.stop()
        suite_setup.stop_wine(args.wine_run, env)
        display.stop()
    print("%d of %d scenarios passed; screenshots in %s" % (len(chosen) - failures, len(chosen),
                                                             args.work))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
