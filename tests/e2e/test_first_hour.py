# SPDX-License-Identifier: MIT
"""What a sysop meets in the first hour: a line on the standard error that
says what failed, where, and what to do; arguments; hofmake's outcomes told
apart."""

import fcntl
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import WINDOWS, host_path, posix_only, program, song_file_bytes, songs_in, undated
from test_hofmake import player
from test_install import answer, questionnaire

NOBODY = 65534


def as_nobody(command):
    """The command run by an ordinary user: permissions mean nothing to root."""
    if os.geteuid() != 0:
        return command
    if not shutil.which("setpriv"):
        pytest.skip("setpriv is needed to run as another user")
    return f"setpriv --reuid={NOBODY} --regid={NOBODY} --clear-groups {command}"


@pytest.fixture
def open_folder():
    """A folder every user may enter (the test's own is root's alone)."""
    folder = Path(tempfile.mkdtemp(prefix="melo-open-"))
    folder.chmod(0o777)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def list_songs(terminal, workdir, command):
    err = Path(tempfile.mkdtemp(prefix="melo-err-")) / "stderr.txt"
    t = terminal(f"{command} 2> {err}", workdir=workdir)
    t.wait_text("4. Exit Program.")
    t.send("2n")
    return t, err


def test_a_missing_song_file_is_named_with_its_host_path(terminal, tmp_path):
    t, err = list_songs(terminal, tmp_path, program("melodata"))
    assert t.wait_shell() == 2
    assert any(row.startswith("Runtime error 002 at melodata/songlist.cpp:") for row in t.rows())
    assert err.read_text() == (f"melodata: cannot open Songs.dat ({host_path(tmp_path / 'Songs.dat')}): file not found; "
                               "run melodata in the door's folder, where SONGS.DAT is\n")


def test_an_add_in_a_folder_without_a_song_file_says_where_it_made_one(terminal, tmp_path):
    err = tmp_path.parent / f"{tmp_path.name}-stderr.txt"

    def add(title):
        """One song added at the menu, then 4: what the standard error got."""
        t = terminal(f"{program('melodata')} 2> {err}", workdir=tmp_path)
        t.wait_text("4. Exit Program.")
        t.send("12")
        for line in ["a clue", "", title, "la la", ""]:
            t.send(line + "\r")
        t.wait_text("Press A to add this song or D to discard.")
        t.send("a")
        t.wait_text("4. Exit Program.")
        t.send("4")
        assert t.wait_shell() == 0
        return err.read_text()

    assert add("A Title") == (f"melodata: there was no SONGS.DAT here: a new one was made, "
                              f"{host_path(tmp_path / 'SONGS.DAT')}; the door reads the SONGS.DAT of its own folder\n")
    # A second song goes into it with nothing more said.
    assert add("B Title") == ""
    assert [title for _, title, _ in songs_in((tmp_path / "SONGS.DAT").read_bytes())] == ["A Title", "B Title"]


def test_a_damaged_song_file_says_how_to_mend_it(tmp_path):
    data = song_file_bytes([("1", "A"), ("2", "B")])
    (tmp_path / "SONGS.DAT").write_bytes(data[:401] + data[401:801] + (300).to_bytes(2, "little") + data[802:])
    result = subprocess.run([program("melodata"), "--list", "alpha"], cwd=tmp_path, capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, start_new_session=True, timeout=30)
    assert result.returncode == 100
    assert result.stderr.endswith(
        "; SONGS.DAT is damaged: melodata --check tells what is wrong, SONGS.BAK (if there is one) holds the "
        "library before the last import, and melodata --export songs.csv then melodata --import songs.csv "
        "--replace writes the songs anew\n")


@posix_only("it runs the program as another POSIX user")
def test_a_read_only_song_file_says_permission_denied(terminal, open_folder):
    songs = open_folder / "SONGS.DAT"
    songs.write_bytes(song_file_bytes([("1", "One")]))
    songs.chmod(0o444)
    t, err = list_songs(terminal, open_folder, as_nobody(program("melodata")))
    assert t.wait_shell() == 5
    assert err.read_text() == f"melodata: cannot open Songs.dat ({songs}): permission denied\n"


