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
    def __init__(self, args, env, nginx, server, empty_server, patch_server, revert_server):
        self.args = args
        self.env = env
        self.nginx = nginx
        self.server = server              # address of the published update server
        self.empty_server = empty_server  # the same without the manifest
        self.patch_server = patch_server  # old builds released, then new ones with patches
        self.revert_server = revert_server  # TarnProSis 1.1.0.61 taken back to 1.1.0.55
        self.public_key = suite_setup.public_key_line(args.pub)

    def base(self, scenario):
        return os.path.join(self.args.work, scenario, "Suíte Tarn", "Área de Trabalho")

    def settings(self, server=None, probe_hosts="127.0.0.1", update_check=None):
        return suite_setup.settings_text(server or self.server, self.public_key,
                                         probe_hosts, update_check)

    def fixture(self, version_set, entry):
        return os.path.join(self.args.fixtures, version_set, entry + ".exe")

    def run(self, scenario, base, answers, arguments=(), dpi=96):
        shots = os.path.join(self.args.work, scenario, "shots")
        shutil.rmtree(shots, ignore_errors=True)
        return launcher_user.run_launcher(self.args.wine_run, base, arguments, self.env, answers,
                                          shots, dpi=dpi)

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
    for entry, old, new in (("TarnProSis", "1.1.0.50", "1.1.0.61"), ("TarnPDV", "1.1.0.50", "1.1.0.58"),
                            ("QuovaBackUp", "1.0.0.10", "1.0.0.12")):
        checks.expect("/downloads/tarnpro/%s_%s_%s.delta" % (entry, old, new) in asked,
                      "%s: patch not asked for" % entry)
        checks.expect("/downloads/tarnpro/%s_%s.zip" % (entry, new) not in asked,
                      "%s: archive asked for" % entry)
    checks.equal(suite_setup.started_lines(base), ["TarnProSis 1.1.0.61"], "started")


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
             program_in_use, no_manifest, main_missing_offline, creation_error, two_pcs_one_folder,
             update_through_patches, patch_for_another_build, revert_taken_back,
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
        server = suite_setup.update_server(args.work, [root, empty_root, patch_root, revert_root],
                                           args.rate).start()
        ctx = Context(args, env, server, *server.addresses)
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
