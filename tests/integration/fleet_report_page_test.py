#!/usr/bin/env python3
"""The fleet report's HTML page, as the publisher opens it: headless Chromium
(Debian's) renders the page that fleet_report_run_test wrote from nginx's
real log, with no way to the network; the charts must be on the screenshot,
and the page must name nothing outside itself.

    fleet_report_page_test.py PAGE SHOT
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

PAGE = None
SHOT = None
# The charts' colours (offered, fetched, installed; patches, archives).
CHART_COLOURS = ["#2B6CB0", "#DD6B20", "#38A169", "#805AD5"]


def chromium():
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    raise AssertionError("chromium is not installed (scripts/setup.sh installs it)")


def run_browser(*args):
    profile = tempfile.mkdtemp(prefix="tarnpro-chromium-")
    try:
        command = [chromium(), "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--user-data-dir=" + profile,
                   # Anything the page might ask of the network goes nowhere.
                   "--proxy-server=http://127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        return subprocess.run(command + list(args), capture_output=True, timeout=120, check=True)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


class FleetReportPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(PAGE, encoding="utf-8") as f:
            cls.html = f.read()

    def test_the_page_holds_everything_it_shows(self):
        self.assertNotIn("<script", self.html)
        self.assertNotIn("<link", self.html)
        self.assertNotIn("<img", self.html)
        self.assertNotIn("url(", self.html)
        # The only address is the SVG namespace's name, which nothing fetches.
        others = set(re.findall(r"https?://[^\"' >]+", self.html)) - {"http://www.w3.org/2000/svg"}
        self.assertEqual(others, set())
        self.assertIn("default-src 'none'", self.html)

    def test_the_browser_draws_the_charts(self):
        dom = run_browser("--dump-dom", "file://" + os.path.abspath(PAGE)).stdout.decode("utf-8")
        # The bars as the browser built them from the page, one per value.
        self.assertGreaterEqual(dom.count('class="bar"'), 10, dom[:2000])
        os.makedirs(os.path.dirname(SHOT), exist_ok=True)
        if os.path.exists(SHOT):
            os.remove(SHOT)
        run_browser("--window-size=1100,1500", "--screenshot=" + SHOT,
                    "file://" + os.path.abspath(PAGE))
        self.assertTrue(os.path.exists(SHOT))
        histogram = subprocess.run(["convert", SHOT, "-format", "%c", "histogram:info:-"],
                                   capture_output=True, check=True).stdout.decode().upper()
        for colour in CHART_COLOURS:
            counts = [int(m.group(1)) for m in
                      re.finditer(r"^\s*(\d+):.*%s" % colour, histogram, re.MULTILINE)]
            self.assertGreater(sum(counts), 50, "no %s on the screenshot %s" % (colour, SHOT))


if __name__ == "__main__":
    PAGE, SHOT = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
