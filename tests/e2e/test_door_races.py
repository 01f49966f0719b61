# SPDX-License-Identifier: MIT
"""Root runs the programs, over and over, while the door's account (here:
nobody) changes its folder under them as fast as it can: links exchanged
for links, a shell folder swapped back and forth, a library grown the
moment root locks it. No run reads or writes anything but the door's own
files, and none writes a file longer than its format."""

import fcntl
import os
import struct
import subprocess
import threading

import pytest

from conftest import posix_only, program, song_file_bytes
from test_door_folder import NOBODY, SECRET, door, door_file, plant_link, root_dir  # noqa: F401
from test_hofmake import PLAYERS, player

pytestmark = [pytest.mark.skipif(os.geteuid() != 0, reason="acting as another account needs root"),
              posix_only("links, owners and renameat2 are POSIX's (Linux's)")]

LARGEST_SONG_FILE = 32767 * 401

# The door's account at work: in its folder, it exchanges each pair of
# names in one step (renameat2 with RENAME_EXCHANGE), again and again,
# until it is stopped.
SWAPPER = """
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
pairs = [(a.encode(), b.encode()) for a, b in (p.split("=") for p in sys.argv[1:])]
print("ready", flush=True)
while True:
    for a, b in pairs:
        if libc.renameat2(-100, a, -100, b, 2) != 0:
            sys.exit("renameat2: errno %d" % ctypes.get_errno())
"""


class Swapper:
    """The door's account exchanging names in `folder` while it lives."""

    def __init__(self, folder, *pairs):
        def become_the_door():
            os.chdir(folder)  # entered as root: the folders above may be root's own
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        self.child = subprocess.Popen(["/usr/bin/python3", "-c", SWAPPER] + [f"{a}={b}" for a, b in pairs],
                                      preexec_fn=become_the_door, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      text=True)
        assert self.child.stdout.readline() == "ready\n", self.child.stderr.read()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.child.kill()
        self.child.wait()
        self.child.stdout.close()
        assert self.child.stderr.read() == ""  # every exchange went through
        self.child.stderr.close()


def run(command, cwd, **kwargs):
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                          **kwargs)


def test_links_exchanged_during_runs_never_lead_a_run_out_of_the_door_folder(door):
    root = root_dir(door)
    profile = b"# root's start-up file\n"
    (root / "profile").write_bytes(profile)
    (root / "profile").chmod(0o600)
    (root / "players").write_bytes(player("TOPSECRET", 10**6, 1) * 3)
    (root / "players").chmod(0o600)
    text = door.parent / "text"
    text.mkdir()
    (text / "HOF.ANS").write_bytes(b"yesterday's list")
    door_file(door, "PLAYER.MDR", PLAYERS)
    # Root's own link at HOF.ANS (an old set-up's), exchanged with the door's
    # link to root's start-up file.
    os.symlink(text / "HOF.ANS", door / "HOF.ANS")
    plant_link(door, "evil.ans", root / "profile")
    with Swapper(door, ("HOF.ANS", "evil.ans")):
        codes = {run([program("hofmake")], door).returncode for _ in range(300)}
    assert codes == {5}
    assert (root / "profile").read_bytes() == profile
    assert (text / "HOF.ANS").read_bytes() == b"yesterday's list"

    # The door's PLAYER.MDR exchanged with its link to a root-only file of
    # player records: listed when it is the file, refused when it is the link.
    for name in ("HOF.ANS", "evil.ans"):
        os.unlink(door / name)
    plant_link(door, "evil.mdr", root / "players")
    with Swapper(door, ("PLAYER.MDR", "evil.mdr")):
        codes = set()
        for _ in range(300):
            codes.add(run([program("hofmake")], door).returncode)
            if (door / "HOF.ASC").exists():
                assert b"Topsecret" not in (door / "HOF.ASC").read_bytes()
    assert codes <= {0, 5} and 0 in codes
    for path in door.iterdir():
        if not path.is_symlink():
            assert b"Topsecret" not in path.read_bytes() and b"TOPSECRET" not in path.read_bytes(), path.name
    assert (root / "profile").read_bytes() == profile


