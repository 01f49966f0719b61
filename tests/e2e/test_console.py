# SPDX-License-Identifier: MIT
"""The terminal shows the console's 80x25 model cell by cell: glyphs of code
page 437, the DOS colours, the cursor, after wrapping and scrolling."""

import codecs
import time

import pyte
import pytest

from conftest import DosScreen, posix_only, program, song_file_bytes

# DOS palette order to the colour names of the emulator.
NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


def expected_char(attr):
    if attr == 0x07:
        return ("default", "default", False)
    fg = attr & 0x0F
    return (NAMES[fg & 7], NAMES[(attr >> 4) & 7], fg >= 8)


# The screen glyphs of the control bytes, which the codec leaves as controls.
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(byte):
    if byte < 32:
        return LOW_GLYPHS[byte]
    if byte == 127:
        return "⌂"
    return codecs.decode(bytes([byte]), "cp437")


def read_dump(path):
    lines = path.read_text().splitlines()
    cells = [[(int(c[:2], 16), int(c[2:], 16)) for c in line.split()] for line in lines[:25]]
    row, col = map(int, lines[25].split())
    return cells, (row, col)


def compare(t, dump_path):
    cells, cursor = read_dump(dump_path)
    t.pump(0.2)
    mismatches = []
    for r in range(25):
        for c in range(80):
            ch, attr = cells[r][c]
            shown = t.screen.buffer[r][c]
            fg, bg, bold = expected_char(attr)
            if (shown.data, shown.fg, shown.bg, shown.bold) != (glyph(ch), fg, bg, bold):
                mismatches.append((r, c, glyph(ch), hex(attr), shown))
    assert mismatches[:5] == []
    assert t.cursor() == cursor


def test_the_terminal_shows_the_model(terminal, tmp_path):
    t = terminal(program("console_probe"))
    for n, keys in enumerate(["k", "hello\r", "q"]):
        dump = tmp_path / f"screen-{n}.dump"
        t.wait_for(dump.exists, what=dump.name)
        if n == 1:
            t.wait_text("typed:")
        compare(t, dump)
        if n == 0:
            t.send("k")
            t.send("hello\r")
        elif n == 1:
            t.send("k")
        else:
            t.send("q")
    assert t.wait_shell() == 0
    assert t.mode_restored()


def settle(t, quiet=0.5):
    """Reads until the program has been quiet for a while; the bytes read."""
    start = len(t.raw)
    last = time.monotonic()
    while time.monotonic() - last < quiet:
        before = len(t.raw)
        t.pump()
        if len(t.raw) != before:
            last = time.monotonic()
    return len(t.raw) - start


@posix_only("the bytes on the terminal are Wine's console's, not the program's")
def test_the_terminal_gets_few_bytes_for_a_screen(terminal, tmp_path):
    # The installer's blue title screen, and the song menu drawn again after
    # an operation: each under a fixed ceiling (an ncurses program sends about
    # 950 bytes for the first; the second takes some 170 at the least).
    t = terminal(program("install"))
    title = settle(t)
    assert any("E. Exit Install Program" in row for row in t.rows())
    assert title <= 1400, title
    t = terminal(program("melodata"))
    settle(t)
    t.send("1")
    settle(t)
    t.send("1\r\r\r\r\r")
    settle(t)
    t.send("d")
    menu = settle(t)
    assert t.rows()[6] == "4. Exit Program."
    assert menu <= 340, menu


class ImmediateWrapScreen(DosScreen):
    """A terminal that goes on to the next line as soon as the last column is
    written (ANSI.SYS's way, and many a BBS client's), except on the bottom
    row."""

    def draw(self, data):
        for ch in data:
            super().draw(ch)
            if self.cursor.x >= self.columns and self.cursor.y < self.lines - 1:
                self.carriage_return()
                self.linefeed()


class NewlineModeScreen(DosScreen):
    """A terminal whose line feed also returns the carriage (newline mode, or
    a BBS client's "implicit CR on LF")."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.set_mode(pyte.modes.LNM)


def cells_after(raw, charset, screen_class):
    screen = screen_class(80, 25)
    pyte.Stream(screen).feed(raw.decode("cp437" if charset == "cp437" else "utf-8"))
    return [[(cell.data, cell.fg, cell.bg) for cell in (screen.buffer[r][c] for c in range(80))] for r in range(25)]


@posix_only("the bytes on the terminal are Wine's console's, not the program's")
@pytest.mark.parametrize("charset", ["utf-8", "cp437"])
@pytest.mark.parametrize("screen_class", [ImmediateWrapScreen, NewlineModeScreen])
def test_terminals_that_wrap_at_once_or_return_at_a_line_feed_show_the_same_screens(terminal, tmp_path, charset,
                                                                                     screen_class):
    # The installer's title, its questions scrolling blue lines in, and a
    # song list that fills the screen and scrolls: each step's bytes drawn
    # on such a terminal give the cells an xterm shows.
    for folder in ["d/bbs/melo", "c/BBS"]:
        (tmp_path / folder).mkdir(parents=True)
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([(str(n % 5 + 1), f"Song {n:02}") for n in range(40)]))
    runs = [
        (program("install"), [("E. Exit Install Program", "f"), ("Valid range is 1 - 100 :", "10\r"),
                              ("Valid range is 1 - 500 :", "45\r"), ("(1-4) :", "1\r"), ("Press 1, 2 or 3", "1"),
                              ("example: D:\\BBS\\MELO :", "\x03")]),
        (program("melodata"), [("4. Exit Program.", "2a"), ("<S/P>", "s"), ("<Any Key to Continue>", " "), ("<Any key to Continue>", " "),
                               ("4. Exit Program.", "4")]),
    ]
    env = {"MELO_CHARSET": charset, "MELO_DRIVE_D": str(tmp_path / "d"), "MELO_DRIVE_C": str(tmp_path / "c")}
    for command, steps in runs:
        t = terminal(command, env=env)
        for prompt, keys in steps:
            t.wait_text(prompt)
            t.pump(0.2)
            assert cells_after(t.raw, charset, screen_class) == cells_after(t.raw, charset, DosScreen), prompt
            t.send(keys)
        assert t.wait_shell() in (0, 255)
