# SPDX-License-Identifier: MIT
"""A power cut at any moment leaves every file old or new. On a real file
system in a disk image (ext4, and for the imports xfs and btrfs too), the
program is stopped right after one of its writes, syncs, truncations,
renames or removals (strace's inject with SIGSTOP), the journal is
committed by a sync of another file on the same file system, and the image
is copied as the disk holds it then: mounted, the copy must hold each file
as it was before the run or as the run makes it, and the next run must
work on it."""

import ctypes
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import Terminal, posix_only, program, song_file_bytes
from test_hofmake import PLAYERS
from test_install import PRESS_ANY_KEY, answer

MISSING = [tool for tool in ("strace", "mkfs.ext4", "mount", "umount") if shutil.which(tool) is None]
pytestmark = [
    posix_only("a Linux file system in a disk image, and strace"),
    pytest.mark.skipif(os.geteuid() != 0, reason="mounting a disk image needs root"),
    pytest.mark.skipif(bool(MISSING), reason=f"missing: {', '.join(MISSING)}"),
]

# The calls after which the power goes: each in turn, at its first, second,
# ... use, until the run makes no more of them. (write: the text files and
# the standard output; pwrite64: the record files.)
FILE_CALLS = ["pwrite64", "fsync", "ftruncate", "rename", "renameat", "renameat2", "unlink", "unlinkat", "linkat"]
ALL_CALLS = ["write"] + FILE_CALLS
MENU_LAST = "4. Exit Program."
PR_SET_CHILD_SUBREAPER = 36


# Each file system, the size of its image (xfs wants 300 MB at least) and
# how mkfs makes it.
FILE_SYSTEMS = {"ext4": (48, ["mkfs.ext4", "-q", "-F"]), "xfs": (320, ["mkfs.xfs", "-q", "-f"]),
                "btrfs": (128, ["mkfs.btrfs", "-q", "-f"])}


class Disk:
    """A file system in an image file, mounted with `options`."""

    def __init__(self, root, kind, options):
        size, mkfs = FILE_SYSTEMS[kind]
        if shutil.which(mkfs[0]) is None:
            pytest.skip(f"{mkfs[0]} is not installed")
        self.root = root
        self.kind = kind
        self.image = root / "disk.img"
        self.mount = root / "mnt"
        self.view = root / "view"
        self.mount.mkdir()
        self.view.mkdir()
        with open(self.image, "wb") as image:
            image.truncate(size * 1024 * 1024)
        subprocess.run(mkfs + [str(self.image)], check=True, capture_output=True)
        result = subprocess.run(["mount", "-o", f"loop,{options}", str(self.image), str(self.mount)],
                                capture_output=True, text=True)
        if result.returncode != 0:
            pytest.skip(f"cannot mount a disk image here: {result.stderr.strip()}")
        self.door = self.mount / "door"

    def fresh(self, files):
        """The door folder holding just `files` (name: bytes), on the disk."""
        if self.door.exists():
            shutil.rmtree(self.door)
        self.door.mkdir()
        for name, data in files.items():
            (self.door / name).write_bytes(data)
        os.sync()

    def cut(self):
        """The disk as a power cut now would leave it: the journal committed
        by a sync of another file, the image copied and the copy mounted.
        Gives the door folder on the copy."""
        with open(self.mount / "other", "wb") as other:
            other.write(b"x")
            other.flush()
            os.fsync(other.fileno())
        copy = self.root / "cut.img"
        subprocess.run(["cp", "--sparse=always", str(self.image), str(copy)], check=True)
        # (An xfs copy has the same identity as the file system it copies.)
        options = "loop,nouuid" if self.kind == "xfs" else "loop"
        subprocess.run(["mount", "-o", options, str(copy), str(self.view)], check=True)
        return self.view / "door"

    def uncut(self):
        subprocess.run(["umount", str(self.view)], check=True)
        (self.root / "cut.img").unlink()

    def close(self):
        subprocess.run(["umount", str(self.mount)], check=False)


@pytest.fixture(params=["defaults", "data=writeback,nodelalloc"])
def disk(tmp_path, request):
    """ext4, with its default options and with the weakest ordering."""
    d = Disk(tmp_path, "ext4", request.param)
    yield d
    d.close()


@pytest.fixture(params=[("ext4", "defaults"), ("ext4", "data=writeback,nodelalloc"), ("xfs", "defaults"),
                        ("btrfs", "defaults")], ids=["ext4", "ext4-writeback", "xfs", "btrfs"])
def any_disk(tmp_path, request):
    """ext4 both ways, xfs and btrfs."""
    d = Disk(tmp_path, *request.param)
    yield d
    d.close()


