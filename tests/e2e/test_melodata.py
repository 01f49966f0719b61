# SPDX-License-Identifier: MIT
"""melodata's menu as the sysop meets it in a terminal."""

import os
import signal
import subprocess
import time

import pytest

from conftest import posix_only, program

MENU = [
    "Melodrome Song Data File Utility.",
    "",
    "",
    "1. Add a song to Data File.",
    "2. Print a Songlist.",
    "3. Delete a song from Data File.",
    "4. Exit Program.",
]


def start_menu(terminal, **kwargs):
    t = terminal(program("melodata"), **kwargs)
    t.wait_text("4. Exit Program.")
    return t


def test_menu_waits_for_a_key_and_four_leaves_it_on_screen(terminal):
    t = start_menu(terminal)
    assert t.rows()[:7] == MENU
    assert t.cursor() == (7, 0)
    # Keys that are no menu entry, a function key, a cursor key: no reaction.
    t.send("5x \r")
    t.send("\x1bOP")
    t.send("\x1b[A")
    time.sleep(0.3)
    t.pump()
    assert t.rows()[:8] == MENU + [""]
    t.send("4")
    assert t.wait_shell() == 0
    assert t.mode_restored()
    assert t.rows()[:7] == MENU
    # The shell goes on below the menu.
    assert t.rows()[7].startswith("SHELL-BACK")


def test_ctrl_c_writes_caret_c_and_ends_with_255(terminal):
    t = start_menu(terminal)
    t.send("\x03")
    assert t.wait_shell() == 255
    assert t.rows()[7] == "^C"
    assert t.mode_restored()


@posix_only("POSIX signals; a console program ends by its console's events")
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT])
def test_ending_signals_give_the_terminal_back(terminal, sig):
    t = start_menu(terminal)
    pid = t.program_pid()
    assert pid is not None
    os.kill(pid, sig)
    status = t.wait_shell()
    assert status == 128 + sig
    assert t.mode_restored()


def test_keys_stay_on_the_terminal_when_standard_output_is_redirected(terminal, tmp_path):
    t = start_menu(terminal, redirect_stdout=tmp_path / "out.txt")
    t.send("4")
    assert t.wait_shell() == 0
    assert t.rows()[:7] == MENU
    assert (tmp_path / "out.txt").read_bytes() == b""


def test_without_a_terminal_it_says_so_and_does_not_wait(tmp_path):
    result = subprocess.run([program("melodata")], cwd=tmp_path, stdin=subprocess.DEVNULL,
                            capture_output=True, start_new_session=True, timeout=10)
    assert result.returncode == 1
    assert b"no terminal" in result.stderr
    # What it had written by then comes out as plain lines.
    assert result.stdout.decode().splitlines()[:7] == MENU


@pytest.mark.parametrize("flag", ["--help", "--version"])
def test_help_and_version(flag):
    result = subprocess.run([program("melodata"), flag], capture_output=True, text=True, timeout=10)
    assert result.returncode == 0
    assert "melodata" in result.stdout


@posix_only("the bytes the terminal gets are read on POSIX")
def test_a_letter_without_a_glyph_and_a_key_past_the_title_ring_the_bell(terminal):
    t = start_menu(terminal)
    t.send("1")
    t.wait_text("5. Bonus")
    t.send("2clue\r\r")
    t.wait_text("Enter Song Title. 75 Characters max. Press Enter when done.")
    t.pump()
    before = t.raw.count(b"\x07")
    t.send("Can\u00e7\u00e3o")
    t.wait_text("Canço")
    t.pump(0.2)
    assert t.raw.count(b"\x07") == before + 1  # the a with tilde has no glyph
    t.send("x" * 71)  # 76 characters: one past the title's 75
    t.wait_text("Canço" + "x" * 71)
    t.pump(0.2)
    assert t.raw.count(b"\x07") == before + 2
    t.send("\x03")
    assert t.wait_shell() == 255
