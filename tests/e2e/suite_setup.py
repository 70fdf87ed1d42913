"""What the end-to-end tests and the demo set up around TarnPro.exe: the
update server's folder made by tarnpro-publish, nginx serving it on loopback,
installation (base) folders with the fixture suite programs and the
settings file, and the environment that runs Windows programs under Wine."""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))

from nginx_server import NginxServer  # noqa: E402
from server_process import stop_on_termination  # noqa: E402,F401 - for the scripts

SUITE = ["TarnProSis", "TarnPDV", "TarnPro", "QuovaBackUp"]
DEPENDENCIES = ["gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"]


def wine_env(prefix, display, extra=None):
    """The environment for scripts/wine-run: our own prefix and display, and
    never Wine's Mono or Gecko installers."""
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        "TARNPRO_WINEPREFIX": prefix,
        "WINEPREFIX": prefix,
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "WINEDEBUG": "-all",
    })
    env.pop("TARNPRO_FIXTURE_STAY_MS", None)
    env.pop("TARNPRO_FIXTURE_SHOW", None)
    env.update(extra or {})
    return env


def stop_wine(wine_run, env):
    """Ends every Windows process of the prefix and its wineserver."""
    server = shutil.which("wineserver")
    if server:
        subprocess.run([server, "-k"], env=env, check=False, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def public_key_line(pub_file):
    """The base64 line of a minisign public key file."""
    with open(pub_file, encoding="utf-8") as f:
        lines = [line.strip() for line in f if line.strip()]
    return next(line for line in lines if not line.startswith("untrusted comment:"))


# The published versions reach installations whose rollout bucket is below it.
ROLLOUT = 50
# The bucket of a test installation: one the staged release reaches.
REACHED_BUCKET = 10


def publish(publish_cmd, key, fixtures, tarnpro_exe, work, env, name="server", main_set="new"):
    """Makes WORK/NAME/downloads with tarnpro-publish: the four suite
    programs (the newer fixtures, TarnProSis from main_set, and the real
    launcher, whose version the installed one already has) and the five
    dependency files. Returns the folder to serve (WORK/NAME)."""
    server = os.path.join(work, name)
    shutil.rmtree(server, ignore_errors=True)
    downloads = os.path.join(server, "downloads")
    os.makedirs(downloads)
    builds = os.path.join(work, name + "-builds")
    shutil.rmtree(builds, ignore_errors=True)
    os.makedirs(builds)
    for entry in SUITE:
        version_set = main_set if entry == "TarnProSis" else "new"
        source = tarnpro_exe if entry == "TarnPro" else os.path.join(fixtures, version_set,
                                                                     entry + ".exe")
        shutil.copyfile(source, os.path.join(builds, entry + ".exe"))
    deps = os.path.join(work, name + "-deps")
    shutil.rmtree(deps, ignore_errors=True)
    os.makedirs(deps)
    library = os.path.join(fixtures, "special", "noversion.exe")
    for name in DEPENDENCIES:
        if name.endswith(".def"):
            with open(os.path.join(deps, name), "wb") as f:
                f.write(b"EXPORTS\r\nsqlite3_open\r\n")
        else:
            shutil.copyfile(library, os.path.join(deps, name))
    # A staged release: half of the installations get it (see make_base).
    run_publish(publish_cmd, work, env,
                ["release", "-s", key, "--server", downloads, "--rollout", str(ROLLOUT),
                 "--channel", "producao", builds],
                ["deps", "-s", key, "--server", downloads, deps])
    return server


def run_publish(publish_cmd, work, env, *commands):
    """Runs tarnpro-publish with each command in turn; raises when one fails."""
    env = dict(env, TARNPRO_PUBLISH_PASSWORD="")
    for command in commands:
        # Output to a file: Wine's own background processes would keep a
        # pipe open long after the program has ended.
        with open(os.path.join(work, "publish.log"), "w+") as log:
            code = subprocess.run(publish_cmd + command, env=env, stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=subprocess.STDOUT, timeout=300).returncode
            log.seek(0)
            if code != 0:
                raise RuntimeError("tarnpro-publish %s failed:\n%s" % (command[0], log.read()))


def publish_with_patches(publish_cmd, key, fixtures, work, env):
    """A server folder where the old fixture programs were released first and
    the new ones then, so that release made binary patches from the old to
    the new, with the dependency files that publish() prepared (call it
    first). Returns the folder to serve."""
    patched = os.path.join(work, "server-with-patches")
    shutil.rmtree(patched, ignore_errors=True)
    downloads = os.path.join(patched, "downloads")
    os.makedirs(downloads)
    builds = {}
    for version_set in ("old", "new"):
        builds[version_set] = os.path.join(work, version_set + "builds-with-patches")
        shutil.rmtree(builds[version_set], ignore_errors=True)
        os.makedirs(builds[version_set])
        for entry in ("TarnProSis", "TarnPDV", "QuovaBackUp"):
            shutil.copyfile(os.path.join(fixtures, version_set, entry + ".exe"),
                            os.path.join(builds[version_set], entry + ".exe"))
    run_publish(publish_cmd, work, env,
                ["release", "-s", key, "--server", downloads, "--channel", "producao",
                 builds["old"]],
                ["release", "-s", key, "--server", downloads, builds["new"]],
                ["deps", "-s", key, "--server", downloads, os.path.join(work, "server-deps")])
    return patched


def publish_taken_back(publish_cmd, key, fixtures, tarnpro_exe, work, env):
    """WORK/server-revert: a release taken back as a publisher would take it.
    The good TarnProSis 1.1.0.55 (fixture set "good") published with the rest
    of the suite, then the bad 1.1.0.61 (set "new"), halted, and reverted to
    1.1.0.55. Returns the folder to serve."""
    server = publish(publish_cmd, key, fixtures, tarnpro_exe, work, env, "server-revert", "good")
    downloads = os.path.join(server, "downloads")
    bad = os.path.join(work, "server-revert-bad")
    shutil.rmtree(bad, ignore_errors=True)
    os.makedirs(bad)
    shutil.copyfile(os.path.join(fixtures, "new", "TarnProSis.exe"),
                    os.path.join(bad, "TarnProSis.exe"))
    run_publish(publish_cmd, work, env,
                ["release", "-s", key, "--server", downloads, bad],
                ["halt", "-s", key, "--server", downloads, "TarnProSis"],
                ["revert", "-s", key, "--server", downloads, "TarnProSis", "1.1.0.55"])
    return server


def update_server(work, roots, rate=0):
    """nginx serving the folders made by publish(), one port each, in
    WORK/nginx; a context manager that stops it. rate limits what each
    connection sends, so that the download window can be seen."""
    return NginxServer(os.path.join(work, "nginx"), roots, rate)


def settings_text(server, public_key, probe_hosts="127.0.0.1", update_check=None):
    """ConfLocais.ini: the launcher's own section pointing at the local
    server, and ATUALIZA when given."""
    lines = []
    if update_check is not None:
        lines += ["[BASEDADOS]", "ATUALIZA=" + update_check, ""]
    lines += ["[INICIALIZADOR]", "SERVIDOR=" + server, "CHAVEPUBLICA=" + public_key,
              "HOSTSPING=" + probe_hosts]
    return "\r\n".join(lines) + "\r\n"


def make_base(base, tarnpro_exe, fixtures, version_set=None, entries=("TarnProSis", "TarnPDV",
              "QuovaBackUp"), dependencies=True, settings=None, bucket=REACHED_BUCKET):
    """An installation folder: TarnPro.exe, the suite programs of the fixture
    set (old or new) named by entries, the dependency files, the settings, and
    the launcher's state holding the rollout bucket it drew (so that whether
    the staged release reaches it is not left to chance)."""
    shutil.rmtree(base, ignore_errors=True)
    os.makedirs(base)
    shutil.copyfile(tarnpro_exe, os.path.join(base, "TarnPro.exe"))
    if version_set is not None:
        for entry in entries:
            shutil.copyfile(os.path.join(fixtures, version_set, entry + ".exe"),
                            os.path.join(base, entry + ".exe"))
    if dependencies:
        for name in DEPENDENCIES:
            with open(os.path.join(base, name), "wb") as f:
                f.write(b"instalado\r\n")
    if settings is not None:
        with open(os.path.join(base, "ConfLocais.ini"), "w", encoding="utf-8", newline="") as f:
            f.write(settings)
    with open(os.path.join(base, "TarnPro.estado"), "w", encoding="ascii", newline="") as f:
        f.write("TarnPro estado 1\r\nbucket %d\r\n" % bucket)


def state_lines(base):
    """The lines of the launcher's state file."""
    with open(os.path.join(base, "TarnPro.estado"), encoding="ascii") as f:
        return f.read().splitlines()


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def started_lines(base):
    """The lines the fixture programs wrote when they started."""
    path = os.path.join(base, "started.log")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\r\n") for line in f if line.strip()]


def log_text(base):
    """The launcher's support log."""
    with open(os.path.join(base, "TarnPro.log"), encoding="utf-8", errors="replace") as f:
        return f.read()


def await_mark(path, timeout=120):
    """The text of a mark file once it appears; "" when it never does."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.1)
    if not os.path.exists(path):
        return ""
    with open(path, encoding="ascii", errors="replace") as f:
        return f.read()


class SecondPc:
    """Another PC of the shop: a Wine prefix of its own, so a wineserver of
    its own, whose kernel objects (mutexes) this PC's programs cannot see,
    while files and their byte-range locks are shared as on a network share.
    drives maps drive letters ("s:") to folders, as a mapped network drive."""

    def __init__(self, wine_run, env, prefix, drives):
        self.wine_run = wine_run
        self.env = dict(env, TARNPRO_WINEPREFIX=prefix, WINEPREFIX=prefix)
        subprocess.run([wine_run, "cmd", "/c", "exit", "0"], env=self.env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600)
        for letter, folder in drives.items():
            link = os.path.join(prefix, "dosdevices", letter)
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(folder, link)

    @staticmethod
    def windows_path(path):
        """A path of this machine as Wine's drive Z: names it."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def start(self, command):
        """Starts a Windows program on this PC; its output goes nowhere."""
        return subprocess.Popen([self.wine_run] + command, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        stop_wine(self.wine_run, self.env)
