#!/usr/bin/env python3
"""tarnpro-publish at a terminal, as a publisher runs it: a command that waits
for the folder's lock shows a progress line there, none with -q or when
standard error is not a terminal, and Ctrl-C says what it leaves behind and
leaves the folder as it was. Also what cmake --install puts where.

    terminal_test.py TOOL FIXTURES BUILD_DIR WORK
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import termios
import time
import unittest

TOOL = FIXTURES = BUILD = WORK = None


def run_tool(*args):
    subprocess.run([TOOL, *args], check=True, capture_output=True,
                   env=dict(os.environ, TARNPRO_PUBLISH_PASSWORD=""))


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[path] = (f.read(), os.stat(path).st_mtime_ns)
    return files


class AtTheTerminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(os.path.join(WORK, "builds"))
        cls.key = os.path.join(WORK, "k.key")
        cls.server = os.path.join(WORK, "downloads")
        os.makedirs(cls.server)
        run_tool("keygen", "-W", "-p", os.path.join(WORK, "k.pub"), "-s", cls.key)
        shutil.copy(os.path.join(FIXTURES, "new", "TarnPDV.exe"), os.path.join(WORK, "builds"))
        run_tool("release", "-s", cls.key, "--server", cls.server, os.path.join(WORK, "builds"),
                 "--channel", "producao")

    def hold_lock(self):
        staging = os.path.join(self.server, ".tarnpro-publish")
        os.makedirs(staging, exist_ok=True)
        lock = open(os.path.join(staging, "lock"), "a+")
        fcntl.flock(lock, fcntl.LOCK_EX)
        return lock

    # Runs the command with standard error on a terminal (or a pipe), for
    # the given seconds, then stops it with Ctrl-C when still running.
    # Returns what the terminal showed and the exit status.
    def run_at_terminal(self, args, seconds, stderr_terminal=True):
        leader, follower = pty.openpty()
        process = subprocess.Popen(
            [TOOL, *args], stdin=follower, stdout=follower,
            stderr=follower if stderr_terminal else subprocess.PIPE,
            env=dict(os.environ, TARNPRO_PUBLISH_PASSWORD=""), start_new_session=True)
        os.close(follower)
        shown = b""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([leader], [], [], 0.1)
            if ready:
                try:
                    shown += os.read(leader, 4096)
                except OSError:
                    break
        process.send_signal(signal.SIGINT)
        code = process.wait(timeout=20)
        while True:
            ready, _, _ = select.select([leader], [], [], 0.2)
            if not ready:
                break
            try:
                data = os.read(leader, 4096)
            except OSError:
                break
            if not data:
                break
            shown += data
        os.close(leader)
        if not stderr_terminal:
            shown += process.stderr.read()
            process.stderr.close()
        return shown.decode("utf-8", "replace"), code

    def test_waiting_for_the_lock_shows_and_ctrl_c_says_what_it_leaves(self):
        rollout = ["rollout", "-s", self.key, "--server", self.server, "TarnPDV", "60%"]
        cases = [
            # label, extra args, stderr at the terminal, progress shown
            ("at a terminal", [], True, True),
            ("quiet", ["-q"], True, False),
            ("standard error piped", [], False, False),
        ]
        for label, extra, terminal, progress in cases:
            with self.subTest(label):
                lock = self.hold_lock()
                before = snapshot(self.server)
                try:
                    shown, code = self.run_at_terminal(rollout + extra, 2.6, terminal)
                finally:
                    lock.close()
                self.assertEqual(code, 130, shown)
                self.assertEqual(
                    "Waiting for another tarnpro-publish command to end" in shown, progress, shown)
                self.assertEqual("(2 s)" in shown, progress, shown)
                self.assertIn("tarnpro-publish: stopped. What was placed is whole", shown)
                self.assertEqual(snapshot(self.server), before)

    def test_without_the_lock_taken_the_command_runs(self):
        shown, code = self.run_at_terminal(
            ["rollout", "-s", self.key, "--server", self.server, "TarnPDV", "40%"], 5)
        self.assertEqual(code, 0, shown)
        self.assertIn("TarnPDV 1.1.0.58: 40 %", shown)
        self.assertNotIn("Waiting", shown)


    def test_ctrl_c_at_the_password_prompt_gives_the_echo_back(self):
        key = os.path.join(WORK, "locked.key")
        if not os.path.exists(key):
            subprocess.run([TOOL, "keygen", "-p", os.path.join(WORK, "locked.pub"), "-s", key],
                           check=True, capture_output=True,
                           env=dict(os.environ, TARNPRO_PUBLISH_PASSWORD="segredo"))
        leader, follower = pty.openpty()
        env = {k: v for k, v in os.environ.items() if k != "TARNPRO_PUBLISH_PASSWORD"}
        process = subprocess.Popen(
            [TOOL, "rollout", "-s", key, "--server", self.server, "TarnPDV", "50"],
            stdin=follower, stdout=follower, stderr=follower, env=env, start_new_session=True)
        shown = b""
        deadline = time.monotonic() + 10
        while b"assword" not in shown and time.monotonic() < deadline:
            ready, _, _ = select.select([leader], [], [], 0.1)
            if ready:
                shown += os.read(leader, 4096)
        self.assertIn(b"assword", shown)
        self.assertFalse(termios.tcgetattr(follower)[3] & termios.ECHO)  # typing is hidden
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(timeout=20), 130)
        self.assertTrue(termios.tcgetattr(follower)[3] & termios.ECHO)
        os.close(follower)
        os.close(leader)


class Installed(unittest.TestCase):
    def test_cmake_install_puts_the_tool_and_its_manual_page(self):
        prefix = os.path.join(WORK, "prefix")
        shutil.rmtree(prefix, ignore_errors=True)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       capture_output=True)
        tool = os.path.join(prefix, "bin", "tarnpro-publish")
        version = subprocess.run([tool, "--version"], capture_output=True, check=True, text=True)
        self.assertTrue(version.stdout.startswith("tarnpro-publish "), version.stdout)
        manual = subprocess.run(
            ["man", "-l", os.path.join(prefix, "share", "man", "man1", "tarnpro-publish.1")],
            capture_output=True, check=True, text=True, env=dict(os.environ, MANWIDTH="100"))
        for command in ("rollout", "report", "status", "--dry-run", "Exit status: 0 done"):
            self.assertIn(command, manual.stdout)


if __name__ == "__main__":
    TOOL, FIXTURES, BUILD, WORK = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1], verbosity=2)
