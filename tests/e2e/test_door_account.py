# SPDX-License-Identifier: MIT
"""What the door's account writes never reaches root's shell, disk or
terminal: the printer setting goes through the file rules, stored text goes
out without its control bytes, files past their formats' sizes are refused
before they are read, a run stays in the folder it started in, and a stopped
program gives the terminal back."""

import os
import re
import signal
import subprocess
import threading
import time

import pytest

from conftest import posix_only, program, song_file_bytes
from test_hofmake import player
from test_door_folder import MENU_LAST, NOBODY, SECRET, back_at_menu, door, door_file, plant_link, root_dir  # noqa: F401

as_root = pytest.mark.skipif(os.geteuid() != 0, reason="planting files of another account needs root")

# A title the door's account stores: a line feed to start a new line of a
# shell start-up file, and sequences that would clear or retitle a terminal.
EVIL_TITLE = "x\nid > /tmp/owned \x1b[2J\x1b]0;pwned\x07"


def evil_song_file():
    data = bytearray(song_file_bytes([("1", "Plain song"), ("2", "placeholder")]))
    title = EVIL_TITLE.encode("cp437")
    record = 2 * 401
    data[record + 162] = len(title)
    data[record + 163:record + 163 + len(title)] = bytes((b + 42) % 256 for b in title)
    return bytes(data)


def print_to_lpt1(terminal, workdir, setting, numeric=True):
    """The list to the printer with MELO_LPT1 set; the terminal, with the
    standard error in a file beside the notes."""
    err = workdir.parent / f"stderr-{time.monotonic_ns()}.txt"
    t = terminal(f"{program('melodata')} 2> {err}", env={"MELO_LPT1": setting}, workdir=workdir)
    t.wait_text(MENU_LAST)
    t.send("2" + ("n" if numeric else "a"))
    t.wait_text("<S/P>")
    t.send("p")
    return t, err


def finish_print(t):
    t.wait_text("<Any key to Continue>")
    t.send(" ")
    t.wait_text(MENU_LAST)
    t.send("4")
    return t.wait_shell()


def no_control_bytes(data):
    """Nothing below 32 or 127 but the programs' own line ends (CR LF)."""
    stray = re.sub(rb"\r\n", b"", data)
    return not any(b < 32 or b == 127 for b in stray)


@as_root
@posix_only("owners of links and FIFOs are POSIX's")
def test_the_printer_file_follows_the_file_rules(door, terminal):
    root = root_dir(door)
    door_file(door, "SONGS.DAT", song_file_bytes([("1", "Song")]))
    (root / "profile").write_bytes(b"# root's start-up file\n")

    # A link of the door's account to a file of root's: not written, 5.
    plant_link(door, "songs.txt", root / "profile")
    t, err = print_to_lpt1(terminal, door, "songs.txt")
    assert t.wait_shell() == 5
    assert (root / "profile").read_bytes() == b"# root's start-up file\n"
    assert "belongs to another user" in err.read_text()
    os.unlink(door / "songs.txt")
    # Nor through a link of theirs among the folders on the way.
    plant_link(door, "print", root)
    t, err = print_to_lpt1(terminal, door, "print/songs.txt")
    assert t.wait_shell() == 5
    assert not (root / "songs.txt").exists()

    # A FIFO of the door's account, and one of root's that nobody reads:
    # refused at once, never a hang.
    for owner in (NOBODY, 0):
        os.mkfifo(door / "songs.txt")
        os.chown(door / "songs.txt", owner, owner)
        start = time.monotonic()
        t, err = print_to_lpt1(terminal, door, "songs.txt")
        assert t.wait_shell(timeout=3) == 5
        assert time.monotonic() - start < 3
        assert ("belongs to another user" if owner else "no program reads") in err.read_text()
        os.unlink(door / "songs.txt")

    # Root's own link is not followed either where the door's account can
    # write; a file outside the door folder is named by its whole path, and
    # root's own link beside it is followed there and added to.
    (root / "list.txt").write_bytes(b"earlier list\r\n")
    os.symlink(root / "list.txt", door / "songs.txt")
    t, err = print_to_lpt1(terminal, door, "songs.txt")
    assert t.wait_shell() == 5
    assert "in a folder that another user can write" in err.read_text()
    os.symlink(root / "list.txt", root / "songs.txt")
    for _ in range(2):
        t, _ = print_to_lpt1(terminal, door, str(root / "songs.txt"))
        assert finish_print(t) == 0
    listed = (root / "list.txt").read_bytes()
    assert listed.startswith(b"earlier list\r\n") and listed.count(b"Melodrome Songlist.") == 2
    assert (root / "songs.txt").is_symlink()


