"""Runs TarnPro.exe under Wine and acts as its user: waits for the launcher
window, photographs it and the download window, and answers each message
box from a script, as a person at the keyboard would."""
import os
import re
import subprocess
import time

import wine_gui

WINDOW_SIZE = (589, 261)  # both windows' client area at 96 DPI


def scaled(value, dpi):
    """A length of the 96-DPI layout at the DPI, rounded as MulDiv does."""
    return (value * dpi + 48) // 96
LAUNCHER_TITLE = "Tarn Pro"  # part of "Quova Soluções Tarn Pro"
DOWNLOAD_TITLE = "Download "


class Answer:
    """The next box expected: its title (a regular expression) and the keys
    that answer it, or CLICK for a click on its single button (centred at
    the bottom, as the message box places it)."""

    CLICK = "click"

    def __init__(self, title, *keys):
        self.title = title
        self.keys = keys or ("Return",)

    def give(self, env, window):
        if self.keys == (Answer.CLICK,):
            wine_gui.click(env, window, window.width // 2, window.height - 22)
        else:
            wine_gui.press_keys(env, window, *self.keys)

    def __repr__(self):
        return "Answer(%r, %s)" % (self.title, " ".join(self.keys))


class Run:
    def __init__(self):
        self.launcher_shots = []   # three pictures of the launcher window, 0.45 s and 0.3 s apart
        self.download_shots = []   # each download window seen, once
        self.boxes = []            # titles of the boxes answered as scripted
        self.unexpected = []       # titles of boxes nobody expected (answered with Return)
        self.unanswered = []       # scripted answers whose box never came
        self.timed_out = False
        self.exit_code = None


def run_launcher(wine_run, base, arguments, env, answers, shots, timeout=150, dpi=96):
    """Starts BASE/TarnPro.exe with the arguments and plays the user until it
    ends. Screenshots go to the folder `shots`. The windows are looked for at
    their size at the DPI Wine was given."""
    size = (scaled(WINDOW_SIZE[0], dpi), scaled(WINDOW_SIZE[1], dpi))
    os.makedirs(shots, exist_ok=True)
    record = Run()
    log = open(os.path.join(shots, "wine.log"), "w")
    process = subprocess.Popen([wine_run, os.path.join(base, "TarnPro.exe")] + list(arguments),
                               cwd=base, env=env, stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT)
    alive = lambda: process.poll() is None  # noqa: E731
    try:
        pending = list(answers)
        handled = set()  # windows photographed or answered
        deadline = time.monotonic() + timeout
        while alive() and time.monotonic() < deadline:
            for window in wine_gui.visible_windows(env):
                if window.id in handled:
                    continue
                if (window.width, window.height) == size:
                    handled.add(window.id)
                    if window.name == DOWNLOAD_TITLE:
                        _photograph_download(env, window, shots, record)
                    elif LAUNCHER_TITLE in window.name and not record.launcher_shots:
                        # The start-up timer waits 3 s: time to see the
                        # animation move.
                        time.sleep(0.8)
                        # Two unequal gaps: a loaded machine's slow screenshot
                        # cannot land both on the same frame of the loop.
                        for number, gap in ((1, 0.45), (2, 0.3), (3, 0)):
                            path = os.path.join(shots, "launcher-%d.png" % number)
                            record.launcher_shots.append(wine_gui.screenshot(env, window, path))
                            time.sleep(gap)
                    continue
                # Anything else on screen is a message box or the error dialog.
                time.sleep(0.3)  # painted before it is photographed
                number = len(record.boxes) + len(record.unexpected) + 1
                wine_gui.screenshot(env, window, os.path.join(shots, "box-%d.png" % number))
                if pending and re.search(pending[0].title, window.name):
                    answer = pending.pop(0)
                    record.boxes.append(window.name)
                else:
                    answer = Answer(".", "Return")
                    record.unexpected.append(window.name)
                answer.give(env, window)
                handled.add(window.id)
            time.sleep(0.1)
        if alive():
            record.timed_out = True
            process.kill()
        record.exit_code = process.wait(30)
        record.unanswered = pending
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        log.close()
    return record


def _photograph_download(env, window, shots, record):
    """One download window per file: photographed once, after the progress
    has moved a little, unless a short transfer closed it meanwhile."""
    time.sleep(0.3)
    path = os.path.join(shots, "download-%d.png" % (len(record.download_shots) + 1))
    shot = wine_gui.screenshot(env, window, path)
    if any(w.id == window.id for w in wine_gui.visible_windows(env, DOWNLOAD_TITLE)):
        record.download_shots.append(shot)
    else:
        os.remove(path)


def check_launcher_shots(record, dpi=96, animation=True):
    """Problems with the launcher window's pictures at the DPI: its size, the
    black frame and white panel, the two lines of text, the animation
    moving."""
    if len(record.launcher_shots) < 2:
        return ["the launcher window never appeared"]
    first, later = record.launcher_shots[0], record.launcher_shots[1:]
    at = lambda value: scaled(value, dpi)  # noqa: E731
    size = (at(WINDOW_SIZE[0]), at(WINDOW_SIZE[1]))
    if (first.width, first.height) != size:
        return ["launcher window is %dx%d, expected %dx%d" % (first.width, first.height, *size)]
    problems = []
    if first.pixel(at(1), at(1)) != (0, 0, 0):
        problems.append("no black frame: %r" % (first.pixel(at(1), at(1)),))
    if first.pixel(at(300), at(20)) != (255, 255, 255):
        problems.append("no white panel: %r" % (first.pixel(at(300), at(20)),))
    if len(first.region_colours(at(219), at(99), at(240), at(30))) < 2:
        problems.append("no status line")
    if len(first.region_colours(at(219), at(142), at(240), at(16))) < 2:
        problems.append("no version line")
    gif = (at(43), at(59), at(143), at(143))
    if not animation:
        if len(first.region_colours(*gif)) != 1:
            problems.append("a loading animation where none was expected")
    elif len(first.region_colours(*gif)) < 2:
        problems.append("no loading animation")
    elif not any(first.differs_from(shot, *gif) for shot in later):
        problems.append("the loading animation does not move")
    return problems


def check_download_shots(record):
    """Problems with the download window's pictures: their size, frame, title
    band, picture and progress bar."""
    if not record.download_shots:
        return ["the download window never appeared"]
    problems = []
    for shot in record.download_shots:
        problems += [os.path.basename(shot.path) + ": " + p for p in _download_problems(shot)]
    return problems


def _download_problems(shot):
    if (shot.width, shot.height) != WINDOW_SIZE:
        return ["download window is %dx%d" % (shot.width, shot.height)]
    problems = []
    if shot.pixel(1, 1) != (0, 0, 0):
        problems.append("no black frame: %r" % (shot.pixel(1, 1),))
    if shot.pixel(6, 8) != (5, 81, 126):
        problems.append("no title band: %r" % (shot.pixel(6, 8),))
    if len(shot.region_colours(14, 4, 300, 50)) < 2:
        problems.append("no title text")
    greens = [c for c in shot.region_colours(21, 71, 143, 143) if c[1] > c[0] + 40 and c[1] > c[2] + 40]
    if len(greens) < 10:
        problems.append("no green download picture")
    if len(shot.region_colours(171, 147, 400, 24)) < 2:
        problems.append("no progress bar")
    return problems