def traced(call, nth, command):
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={call}",
            "-e", f"inject={call}:signal=SIGSTOP:when={nth}", *command]


def the_program(strace_pid):
    """The program strace runs (its first child), or None once it is gone."""
    try:
        children = Path(f"/proc/{strace_pid}/task/{strace_pid}/children").read_text().split()
    except OSError:
        return None
    return int(children[0]) if children else None


def stopped_now(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] in ("T", "t")
    except OSError:
        return False


def stopped(pid):
    """Stopped by the signal: not only for a moment, as strace stops it at
    each call it looks at, but for a tenth of a second on end."""
    until = time.monotonic() + 0.1
    while time.monotonic() < until:
        if not stopped_now(pid):
            return False
        time.sleep(0.005)
    return True


def run_until_stop(start, strace_alive, timeout=20):
    """Starts a run; True once it is stopped at the chosen call, False when
    it ended without reaching it."""
    strace_pid = start()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pid = the_program(strace_pid)
        if pid is not None and stopped_now(pid) and stopped(pid):
            return pid
        if not strace_alive():
            return None
        time.sleep(0.005)
    pytest.fail("the run neither stopped nor ended")


def kill(pid):
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass


def each_cut(disk, files, calls, run, check):
    """Runs the job at every point of `calls`, cuts the power there, and
    checks the copy; gives the number of points."""
    points = 0
    libc = ctypes.CDLL(None, use_errno=True)
    assert libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    try:
        for call in calls:
            points += cuts_at(disk, files, call, run, check)
    finally:
        libc.prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)
    return points


def cuts_at(disk, files, call, run, check):
    """The cuts after each use of one call: the number of them."""
    nth = 1
    while True:
        disk.fresh(files)
        stop = run(call, nth)
        if stop is None:
            return nth - 1
        pid, finish = stop
        try:
            door = disk.cut()
        finally:
            # The run is gone, as a power cut ends it, before anything looks
            # at what it left: killed, and once strace is gone too, reaped
            # here (the test takes its orphans in meanwhile).
            kill(pid)
            finish()
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass
        try:
            check(door, f"{call} #{nth}")
        finally:
            disk.uncut()
        nth += 1


