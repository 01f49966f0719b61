# SPDX-License-Identifier: MIT
"""How many bytes the terminal gets for each redraw of the installer and the
song utility, against two references worked out in the same run:

  - the fewest bytes: about the least that draws the change from the
    screen before to the screen after, counted as the fewest bytes
    section below says;
  - ncurses (Python's curses, TERM=xterm-256color): a small curses program
    that draws the screen before, then each screen after it, counting only
    the bytes of the later refreshes.

A step is one send of keys in a pseudo-terminal: its bytes are those read
from the key to the moment the program waits again for a key (read from
/proc: the program sleeps in select, poll or read with nothing left to
read). A pause on the way (the program sleeping in nanosleep, as after
"Song added to SONGS.DAT") shows a screen of its own: both references go
through it too, and count the sum of the changes.

Goals: at most 1.5x the fewest bytes, and no more than ncurses. Each step
prints with NOT MET beside a figure over its goal. Run with `make bench`."""

import json
import os
import platform
import sys
import tempfile
import time

import pexpect
import pyte

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
ENV = dict(os.environ, TERM="xterm", LANG="C.UTF-8")
ENV.pop("MELO_CHARSET", None)

# x86-64 system call numbers: waiting for input, and a pause.
WAITS_FOR_INPUT = {0, 7, 23, 270, 271}
PAUSES = {35, 230}

COLOURS = {"black": 0, "red": 1, "green": 2, "brown": 3, "blue": 4, "magenta": 5, "cyan": 6, "white": 7}
DEFAULT = (7, 0)


class DosScreen(pyte.Screen):
    """An xterm of 16 colours, as the end-to-end tests read it: a bright
    colour (90-97) is a colour of its own, a normal one after it is not."""

    def select_graphic_rendition(self, *attrs, **kwargs):
        super().select_graphic_rendition(*attrs, **kwargs)
        if any(30 <= a <= 37 or a == 39 for a in attrs) and not any(90 <= a <= 97 for a in attrs):
            self.cursor.attrs = self.cursor.attrs._replace(bold=False)

    def scroll_up(self, count=None):
        """SU, which ncurses uses and pyte lacks: the lines come in blank in
        the colours in force, as xterm's do."""
        top, bottom = self.margins or (0, self.lines - 1)
        for _ in range(min(count or 1, bottom - top + 1)):
            for y in range(top, bottom):
                self.buffer[y] = self.buffer[y + 1]
            self.buffer.pop(bottom, None)
            line = self.buffer[bottom]
            for x in range(self.columns):
                line[x] = self.cursor.attrs
        self.dirty.update(range(self.lines))


    def erase_in_display(self, how=0, private=False):
        """ED, with the whole of each line erased: pyte's own leaves the
        cells of a line never written to as they were."""
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y)}.get(how, range(self.lines))
        for y in rows:
            line = self.buffer[y]
            for x in range(self.columns):
                line[x] = self.cursor.attrs
        self.dirty.update(rows)
        if how in (0, 1):
            self.erase_in_line(how)


class ByteStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, S="scroll_up")
    events = pyte.ByteStream.events | {"scroll_up"}


def snapshot(screen):
    """The screen as cells of (glyph, foreground 0-15, background 0-7) in
    ANSI numbering, and the cursor."""
    def colour(name, default):
        return default if name == "default" else COLOURS.get(name, default)
    cells = []
    for r in range(25):
        row = []
        for c in range(80):
            cell = screen.buffer[r][c]
            fg = colour(cell.fg, 7) + (8 if cell.bold else 0)
            row.append((cell.data or " ", fg, colour(cell.bg, 0)))
        cells.append(row)
    return {"cells": cells, "cursor": (screen.cursor.y, screen.cursor.x)}


