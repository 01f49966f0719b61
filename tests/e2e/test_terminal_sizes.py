# SPDX-License-Identifier: MIT
"""The real programs on terminals taller and narrower than the DOS screen:
every cell the 80x25 terminal shows of the console's model (see
test_console.py) stands in the same place with the same colours, the rows
below it stay empty, and a narrower terminal shows each row cut at its
edge, never wrapped onto the next."""

import shutil
import tempfile
from pathlib import Path

import pytest

from conftest import posix_only, program
from test_hosts import Session, answer_installer, differences, sysop_session, text
from test_install import FINAL_STEPS, questionnaire

pytestmark = posix_only("Wine's console keeps the size the terminal had at its start")

SIZES = [(30, 80), (25, 79)]

# Each 80x25 run, made once for every size it is compared with.
_references = {}


def reference_run(name, run):
    if name not in _references:
        _references[name] = run()
    return _references[name]


def sized(terminal, size):
    """The terminal fixture at another size. There, an interactive program
    first asks for room when it is narrower: a key goes on with what fits."""
    def start(command, **kwargs):
        t = terminal(command, size=size, **kwargs)
        if size[1] < 80 and "hofmake" not in command:
            t.wait_text("Make the terminal 80x25")
            t.send(" ")
            t.wait_for(lambda: not any("Make the terminal" in row for row in t.rows()), what="the request gone")
        return t
    return start


def as_drawn_on(cells, size):
    """An 80x25 screen as a terminal of `size` should show it."""
    rows, cols = size
    blank = [[" "] * cols for _ in range(rows - 25)]
    return [[cell.data for cell in row[:cols]] for row in cells] + blank


def compare(reference, other, size):
    assert [moment for moment, _, _ in other] == [moment for moment, _, _ in reference]
    for (moment, ours, cursor), (_, theirs, their_cursor) in zip(reference, other):
        if moment == "hall of fame made":
            # Taken once hofmake has ended: its three lines, then, on a
            # narrower terminal, the warning that part did not show, and
            # the shell.
            assert text(theirs).splitlines()[:3] == text(ours).splitlines()[:3]
            warned = f"The terminal is {size[1]}x{size[0]}; the screen needs 80x25, so part of it did not show."
            assert (warned in text(theirs)) == (size[1] < 80)
            continue
        # The characters, and the colours of every cell that fits.
        assert [[cell.data for cell in row] for row in theirs] == as_drawn_on(ours, size), (
            f"{moment} on {size[1]}x{size[0]}:\n{text(theirs)}")
        cut = [row[:size[1]] for row in ours]
        assert differences(cut, theirs[:25]) == [], moment
        if cursor[1] < size[1]:
            assert their_cursor == cursor, moment


@pytest.mark.parametrize("size", SIZES, ids=[f"{c}x{r}" for r, c in SIZES])
def test_the_sysop_session_shows_the_same_cells_on_another_size(terminal, tmp_path, size):
    work = Path(tempfile.mkdtemp(prefix="melo-sizes-")) / "door"
    reference, reference_files = reference_run("session", lambda: sysop_session(terminal, work.parent / "ref", program))
    other, other_files = sysop_session(sized(terminal, size), work, program)
    shutil.rmtree(work.parent)
    compare(reference, other, size)
    assert other_files == reference_files


def installer_with_host_paths(terminal, folder):
    """The installer answered with long host paths: its summary's lines run
    past 80 columns and wrap."""
    if folder.exists():
        shutil.rmtree(folder)
    long_name = "a-folder-name-long-enough-to-wrap-lines"
    door = folder / long_name / "melo"
    bbs = folder / long_name / "bbs"
    door.mkdir(parents=True)
    bbs.mkdir()
    s = Session(terminal, folder, program)
    t = s.run("install")
    s.take(t, "title", "E. Exit Install Program")
    answer_installer(s, t, questionnaire(1, str(door), str(bbs)) + FINAL_STEPS, "summary")
    return s.screens


@pytest.mark.parametrize("size", SIZES, ids=[f"{c}x{r}" for r, c in SIZES])
def test_the_installers_summary_with_long_host_paths_on_another_size(terminal, tmp_path, size):
    # A short folder of its own, the same for both runs: the answers are the
    # paths, and a field takes 80 characters.
    work = Path("/tmp/melo-installer-sizes")
    reference = reference_run("installer", lambda: installer_with_host_paths(terminal, work))
    summary = text(dict((moment, cells) for moment, cells, _ in reference)["summary"])
    assert "a-folder-name-long-enough-to-wrap-lines" in summary
    assert max(len(line) for line in summary.splitlines()) == 80  # a line filled the row and wrapped
    other = installer_with_host_paths(sized(terminal, size), work)
    shutil.rmtree(work)
    compare(reference, other, size)
