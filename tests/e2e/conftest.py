# SPDX-License-Identifier: MIT
"""Runs the real programs in a pseudo-terminal of 80x25 and reads the screen
as a person would see it, through a terminal emulator."""

import os
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pexpect
import pyte
import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("MELO_BUILD_DIR", ROOT / "build")).resolve()
# MELO_HOST=windows: the programs are the Windows build's .exe files, run
# under Wine through a small launcher of the same name, so that every test
# starts them as it starts the native ones.
WINDOWS = os.environ.get("MELO_HOST") == "windows"
LAUNCHERS = None  # the launchers' folder, made on first use


def program(name):
    path = BUILD_DIR / (name + ".exe" if WINDOWS else name)
    if not path.exists():
        pytest.fail(f"{path} is not built")
    if not WINDOWS:
        return str(path)
    launcher = _launchers() / name
    if not launcher.exists():
        launcher.write_text(f"#!/bin/sh\nexec {shlex.quote(str(ROOT / 'scripts/wine-run'))} "
                            f"{shlex.quote(str(path))} \"$@\"\n")
        launcher.chmod(0o755)
    return str(launcher)


# The builds for the other processors of Linux, each known by its make
# target: the programs run under the emulator its toolchain names, written
# into its folder as host-emulator (one argument a line), as its unit tests
# run. MELO_HOST_BUILDS="pi32=/src/build-pi32 aarch64=..." asks for those
# builds (a cross build's own ctest asks for itself); unset, each folder
# build-<kind>/ of the source is taken where it is built.
HOST_KINDS = ["aarch64", "pi32", "windows"]


def _asked_builds():
    """The other hosts' builds asked for, by kind: those MELO_HOST_BUILDS
    names, or when it is unset, every build-<kind>/ that is built."""
    asked = os.environ.get("MELO_HOST_BUILDS")
    if asked is None:
        return {kind: ROOT / f"build-{kind}" for kind in HOST_KINDS
                if (ROOT / f"build-{kind}" / "host-emulator").exists()}
    return {kind: Path(folder).resolve() for kind, folder in (entry.split("=", 1) for entry in asked.split())}


def _wine_wanted():
    """Whether this run starts Windows programs: the Windows build's own
    run, or a comparison with the Windows build."""
    return WINDOWS or "windows" in _asked_builds()


def host_build(kind):
    """The folder of the `kind` build. A build asked for must be there; one
    not asked for skips the test."""
    builds = _asked_builds()
    if kind not in builds:
        if "MELO_HOST_BUILDS" in os.environ:
            pytest.skip(f"MELO_HOST_BUILDS does not ask for the {kind} build")
        pytest.skip(f"the {kind} build is not asked for and build-{kind}/ is not built (make {kind})")
    folder = builds[kind]
    if not (folder / "host-emulator").exists():
        pytest.fail(f"the {kind} build is asked for, but {folder} holds no build for another host")
    return folder


def host_program(folder, name):
    """A launcher that starts the program `name` of the build in `folder`
    under that build's emulator, for a test to start as it starts this
    machine's programs."""
    path = folder / name
    if not path.exists() and (folder / (name + ".exe")).exists():
        path = folder / (name + ".exe")  # the Windows build's, under Wine
    if not path.exists():
        pytest.fail(f"{path} is not built")
    emulator = (folder / "host-emulator").read_text().split("\n")
    launcher = _launchers() / f"{folder.name}-{name}"
    if not launcher.exists():
        argv = " ".join(shlex.quote(arg) for arg in [*filter(None, emulator), str(path)])
        launcher.write_text(f"#!/bin/sh\nexec {argv} \"$@\"\n")
        launcher.chmod(0o755)
    return str(launcher)


def _launchers():
    global LAUNCHERS
    if LAUNCHERS is None:
        LAUNCHERS = Path(tempfile.mkdtemp(prefix="melo-launchers-"))
    return LAUNCHERS


def host_path(path):
    """A path as the programs name it in their messages: under Wine a POSIX
    folder is on drive Z:."""
    return "Z:" + str(path).replace("/", "\\") if WINDOWS else str(path)


class DosScreen(pyte.Screen):
    """The screen of an xterm with 16 colours: a bright colour (90-97) is a
    colour of its own, so a normal one (30-37) after it is not bright. A
    renderer may change the colour alone, as Wine's console does."""

    def select_graphic_rendition(self, *attrs, **kwargs):
        super().select_graphic_rendition(*attrs, **kwargs)
        if any(30 <= a <= 37 or a == 39 for a in attrs) and not any(90 <= a <= 97 for a in attrs):
            self.cursor.attrs = self.cursor.attrs._replace(bold=False)


def posix_only(why):
    """Marks a test that cannot apply to the Windows build, with the reason."""
    return pytest.mark.skipif(WINDOWS, reason=f"not on Windows: {why}")


@pytest.fixture(scope="session", autouse=True)
def wine_server():
    """The Wine prefix made and its server started before the first
    program, so that no test's timeout counts them. The server (which
    wine-run starts with no pipe of a test's) ends by itself once the last
    program has ended: never killed here, as other runs (the unit tests,
    another suite) may be using it at the same time."""
    if not _wine_wanted():
        yield
        return
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([str(ROOT / "scripts/wine-run"), "cmd", "/c", "exit"], timeout=300, **quiet)
    yield


@pytest.fixture(scope="session", autouse=True)
def launchers_removed():
    """The launchers go with the run."""
    yield
    if LAUNCHERS is not None:
        shutil.rmtree(LAUNCHERS, ignore_errors=True)


