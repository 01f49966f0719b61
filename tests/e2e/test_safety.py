# SPDX-License-Identifier: MIT
"""However a program ends, the sysop's terminal comes back in the mode it
had; and however a deletion is cut short, SONGS.DAT is complete."""

import os
import random
import signal
import time

import pytest

from conftest import program, song_file_bytes, songs_in
from test_install import drives, questionnaire, answer

MELODATA_MENU = "4. Exit Program."
INSTALL_MENU = "E. Exit Install Program"


def at_menu(t):
    t.wait_text(MELODATA_MENU)


def in_line_input(t):
    at_menu(t)
    t.send("3")
    t.wait_text("Enter the number of the song you wish to delete:")


def in_a_pause(t):
    at_menu(t)
    t.send("2ns")
    t.wait_text("<Any Key to Continue>")


def install_menu(t):
    t.wait_text(INSTALL_MENU)


def install_line_input(t):
    install_menu(t)
    t.send("f")
    t.wait_text("Valid range is 1 - 100 :")


def install_pause(t):
    # The message of a missing directory stands for 1.5 seconds.
    install_line_input(t)
    t.send("5\r5\r1\r1")
    t.wait_text("example: D:\\BBS\\MELO :")
    t.send("no-such-folder\r")
    t.wait_text("does not exist. Please Try again.")


def hofmake_pause(t):
    t.wait_text("PLAYER.MDR not found.  Program halted.")


PLACES = {
    "melodata": [("menu", at_menu), ("line input", in_line_input), ("pause", in_a_pause)],
    "install": [("menu", install_menu), ("line input", install_line_input), ("pause", install_pause)],
    "hofmake": [("pause", hofmake_pause)],
}
CASES = [(name, place, reach, how)
         for name, places in PLACES.items()
         for place, reach in places
         for how in ["SIGTERM", "SIGHUP", "Ctrl-C"]]


@pytest.mark.parametrize("name,place,reach,how", CASES, ids=[f"{c[0]}-{c[1]}-{c[3]}" for c in CASES])
def test_the_terminal_mode_comes_back(terminal, tmp_path, name, place, reach, how):
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("1", f"Song {i}") for i in range(1, 40)]))
    t = terminal(program(name))
    reach(t)
    if how == "Ctrl-C":
        t.send("\x03")
        # Ctrl-C acts at the next key read or screen write, and at the end of
        # a pause (hofmake's last pause is followed by neither).
        expected = 255
    else:
        pid = t.program_pid()
        assert pid is not None
        sig = getattr(signal, how)
        os.kill(pid, sig)
        expected = 128 + sig
    assert t.wait_shell() == expected
    assert t.mode_restored()


def test_a_runtime_error_gives_the_terminal_back(terminal, tmp_path):
    # melodata: no SONGS.DAT to list.
    t = terminal(program("melodata"))
    at_menu(t)
    t.send("2n")
    assert t.wait_shell() == 2
    assert t.mode_restored()
    assert any(row.startswith("Runtime error 002 at melodata/songlist.cpp:") for row in t.rows())

    # hofmake: a PLAYER.MDR cut mid-record.
    (tmp_path / "PLAYER.MDR").write_bytes(bytes(95))
    t = terminal(program("hofmake"))
    assert t.wait_shell() == 100
    assert t.mode_restored()

    # install: the door folder goes away after it was accepted.
    env = drives(tmp_path)
    t = terminal(program("install"), env=env)
    install_menu(t)
    t.send("f")
    answer(t, questionnaire(1, "D:\\BBS\\MELO", "C:\\BBS"))
    (tmp_path / "d" / "bbs" / "melo").rmdir()
    answer(t, [("Example:  Velmarsh BBS  : ", "B\r"), ("Sysop? ", "S\r"), ("SCORES.ANS", "a\r"),
               ("SCORES.ASC", "b\r"), ("<D> to discard.", "r")])
    assert t.wait_shell() == 3
    assert t.mode_restored()


def test_a_deletion_killed_at_any_moment_leaves_songs_dat_complete(terminal, tmp_path):
    songs = [("1", f"Song {i}") for i in range(1, 6001)]
    before = song_file_bytes(songs)
    left = songs[:2999] + songs[3000:]
    after = song_file_bytes(left)
    rng = random.Random(5)
    outcomes = {"before": 0, "after": 0}
    deadline = time.monotonic() + 60
    for attempt in range(20):
        if time.monotonic() > deadline:
            break
        (tmp_path / "SONGS.DAT").write_bytes(before)
        t = terminal(program("melodata"))
        at_menu(t)
        t.send("3")
        t.wait_text("Enter the number of the song you wish to delete:")
        t.send("3000\r")
        t.wait_text("Are you sure? Y/N")
        pid = t.program_pid()
        t.send("y")
        time.sleep(rng.uniform(0, 0.04))
        os.kill(pid, signal.SIGKILL)
        t.wait_shell()
        t.close()
        data = (tmp_path / "SONGS.DAT").read_bytes()
        assert data in (before, after), f"attempt {attempt}: {len(data)} bytes"
        outcomes["before" if data == before else "after"] += 1
    assert sum(outcomes.values()) >= 5
    assert songs_in(after)[2999] == ("1", "Song 3001", 3000)


def confirm_delete(t, number):
    at_menu(t)
    t.send("3")
    t.wait_text("delete:")
    t.send(f"{number}\r")
    t.wait_text("Are you sure? Y/N")


@pytest.mark.parametrize("meanwhile,deleted", [
    # Another sysop deletes song 1: every later song moves down a number, so
    # the 5 confirmed is no longer the song shown; nothing is deleted.
    ("delete 1", None),
    # An add at the end renumbers nothing: the deletion goes on.
    ("add", "Song 5"),
])
def test_a_deletion_deletes_the_song_confirmed_or_none(terminal, tmp_path, meanwhile, deleted):
    songs = [("1", f"Song {i}") for i in range(1, 9)]
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes(songs))
    b = terminal(program("melodata"))
    confirm_delete(b, 5)
    a = terminal(program("melodata"))
    if meanwhile == "add":
        at_menu(a)
        a.send("12clue\r\rNew song\rlyrics\r\ra")
        a.wait_text("Song added to SONGS.DAT")
    else:
        confirm_delete(a, 1)
        a.send("y")
        a.wait_text("Done.")
    a.wait_text(MELODATA_MENU)
    a.send("4")
    assert a.wait_shell() == 0
    before = [s[1] for s in songs_in((tmp_path / "SONGS.DAT").read_bytes())]
    b.send("y")
    if deleted is None:
        b.wait_text("SONGS.DAT changed while the question was asked: nothing was deleted.")
    else:
        b.wait_text("Done.")
    b.wait_for(lambda: MELODATA_MENU in b.rows() and not any("Deleting" in row for row in b.rows()),
               what="the menu again")
    b.send("4")
    assert b.wait_shell() == 0
    after = [s[1] for s in songs_in((tmp_path / "SONGS.DAT").read_bytes())]
    assert after == [title for title in before if title != deleted]
    assert [s[2] for s in songs_in((tmp_path / "SONGS.DAT").read_bytes())] == list(range(1, len(after) + 1))