@posix_only("drive letters are the system's own")
def test_an_unmapped_drive_names_the_setting_to_make(terminal, tmp_path):
    err = tmp_path / "stderr.txt"
    t = terminal(f"{program('install')} 2> {err}", env={"MELO_DRIVE_C": ""})
    t.wait_text("E. Exit Install Program")
    t.send("f")
    answer(t, questionnaire(1, "C:\\BBS\\MELO", "")[:-2])
    t.wait_text("The directory C:\\BBS\\MELO does not exist. Please Try again.")
    t.send("\x03")
    assert t.wait_shell() == 255
    assert err.read_text() == ("melo-install: drive C: is not mapped; set MELO_DRIVE_C to the host folder that "
                               "stands for it\n")


@pytest.mark.parametrize("name", ["melodata", "install", "hofmake"])
def test_an_unknown_argument_does_nothing_but_say_how_to_call(tmp_path, name):
    (tmp_path / "PLAYER.MDR").write_bytes(player("ann", 1, 1))
    called = "melo-install" if name == "install" and not WINDOWS else name
    for argument in ["--bogus", "foo"]:
        result = subprocess.run([program(name), argument], cwd=tmp_path, capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, start_new_session=True, timeout=10)
        assert result.returncode == 2
        assert result.stdout == ""
        usage = f"Usage: {called} [--help | --version]\n"
        if name == "melodata":
            usage += (f"       {called} --list alpha|number [FILE] | --export FILE | --check\n"
                      f"       {called} --import FILE [--replace] [--charset utf-8|windows-1252|cp437]\n")
        if name == "hofmake":
            usage += f"       {called} [--publish DIR] [--html]\n"
        assert result.stderr == f"{called}: unknown argument '{argument}'\n{usage}"
        assert sorted(p.name for p in tmp_path.iterdir()) == ["PLAYER.MDR"]
    short = subprocess.run([program(name), "-h"], capture_output=True, text=True, timeout=10)
    assert short.returncode == 0 and short.stdout.startswith(f"Usage: {called}")
    assert [line for line in short.stdout.splitlines() if len(line) > 80] == []  # an 80-column terminal's


def hofmake(workdir, command=None):
    start = time.monotonic()
    result = subprocess.run(command or [program("hofmake")], cwd=workdir, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, start_new_session=True, timeout=30)
    # With no terminal each line starts with the date and time, for the
    # nightly job's log: taken off here.
    result.stdout, result.stderr = undated(result.stdout), undated(result.stderr)
    return result, time.monotonic() - start


@posix_only("it runs the program as another POSIX user")
def test_hofmake_tells_an_unreadable_player_file_at_once(open_folder):
    players = open_folder / "PLAYER.MDR"
    players.write_bytes(player("ann", 1, 1))
    players.chmod(0o000)
    result, seconds = hofmake(open_folder, as_nobody(program("hofmake")).split())
    assert result.returncode == 5
    assert seconds < 1
    assert result.stderr == f"hofmake: cannot open PLAYER.MDR ({players}): permission denied\n"


