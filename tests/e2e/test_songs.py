# SPDX-License-Identifier: MIT
"""Adding, listing and deleting songs in a terminal, as the sysop does it."""

import os
import subprocess
import threading

import pytest

from conftest import posix_only, program, song_file_bytes, songs_in

MENU_LAST = "4. Exit Program."


def start(terminal, **kwargs):
    t = terminal(program("melodata"), **kwargs)
    t.wait_text(MENU_LAST)
    return t


def back_at_menu_and_exit(t):
    t.wait_for(lambda: t.rows()[0] == "Melodrome Song Data File Utility." and t.rows()[6] == MENU_LAST,
               what="the menu")
    t.send("4")
    assert t.wait_shell() == 0
    assert t.mode_restored()


def test_adding_a_song(terminal, tmp_path):
    t = start(terminal)
    t.send("1")
    t.wait_text("5. Bonus")
    t.send("2")
    t.wait_text("Enter Song Clue. 2 lines.  Press Enter when done.")
    t.send("A bicycle built\r")
    t.send("for two\r")
    t.wait_text("Enter Song Title. 75 Characters max. Press Enter when done.")
    t.send("Daisy Bell\r")
    t.wait_text("note: lyrics will not be shown in Bonus Round.")
    t.send("Daisy, Daisy\r\r")
    t.wait_text("Press A to add this song or D to discard.")
    t.send("a")
    t.wait_text("Song added to SONGS.DAT")
    back_at_menu_and_exit(t)
    data = (tmp_path / "SONGS.DAT").read_bytes()
    assert len(data) == 802
    assert songs_in(data) == [("2", "Daisy Bell", 1)]


def test_listing_on_screen_pauses_after_22_songs(terminal, tmp_path):
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("1", f"Song {i}") for i in range(1, 31)]))
    t = start(terminal)
    t.send("2")
    t.wait_text("Press N for numeric or A for alphabetical order")
    t.send("n")
    t.wait_text("Print to <S>creen or <P>rinter? <S/P>")
    t.send("s")
    t.wait_text("<Any Key to Continue>")
    rows = t.rows()
    pause_row = next(i for i, row in enumerate(rows) if "<Any Key to Continue>" in row)
    assert rows[pause_row - 1] == "     22  1 Song 22"
    assert "Song 23" not in "\n".join(rows)  # it waits for the key
    t.send(" ")
    t.wait_text("<Any key to Continue>")
    assert "                    Bonus: 0" in t.rows()
    assert "                 Beginner: 30" in t.rows()
    t.send(" ")
    back_at_menu_and_exit(t)


def test_a_short_list_scrolls_the_screen_as_a_pc_would(terminal, tmp_path):
    # The menu and the questions scroll away under the list; the screen is
    # the model's, line for line, down to the last prompt.
    titles = ["Greensleeves", "Auld Lang Syne", "Danny Boy", "Shenandoah", "Daisy Bell", "Oh! Susanna",
              "Scarborough Fair", "Camptown Races", "Home on the Range", "I Saw Three Ships", "Clementine",
              "Swing Low"]
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("1", title) for title in titles]))
    t = start(terminal)
    t.send("2as")
    t.wait_text("<Any key to Continue>")
    listed = sorted(titles)
    assert t.rows()[1:] == (["  Melodrome Songlist.  Filename: Songs.dat", "   Song# Lvl    Title",
                             "   -------------------------------------------"]
                            + [f"     {titles.index(title) + 1:<4d}1 {title}" for title in listed]
                            + ["", "   -------------------------------------------",
                               "     Report:  Number of songs in each level.", "                 Beginner: 12",
                               "             Intermediate: 0", "                 Advanced: 0",
                               "                   Expert: 0", "                    Bonus: 0",
                               "        <Any key to Continue>"])
    t.send(" ")
    back_at_menu_and_exit(t)