class Terminal:
    """One program run in a pty, wrapped in a shell that notes the terminal
    mode before and after and the exit status, so a test can see what the
    sysop's shell would find after the program ends."""

    def __init__(self, workdir, command, env=None, redirect_stdout=None, size=(25, 80)):
        self.workdir = Path(workdir)
        # The wrapper's notes go elsewhere: the program's folder may be a full disk.
        self.notes = Path(tempfile.mkdtemp(prefix="melo-term-"))
        self.screen = DosScreen(size[1], size[0])
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        out = f" > {shlex.quote(str(redirect_stdout))}" if redirect_stdout else ""
        # The shell outlives Ctrl-C and Ctrl-\ as an interactive shell does;
        # the program itself starts with the default actions.
        script = (
            "trap : INT QUIT; ulimit -c 0; "
            f"stty -g > {self.notes}/mode-before; "
            f"{command}{out}; echo $? > {self.notes}/exit-status; "
            f"stty -g > {self.notes}/mode-after; "
            "printf 'SHELL-BACK'; sleep 30"
        )
        full_env = dict(os.environ, TERM="xterm", LANG="C.UTF-8")
        full_env.update(env or {})
        self.child = pexpect.spawn("/bin/sh", ["-c", script], cwd=str(workdir), env=full_env,
                                   dimensions=size)

    def resize(self, rows, cols):
        """The sysop drags the window: the pty and the emulator change size,
        and the program gets SIGWINCH."""
        self.pump()
        self.screen.resize(rows, cols)
        self.child.setwinsize(rows, cols)

    def pump(self, timeout=0.05):
        try:
            while True:
                data = self.child.read_nonblocking(65536, timeout=timeout)
                self.raw += data
                self.stream.feed(data)
        except (pexpect.TIMEOUT, pexpect.EOF):
            pass

    def wait_for(self, predicate, timeout=5.0, what="the screen"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump()
            if predicate():
                return
        pytest.fail(f"timed out waiting for {what}; screen was:\n" + "\n".join(self.rows()))

    def wait_text(self, text, timeout=5.0):
        self.wait_for(lambda: any(text in row for row in self.rows()), timeout, repr(text))

    def send(self, keys):
        self.child.send(keys)

    def rows(self):
        return [row.rstrip() for row in self.screen.display]

    def cursor(self):
        return self.screen.cursor.y, self.screen.cursor.x

    def wait_shell(self, timeout=5.0):
        """Waits until the program has ended and the wrapper shell is back;
        returns the program's exit status."""
        self.wait_for(lambda: b"SHELL-BACK" in self.raw, timeout, "the shell to come back")
        return int((self.notes / "exit-status").read_text())

    def mode_restored(self):
        return (self.notes / "mode-before").read_text() == (self.notes / "mode-after").read_text()

    def program_pid(self):
        """The pid of the program running under the wrapper shell."""
        out = subprocess.run(["pgrep", "-P", str(self.child.pid)], capture_output=True, text=True)
        pids = [int(p) for p in out.stdout.split()]
        return pids[0] if pids else None

    def close(self):
        self.child.close(force=True)
        shutil.rmtree(self.notes, ignore_errors=True)


@pytest.fixture
def terminal(tmp_path):
    started = []

    def start(command, **kwargs):
        t = Terminal(kwargs.pop("workdir", tmp_path), command, **kwargs)
        started.append(t)
        return t

    yield start
    for t in started:
        t.close()


def undated(text):
    """A nightly program's output with no terminal, without the date and time
    that start each of its lines."""
    pattern = r"(?m)^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d "
    return re.sub(pattern.encode(), b"", text) if isinstance(text, bytes) else re.sub(pattern, "", text)


TEXT_OFFSET = 42  # what the song utility adds to each stored text byte


def _text(text, capacity):
    raw = text.encode("cp437")[:capacity]
    return bytes([len(raw)]) + bytes((b + TEXT_OFFSET) % 256 for b in raw) + bytes(capacity - len(raw))


def song_record(level, title, number, clue="a clue", lyrics="la la la"):
    return (level.encode() + _text(clue, 160) + _text(title, 75) + _text(lyrics, 160)
            + (number & 0xFFFF).to_bytes(2, "little"))


def song_file_bytes(songs):
    """A SONGS.DAT of the header and (level, title) songs numbered from 1."""
    return b"R" + bytes(400) + b"".join(song_record(level, title, number)
                                        for number, (level, title) in enumerate(songs, start=1))


def songs_in(data):
    """(level, title, number) of each song record of a SONGS.DAT."""
    songs = []
    for at in range(401, len(data) - 400, 401):
        rec = data[at:at + 401]
        length = rec[162]
        title = bytes((b - TEXT_OFFSET) % 256 for b in rec[163:163 + length]).decode("cp437")
        songs.append((chr(rec[0]), title, int.from_bytes(rec[399:401], "little", signed=True)))
    return songs


def mount_tmpfs(mount, size):
    """A tmpfs of `size` at `mount` (made here); skips the test where that
    cannot be done. Returns the mount point."""
    mount.mkdir()
    if os.geteuid() != 0 or not shutil.which("mount"):
        pytest.skip("mounting a small tmpfs needs root")
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(mount)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        pytest.skip(f"mounting a tmpfs is not allowed here: {result.stderr.strip()}")
    return mount


@pytest.fixture
def small_disk(tmp_path):
    """A tmpfs of 8 KiB: room for 20 songs, not for 21."""
    mount = mount_tmpfs(tmp_path / "disk", "8k")
    yield mount
    subprocess.run(["umount", "-l", str(mount)], check=False)


@pytest.fixture
def listing_disk(tmp_path):
    """A tmpfs of four pages: room for PLAYER.MDR, both listings and a new
    version of one."""
    mount = mount_tmpfs(tmp_path / "disk", "16k")
    yield mount
    subprocess.run(["umount", "-l", str(mount)], check=False)