class Session:
    """A program in a pseudo-terminal of 80x25, stepped key by key."""

    def __init__(self, argv, cwd, env=ENV):
        self.child = pexpect.spawn(argv[0], argv[1:], cwd=cwd, env=env, dimensions=(25, 80))
        self.screen = DosScreen(80, 25)
        self.stream = ByteStream(self.screen)
        self.count = 0
        self.switches = -1

    def drain(self):
        got = False
        while True:
            try:
                data = self.child.read_nonblocking(65536, timeout=0)
            except (pexpect.TIMEOUT, pexpect.EOF):
                return got
            self.count += len(data)
            self.stream.feed(data)
            got = True

    def state(self):
        """(system call, voluntary switches), or None once the program ended."""
        try:
            with open(f"/proc/{self.child.pid}/syscall") as f:
                call = f.read().split()[0]
            with open(f"/proc/{self.child.pid}/status") as f:
                status = f.read()
        except OSError:
            return None
        if "State:\tZ" in status:
            return None
        switches = int(status.split("voluntary_ctxt_switches:")[1].split()[0])
        return (int(call) if call.isdigit() else -1, switches)

    def stop(self, limit=20.0):
        """Reads until the program sleeps again after its last stop: 'key'
        when it waits for input, 'pause' in a pause, 'end' when it ended."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            self.drain()
            state = self.state()
            if state is None:
                self.drain()
                return "end"
            call, switches = state
            if switches != self.switches and (call in WAITS_FOR_INPUT or call in PAUSES):
                time.sleep(0.01)
                if self.drain() or self.state() != state:
                    continue
                self.switches = switches
                return "key" if call in WAITS_FOR_INPUT else "pause"
            time.sleep(0.002)
        raise RuntimeError("the program did not stop")

    def step(self, keys):
        """Sends the keys; gives the bytes to the next wait for a key and
        the screens from before it, through each pause, to that wait."""
        screens = [snapshot(self.screen)]
        start = self.count
        self.child.send(keys)
        while True:
            kind = self.stop()
            screens.append(snapshot(self.screen))
            if kind != "pause":
                return self.count - start, screens

    def close(self):
        self.child.close(force=True)


# -- the fewest bytes -------------------------------------------------------
#
# The least a renderer that sends the changed cells can send on this
# terminal (xterm's sequences, erases in the colours in force), taken as the
# least of three kinds of start: the terminal as it is; scrolled by 1 to 24
# lines first (a move to the bottom row, then a line feed a line, the new
# lines blank in the colours then in force); or cleared first in some
# colours (their SGR, then ED, 4 bytes). From there the cells that differ,
# in the order of the screen, each with:
#   - the cheapest move from where the cursor is: CUP, CR, LFs, BSs,
#     CUF/CUB/CUD/CUU, CHA or VPA, or along its row the cells on the way
#     sent again;
#   - the cheapest SGR from the colours in force to the cell's: the parts
#     that change, or a reset and the parts that are not the default;
#   - the glyph's UTF-8 bytes;
# a run of blanks of one background whose changed cells cost more to send
# is erased instead (EL at a row's end, ECH and a move before its end), and
# the blank end of the screen may be erased at once (ED) from any cell of
# it. Last, the cheapest way to the cursor's place. The colours in force at
# the start are taken to be those of the cell left of the cursor. It is a
# bound for this way of drawing, not for every sequence a terminal knows:
# inserting and deleting lines, or repeating a glyph (REP), can do better
# on some screens.

def sgr_code(value, background):
    if background:
        return "4" + str(value)
    return ("9" if value >= 8 else "3") + str(value % 8)


def sgr_cost(have, want):
    if have == want:
        return 0
    kept = [sgr_code(want[0], False)] * (want[0] != 7) + [sgr_code(want[1], True)] * (want[1] != 0)
    reset = 3 + (len(";".join([""] + kept)) if kept else 0)
    if have is None:
        return reset
    parts = [sgr_code(want[0], False)] * (have[0] != want[0]) + [sgr_code(want[1], True)] * (have[1] != want[1])
    return min(reset, 3 + len(";".join(parts)))


def number_cost(n):
    return 0 if n == 1 else len(str(n))


def move_cost(at, to):
    if at == to:
        return 0
    r1, c1 = to
    cup = 3 + (0 if (r1, c1) == (0, 0) else len(str(r1 + 1)) + (0 if c1 == 0 else 1 + len(str(c1 + 1))))
    if at is None:
        return cup
    r0, c0 = at
    if r0 == r1:
        vertical = 0
    elif r1 > r0:
        vertical = min(r1 - r0, 3 + number_cost(r1 - r0), 3 + len(str(r1 + 1)))
    else:
        vertical = min(3 + number_cost(r0 - r1), 3 + len(str(r1 + 1)))
    if c0 == c1:
        horizontal = 0
    else:
        horizontal = 3 + len(str(c1 + 1))
        if c1 == 0:
            horizontal = 1
        elif c1 > c0:
            horizontal = min(horizontal, 3 + number_cost(c1 - c0))
        else:
            horizontal = min(horizontal, c0 - c1, 3 + number_cost(c0 - c1))
    return min(cup, vertical + horizontal)


def glyph_bytes(cell):
    return len(cell[0].encode("utf-8"))


def blank(cell):
    return cell[0] == " "


def reach(cursor, to, after, sgr):
    """The cheapest way to a cell: a move, or along the row the cells on
    the way sent again. Gives its bytes and the colours then in force."""
    move = move_cost(cursor, to)
    if cursor is not None and cursor[0] == to[0] and cursor[1] < to[1] <= cursor[1] + 8:
        bridge, colours = 0, sgr
        for x in range(cursor[1], to[1]):
            want = after[to[0]][x][1:]
            bridge += sgr_cost(colours, want) + glyph_bytes(after[to[0]][x])
            colours = want
        if bridge < move:
            return bridge, colours
    return move, sgr


def diff_cost(shown, after, cursor, sgr, final):
    """The bytes of the changes, the cursor last at `final`: the least of
    going through every cell, and of an erase of the screen's blank end
    (ED) where it starts."""
    cost = 0
    # From where `after` is blank in one background to its end.
    at = 25 * 80
    while at > 0 and blank(after[(at - 1) // 80][(at - 1) % 80]) \
            and after[(at - 1) // 80][(at - 1) % 80][2] == after[24][79][2]:
        at -= 1
    choices = []
    for r in range(25):
        c = 0
        while c < 80:
            if r * 80 + c >= at:
                cell = after[r][c]
                move, colours = reach(cursor, (r, c), after, sgr)
                want = ((colours[0] if colours else 7), cell[2])
                choices.append(cost + move + sgr_cost(colours, want) + 3 + move_cost((r, c), final))
            if shown[r][c] == after[r][c]:
                c += 1
                continue
            cell = after[r][c]
            if blank(cell):
                end = c
                while end < 80 and blank(after[r][end]) and after[r][end][2] == cell[2]:
                    end += 1
                last = max(x for x in range(c, end) if shown[r][x] != after[r][x])
                erase = 3 if end == 80 else len(f"\x1b[{end - c}X") + 3
                if erase < last - c + 1:
                    move, sgr = reach(cursor, (r, c), after, sgr)
                    want = (sgr[0] if sgr else 7, cell[2])
                    cost += move + sgr_cost(sgr, want) + (3 if end == 80 else len(f"\x1b[{end - c}X"))
                    sgr = want
                    cursor = (r, c)
                    c = end
                    continue
            move, sgr = reach(cursor, (r, c), after, sgr)
            cost += move + sgr_cost(sgr, cell[1:]) + glyph_bytes(cell)
            sgr = cell[1:]
            cursor = (r, c + 1) if c < 79 else (r, 79)
            c += 1
    choices.append(cost + reach(cursor, final, after, sgr)[0])
    return min(choices)


def least_bytes(before, after):
    cells, target = before["cells"], after["cells"]
    cursor = tuple(before["cursor"])
    row, col = cursor
    sgr = cells[row][col - 1][1:] if col > 0 else DEFAULT
    best = None
    starts = [(cells, cursor, sgr, 0)]
    for lines in range(1, 25):
        # Line feeds at the bottom row; the new lines blank in the colours
        # in force, as most terminals bring them.
        for colours in {DEFAULT, sgr, target[24][79][1:]}:
            scrolled = cells[lines:] + [[(" ",) + colours] * 80 for _ in range(lines)]
            starts.append((scrolled, (24, col), colours,
                           sgr_cost(sgr, colours) + move_cost(cursor, (24, col)) + lines))
    for colours in {DEFAULT, target[24][79][1:], target[0][0][1:]}:
        wiped = [[(" ",) + colours] * 80 for _ in range(25)]
        starts.append((wiped, cursor, colours, sgr_cost(sgr, colours) + 4))
    for shown, at, colours, cost in starts:
        total = cost + diff_cost(shown, target, at, colours, tuple(after["cursor"]))
        best = total if best is None else min(best, total)
    return best


def least_through(screens):
    return sum(least_bytes(a, b) for a, b in zip(screens, screens[1:]))


# -- ncurses ---------------------------------------------------------------

CURSES_DRAW = r"""
import curses, json, locale, sys
locale.setlocale(locale.LC_ALL, "")
screens = json.load(open(sys.argv[1]))
def main(win):
    curses.curs_set(1)
    pairs = {}
    for screen in screens:
        for row, line in enumerate(screen["cells"]):
            for col, (ch, fg, bg) in enumerate(line):
                if (fg, bg) not in pairs:
                    pairs[(fg, bg)] = len(pairs) + 1
                    curses.init_pair(pairs[(fg, bg)], fg, bg)
                attr = curses.color_pair(pairs[(fg, bg)])
                if row == 24 and col == 79:
                    win.insstr(row, col, ch, attr)
                else:
                    win.addstr(row, col, ch, attr)
        win.move(*screen["cursor"])
        win.refresh()
        win.getch()