def test_hofmake_waits_for_a_door_that_holds_the_player_file(tmp_path):
    data = player("ann", 1, 1)
    (tmp_path / "PLAYER.MDR").write_bytes(data)
    with open(tmp_path / "PLAYER.MDR", "r+b") as door:
        fcntl.lockf(door, fcntl.LOCK_EX)
        process = subprocess.Popen([program("hofmake")], cwd=tmp_path, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        time.sleep(1.0)
        assert process.poll() is None, "hofmake must wait while the door holds the lock"
        fcntl.lockf(door, fcntl.LOCK_UN)
    out, err = process.communicate(timeout=15)
    assert process.returncode == 0
    assert out.decode().endswith("Creating HOF.ANS & HOF.ASC...Done.\n")
    assert err == b""


def test_hofmake_gives_up_on_a_lock_held_too_long_and_says_so(tmp_path):
    (tmp_path / "PLAYER.MDR").write_bytes(player("ann", 1, 1))
    with open(tmp_path / "PLAYER.MDR", "r+b") as door:
        fcntl.lockf(door, fcntl.LOCK_EX)
        result, seconds = hofmake(tmp_path)
    assert result.returncode == 5
    assert 9 < seconds < 15
    assert result.stderr == (f"hofmake: cannot open PLAYER.MDR ({host_path(tmp_path / 'PLAYER.MDR')}): locked for writing by "
                             "another program (a door); gave up after waiting 10 seconds\n")


def test_hofmake_says_how_many_players_it_left_out(tmp_path):
    (tmp_path / "PLAYER.MDR").write_bytes(b"".join(player(f"p{i}", i, 1) for i in range(1600)))
    result, _ = hofmake(tmp_path)
    assert result.returncode == 0
    assert result.stdout.endswith("Done.\n")
    assert result.stderr == ("hofmake: PLAYER.MDR holds 1600 players, all ranked; the listings show the best "
                             "1500, 100 were left out\n")
    assert (tmp_path / "HOF.ASC").read_bytes().count(b"\r\n") == 1500 + 3


MENU = ["Melodrome Song Data File Utility.", "", "", "1. Add a song to Data File.", "2. Print a Songlist.",
        "3. Delete a song from Data File.", "4. Exit Program."]


@posix_only("Wine's console keeps the size the terminal had at its start")
def test_a_small_terminal_asks_for_room_and_then_shows_the_exact_screen(terminal, tmp_path):
    t = terminal(program("melodata"), size=(20, 70))
    t.wait_text("Make the terminal 80x25 (now 70x20), or press a key to go on.")
    assert t.rows()[1:] == [""] * 19  # nothing of the screen behind the request
    t.resize(25, 80)
    t.wait_text("4. Exit Program.")
    assert t.rows()[:7] == MENU and t.rows()[7:] == [""] * 18

    # Smaller again: the request again; a key goes on with what fits, and no
    # row of the screen wraps onto the next.
    t.resize(6, 30)
    t.wait_text("Make the terminal 80x25")
    t.send(" ")
    t.wait_text("1. Add a song to Data File.")
    assert t.rows() == [row[:30] for row in MENU[:6]]
    t.send("4")
    assert t.wait_shell() == 0


def test_hofmake_in_a_small_terminal_runs_through_without_a_key(terminal, tmp_path):
    (tmp_path / "PLAYER.MDR").write_bytes(player("ann", 1, 1))
    t = terminal(program("hofmake"), size=(24, 80))
    assert t.wait_shell() == 0
    assert "Creating HOF.ANS & HOF.ASC...Done." in t.rows()
    assert (tmp_path / "HOF.ASC").exists()


@pytest.mark.parametrize("charset,env", [("cp437", {"MELO_CHARSET": "cp437"}), ("cp437", {"TERM": "syncterm"}),
                                         ("utf-8", {})])
@posix_only("the console draws Unicode cells; Wine's console chooses the bytes")
def test_the_terminal_gets_the_character_set_it_speaks(terminal, tmp_path, charset, env):
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("1", "Café")]))
    t = terminal(program("melodata"), env=env)
    t.wait_for(lambda: b"4. Exit Program." in t.raw, what="the menu")
    t.send("2ns")
    t.wait_for(lambda: b"Any key to Continue" in t.raw, what="the list")
    assert ("Café".encode("cp437") if charset == "cp437" else "Café".encode()) in t.raw
    assert (b"Caf\xc3\xa9" in t.raw) == (charset == "utf-8")
    t.send(" ")
    if charset == "cp437":
        # A character typed there comes as its code page 437 byte.
        t.send("11\r\r")
        t.wait_for(lambda: b"Enter Song Title." in t.raw, what="the title question")
        t.send(b"Ol\x82\r\r\ra")
        t.wait_for(lambda: b"Song added" in t.raw, what="the song added")
        from conftest import songs_in
        assert songs_in((tmp_path / "SONGS.DAT").read_bytes())[-1][1] == "Olé"
    t.send("4")
    assert t.wait_shell() == 0
