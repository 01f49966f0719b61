# SPDX-License-Identifier: MIT
"""hofmake by hand in a terminal and unattended from a nightly job."""

import datetime
import html.parser
import re
import shutil
import subprocess

import pyte

from conftest import BUILD_DIR, program

# A line of hofmake's output with no terminal: the local date and time first.
DATED = re.compile(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (.*)")


def player(name, score, games):
    raw = name.encode("cp437")
    record = bytearray(90)
    record[0] = len(raw)
    record[1:1 + len(raw)] = raw
    record[36] = 1  # AltName: the single byte 0, so PlayerName is listed
    record[81:85] = score.to_bytes(4, "little", signed=True)
    record[87:89] = games.to_bytes(2, "little")
    return bytes(record)


PLAYERS = player("ann lee", 120, 4) + player("BOB SMITH", 950, 7) + player("cy", -5, 1)
ASCII_PLAYERS = (b"Bob Smith              950         7\r\n"
                 b"Ann Lee                120         4\r\n"
                 b"Cy                     -5          1\r\n")


def test_in_a_terminal(terminal, tmp_path):
    (tmp_path / "PLAYER.MDR").write_bytes(PLAYERS)
    t = terminal(program("hofmake"))
    assert t.wait_shell() == 0
    assert t.rows()[:3] == [
        "MelodromeDoor 2.11 Cumulative Hall of Fame List Creator",
        "Max Players allowed: 1500",
        "Creating HOF.ANS & HOF.ASC...Done.",
    ]
    assert t.mode_restored()
    assert ASCII_PLAYERS in (tmp_path / "HOF.ASC").read_bytes()
    assert (tmp_path / "PLAYER.MDR").read_bytes() == PLAYERS


def test_unattended_without_a_terminal(tmp_path):
    (tmp_path / "PLAYER.MDR").write_bytes(PLAYERS)
    result = subprocess.run([program("hofmake")], cwd=tmp_path, stdin=subprocess.DEVNULL,
                            capture_output=True, start_new_session=True, timeout=20)
    assert result.returncode == 0
    # A nightly job's log: each line starts with the local date and time.
    lines = result.stdout.decode().splitlines()
    assert [DATED.fullmatch(line).group(2) for line in lines] == [
        "MelodromeDoor 2.11 Cumulative Hall of Fame List Creator",
        "Max Players allowed: 1500",
        "Creating HOF.ANS & HOF.ASC...Done.",
    ]
    stamp = datetime.datetime.strptime(DATED.fullmatch(lines[0]).group(1), "%Y-%m-%d %H:%M:%S")
    assert abs((datetime.datetime.now() - stamp).total_seconds()) < 60
    assert result.stderr == b""
    assert ASCII_PLAYERS in (tmp_path / "HOF.ASC").read_bytes()
    assert (tmp_path / "HOF.ANS").read_bytes().endswith(b"\x1b[32C\x1b[33m<Press any Key>\r\n")


def test_unattended_failure_is_told_by_the_exit_code(tmp_path):
    (tmp_path / "PLAYER.MDR").write_bytes(PLAYERS + b"cut")
    result = subprocess.run([program("hofmake")], cwd=tmp_path, stdin=subprocess.DEVNULL,
                            capture_output=True, start_new_session=True, timeout=20)
    assert result.returncode == 100
    lines = [DATED.fullmatch(line).group(2) for line in result.stdout.decode().splitlines()]
    assert lines[2] == "Creating HOF.ANS & HOF.ASC..."
    assert lines[3].startswith("Runtime error 100 at hofmake/players.cpp:")
    assert all(DATED.fullmatch(line) for line in result.stderr.decode().splitlines())
    assert not (tmp_path / "HOF.ANS").exists()


def test_every_player_is_ranked_and_the_best_1500_listed(tmp_path):
    # 1600 players, the best at the end of the file; 700 share a score, so
    # the exchange sort's own order of equal scores shows in the listing.
    scores = [i if i <= 900 else 5000 for i in range(1, 1601)]
    scores[-1] = 9000
    (tmp_path / "PLAYER.MDR").write_bytes(b"".join(player(f"p{i}", s, 1) for i, s in enumerate(scores, 1)))
    result = subprocess.run([program("hofmake")], cwd=tmp_path, stdin=subprocess.DEVNULL,
                            capture_output=True, start_new_session=True, timeout=20)
    assert result.returncode == 0
    lines = (tmp_path / "HOF.ASC").read_bytes().split(b"\r\n")
    listed = [line.split()[0].decode() for line in lines[2:-2]]
    assert len(listed) == 1500
    # The literal exchange sort of the Hall of Fame, on the same scores.
    table = list(enumerate(scores, 1))
    for i in range(len(table) - 1):
        for j in range(i + 1, len(table)):
            if table[i][1] < table[j][1]:
                table[i], table[j] = table[j], table[i]
    assert listed == [f"P{number}" for number, _ in table[:1500]]


PYTE_PC_COLOUR = {"black": 0, "red": 4, "green": 2, "brown": 6, "blue": 1, "magenta": 5, "cyan": 3, "white": 7,
                  "default": 7}


def ansi_cells(ansi):
    """HOF.ANS drawn by pyte on an 80x25 terminal, every row that scrolled
    off the top too: (character, PC colour) a cell."""
    screen = pyte.HistoryScreen(80, 25, history=100000)
    pyte.Stream(screen).feed(ansi.decode("cp437"))
    rows = list(screen.history.top) + [screen.buffer[y] for y in range(25)]
    return [[(row[x].data, PYTE_PC_COLOUR[row[x].fg] + (8 if row[x].bold else 0)) for x in range(80)]
            for row in rows]


class PageCells(html.parser.HTMLParser):
    """The cells of the page's <pre>, read from the browser's DOM, and the
    colour each stands in: its span's class, as the page's style gives it."""

    def __init__(self):
        super().__init__()
        self.rows, self.classes, self.in_pre, self.style = [[]], [], False, ""
        self.in_style = False

    def handle_starttag(self, tag, attrs):
        if tag == "pre":
            self.in_pre = True
        elif tag == "style":
            self.in_style = True
        elif tag == "span" and self.in_pre:
            self.classes.append(dict(attrs)["class"])
        elif self.in_pre:
            raise AssertionError(f"a <{tag}> in the listing")

    def handle_endtag(self, tag):
        if tag == "pre":
            self.in_pre = False
        elif tag == "style":
            self.in_style = False
        elif tag == "span" and self.in_pre:
            self.classes.pop()

    def handle_data(self, data):
        if self.in_style:
            self.style += data
        if not self.in_pre:
            return
        for ch in data:
            if ch == "\n":
                self.rows.append([])
            else:
                self.rows[-1].append((ch, self.classes[-1] if self.classes else None))

    def cells(self):
        colour_of = {name: PALETTE.index(value.upper())
                     for name, value in re.findall(r"\.(c\d+) \{ color: (#[0-9A-Fa-f]{6}); \}", self.style)}
        base = PALETTE.index(re.search(r"pre \{[^}]*\bcolor: (#[0-9A-Fa-f]{6})", self.style).group(1).upper())
        rows = self.rows[:-1] if self.rows and not self.rows[-1] else self.rows
        return [[(ch, colour_of[c] if c else base) for ch, c in row] for row in rows]


PALETTE = ["#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
           "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"]


def browser(*args):
    chromium = shutil.which("chromium-headless-shell")
    assert chromium, "chromium-headless-shell is installed by the test packages"
    return subprocess.run([chromium, "--no-sandbox", "--disable-gpu", "--no-first-run", *args], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, timeout=120)


def test_the_web_page_shows_in_a_browser_what_an_ansi_terminal_shows(tmp_path):
    hostile = ["<script>alert(1)</script>", "Tom & Jerry", "</pre><b>x", "Noël Ñandú ╔═╗ ░▒▓", "bell\x07 esc\x1b[2J"]
    players = [player(name, 5000 - k, k + 1) for k, name in enumerate(hostile)]
    players += [player(f"player {k}", k, 3) for k in range(1600)]
    (tmp_path / "PLAYER.MDR").write_bytes(b"".join(players))
    (tmp_path / "web").mkdir()
    result = subprocess.run([program("hofmake"), "--html", "--publish", "web"], cwd=tmp_path,
                            stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True, timeout=60)
    assert result.returncode == 0, result.stderr
    page = (tmp_path / "HOF.HTM").read_bytes()
    assert (tmp_path / "web" / "HOF.HTM").read_bytes() == page
    text = page.decode("utf-8")
    # Nothing runs and nothing is fetched: no script, no link to anywhere.
    assert not re.search(r"<script|<link|<img|src=|href=|url\(|@import", text, re.IGNORECASE)

    dom = browser("--dump-dom", (tmp_path / "HOF.HTM").as_uri())
    assert dom.returncode == 0, dom.stderr
    parser = PageCells()
    parser.feed(dom.stdout)
    shown = parser.cells()
    drawn = ansi_cells((tmp_path / "HOF.ANS").read_bytes())
    assert len(shown) == 1500 + 4
    assert all(len(row) <= 80 for row in shown)
    # Cell for cell, the character and its colour; past a row's end, blanks.
    for y, row in enumerate(drawn):
        cells = shown[y] if y < len(shown) else []
        assert cells + [(" ", 7)] * (80 - len(cells)) == row, f"row {y}"
    assert "".join(ch for ch, _ in shown[3]).startswith("                  1. <script>alert(1)</script>")
    assert "".join(ch for ch, _ in shown[6]).startswith("                  4. Noël Ñandú ╔═╗ ░▒▓")

    # A picture of it, for a person to look at.
    artefacts = BUILD_DIR / "test-artefacts"
    artefacts.mkdir(exist_ok=True)
    picture = browser("--screenshot=" + str(artefacts / "HOF.HTM.png"), "--window-size=800,700",
                      (tmp_path / "HOF.HTM").as_uri())
    assert picture.returncode == 0, picture.stderr
    assert (artefacts / "HOF.HTM.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_without_html_no_web_page_is_written(tmp_path):
    (tmp_path / "PLAYER.MDR").write_bytes(PLAYERS)
    assert subprocess.run([program("hofmake")], cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, timeout=20).returncode == 0
    assert sorted(p.name for p in tmp_path.iterdir()) == ["HOF.ANS", "HOF.ASC", "PLAYER.MDR"]
