# SPDX-License-Identifier: MIT
"""Files that other Windows programs hold open, or that are read-only, as
the programs meet them on Windows: a reader that lets the file be deleted
never stops a new version; one that does not is waited for as a lock, and
then named."""

import os
import stat
import subprocess
import threading
import time

import pytest

from conftest import BUILD_DIR, ROOT, WINDOWS, host_path, program, song_file_bytes, undated
from test_hofmake import ASCII_PLAYERS, PLAYERS
from test_songs import back_at_menu_and_exit, start

pytestmark = pytest.mark.skipif(not WINDOWS, reason="Windows' sharing modes and attributes")


class Holder:
    """Another Windows program that holds a file open for reading with the
    sharing it is given (r, w, d), until released."""

    def __init__(self, path, sharing):
        self.process = subprocess.Popen([str(ROOT / "scripts/wine-run"), str(BUILD_DIR / "file_holder.exe"),
                                         host_path(path), sharing],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        said = self.process.stdout.readline()
        if said.strip() != b"held":
            self.release()
            pytest.fail(f"file_holder could not hold {path}: {said!r}")

    def release(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=30)


def hofmake(folder):
    started = time.monotonic()
    result = subprocess.run([program("hofmake")], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                            start_new_session=True, timeout=60)
    result.stdout, result.stderr = undated(result.stdout), undated(result.stderr)
    return result, time.monotonic() - started


def old_lists(folder):
    (folder / "PLAYER.MDR").write_bytes(PLAYERS)
    for name in ["HOF.ANS", "HOF.ASC"]:
        (folder / name).write_bytes(b"last night's list\r\n")


@pytest.mark.parametrize("sharing, released_after", [("rwd", None), ("rw", 2), ("r", 2)])
def test_a_reader_of_the_list_gets_a_new_version_at_once_or_once_it_closes(tmp_path, sharing, released_after):
    old_lists(tmp_path)
    holder = Holder(tmp_path / "HOF.ANS", sharing)
    # A reader that does not share deletion closes the file while hofmake
    # waits for it.
    timer = threading.Timer(released_after, holder.release) if released_after else None
    try:
        if timer:
            timer.start()
        result, seconds = hofmake(tmp_path)
    finally:
        if timer:
            timer.join()
        holder.release()
    assert (result.returncode, result.stderr) == (0, b"")
    assert ASCII_PLAYERS in (tmp_path / "HOF.ASC").read_bytes()
    assert (tmp_path / "HOF.ANS").read_bytes().startswith(b"\x1b[")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["HOF.ANS", "HOF.ASC", "PLAYER.MDR"]
    if released_after:
        assert seconds > released_after


def test_a_reader_that_never_lets_go_is_waited_for_then_named(tmp_path):
    old_lists(tmp_path)
    holder = Holder(tmp_path / "HOF.ANS", "rw")
    try:
        result, seconds = hofmake(tmp_path)
    finally:
        holder.release()
    assert result.returncode == 5
    assert result.stderr.decode().splitlines() == [
        f"hofmake: cannot replace HOF.ANS ({host_path(tmp_path / 'HOF.ANS')}): open in another program, which does "
        "not let it be replaced; gave up after waiting 10 seconds, and it is left as it was"]
    assert seconds >= 10
    assert (tmp_path / "HOF.ANS").read_bytes() == b"last night's list\r\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["HOF.ANS", "HOF.ASC", "PLAYER.MDR"]


def test_a_read_only_list_is_replaced_and_its_new_version_is_read_only(tmp_path):
    old_lists(tmp_path)
    for name in ["HOF.ANS", "HOF.ASC"]:
        (tmp_path / name).chmod(0o444)  # Windows' read-only attribute, as Wine keeps it
    result, _ = hofmake(tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    assert ASCII_PLAYERS in (tmp_path / "HOF.ASC").read_bytes()
    for name in ["HOF.ANS", "HOF.ASC"]:
        assert stat.S_IMODE((tmp_path / name).stat().st_mode) & 0o222 == 0, name


@pytest.mark.parametrize("sharing", ["r", "rw"])
def test_the_list_reads_songs_a_door_holds_open(terminal, tmp_path, sharing):
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("3", "Zebra"), ("1", "Apple")]))
    printed = tmp_path / "printer.txt"
    holder = Holder(tmp_path / "SONGS.DAT", sharing)
    try:
        t = start(terminal, env={"MELO_LPT1": str(printed)})
        t.send("2a")
        t.wait_text("Print to <S>creen or <P>rinter? <S/P>")
        t.send("p")
        t.wait_text("<Any key to Continue>")
        t.send("x")
        back_at_menu_and_exit(t)
    finally:
        holder.release()
    assert "     2   1 Apple\r\n     1   3 Zebra\r\n" in printed.read_bytes().decode()


def test_a_deletion_waits_for_a_door_that_holds_the_songs_without_sharing_deletion(terminal, tmp_path):
    songs = [("3", "Zebra"), ("1", "Apple"), ("2", "Mango")]
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes(songs))
    holder = Holder(tmp_path / "SONGS.DAT", "rw")
    try:
        t = start(terminal)
        t.send("3")
        t.wait_text("There are 3 songs in SONGS.DAT numbered 1 to 3")
        t.send("2\r")
        t.wait_text("Are you sure? Y/N")
        threading.Timer(2, holder.release).start()
        t.send("y")
        t.wait_text("Deleting song # 2 from SONGS.DAT.....Done.", timeout=20)
        back_at_menu_and_exit(t)
    finally:
        holder.release()
    assert (tmp_path / "SONGS.DAT").read_bytes() == song_file_bytes([songs[0], songs[2]])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["SONGS.DAT"]