@posix_only("the terminal's bytes and lp are POSIX's here")
def test_stored_control_bytes_reach_no_output(tmp_path, terminal):
    (tmp_path / "SONGS.DAT").write_bytes(evil_song_file())

    # The screen: the title's bytes show as glyphs, the screen stays whole.
    t = terminal(program("melodata"))
    t.wait_text(MENU_LAST)
    t.send("2ns")
    t.wait_text("<Any key to Continue>")
    assert b"\x1b[2J\x1b]0;pwned" not in t.raw and b"pwned\x07" not in t.raw
    line = next(row for row in t.rows() if "id > /tmp/owned" in row)
    assert line.startswith("     2   2 x◙id > /tmp/owned ←[2J←]0;pwned•"), line
    t.send(" 4")
    assert t.wait_shell() == 0

    # A redirected standard output and a printer file: the glyphs as UTF-8
    # text.
    out = tmp_path / "out.txt"
    t = terminal(program("melodata"), redirect_stdout=out)
    t.wait_text(MENU_LAST)
    t.send("2as")
    t.wait_text("<Any key to Continue>")
    t.send(" 4")
    assert t.wait_shell() == 0
    t, _ = print_to_lpt1(terminal, tmp_path, "list.txt")
    assert finish_print(t) == 0
    for listing in (out.read_bytes(), (tmp_path / "list.txt").read_bytes()):
        assert "     2   2 x◙id > /tmp/owned ←[2J←]0;pwned•\r\n".encode() in listing
        assert no_control_bytes(listing)

    # An import message quotes a bad field with its control bytes as \xNN.
    (tmp_path / "bad.csv").write_bytes(b"level,title,clue,lyrics\n\x1b[31m\x1b]0;x\x07,T,C,L\n")
    result = subprocess.run([program("melodata"), "--import", "bad.csv"], cwd=tmp_path, capture_output=True)
    assert result.returncode == 2
    assert b'the level is "\\x1B[31m\\x1B]0;x\\x07", not 1 to 5' in result.stderr
    assert no_control_bytes(result.stderr.replace(b"\n", b"\r\n"))


def peak_memory_mb(command, cwd):
    """Runs a command; its exit code, seconds and peak resident memory."""
    start = time.monotonic()
    child = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, start_new_session=True)
    _, status, usage = os.wait4(child.pid, 0)
    child.stderr_text = child.stderr.read().decode()
    child.stderr.close()
    return os.waitstatus_to_exitcode(status), time.monotonic() - start, usage.ru_maxrss / 1024, child.stderr_text


@posix_only("sparse files and the resident memory of a process are measured here on POSIX")
def test_files_past_their_formats_sizes_are_refused_before_they_are_read(tmp_path, terminal):
    songs = tmp_path / "SONGS.DAT"
    songs.write_bytes(song_file_bytes([("1", "Song")]))
    os.truncate(songs, 2 * 1024**3)  # sparse: no disk used
    for args in (["--check"], ["--export", "out.csv"]):
        code, seconds, memory, err = peak_memory_mb([program("melodata")] + args, tmp_path)
        assert code == 100, err
        assert "longer than the 13139567 bytes (32767 records)" in err
        assert seconds < 5 and memory < 100
    # At the menu: a deletion copies nothing, and leaves nothing behind.
    t = terminal(program("melodata"))
    t.wait_text(MENU_LAST)
    t.send("3")
    assert t.wait_shell() == 100
    assert sorted(p.name for p in tmp_path.iterdir() if p.name != "out.csv") == ["SONGS.DAT"]
    assert not (tmp_path / "out.csv").exists()

    players = tmp_path / "PLAYER.MDR"
    players.write_bytes(b"")
    os.truncate(players, 4 * 1024**3)
    code, seconds, memory, err = peak_memory_mb([program("hofmake")], tmp_path)
    assert code == 100 and "longer than the 90000000 bytes (1000000 players)" in err
    assert seconds < 5 and memory < 100
    assert not (tmp_path / "HOF.ANS").exists()


@as_root
@posix_only("symbolic links to folders are POSIX's here")
def test_a_run_stays_in_the_folder_it_started_in(door, terminal):
    root = root_dir(door)
    (root / "SONGS.DAT").write_bytes(SECRET)
    door_file(door, "SONGS.DAT", song_file_bytes([("1", "Song")]))
    t = terminal(program("melodata"), workdir=door)
    t.wait_text(MENU_LAST)
    # While the sysop looks at the menu, the door's account (which owns the
    # folder above) swaps the door folder for a link to a root-only folder.
    moved = door.parent / "door.old"
    os.rename(door, moved)
    os.symlink(root, door)
    t.send("12clue\r\rNew song\rlyrics\r\ra")
    back_at_menu(t, "Song added to SONGS.DAT")
    t.send("3")
    t.wait_text("delete:")
    t.send("1\r")
    t.wait_text("Are you sure? Y/N")
    t.send("y")
    back_at_menu(t, "Done.")
    t.send("4")
    assert t.wait_shell() == 0
    assert (root / "SONGS.DAT").read_bytes() == SECRET
    assert sorted(p.name for p in root.iterdir()) == ["SONGS.DAT", "secret"]
    assert len((moved / "SONGS.DAT").read_bytes()) == 802


