# SPDX-License-Identifier: MIT
"""The terminal shows the console's 80x25 model cell by cell: glyphs of code
page 437, the DOS colours, the cursor, after wrapping and scrolling."""

import codecs
import time

from conftest import posix_only, program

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
