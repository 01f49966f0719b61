# SPDX-License-Identifier: MIT
"""Root runs the programs in a door folder that the door's own, less trusted
account (here: nobody) can write. Nothing that account plants there turns
a run against the machine, and no song, owner or listing is lost."""

import fcntl
import os
import subprocess
import time

import pytest

from conftest import posix_only, program, song_file_bytes, songs_in
from test_hofmake import PLAYERS
from test_install import answer

NOBODY = 65534
MENU_LAST = "4. Exit Program."
WAITING = "SONGS.DAT is in use by another session: waiting for it, up to 10 seconds"
SECRET = b"TOPSECRET" * 100

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="planting files of another account needs root")


@pytest.fixture
def door(tmp_path):
    """The door folder, the door account's; beside it a folder of root's
    with a secret and the places an attacker would like to write."""
    door = tmp_path / "door"
    door.mkdir()
    os.chown(door, NOBODY, NOBODY)
    door.chmod(0o775)
    root = tmp_path / "root"
    root.mkdir(mode=0o700)
    (root / "secret").write_bytes(SECRET)
    (root / "secret").chmod(0o600)
    return door


def root_dir(door):
    return door.parent / "root"


def plant_link(door, name, target):
    link = door / name
    os.symlink(target, link)
    os.lchown(link, NOBODY, NOBODY)


def door_file(door, name, data, mode=0o664):
    path = door / name
    path.write_bytes(data)
    os.chown(path, NOBODY, NOBODY)
    path.chmod(mode)
    return path


def no_secret_in(door):
    for path in door.iterdir():
        if path.is_file() and not path.is_symlink():
            assert b"TOPSECRET" not in path.read_bytes(), path.name


def hofmake(door, timeout=10):
    start = time.monotonic()
    result = subprocess.run([program("hofmake")], cwd=door, stdin=subprocess.DEVNULL, capture_output=True,
                            start_new_session=True, timeout=timeout)
    return result.returncode, time.monotonic() - start


def back_at_menu(t, message):
    """After the message of an operation, its pause, then the menu again."""
    t.wait_for(lambda: message.encode() in t.raw, timeout=10, what=repr(message))
    t.wait_for(lambda: not any(message in row for row in t.rows()), what="the menu after " + message)
    t.wait_text(MENU_LAST)


def delete_song(terminal, door, number, command=None):
    t = terminal(command or program("melodata"), workdir=door)
    t.wait_text(MENU_LAST)
    t.send("3")
    t.wait_text("delete:")
    t.send(f"{number}\r")
    t.wait_text("Are you sure? Y/N")
    t.send("y")
    return t


@posix_only("Wine shows a POSIX link as the file it leads to")
def test_planted_links_of_the_door_account_are_never_followed(door, terminal):
    root = root_dir(door)
    before = song_file_bytes([("1", f"Song {i}") for i in range(1, 5)])
    door_file(door, "SONGS.DAT", before)
    # A deletion removes a planted songs.Tmp and makes it afresh.
    plant_link(door, "songs.Tmp", root / "authorized_keys")
    t = delete_song(terminal, door, 2)
    back_at_menu(t, "Done.")
    t.send("4")
    assert t.wait_shell() == 0
    assert not (root / "authorized_keys").exists()
    assert [s[1] for s in songs_in((door / "SONGS.DAT").read_bytes())] == ["Song 1", "Song 3", "Song 4"]

    # The listings: neither overwritten nor created through a link.
    door_file(door, "PLAYER.MDR", PLAYERS)
    (root / "script.sh").write_bytes(b"#!/bin/sh\n")
    plant_link(door, "hof.ans", root / "script.sh")
    assert hofmake(door)[0] == 5
    os.unlink(door / "hof.ans")
    plant_link(door, "HOF.ASC", root / "cron.sh")
    assert hofmake(door)[0] == 5
    assert (root / "script.sh").read_bytes() == b"#!/bin/sh\n"
    assert not (root / "cron.sh").exists()

    # A root-only file behind PLAYER.MDR or SONGS.DAT is never read.
    os.unlink(door / "PLAYER.MDR")
    plant_link(door, "PLAYER.MDR", root / "secret")
    assert hofmake(door)[0] == 5
    os.unlink(door / "SONGS.DAT")
    plant_link(door, "SONGS.DAT", root / "secret")
    for keys in ["2n", "3"]:
        t = terminal(program("melodata"), workdir=door)
        t.wait_text(MENU_LAST)
        t.send(keys)
        assert t.wait_shell() == 5
    no_secret_in(door)
    assert (root / "secret").read_bytes() == SECRET