curses.wrapper(main)
"""


def ncurses_through(screens, folder):
    """The bytes ncurses sends for each screen after the first, and whether
    each came out as it should."""
    dump = os.path.join(folder, "screens.json")
    with open(dump, "w") as out:
        json.dump(screens, out)
    env = dict(ENV, TERM="xterm-256color")
    reference = Session([sys.executable, "-c", CURSES_DRAW, dump], folder, env)
    reference.stop()
    total, same = 0, True
    for screen in screens[1:]:
        count, shown = reference.step("k")
        total += count
        same = same and shown[-1]["cells"] == screen["cells"]
    reference.close()
    return total, same


# -- the steps -------------------------------------------------------------

def song_file(path, count):
    def text(value, capacity):
        raw = value.encode()[:capacity]
        return bytes([len(raw)]) + bytes((b + 42) % 256 for b in raw) + bytes(capacity - len(raw))
    with open(path, "wb") as songs:
        songs.write(b"R" + bytes(400))
        for n in range(1, count + 1):
            songs.write(b"1" + text("a clue", 160) + text(f"Song {n}", 75) + text("la la", 160)
                        + n.to_bytes(2, "little"))


def melodata_steps():
    """Each redraw of the song utility, (what, keys) in turn from its start,
    on a SONGS.DAT of 30 songs."""
    return [
        (None, None),
        ("delete: the question", "3"),
        ("delete: the number typed", "1\r"),
        ("delete answered No: the menu", "n"),
        ("delete: the question again", "3"),
        ("delete: the number typed again", "2\r"),
        ("delete answered Yes: the menu", "y"),
        ("add: the level question", "1"),
        ("add: the level, the clue prompt", "2"),
        ("add: the clue's first line", "A clue of a song\r"),
        ("add: the clue's second line", "on two lines\r"),
        ("add: the title", "A New Song\r"),
        ("add: the lyrics' first line", "la la la\r"),
        ("add: the lyrics' second line", "and more\r"),
        ("add answered A: the menu", "a"),
        ("add again, to discard", "1"),
        ("add: a level", "3"),
        ("add: four lines typed", "x\r\rtitle\r\r\r"),
        ("add discarded: the menu", "d"),
        ("list: the order question", "2"),
        ("list: the way out", "n"),
        ("list: the first page", "s"),
        ("list: the second page and the report", " "),
        ("list's end: the menu", " "),
    ]


def installer_steps():
    return [
        (None, None),
        ("title: the questions", "F"),
        ("1. games a day", "10\r"),
        ("2. minutes in the game", "30\r"),
        ("3. nodes", "2\r"),
        ("4. node 1's folder", "D:\\BBS\\NODE1\r"),
        ("4. node 2's folder", "D:\\BBS\\NODE2\r"),
        ("4a. the drop file", "3"),
        ("5. the door's folder", "D:\\BBS\\MELO\r"),
        ("6. the BBS folder", "D:\\BBS\r"),
        ("7. the batch file, the summary", "MELO\r"),
        ("8. the BBS's name", "Velmarsh BBS\r"),
        ("9. the sysop", "A Sysop\r"),
        ("12. the ANSI list", "C:\\SCORES.ANS\r"),
        ("13. the ASCII list", "C:\\SCORES.ASC\r"),
        ("discarded: the title screen", "D"),
    ]


def run_steps(argv, folder, steps, env=ENV):
    results = []
    session = None
    for what, keys in steps:
        if keys is None:
            session = Session(argv, folder, env)
            start = session.count
            before = snapshot(session.screen)
            session.stop()
            results.append(("start", session.count - start, [before, snapshot(session.screen)]))
            continue
        count, screens = session.step(keys)
        results.append((what, count, screens))
    session.close()
    return results


def main():
    if platform.machine() != "x86_64":
        sys.exit("terminal_bytes.py reads system calls by their x86-64 numbers: run it on x86-64")
    folder = tempfile.mkdtemp(prefix="melo-bench-")
    song_file(os.path.join(folder, "SONGS.DAT"), 30)
    drive_d = os.path.join(folder, "d")
    for name in ("NODE1", "NODE2", "MELO"):
        os.makedirs(os.path.join(drive_d, "BBS", name))
    os.makedirs(os.path.join(folder, "c"))

    runs = [("melodata", run_steps([os.path.join(BUILD, "melodata")], folder, melodata_steps())),
            ("install", run_steps([os.path.join(BUILD, "install")], folder, installer_steps(),
                                  dict(ENV, MELO_DRIVE_D=drive_d, MELO_DRIVE_C=os.path.join(folder, "c"))))]

    print(f"{'redraw':44} {'bytes':>6} {'fewest':>6} {'ratio':>5} {'ncurses':>7}   goal: <= 1.5x fewest, <= ncurses")
    worst = 0.0
    unmet = 0
    for program, results in runs:
        print(program)
        for what, count, screens in results:
            least = max(1, least_through(screens))
            theirs, same = ncurses_through(screens, folder)
            ratio = count / least
            worst = max(worst, ratio)
            notes = []
            if ratio > 1.5:
                notes.append("NOT MET: over 1.5x")
            if count > theirs:
                notes.append("NOT MET: above ncurses")
            if not same:
                notes.append("(ncurses drew other cells)")
            unmet += bool(ratio > 1.5 or count > theirs)
            print(f"  {what:42} {count:6d} {least:6d} {ratio:5.2f} {theirs:7d}   " + " ".join(notes))
    print(f"worst ratio {worst:.2f}; {unmet} redraws over a goal")


if __name__ == "__main__":
    main()