def test_roots_link_moved_to_the_backups_name_is_never_written_through(door):
    text = door.parent / "text"
    text.mkdir()
    (text / "HOF.ANS").write_bytes(b"the BBS's bulletin")
    (text / "HOF.ANS").chmod(0o644)
    library = song_file_bytes([("1", "One"), ("2", "Two")])
    door_file(door, "SONGS.DAT", library)
    # The door's account renamed root's own link, HOF.ANS, to SONGS.BAK.
    os.symlink(text / "HOF.ANS", door / "SONGS.BAK")
    (door.parent / "one.csv").write_text("level,title,clue,lyrics\n2,New,c,l\n")
    for extra in ([], ["--replace"]):
        result = run([program("melodata"), "--import", str(door.parent / "one.csv")] + extra, door)
        assert result.returncode == 5, result.stderr
        assert "SONGS.BAK" in result.stderr and "not followed" in result.stderr
        info = (text / "HOF.ANS").stat()
        assert (text / "HOF.ANS").read_bytes() == b"the BBS's bulletin"
        assert (info.st_uid, info.st_gid, info.st_mode & 0o777) == (0, 0, 0o644)
        assert (door / "SONGS.DAT").read_bytes() == library
        assert (door / "SONGS.BAK").is_symlink()


def lock_held(fd):
    """Whether another process holds a lock on the file (F_GETLK: the test
    takes none itself)."""
    query = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
    return struct.unpack("hhqqi4x", fcntl.fcntl(fd, fcntl.F_GETLK, query))[0] != fcntl.F_UNLCK


@pytest.mark.parametrize("extra", [[], ["--replace"]], ids=["append", "replace"])
def test_a_library_grown_once_root_holds_its_lock_is_read_no_further(door, extra):
    library = song_file_bytes([("1", f"Song {i}") for i in range(1, 2001)])
    (door.parent / "one.csv").write_text("level,title,clue,lyrics\n2,New,c,l\n")
    codes = []
    for _ in range(10):
        songs = door_file(door, "SONGS.DAT", library)
        for leftover in ("SONGS.BAK",):
            if (door / leftover).exists():
                os.unlink(door / leftover)
        grown = threading.Event()
        stop = threading.Event()

        def grow_when_locked():
            # The file root locked is the one grown, through its own
            # descriptor: by its name, a replacement already renamed in (root
            # still holding the old one's lock) would be grown instead.
            # Grown once the run's copy to SONGS.BAK has begun: its length
            # is taken by then.
            fd = os.open(songs, os.O_RDWR)
            try:
                while not stop.is_set():
                    if lock_held(fd) and any(p.name.startswith("SONGS.BAK") for p in door.iterdir()):
                        os.ftruncate(fd, 150 * 1024 * 1024)  # sparse: no disk used
                        grown.set()
                        return
            finally:
                os.close(fd)

        door_side = threading.Thread(target=grow_when_locked)
        door_side.start()
        result = run([program("melodata"), "--import", str(door.parent / "one.csv")] + extra, door)
        stop.set()
        door_side.join()
        assert grown.is_set()
        codes.append(result.returncode)
        assert result.returncode in (0, 100), result.stderr
        if result.returncode == 0:
            assert (door / "SONGS.BAK").read_bytes() == library
        # Nothing the run wrote is past the format's size; a replacement
        # that went in is the new library (a refused one, 100, leaves
        # SONGS.DAT as the door made it).
        for path in door.iterdir():
            if path.name != "SONGS.DAT" or (extra and result.returncode == 0):
                assert path.stat().st_size <= LARGEST_SONG_FILE, path.name
    assert 0 in codes


def test_a_shell_folder_swapped_back_under_a_root_run_gains_nothing(door):
    root = root_dir(door)
    # The door's account owns the folder that holds the door folder, and
    # exchanges the door folder with its link to a root-only folder: the
    # shell's cd may follow the link, the program then find the folder.
    drive = door.parent / "drive"
    drive.mkdir()
    os.chown(drive, NOBODY, NOBODY)
    os.rename(door, drive / "melo")
    plant_link(drive, "alt", root)
    csv = door.parent / "one.csv"
    csv.write_text("level,title,clue,lyrics\n2,New,c,l\n")
    command = f"cd {drive}/melo && {program('melodata')} --import {csv}"
    refusals = set()
    with Swapper(drive, ("melo", "alt")):
        for _ in range(200):
            result = subprocess.run(command, shell=True, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=60, env={k: v for k, v in os.environ.items() if k != "PWD"})
            assert result.returncode in (0, 5), result.stderr
            if result.returncode == 5:
                assert ("the folder changed under its name" in result.stderr or
                        "a symbolic link that belongs to another user" in result.stderr), result.stderr
                refusals.add("changed" if "changed under its name" in result.stderr else "link")
            assert sorted(p.name for p in root.iterdir()) == ["secret"]
    assert (root / "secret").read_bytes() == SECRET
    assert refusals == {"changed", "link"}  # the race was met both ways
    melo = drive / "melo" if not (drive / "melo").is_symlink() else drive / "alt"
    assert (melo / "SONGS.DAT").exists()