@posix_only("Wine shows a POSIX link as the file it leads to")
def test_the_installer_writes_through_no_planted_link(door, terminal):
    root = root_dir(door)
    (root / "old.cfg").write_bytes(b"keep")
    for planted, victim in [("MELO.CFG", root / "old.cfg"), ("MELO.BAT", root / "new.bat")]:
        for name in ["MELO.CFG", "MELO.BAT"]:
            if (door / name).is_symlink():
                os.unlink(door / name)
        plant_link(door, planted, victim)
        t = terminal(program("install"), workdir=door)
        t.wait_text("E. Exit Install Program")
        t.send("f")
        answer(t, [("Valid range is 1 - 100 : ", "10\r"), ("Valid range is 1 - 500 : ", "45\r"),
                   ("(1-4) : ", "1\r"), ("Press 1, 2 or 3", "1"),
                   ("example: D:\\BBS\\MELO : ", f"{door}\r"), ("Example: C:\\BBS  : ", f"{door}\r"),
                   ("Example:  MELO : ", "MELO\r"), ("Example:  Velmarsh BBS  : ", "B\r"), ("Sysop? ", "S\r"),
                   ("SCORES.ANS", "a\r"), ("SCORES.ASC", "b\r"), ("<D> to discard.", "r")])
        assert t.wait_shell() == 5
    assert (root / "old.cfg").read_bytes() == b"keep"
    assert not (root / "new.bat").exists()


def hofmake_run(door, *args, env=None):
    return subprocess.run([program("hofmake"), *args], cwd=door, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, start_new_session=True, timeout=30, env=dict(os.environ, **(env or {})))


@posix_only("Wine shows a POSIX link as the file it leads to")
def test_roots_own_link_in_the_door_folder_is_not_followed_and_the_lists_are_published(door):
    text = door.parent / "text"
    text.mkdir()
    (text / "HOF.ANS").write_bytes(b"yesterday's list")
    os.symlink(text / "HOF.ANS", door / "HOF.ANS")  # root's own, in a folder the door's account can write
    door_file(door, "PLAYER.MDR", PLAYERS)
    result = hofmake_run(door)
    assert result.returncode == 5
    assert "in a folder that another user can write; it is not followed" in result.stderr
    assert "hofmake --publish DIR" in result.stderr
    assert (text / "HOF.ANS").read_bytes() == b"yesterday's list"

    # Published instead: both listings in the sysop's folder, the same bytes
    # as the door folder's, replaced whole; a link of root's own there stays
    # root's and is followed.
    os.unlink(door / "HOF.ANS")
    shown = door.parent / "shown"
    shown.mkdir()
    (shown / "hof.asc").write_bytes(b"old plain list")
    os.symlink(shown / "hof.asc", text / "HOF.ASC")
    for args, env in ((["--publish", str(text)], None), ([], {"MELO_HOF_DIR": str(text)})):
        result = hofmake_run(door, *args, env=env)
        assert result.returncode == 0, result.stderr
        assert (text / "HOF.ANS").read_bytes() == (door / "HOF.ANS").read_bytes()
        assert (shown / "hof.asc").read_bytes() == (door / "HOF.ASC").read_bytes()
        assert (text / "HOF.ASC").is_symlink()
        assert sorted(p.name for p in text.iterdir()) == ["HOF.ANS", "HOF.ASC"]
        assert sorted(p.name for p in shown.iterdir()) == ["hof.asc"]
    assert (door / "HOF.ANS").read_bytes().endswith(b"<Press any Key>\r\n")
    assert sorted(p.name for p in door.iterdir()) == ["HOF.ANS", "HOF.ASC", "PLAYER.MDR"]
    assert hofmake_run(door, "--publish").returncode == 2


@pytest.mark.parametrize("make", ["fifo player", "fifo listing", "folder player"])
def test_what_is_not_a_file_ends_hofmake_at_once(door, make):
    kind, name = make.split()
    if name == "listing":
        door_file(door, "PLAYER.MDR", PLAYERS)
    path = door / ("PLAYER.MDR" if name == "player" else "HOF.ANS")
    os.mkfifo(path) if kind == "fifo" else path.mkdir()
    code, seconds = hofmake(door)
    assert code == 5
    assert seconds < 2


@posix_only("owners, groups and permission bits are POSIX's")
@pytest.mark.parametrize("mode,umask", [(0o664, 0o022), (0o640, 0o077)])
def test_a_root_delete_keeps_owner_group_and_mode(door, terminal, mode, umask):
    door_file(door, "SONGS.DAT", song_file_bytes([("1", "One"), ("2", "Two")]), mode)
    t = delete_song(terminal, door, 1, command=f"umask {umask:03o}; {program('melodata')}")
    back_at_menu(t, "Done.")
    t.send("4")
    assert t.wait_shell() == 0
    info = (door / "SONGS.DAT").stat()
    assert (info.st_uid, info.st_gid, info.st_mode & 0o7777) == (NOBODY, NOBODY, mode)
    assert songs_in((door / "SONGS.DAT").read_bytes()) == [("2", "Two", 1)]


