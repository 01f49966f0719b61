# SPDX-License-Identifier: MIT
"""One short sysop session with this machine's build and the same with the
build for each other host, under its emulator (another processor's under
qemu-user, Windows' under Wine): every screen the same, cell by cell, and
every file written the same, byte for byte."""

import shutil

import pytest

from conftest import HOST_KINDS, WINDOWS, host_build, host_program, program, song_file_bytes
from test_hofmake import PLAYERS
from test_install import FINAL_STEPS, LAST_ENTRY, questionnaire

pytestmark = pytest.mark.skipif(WINDOWS, reason="the comparison starts from this machine's own build")

# The songs there before: the new one sorts in among them.
SONGS = [("3", "Zebra Crossing"), ("1", "Apple Blossom"), ("5", "Moon River"), ("2", "Ödön's Waltz")]


class Session:
    """What one run of the session saw: each screen (every cell with its
    colours, and the cursor) under the name of the moment it was taken."""

    def __init__(self, terminal, folder, start):
        self.terminal, self.folder, self.start = terminal, folder, start
        self.screens = []

    def run(self, name, env=None):
        return self.terminal(self.start(name), workdir=self.folder, env=env)

    def take(self, t, moment, text):
        """Waits for `text`, then for the program to write no more, and
        notes the screen."""
        t.wait_text(text, timeout=20)
        t.pump(0.3)
        cells = [[t.screen.buffer[row][col] for col in range(t.screen.columns)] for row in range(t.screen.lines)]
        self.screens.append((moment, cells, t.cursor()))


def answer_installer(s, t, steps, summary):
    """The installer from its title: F, each answer typed once its question
    is on the screen, then R to record and a key to end; each screen is
    taken, the summary's under the name `summary`."""
    t.send("f")
    for n, (prompt, keys) in enumerate(steps, start=1):
        s.take(t, f"question {n}", prompt.rstrip())
        t.send(keys)
    s.take(t, summary, "Press <R> to Record or <D> to discard.")
    t.send("r")
    s.take(t, "recorded", "<Press Any Key to Exit>")
    t.send(" ")
    assert t.wait_shell(timeout=20) == 0


def sysop_session(terminal, folder, start):
    """The session in `folder` (made empty), with each program from
    start(name): songs added, listed and deleted; the installer's title, its
    questions and what it records; the Hall of Fame. Returns the screens and
    every file in the folder at the end."""
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir()
    s = Session(terminal, folder, start)
    (folder / "SONGS.DAT").write_bytes(song_file_bytes(SONGS))

    t = s.run("melodata")
    s.take(t, "song menu", "4. Exit Program.")
    t.send("1")
    s.take(t, "levels", "5. Bonus")
    t.send("4")
    t.wait_text("Enter Song Clue.")
    t.send("Ein Kanon\rin drei Stimmen\r")
    s.take(t, "title asked", "Enter Song Title.")
    t.send("Bruder Jakob, schläfst du noch?\r")
    t.wait_text("note: lyrics will not be shown in Bonus Round.")
    t.send("Hörst du nicht die Glocken?\r\r")
    s.take(t, "song shown", "Press A to add this song or D to discard.")
    t.send("a")
    s.take(t, "song added", "Song added to SONGS.DAT")
    t.wait_text("4. Exit Program.")
    t.send("2a")
    t.wait_text("Print to <S>creen or <P>rinter? <S/P>")
    t.send("s")
    s.take(t, "alphabetical list", "<Any key to Continue>")
    t.send(" ")
    t.wait_text("4. Exit Program.")
    t.send("3")
    t.wait_text("There are 5 songs in SONGS.DAT numbered 1 to 5")
    t.send("2\r")
    s.take(t, "delete asked", "Are you sure? Y/N")
    t.send("y")
    s.take(t, "song deleted", "Deleting song # 2 from SONGS.DAT.....Done.")
    t.wait_text("4. Exit Program.")
    t.send("4")
    assert t.wait_shell(timeout=20) == 0

    for sub in ["d/bbs/melo", "d/bbs/node1", "d/bbs/node2", "c/BBS"]:
        (folder / sub).mkdir(parents=True)
    t = s.run("install", env={"MELO_DRIVE_D": str(folder / "d"), "MELO_DRIVE_C": str(folder / "c")})
    s.take(t, "installer's title", LAST_ENTRY)
    steps = questionnaire(2, "D:\\BBS\\MELO", "C:\\BBS", node_dirs=["D:\\BBS\\NODE1", "D:\\BBS\\NODE2"]) + FINAL_STEPS
    answer_installer(s, t, steps, "record asked")

    (folder / "PLAYER.MDR").write_bytes(PLAYERS)
    t = s.run("hofmake")
    assert t.wait_shell(timeout=20) == 0
    s.take(t, "hall of fame made", "Creating HOF.ANS & HOF.ASC...Done.")

    files = {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}
    return s.screens, files


def differences(native, other):
    """The first few cells in which two screens differ, as text."""
    found = []
    for row, (ours, theirs) in enumerate(zip(native, other)):
        for col, (a, b) in enumerate(zip(ours, theirs)):
            if a != b:
                found.append(f"row {row} col {col}: {a} here, {b} there")
    return found[:8]


def text(cells):
    return "\n".join("".join(cell.data for cell in row).rstrip() for row in cells)


@pytest.mark.parametrize("kind", HOST_KINDS)
def test_the_same_session_as_on_this_machine(terminal, tmp_path, kind):
    folder = host_build(kind)
    work = tmp_path / "door"
    native_screens, native_files = sysop_session(terminal, work, program)
    other_screens, other_files = sysop_session(terminal, work, lambda name: host_program(folder, name))

    # The session did what it is meant to: the song is in, listed in its
    # place with its accents, and out again; the installer recorded; the
    # Hall of Fame was made.
    screens = dict((moment, cells) for moment, cells, _ in native_screens)
    listed = text(screens["alphabetical list"])
    assert listed.index("Apple Blossom") < listed.index("Bruder Jakob, schläfst du noch?") < listed.index("Moon River")
    assert "Ödön's Waltz" in listed
    assert sorted(native_files) == ["HOF.ANS", "HOF.ASC", "PLAYER.MDR", "SONGS.DAT", "c/BBS/MELO.BAT",
                                    "d/bbs/melo/MELO1.CFG", "d/bbs/melo/MELO2.CFG"]
    assert b"Bruder Jakob" not in native_files["SONGS.DAT"]  # the texts are stored shifted
    assert len(native_files["SONGS.DAT"]) == 401 * 5

    assert [moment for moment, _, _ in other_screens] == [moment for moment, _, _ in native_screens]
    for (moment, native, native_cursor), (_, other, other_cursor) in zip(native_screens, other_screens):
        assert differences(native, other) == [], f"{moment}: the {kind} build shows\n{text(other)}"
        assert other_cursor == native_cursor, moment
    assert sorted(other_files) == sorted(native_files)
    for name, data in native_files.items():
        assert other_files[name] == data, name
