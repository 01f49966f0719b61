# SPDX-License-Identifier: MIT
"""Every way out leaves the shell's prompt a line of its own in the
terminal's own colours, Ctrl-C ends a program in any of its pauses, and a
key wait is no way out."""

import fcntl
import termios
import time

import pytest

from conftest import posix_only, program, song_file_bytes, songs_in


def shell_line(t):
    """The row the wrapper shell wrote on once the program ended."""
    return next(r for r, row in enumerate(t.rows()) if "SHELL-BACK" in row)


def assert_clean_line(t):
    row = shell_line(t)
    assert t.rows()[row].startswith("SHELL-BACK"), t.rows()[row]
    cell = t.screen.buffer[row][0]
    assert (cell.fg, cell.bg) == ("default", "default")


@pytest.mark.parametrize("name,setup,keys,pause_text", [
    ("hofmake, PLAYER.MDR not found", None, "", "PLAYER.MDR not found.  Program halted."),
    ("melodata, a song added", "songs", "12clue\r\rTitle\rlyrics\r\ra", "Song added to SONGS.DAT"),
    ("install, the questionnaire's heading", None, "f", "The door configuration and BBS batch files:"),
    ("melodata, a wait for another session's lock", "locked", "12clue\r\rTitle\rlyrics\r\ra",
     "SONGS.DAT is in use by another session: waiting for it, up to 10 seconds"),
])
def test_ctrl_c_ends_a_program_in_its_pause(terminal, tmp_path, name, setup, keys, pause_text):
    if setup:
        (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("1", "Old")]))
    held = open(tmp_path / "SONGS.DAT", "r+b") if setup == "locked" else None
    if held:
        fcntl.lockf(held, fcntl.LOCK_EX)
    t = terminal(program(name.split(",")[0]))
    if keys:
        t.wait_for(lambda: any(row.strip() for row in t.rows()), what="the first screen")
        time.sleep(0.3)
        t.send(keys)
    t.wait_text(pause_text)
    start = time.monotonic()
    t.send("\x03")
    assert t.wait_shell() == 255
    assert time.monotonic() - start < 0.9  # the shortest of these pauses is a second
    assert any(row.startswith("^C") for row in t.rows())
    assert t.mode_restored()
    if setup == "songs":
        assert [s[1] for s in songs_in((tmp_path / "SONGS.DAT").read_bytes())] == ["Old", "Title"]
    if held:
        assert not any("waiting for it" in row for row in t.rows())  # the wait's line went with it
        held.close()
        assert [s[1] for s in songs_in((tmp_path / "SONGS.DAT").read_bytes())] == ["Old"]


def test_the_installers_e_gives_the_shell_a_line_of_its_own(terminal):
    t = terminal(program("install"))
    t.wait_text("E. Exit Install Program")
    assert t.cursor()[1] != 0  # behind the menu's prompt, on the blue screen
    t.send("e")
    assert t.wait_shell() == 0
    assert t.mode_restored()
    assert_clean_line(t)


@posix_only("another program's terminal mode")
def test_a_key_wait_outlasts_a_terminal_set_to_return_at_once(terminal, tmp_path):
    """Another program on the terminal (a BBS's own) sets it to return from
    a read at once (VMIN 0): the menu goes on waiting for its key through a
    resize, takes it, and ends as asked, the sysop's mode given back."""
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("1", "Old")]))
    t = terminal(program("melodata"))
    t.wait_text("4. Exit Program.")
    mode = termios.tcgetattr(t.child.child_fd)
    mode[6][termios.VMIN] = 0
    mode[6][termios.VTIME] = 0
    termios.tcsetattr(t.child.child_fd, termios.TCSANOW, mode)
    t.resize(30, 100)  # SIGWINCH: the wait wakes up and draws again
    time.sleep(0.5)
    assert t.program_pid() is not None, "the program took the empty read for a hang-up"
    t.send("4")
    assert t.wait_shell() == 0
    assert t.mode_restored()