def at_the_last_questions(terminal, door):
    """Two sessions: one asked whether to delete song 2, one whether to add
    the song it typed."""
    deleting = terminal(program("melodata"), workdir=door)
    adding = terminal(program("melodata"), workdir=door)
    deleting.wait_text(MENU_LAST)
    deleting.send("3")
    deleting.wait_text("delete:")
    deleting.send("2\r")
    deleting.wait_text("Are you sure? Y/N")
    adding.wait_text(MENU_LAST)
    adding.send("13clue\r\rNew song\rlyrics\r\r")
    adding.wait_text("Press A to add this song or D to discard.")
    return deleting, adding


def test_a_lock_held_too_long_loses_no_typed_song_and_deletes_nothing(door, terminal):
    before = song_file_bytes([("1", f"Song {i}") for i in range(1, 4)])
    door_file(door, "SONGS.DAT", before)
    deleting, adding = at_the_last_questions(terminal, door)
    with open(door / "SONGS.DAT", "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX)
        deleting.send("y")
        adding.send("a")
        adding.wait_text(WAITING)
        adding.wait_text("SONGS.DAT is still in use by another session: the song was not added.", timeout=15)
        back_at_menu(deleting, "SONGS.DAT is still in use by another session: nothing was deleted.")
        rows = adding.rows()
        assert rows[24] == ""
        assert rows[rows.index("SONGS.DAT is still in use by another session: the song was not added.") + 1] == (
            "Press A to add this song or D to discard.")
        assert (door / "SONGS.DAT").read_bytes() == before
    adding.send("a")
    back_at_menu(adding, "Song added to SONGS.DAT")
    for t in (deleting, adding):
        t.send("4")
        assert t.wait_shell() == 0
    assert [s[1] for s in songs_in((door / "SONGS.DAT").read_bytes())] == ["Song 1", "Song 2", "Song 3", "New song"]


def test_a_delete_and_an_add_wait_for_the_lock_and_lose_no_song(door, terminal):
    door_file(door, "SONGS.DAT", song_file_bytes([("1", f"Song {i}") for i in range(1, 6)]))
    deleting, adding = at_the_last_questions(terminal, door)

    with open(door / "SONGS.DAT", "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX)
        deleting.send("y")
        adding.send("a")
        time.sleep(1.0)
        deleting.pump()
        adding.pump()
        assert not any("Done." in row for row in deleting.rows())
        assert not any("Song added" in row for row in adding.rows())
        for t in (deleting, adding):
            assert t.rows()[24] == WAITING
        fcntl.lockf(held, fcntl.LOCK_UN)
    back_at_menu(deleting, "Done.")
    back_at_menu(adding, "Song added to SONGS.DAT")
    assert adding.rows()[24] == ""
    for t in (deleting, adding):
        t.send("4")
        assert t.wait_shell() == 0
    songs = songs_in((door / "SONGS.DAT").read_bytes())
    assert [s[1] for s in songs] == ["Song 1", "Song 3", "Song 4", "Song 5", "New song"]
    assert [s[2] for s in songs] == [1, 2, 3, 4, 5]


@posix_only("owners, modes and SIGTERM are POSIX's")
def test_the_backup_of_an_import_is_the_librarys_own_and_no_kill_leaves_a_copy(door):
    # The door's account left a SONGS.BAK anyone may write; root's import
    # puts the library's copy there with the library's owner and mode.
    library = song_file_bytes([("1", f"Song {i}") for i in range(1, 30001)])
    door_file(door, "SONGS.DAT", library, mode=0o600)
    door_file(door, "SONGS.BAK", b"planted", mode=0o666)
    (door.parent / "one.csv").write_text("level,title,clue,lyrics\n2,New,c,l\n")
    melodata = [program("melodata"), "--import", str(door.parent / "one.csv")]
    assert subprocess.run(melodata, cwd=door, capture_output=True, timeout=60).returncode == 0
    backup = (door / "SONGS.BAK").stat()
    assert (backup.st_uid, backup.st_mode & 0o777) == (NOBODY, 0o600)
    assert (door / "SONGS.BAK").read_bytes() == library
    # Killed at any moment of the copy or the append, it leaves the library
    # as it was or with the song added, and no copy beside it.
    for delay in (0.005, 0.01, 0.02, 0.04, 0.08):
        before = (door / "SONGS.DAT").read_bytes()
        run = subprocess.Popen(melodata, cwd=door, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        run.terminate()
        run.wait(timeout=60)
        after = (door / "SONGS.DAT").read_bytes()
        assert after in (before, before + after[len(before):]) and len(after) - len(before) in (0, 401)
        assert sorted(p.name for p in door.iterdir()) == ["SONGS.BAK", "SONGS.DAT"]