@as_root
@posix_only("symbolic links to folders are POSIX's here")
def test_a_folder_swapped_back_and_forth_during_runs_gains_nothing(door):
    root = root_dir(door)
    (root / "PLAYER.MDR").write_bytes(player("ROOTSECRET", 1, 1))
    (root / "HOF.ANS").write_bytes(b"root's own")
    door_file(door, "PLAYER.MDR", player("door player", 5, 1))
    moved = door.parent / "door.old"
    held = os.open(door, os.O_RDONLY | os.O_DIRECTORY)
    stop = threading.Event()

    def swap():
        # The door's account owns the folder above: the door folder's name
        # leads now to the folder itself, now to a link to root's folder.
        while not stop.is_set():
            os.rename(door, moved)
            os.symlink(root, door)
            os.unlink(door)
            os.rename(moved, door)

    swapper = threading.Thread(target=swap)
    swapper.start()
    codes = []
    try:
        for _ in range(300):
            codes.append(subprocess.run([program("hofmake")], preexec_fn=lambda: os.fchdir(held),
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=10).returncode)
    finally:
        stop.set()
        swapper.join()
        os.close(held)
    # Every run found its files where it started, whatever the name said.
    assert set(codes) == {0}
    assert (root / "HOF.ANS").read_bytes() == b"root's own"
    assert sorted(p.name for p in root.iterdir()) == ["HOF.ANS", "PLAYER.MDR", "secret"]
    assert b"Rootsecret" not in (door / "HOF.ASC").read_bytes()


@as_root
@posix_only("the shell's logical folder is POSIX's")
def test_a_root_run_refuses_a_folder_reached_through_a_foreign_link(door, terminal):
    door_file(door, "PLAYER.MDR", b"")
    bbs = door.parent / "bbs"
    bbs.mkdir()
    os.chown(bbs, NOBODY, NOBODY)
    # The door's link, reached directly or through a link of root's, and
    # root's own link in the folder the door's account writes; root's link
    # in a folder of root's alone is followed.
    link = bbs / "melo"
    os.symlink(bbs, door.parent / "srv")
    theirs = "a symbolic link that belongs to another user"
    open_folder = "a symbolic link in a folder that another user can write"
    for owner, way, told in ((NOBODY, link, theirs), (NOBODY, door.parent / "srv" / "melo", theirs),
                             (0, link, open_folder), (0, door.parent / "melo", None)):
        os.symlink(door, way if told is None else link)
        if told is not None:
            os.lchown(link, owner, owner)
        result = subprocess.run(f"cd {way} && {program('hofmake')}", shell=True, capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, env=dict(os.environ, PWD="/"))
        assert result.returncode == (5 if told else 0), result.stderr
        assert (door / "HOF.ANS").exists() == (told is None)
        if told:
            assert f"reached through {way}, {told}" in result.stderr
            os.unlink(link)


@posix_only("job control is POSIX's")
def test_a_stopped_program_gives_the_terminal_back_and_takes_it_again(tmp_path, terminal):
    stopped_mode = tmp_path / "mode-stopped"
    # A shell with job control, as the sysop's: the program stops, the shell
    # notes the terminal's mode, then brings the program back with fg.
    script = f"set -m; {program('melodata')}; stty -g > {stopped_mode}; fg"
    t = terminal(f"bash --norc --noprofile -c '{script}'")
    t.wait_text(MENU_LAST)
    shell = t.program_pid()
    pid = int(subprocess.run(["pgrep", "-P", str(shell)], capture_output=True, text=True).stdout.split()[0])
    os.kill(pid, signal.SIGTSTP)
    t.wait_for(lambda: b"Stopped" in t.raw, what="the shell's word that the job stopped")
    t.wait_for(stopped_mode.exists, what="the mode noted while stopped")
    assert stopped_mode.read_text() == (t.notes / "mode-before").read_text()
    # Back in front: the screen drawn again whole (over the shell's words),
    # and keys taken one by one.
    t.wait_for(lambda: "Stopped" not in "".join(t.rows()) and MENU_LAST in t.rows(), what="the screen again")
    assert t.rows()[0] == "Melodrome Song Data File Utility."
    t.send("2")
    t.wait_text("Press N for numeric or A for alphabetical order")
    t.send("\x03")
    assert t.wait_shell() == 255
    assert t.mode_restored()
