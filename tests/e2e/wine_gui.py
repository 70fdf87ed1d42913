"""Driving Windows GUI programs under Wine on an X display, as a user would:
an X server of our own (Xvfb) or the user's, windows found by their titles
with xdotool, keys pressed into them, screenshots taken and checked.
Standard library only; needs Xvfb, xdotool and ImageMagick."""
import os
import select
import subprocess
import time


def run(args, env=None, check=True, timeout=60):
    return subprocess.run(args, env=env, check=check, timeout=timeout, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


class Xvfb:
    """An Xvfb server on a free display number (Xvfb -displayfd)."""

    def __init__(self, width=1280, height=1024):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                self.stop()
                raise RuntimeError("Xvfb did not report its display")
            chunk = os.read(read_end, 16)
            if not chunk:
                self.stop()
                raise RuntimeError("Xvfb ended at start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Window:
    def __init__(self, window_id, name, x, y, width, height):
        self.id = window_id
        self.name = name
        self.x, self.y, self.width, self.height = x, y, width, height

    def __repr__(self):
        return "Window(%s %r %dx%d+%d+%d)" % (self.id, self.name, self.width, self.height, self.x,
                                              self.y)


def _geometry(env, window_id):
    result = run(["xdotool", "getwindowgeometry", "--shell", window_id], env=env, check=False)
    values = dict(line.split("=", 1) for line in result.stdout.split() if "=" in line)
    if not {"X", "Y", "WIDTH", "HEIGHT"} <= values.keys():
        return None
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def visible_windows(env, pattern="."):
    """The visible top-level windows whose title matches the regular expression."""
    result = run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=env, check=False)
    windows = []
    for window_id in result.stdout.split():
        name = run(["xdotool", "getwindowname", window_id], env=env, check=False).stdout
        geometry = _geometry(env, window_id)
        if geometry is not None:
            windows.append(Window(window_id, name.rstrip("\n"), *geometry))
    return windows


def wait_for_window(env, pattern, timeout, size=None, alive=None):
    """The first visible window matching the title (and size, when given)
    within the time, else None. Gives up early when alive() turns false."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window in visible_windows(env, pattern):
            if size is None or (window.width, window.height) == size:
                return window
        if alive is not None and not alive():
            return None
        time.sleep(0.1)
    return None


def press_keys(env, window, *keys):
    """Gives the window the keyboard focus and types the keys. There is no
    window manager, so the window is focused, not activated."""
    run(["xdotool", "windowfocus", "--sync", window.id], env=env, check=False)
    time.sleep(0.2)
    run(["xdotool", "key", "--clearmodifiers"] + list(keys), env=env)


def click(env, window, x, y):
    """A left click at the point of the window."""
    run(["xdotool", "mousemove", "--window", window.id, str(x), str(y), "click", "1"], env=env)


def screenshot(env, window, path):
    """Saves the window's area of the screen as a PNG file."""
    run(["import", "-window", "root", "-crop",
         "%dx%d+%d+%d" % (window.width, window.height, window.x, window.y), "+repage", path],
        env=env)
    return Picture(path)


class Picture:
    """The pixels of a picture file, read through ImageMagick."""

    def __init__(self, path):
        self.path = path
        size = run(["identify", "-format", "%w %h", path]).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                                  stdout=subprocess.PIPE).stdout

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.rgb[offset:offset + 3])

    def region_colours(self, left, top, width, height):
        """The set of colours in the rectangle."""
        colours = set()
        for y in range(top, top + height):
            row = (y * self.width + left) * 3
            for x in range(width):
                colours.add(bytes(self.rgb[row + 3 * x:row + 3 * x + 3]))
        return colours

    def differs_from(self, other, left, top, width, height):
        """True when the two pictures differ anywhere inside the rectangle."""
        for y in range(top, top + height):
            start = (y * self.width + left) * 3
            end = start + width * 3
            if self.rgb[start:end] != other.rgb[start:end]:
                return True
        return False