def batch_run(command, cwd):
    """A run of a program without a terminal, under strace."""
    def run(call, nth):
        child = subprocess.Popen(traced(call, nth, command), cwd=cwd, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def finish():
            child.kill()
            child.wait()

        pid = run_until_stop(lambda: child.pid, lambda: child.poll() is None)
        if pid is None:
            child.wait()
            return None
        return pid, finish
    return run


def screen_run(command, cwd, keys):
    """A run in a terminal under strace, with `keys` typed once its first
    screen is up."""
    def run(call, nth):
        t = Terminal(cwd, " ".join(traced(call, nth, command)))
        first = keys[0][0]
        t.wait_text(first)
        strace_pid = t.program_pid()
        answer(t, keys)

        def finish():
            t.close()

        def alive():
            t.pump(0.01)
            return Path(f"/proc/{strace_pid}").exists() and not stopped_now(strace_pid)

        pid = run_until_stop(lambda: strace_pid, alive)
        if pid is None:
            t.close()
            return None
        return pid, finish
    return run


def outcome(disk, files, run):
    """What the job leaves when nothing cuts it short."""
    disk.fresh(files)
    run()
    return {p.name: p.read_bytes() for p in disk.door.iterdir()}


def old_or_new(door, before, after, where, names):
    for name in names:
        path = door / name
        now = path.read_bytes() if path.exists() else None
        assert now in (before.get(name), after.get(name)), f"{name} after a cut at {where}"


def no_leftovers(door, where):
    assert [p.name for p in door.iterdir() if p.name.endswith(".tmp")] == [], where


LIBRARY = song_file_bytes([("1", f"Song {i}") for i in range(1, 40)])
CSV = "level,title,clue,lyrics\n" + "".join(f"2,New {i},c,l\n" for i in range(1, 30))


@pytest.mark.parametrize("job", ["import", "first import", "replace"])
def test_an_import_cut_by_a_power_cut_leaves_the_library_old_or_new(any_disk, job, tmp_path):
    disk = any_disk
    (tmp_path / "new.csv").write_text(CSV)
    (tmp_path / "next.csv").write_text(CSV.replace("New", "Next"))
    files = {} if job == "first import" else {"SONGS.DAT": LIBRARY}
    command = [program("melodata"), "--import", str(tmp_path / "new.csv")] + (["--replace"] if job == "replace" else [])
    after = outcome(disk, files, lambda: subprocess.run(command, cwd=disk.door, check=True, capture_output=True))
    assert after["SONGS.DAT"] != files.get("SONGS.DAT")

    def check(door, where):
        old_or_new(door, files, after, where, ["SONGS.DAT", "SONGS.BAK"])
        # The next run works on what the cut left, and clears its leftovers.
        next_run = [part.replace("new.csv", "next.csv") for part in command]
        again = subprocess.run(next_run, cwd=door, capture_output=True, text=True)
        assert again.returncode == 0, f"{where}: {again.stderr}"
        no_leftovers(door, where)
        assert subprocess.run([program("melodata"), "--check"], cwd=door, capture_output=True).returncode == 0

    assert each_cut(disk, files, ALL_CALLS, batch_run(command, disk.door), check) > 5


def test_a_hall_of_fame_cut_by_a_power_cut_leaves_each_listing_old_or_new(disk):
    files = {"PLAYER.MDR": PLAYERS, "HOF.ANS": b"old ansi", "HOF.ASC": b"old plain"}
    command = [program("hofmake")]
    after = outcome(disk, files, lambda: subprocess.run(command, cwd=disk.door, check=True, capture_output=True))

    def check(door, where):
        old_or_new(door, files, after, where, ["HOF.ANS", "HOF.ASC", "PLAYER.MDR"])
        assert subprocess.run(command, cwd=door, capture_output=True).returncode == 0, where
        no_leftovers(door, where)

    assert each_cut(disk, files, ALL_CALLS, batch_run(command, disk.door), check) > 3


ADD = [(MENU_LAST, "1"), ("5. Bonus", "2"), ("Press Enter when done.", "clue\r\r"),
       ("75 Characters max.", "A new song\r"), ("note: lyrics", "la la\r\r"), ("to discard.", "a")]
DELETE = [(MENU_LAST, "3"), ("delete:", "7\r"), ("Are you sure? Y/N", "y")]


@pytest.mark.parametrize("job", ["add", "delete"])
def test_a_song_added_or_deleted_at_the_menu_survives_a_power_cut_whole(disk, job, tmp_path):
    files = {"SONGS.DAT": LIBRARY}
    keys = ADD if job == "add" else DELETE
    command = [program("melodata")]

    def whole_run():
        t = Terminal(disk.door, program("melodata"))
        answer(t, keys)
        t.wait_for(lambda: "Song added" in "".join(t.rows()) or "Done." in "".join(t.rows()), timeout=10)
        t.wait_text(MENU_LAST)
        t.send("4")
        assert t.wait_shell() == 0
    after = outcome(disk, files, whole_run)
    assert after["SONGS.DAT"] != LIBRARY

    next_songs = tmp_path / "next.csv"
    next_songs.write_text(CSV)

    def check(door, where):
        old_or_new(door, files, after, where, ["SONGS.DAT"])
        # The next run adds songs to it, and clears what the cut left.
        again = subprocess.run([program("melodata"), "--import", str(next_songs)], cwd=door, capture_output=True,
                               text=True)
        assert again.returncode == 0, f"{where}: {again.stderr}"
        no_leftovers(door, where)

    # The menu's 4 ends a run that was not stopped.
    assert each_cut(disk, files, FILE_CALLS, screen_run(command, disk.door, keys + [("", "4")]), check) > 3


def test_the_installers_files_survive_a_power_cut_old_or_new(disk):
    files = {"MELO.CFG": b"old config\r\n", "MELO.BAT": b"old batch\r\n"}
    door = str(disk.door)
    keys = [("E. Exit Install Program", "f"), ("Valid range is 1 - 100 : ", "10\r"),
            ("Valid range is 1 - 500 : ", "45\r"), ("(1-4) : ", "1\r"), ("Press 1, 2 or 3", "1"),
            ("example: D:\\BBS\\MELO : ", f"{door}\r"), ("Example: C:\\BBS  : ", f"{door}\r"),
            ("Example:  MELO : ", "MELO\r"), ("Example:  Velmarsh BBS  : ", "B\r"), ("Sysop? ", "S\r"),
            ("SCORES.ANS", "a\r"), ("SCORES.ASC", "b\r"), ("<D> to discard.", "r")]
    command = [program("install")]

    def whole_run():
        t = Terminal(disk.door, program("install"))
        answer(t, keys)
        t.wait_text(PRESS_ANY_KEY.strip(), timeout=10)
        t.send(" ")
        assert t.wait_shell() == 0
    after = outcome(disk, files, whole_run)
    assert after["MELO.CFG"] != files["MELO.CFG"]

    def check(door_copy, where):
        old_or_new(door_copy, files, after, where, ["MELO.CFG", "MELO.BAT"])

    assert each_cut(disk, files, FILE_CALLS, screen_run(command, disk.door, keys + [("", " ")]), check) > 3
