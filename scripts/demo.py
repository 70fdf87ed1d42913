#!/usr/bin/env python3
"""The demo run behind scripts/demo.sh: an installation folder with the
older suite programs, the newer ones published with tarnpro-publish to a
local update server (nginx on 127.0.0.1), and TarnPro.exe under Wine updating and
starting the suite. Each suite program shows which version started."""
import argparse
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import launcher_user  # noqa: E402
import suite_setup  # noqa: E402
import wine_gui  # noqa: E402


def usable_display():
    display = os.environ.get("DISPLAY")
    if not display:
        return None
    probe = subprocess.run(["xdpyinfo"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return display if probe.returncode == 0 else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rate", type=int, default=16 * 1024,
                        help="bytes per second nginx sends on each connection")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    shots = os.path.join(out, "screenshots")
    os.makedirs(shots)
    wine_run = os.path.join(ROOT, "scripts", "wine-run")
    tarnpro = os.path.join(build, "TarnPro.exe")
    fixtures = os.path.join(build, "fixtures")
    keys = os.path.join(ROOT, "tests", "fixtures", "keys")

    # The servers' config, pid and logs, beside the build's other run files.
    build_work = os.path.join(build, "demo-servers")
    suite_setup.stop_on_termination()
    xvfb = None
    display = usable_display()
    if display is None:
        xvfb = wine_gui.Xvfb()
        display = xvfb.display
        print("No display: running on a hidden Xvfb display (%s)" % display)
    else:
        print("Running on your display %s" % display)
    # A prefix of its own, so that ending it at the end touches nothing else.
    env = suite_setup.wine_env(os.path.join(build, "demo-wineprefix"), display,
                               {"TARNPRO_FIXTURE_SHOW": "1"})
    server = None
    try:
        print("Publishing the newer suite programs with tarnpro-publish ...")
        root = suite_setup.publish([wine_run, os.path.join(build, "tools", "publish",
                                                           "tarnpro-publish.exe")],
                                   os.path.join(keys, "test.key"), fixtures, tarnpro,
                                   os.path.join(out, "work"), env)
        server = suite_setup.update_server(build_work, [root], args.rate).start()
        address = server.addresses[0]
        print("Update server: nginx at http://%s/downloads/ (config and logs in %s)"
              % (address, server.folder))
        base = os.path.join(out, "Suíte Tarn", "Área de Trabalho")
        suite_setup.make_base(base, tarnpro, fixtures, "old", dependencies=False,
                              settings=suite_setup.settings_text(
                                  address, suite_setup.public_key_line(
                                      os.path.join(keys, "test.pub"))))
        print("Installation folder with the older versions: %s" % base)
        print("Running TarnPro.exe; the question is answered with Enter (Yes) ...")
        consent = launcher_user.Answer("Atualiza.* do sistema$", "Return")
        started_box = launcher_user.Answer("^TarnProSis$", "Return")
        record = launcher_user.run_launcher(wine_run, base, [], env, [consent, started_box],
                                            shots)
        if started_box in record.unanswered:
            # The main program started after the launcher had ended.
            started = wine_gui.wait_for_window(env, started_box.title, 30)
            if started is not None:
                wine_gui.screenshot(env, started, os.path.join(shots, "started.png"))
                wine_gui.press_keys(env, started, *started_box.keys)
        lines = suite_setup.started_lines(base)
        print("Started: %s" % (", ".join(lines) or "nothing"))
        problems = (launcher_user.check_launcher_shots(record) +
                    launcher_user.check_download_shots(record) +
                    ["unexpected box: " + name for name in record.unexpected])
        for problem in problems:
            print("Problem: " + problem)
    finally:
        if server is not None:
            server.stop()
        suite_setup.stop_wine(wine_run, env)
        if xvfb is not None:
            xvfb.stop()
    print("Screenshots: %s" % shots)
    return 0 if lines == ["TarnProSis 1.1.0.61"] and not problems else 1


if __name__ == "__main__":
    sys.exit(main())