def test_listing_to_the_printer_goes_into_its_file(terminal, tmp_path):
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("3", "Zebra"), ("1", "Apple"), ("2", "Mango")]))
    printed = tmp_path / "printer.txt"
    t = start(terminal, env={"MELO_LPT1": str(printed)})
    t.send("2a")
    t.wait_text("Print to <S>creen or <P>rinter? <S/P>")
    t.send("p")
    t.wait_text("Printing Songlist.... Done.")
    t.wait_text("<Any key to Continue>")
    t.send("x")
    back_at_menu_and_exit(t)
    text = printed.read_bytes().decode("cp437")
    assert text.startswith("\r\n\r\n  Melodrome Songlist.  Filename: Songs.dat\r\n")
    assert "     2   1 Apple\r\n     3   2 Mango\r\n     1   3 Zebra\r\n" in text
    assert text.endswith("                    Bonus: 0\r\n")


@pytest.mark.parametrize("charset,expected", [(None, "Café".encode()), ("CP437", b"Caf\x82")])
def test_a_printer_file_and_a_redirected_list_are_the_terminals_text(terminal, tmp_path, charset, expected):
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("2", "Café")]))
    env = {"MELO_CHARSET": charset} if charset else {}
    printed = tmp_path / "printer.txt"
    t = start(terminal, env=dict(env, MELO_LPT1=str(printed)))
    t.send("2ap")
    t.wait_text("<Any key to Continue>")
    t.send("x")
    back_at_menu_and_exit(t)
    out = tmp_path / "list.txt"
    t = start(terminal, env=env, redirect_stdout=out)
    t.send("2as")
    t.wait_text("<Any key to Continue>")
    t.send(" ")
    back_at_menu_and_exit(t)
    for listing in (printed.read_bytes(), out.read_bytes()):
        assert b"     1   2 " + expected + b"\r\n" in listing


@posix_only("a FIFO stands for the printer's device")
def test_a_printer_device_gets_code_page_437(terminal, tmp_path):
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("2", "Café")]))
    device = tmp_path / "lp0"
    os.mkfifo(device)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(device, "rb").read()))
    reader.start()
    t = start(terminal, env={"MELO_LPT1": str(device)})
    t.send("2ap")
    t.wait_text("<Any key to Continue>")
    t.send("x")
    back_at_menu_and_exit(t)
    reader.join(timeout=10)
    assert b"     1   2 Caf\x82\r\n" in got[0]


def test_redirected_list_goes_to_the_file_and_the_questions_stay_on_screen(terminal, tmp_path):
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("4", f"Song {i}") for i in range(1, 24)]))
    out = tmp_path / "list.txt"
    t = start(terminal, redirect_stdout=out)
    t.send("2n")
    t.wait_text("Print to <S>creen or <P>rinter? <S/P>")
    t.send("s")
    # The pause still waits for a key; its prompt goes into the file, which
    # is written in large blocks, as a file is.
    t.pump(0.5)
    assert not any("<Any key to Continue>" in row for row in t.rows())
    t.send(" ")
    t.wait_text("<Any key to Continue>")
    assert not any("Song 1" in row for row in t.rows())
    t.send(" ")
    back_at_menu_and_exit(t)
    text = out.read_bytes()
    assert b"     22  4 Song 22\r\n        <Any Key to Continue>     23  4 Song 23\r\n" in text
    assert text.endswith(b"                   Expert: 23\r\n                    Bonus: 0\r\n")


def test_deleting_a_song(terminal, tmp_path):
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("1", "One"), ("2", "Two"), ("3", "Three")]))
    t = start(terminal)
    t.send("3")
    t.wait_text("There are 3 songs in SONGS.DAT numbered 1 to 3")
    t.send("2\r")
    t.wait_text("Delete Song # 2.  Are you sure? Y/N")
    t.send("y")
    t.wait_text("Deleting song # 2 from SONGS.DAT.....Done.")
    back_at_menu_and_exit(t)
    assert songs_in((tmp_path / "SONGS.DAT").read_bytes()) == [("1", "One", 1), ("3", "Three", 2)]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["SONGS.DAT"]


