# SPDX-License-Identifier: MIT
"""A real full file system (a tmpfs of 8 KiB) under each operation that
writes: the runtime error report with the right number, and the files as
they were or as they should be, never cut mid-record."""

import pytest

from conftest import program, song_file_bytes
from test_hofmake import player
from test_install import answer, drives, questionnaire

MENU_LAST = "4. Exit Program."


def fill(disk, leave=0):
    """Takes the room that is left, but for `leave` bytes."""
    filler = disk / "filler"
    with open(filler, "wb", buffering=0) as out:
        try:
            while True:
                out.write(b"x" * 512)
        except OSError:
            pass
    if leave:
        size = filler.stat().st_size
        with open(filler, "r+b") as out:
            out.truncate(max(0, size - leave))


def reported(t, code, where):
    """The report is on the screen, maybe behind a progress line and wrapped."""
    return f"Runtime error {code:03d} at {where}" in "".join(t.screen.display)


def test_deleting_on_a_full_disk_keeps_songs_dat(small_disk, terminal):
    before = song_file_bytes([("1", f"Song {i}") for i in range(1, 11)])
    (small_disk / "SONGS.DAT").write_bytes(before)
    t = terminal(program("melodata"), workdir=small_disk)
    t.wait_text(MENU_LAST)
    t.send("3")
    t.wait_text("delete:")
    t.send("4\r")
    t.wait_text("Are you sure? Y/N")
    t.send("y")
    assert t.wait_shell() == 101
    assert reported(t, 101, "melodata/delete_song.cpp:"), "\n".join(t.rows())
    assert t.mode_restored()
    assert (small_disk / "SONGS.DAT").read_bytes() == before


def test_printing_to_a_file_on_a_full_disk_is_a_printer_failure(small_disk, terminal, tmp_path):
    songs = song_file_bytes([("2", f"Song {i}") for i in range(1, 6)])
    (tmp_path / "SONGS.DAT").write_bytes(songs)
    fill(small_disk)
    t = terminal(program("melodata"), env={"MELO_LPT1": str(small_disk / "printed.txt")})
    t.wait_text(MENU_LAST)
    t.send("2n")
    t.wait_text("<S/P>")
    t.send("p")
    assert t.wait_shell() == 160
    assert reported(t, 160, "melodata/songlist.cpp:")
    assert (tmp_path / "SONGS.DAT").read_bytes() == songs


def test_the_hall_of_fame_on_a_full_disk(small_disk, terminal):
    players = b"".join(player(f"player {i}", i, 1) for i in range(30))
    (small_disk / "PLAYER.MDR").write_bytes(players)
    fill(small_disk)
    t = terminal(program("hofmake"), workdir=small_disk)
    assert t.wait_shell() == 101
    assert reported(t, 101, "hofmake/listings.cpp:")
    assert (small_disk / "PLAYER.MDR").read_bytes() == players
    assert not (small_disk / "HOF.ASC").exists()  # HOF.ANS failed first


def test_a_failed_listing_keeps_yesterdays_lists(listing_disk, terminal):
    small_disk = listing_disk
    players = b"".join(player(f"player {i}", i, 1) for i in range(30))
    (small_disk / "PLAYER.MDR").write_bytes(players)
    old = {"HOF.ANS": b"yesterday's ANSI list\r\n", "HOF.ASC": b"yesterday's plain list\r\n"}
    for name, data in old.items():
        (small_disk / name).write_bytes(data)
    fill(small_disk)
    t = terminal(program("hofmake"), workdir=small_disk)
    assert t.wait_shell() == 101
    for name, data in old.items():
        assert (small_disk / name).read_bytes() == data
    assert sorted(p.name for p in small_disk.iterdir()) == ["HOF.ANS", "HOF.ASC", "PLAYER.MDR", "filler"]


def test_the_installers_files_on_a_full_disk(small_disk, terminal, tmp_path):
    env = drives(tmp_path)
    door = small_disk / "door"
    door.mkdir()
    fill(small_disk)
    t = terminal(program("install"), env=env)
    t.wait_text("E. Exit Install Program")
    t.send("f")
    answer(t, questionnaire(1, str(door), "C:\\BBS"))
    answer(t, [("Example:  Velmarsh BBS  : ", "B\r"), ("Sysop? ", "S\r"), ("SCORES.ANS", "a\r"),
               ("SCORES.ASC", "b\r"), ("<D> to discard.", "r")])
    assert t.wait_shell() == 101
    assert reported(t, 101, "install/node_config.cpp:")
    assert not (tmp_path / "c" / "BBS" / "MELO.BAT").exists()
