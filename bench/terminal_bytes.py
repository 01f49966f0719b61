# SPDX-License-Identifier: MIT
"""How many bytes the terminal gets for two screens, against references
measured in the same run:
  - the installer's title screen, against an ncurses program (Python's
    curses) drawing the same cells, colours and all;
  - the song utility's menu drawn again after an operation, against the
    least it takes: a clear, the menu's text, a cursor move for each line;
  - the menu drawn again over a screen that holds it already (a delete
    answered No), against about the fewest bytes that change the rows that
    differ.
Prints each count and its ratio. Run with `make bench`."""

import json
import os
import sys
import tempfile
import time

import pexpect
import pyte

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
ENV = dict(os.environ, TERM="xterm", LANG="C.UTF-8")


class Pty:
    def __init__(self, argv, cwd):
        self.child = pexpect.spawn(argv[0], argv[1:], cwd=cwd, env=ENV, dimensions=(25, 80))
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""

    def settle(self, quiet=0.5, limit=10.0):
        """Reads until nothing came for `quiet` seconds; gives the bytes read."""
        start = len(self.raw)
        deadline = time.monotonic() + limit
        last = time.monotonic()
        while time.monotonic() - last < quiet and time.monotonic() < deadline:
            try:
                data = self.child.read_nonblocking(65536, timeout=0.05)
                self.raw += data
                self.stream.feed(data)
                last = time.monotonic()
            except pexpect.TIMEOUT:
                pass
            except pexpect.EOF:
                break
        return len(self.raw) - start

    def close(self):
        self.child.close(force=True)


CURSES_DRAW = r"""
import curses, json, sys, time
cells = json.load(open(sys.argv[1]))
COLOURS = {"black": 0, "red": 1, "green": 2, "brown": 3, "blue": 4, "magenta": 5, "cyan": 6, "white": 7}
def main(win):
    curses.curs_set(1)
    pairs = {}
    for row, line in enumerate(cells):
        for col, (ch, fg, bg, bold) in enumerate(line):
            key = (COLOURS.get(fg, 7), COLOURS.get(bg, 0))
            if key not in pairs:
                pairs[key] = len(pairs) + 1
                curses.init_pair(pairs[key], *key)
            attr = curses.color_pair(pairs[key]) | (curses.A_BOLD if bold else 0)
            if row == 24 and col == 79:
                win.insstr(row, col, ch, attr)
            else:
                win.addstr(row, col, ch, attr)
    win.move(24, 0)
    win.refresh()
    time.sleep(1.5)
curses.wrapper(main)
"""


def cells_of(screen):
    def name(colour, default):
        return default if colour == "default" else colour
    return [[(screen.buffer[r][c].data or " ", name(screen.buffer[r][c].fg, "white"),
              name(screen.buffer[r][c].bg, "black"), screen.buffer[r][c].bold) for c in range(80)]
            for r in range(25)]


def least_change(before, after):
    """About the fewest bytes that turn the rows `before` into `after`: for
    each row that differs, a cursor move to the first cell that differs, the
    new text from there, and an erase of the old row's longer end."""
    total = 0
    for row, (old, new) in enumerate(zip(before, after)):
        if old == new:
            continue
        first = next((c for c in range(max(len(old), len(new)))
                      if c >= len(old) or c >= len(new) or old[c] != new[c]), 0)
        total += len(f"\x1b[{row + 1};{first + 1}H") + len(new[first:])
        if len(old) > len(new):
            total += len("\x1b[K")
    return max(total, 1)


def main():
    folder = tempfile.mkdtemp(prefix="melo-bench-")
    results = []

    install = Pty([os.path.join(BUILD, "install")], folder)
    ours = install.settle()
    cells = cells_of(install.screen)
    install.close()
    dump = os.path.join(folder, "cells.json")
    with open(dump, "w") as out:
        json.dump(cells, out)
    reference = Pty([sys.executable, "-c", CURSES_DRAW, dump], folder)
    theirs = reference.settle(quiet=0.8)
    same = all(reference.screen.buffer[r][c].data == install.screen.buffer[r][c].data
               for r in range(25) for c in range(80))
    reference.close()
    results.append(("installer title screen", ours, "ncurses, same cells", theirs, 1.5))
    if not same:
        print("warning: the ncurses drawing does not show the same characters")

    # A question answered No: the menu comes back over the screen that
    # holds it already, with the question below it.
    with open(os.path.join(folder, "SONGS.DAT"), "wb") as songs:
        songs.write(b"R" + bytes(400) + b"1" + bytes(398) + (1).to_bytes(2, "little"))
    melodata = Pty([os.path.join(BUILD, "melodata")], folder)
    melodata.settle()
    melodata.child.send("3")
    melodata.settle()
    melodata.child.send("1\r")
    melodata.settle()
    before = [row.rstrip() for row in melodata.screen.display]
    melodata.child.send("n")
    again = melodata.settle()
    after = [row.rstrip() for row in melodata.screen.display]
    melodata.close()
    results.append(("song menu after a delete answered No", again, "the changed rows' ends, a move each",
                    least_change(before, after), 1.5))

    melodata = Pty([os.path.join(BUILD, "melodata")], folder)
    melodata.settle()
    menu_rows = [row.rstrip() for row in melodata.screen.display]
    melodata.child.send("1")
    melodata.settle()
    melodata.child.send("1\r\r\r\r\r")
    melodata.settle()
    melodata.child.send("d")
    again = melodata.settle()
    melodata.close()
    least = len("\x1b[H\x1b[2J") + sum(len(row) + len("\x1b[NN;1H") for row in menu_rows if row)
    results.append(("song menu after an operation", again, "its text, a clear and a move a line", least, 2.0))

    print(f"{'screen':32} {'bytes':>7} {'reference':>36} {'bytes':>7} {'ratio':>6} {'goal':>6}")
    for what, count, against, reference_count, goal in results:
        ratio = count / reference_count
        print(f"{what:32} {count:7d} {against:>36} {reference_count:7d} {ratio:6.2f} {'<= ' + str(goal):>6}"
              + ("" if ratio <= goal else "  NOT MET"))


if __name__ == "__main__":
    main()