def test_adding_on_a_full_disk_leaves_the_file_intact(small_disk, terminal):
    before = song_file_bytes([("1", f"Song {i}") for i in range(1, 20)])
    (small_disk / "SONGS.DAT").write_bytes(before)
    t = start(terminal, workdir=small_disk)
    t.send("11")
    t.wait_text("Enter Song Clue.")
    t.send("clue\r\rtitle\rlyrics\r\r")
    t.wait_text("Press A to add this song or D to discard.")
    t.send("a")
    assert t.wait_shell() == 101
    assert any(row.startswith("Runtime error 101 at melodata/song_file.cpp:") for row in t.rows())
    assert t.mode_restored()
    assert (small_disk / "SONGS.DAT").read_bytes() == before


@pytest.mark.parametrize("charset", [None, "CP437"])
@pytest.mark.parametrize("order", ["alpha", "number"])
def test_the_list_for_scripts_is_the_printers_without_a_question(terminal, tmp_path, order, charset):
    # More than a page of songs, equal titles, letters beyond ASCII and a
    # control byte in a title.
    titles = [("2", "Café"), ("1", "zebra"), ("5", "Apple"), ("3", "Bell \x1b[2J"), ("4", "Apple")]
    titles += [(str(k % 5 + 1), f"Song {k:02}") for k in range(40, 10, -1)]
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes(titles))
    env = {"MELO_CHARSET": charset} if charset else {}
    printed = tmp_path / "printer.txt"
    t = start(terminal, env=dict(env, MELO_LPT1=str(printed)))
    t.send("2" + order[0] + "p")
    t.wait_text("<Any key to Continue>")
    t.send("x")
    back_at_menu_and_exit(t)
    expected = printed.read_bytes()
    assert expected.count(b"\r\n") > 40 and b"Continue" not in expected

    run_env = dict(os.environ, **env)
    to_stdout = subprocess.run([program("melodata"), "--list", order], cwd=tmp_path, capture_output=True,
                               env=run_env, stdin=subprocess.DEVNULL, start_new_session=True, timeout=30)
    assert (to_stdout.returncode, to_stdout.stderr) == (0, b"")
    assert to_stdout.stdout == expected
    to_file = subprocess.run([program("melodata"), "--list", order.upper(), "list.txt"], cwd=tmp_path,
                             capture_output=True, env=run_env, stdin=subprocess.DEVNULL, start_new_session=True,
                             timeout=30)
    assert (to_file.returncode, to_file.stdout, to_file.stderr) == (0, b"", b"")
    assert (tmp_path / "list.txt").read_bytes() == expected
    assert (b"Caf\xc3\xa9" if charset is None else b"Caf\x82") in expected
    assert b"\x1b" not in expected


def test_the_list_for_scripts_says_what_is_wrong(tmp_path):
    def listing(*args):
        return subprocess.run([program("melodata"), "--list", *args], cwd=tmp_path, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, start_new_session=True, timeout=30)
    for args, told in [((), "--list needs the order: alpha or number"),
                       (("title",), "--list needs the order: alpha or number, not 'title'"),
                       (("alpha", "a.txt", "b.txt"), "--list takes the order and one file name, not also 'b.txt'")]:
        result = listing(*args)
        assert result.returncode == 2
        assert result.stderr.splitlines()[0] == "melodata: " + told
    result = listing("number")
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.startswith("melodata: cannot open Songs.dat")
    # A list named as the library or its backup would take its place.
    library = song_file_bytes([("1", "One")])
    (tmp_path / "SONGS.DAT").write_bytes(library)
    for name in ("songs.dat", "SONGS.BAK"):
        result = listing("alpha", name)
        assert result.returncode == 5
        assert result.stderr.endswith(", which the list would replace; name another file\n"), result.stderr
    assert (tmp_path / "SONGS.DAT").read_bytes() == library and not (tmp_path / "SONGS.BAK").exists()
