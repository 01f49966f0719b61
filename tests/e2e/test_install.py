# SPDX-License-Identifier: MIT
"""The installer in a terminal, as the sysop runs it: the title screen, the
questionnaire, and the files a recording writes."""

import pyte

from conftest import DosScreen, posix_only, program

# DOS palette order to the colour names of the emulator; a bright
# foreground (8 to 15) shows as bold.
NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]

TITLE = {
    4: "            Installation program for  Melodrome Door  v2.30",
    5: "       Note: before running this program, you must create a subdirectory",
    6: "          for the Door Game files and place all of the files extracted",
    7: "       From MELO???.ZIP in that subdirectory.  If you have not done this",
    8: "                       Please exit INSTALL now and do so.",
    13: "                                     MENU:",
    14: "              F. FULL INSTALLATION (make new Config & Batch Files)",
    15: "              E. Exit Install Program",
}

LAST_ENTRY = "E. Exit Install Program"
PRESS_ANY_KEY = "                        <Press Any Key to Exit>"


def colour(t, row, col):
    cell = t.screen.buffer[row][col]
    return cell.fg, cell.bg, cell.bold


def shown_as(attr):
    fg = attr & 0x0F
    return NAMES[fg & 7], NAMES[(attr >> 4) & 7], fg >= 8


def assert_colour(t, row, cols, attr):
    for col in cols:
        assert colour(t, row, col) == shown_as(attr), (row, col, t.screen.buffer[row][col])


def start(terminal, tmp_path, **kwargs):
    t = terminal(program("install"), **kwargs)
    t.wait_text(LAST_ENTRY)
    return t


def drives(tmp_path):
    """Drive D holds the door and the nodes (in lower case on disk), drive C the BBS."""
    for folder in ["d/bbs/melo", "d/bbs/node1", "d/bbs/node2", "d/bbs/node3", "c/BBS"]:
        (tmp_path / folder).mkdir(parents=True)
    return {"MELO_DRIVE_D": str(tmp_path / "d"), "MELO_DRIVE_C": str(tmp_path / "c")}


def answer(t, steps):
    """Waits for each prompt, then types its answer. (The rows as read end
    at their last character, so the blanks behind a prompt do not count.)"""
    for prompt, keys in steps:
        t.wait_text(prompt.rstrip())
        t.send(keys)


def questionnaire(nodes, door, bbs, batch="MELO", node_dirs=(), drop="1"):
    steps = [("Valid range is 1 - 100 : ", "10\r"),
             ("Valid range is 1 - 500 : ", "45\r"),
             ("How many Nodes are you running? (1-4) : ", f"{nodes}\r")]
    for n, node_dir in enumerate(node_dirs, start=1):
        steps.append((f"Example: D:\\BBS\\NODE{n} : ", node_dir + "\r"))
    steps += [("Press 1, 2 or 3", drop),
              ("example: D:\\BBS\\MELO : ", door + "\r"),
              ("Example: C:\\BBS  : ", bbs + "\r"),
              ("Example:  MELO : ", batch + "\r")]
    return steps


FINAL_STEPS = [("Example:  Velmarsh BBS  : ", "Velmarsh BBS\r"),
               ("What is the name of the BBS Sysop? ", "Ada Quill\r"),
               ("SCORES.ANS", "C:\\BBS\\BULLET\\SCORES.ANS\r"),
               ("SCORES.ASC", "C:\\BBS\\BULLET\\SCORES.ASC\r")]

CONFIG_TAIL = (b"N\r\n10\r\n45\r\nAda Quill\r\nVelmarsh BBS\r\n"
               b"C:\\BBS\\BULLET\\SCORES.ANS\r\nC:\\BBS\\BULLET\\SCORES.ASC\r\n")


def test_title_screen_in_its_colours_and_e_leaves_it_on_the_terminal(terminal, tmp_path):
    t = start(terminal, tmp_path)
    rows = t.rows()
    for row in range(25):
        assert rows[row] == TITLE.get(row, ""), row
    assert t.cursor() == (15, 69)
    assert_colour(t, 0, range(80), 0x1F)
    assert_colour(t, 4, range(0, 6), 0x1F)
    assert_colour(t, 4, range(6, 37), 0x39)
    assert_colour(t, 4, range(37, 53), 0x3C)
    assert_colour(t, 4, range(53, 68), 0x39)
    assert_colour(t, 4, range(68, 80), 0x1F)
    for row in range(5, 9):
        assert_colour(t, row, range(6, 73), 0x39)
        assert_colour(t, row, [5, 73], 0x1F)
    assert_colour(t, 13, range(10, 69), 0x39)
    for row in (14, 15):
        assert_colour(t, row, range(10, 69), 0x3F)
        assert_colour(t, row, [9, 69], 0x1F)
    assert_colour(t, 24, range(80), 0x1F)

    t.send("x1 ")  # no menu key: nothing happens
    t.send("e")
    assert t.wait_shell() == 0
    assert t.mode_restored()
    rows = t.rows()
    for row in range(15):
        assert rows[row] == TITLE.get(row, ""), row
    assert rows[15].startswith(TITLE[15])
    assert list(tmp_path.iterdir()) == []


class PlainErasingScreen(DosScreen):
    """A BBS terminal that erases in its own colours, whatever colours are
    in force."""

    def _plainly(self, erase, *args, **kwargs):
        attrs = self.cursor.attrs
        self.cursor.attrs = self.default_char
        erase(*args, **kwargs)
        self.cursor.attrs = attrs

    def erase_in_line(self, *args, **kwargs):
        self._plainly(super().erase_in_line, *args, **kwargs)

    def erase_characters(self, *args, **kwargs):
        self._plainly(super().erase_characters, *args, **kwargs)

    def erase_in_display(self, *args, **kwargs):
        self._plainly(super().erase_in_display, *args, **kwargs)


class Cp437Stream:
    def __init__(self, screen):
        self.stream = pyte.Stream(screen)

    def feed(self, data):
        self.stream.feed(data.decode("cp437"))


@posix_only("the bytes on the terminal are Wine's console's, not the program's")
def test_a_code_page_437_terminal_shows_the_same_screens_without_erasing_in_colour(terminal, tmp_path):
    # The title screen and questions that scroll blue lines in: a terminal
    # of code page 437 that erases only in its own colours gets every cell
    # in its colours all the same.
    env = drives(tmp_path)
    shown = {}
    for charset in ("utf-8", "cp437"):
        t = terminal(program("install"), env=dict(env, MELO_CHARSET=charset))
        if charset == "cp437":
            t.screen = PlainErasingScreen(80, 25)
            t.stream = Cp437Stream(t.screen)
        screens = []
        for prompt, keys in [(LAST_ENTRY, "f"), ("Valid range is 1 - 100 :", "10\r"),
                             ("Valid range is 1 - 500 :", "45\r"), ("(1-4) :", "2\r"),
                             ("Example: D:\\BBS\\NODE1 :", "D:\\BBS\\NODE1\r"),
                             ("Example: D:\\BBS\\NODE2 :", "D:\\BBS\\NODE2\r"),
                             ("Press 1, 2 or 3", "3"), ("example: D:\\BBS\\MELO :", "")]:
            t.wait_text(prompt)
            t.pump(0.2)
            screens.append(([[(cell.data, cell.fg, cell.bg, cell.bold) for cell in
                               (t.screen.buffer[r][c] for c in range(80))] for r in range(25)], t.cursor()))
            t.send(keys)
        shown[charset] = screens
        t.close()
    assert shown["utf-8"][0][0][0][0] == (" ", "white", "blue", True)  # the blue margin
    for n, (utf8, cp437) in enumerate(zip(shown["utf-8"], shown["cp437"])):
        assert utf8 == cp437, n


def test_full_installation_for_three_nodes_on_a_mapped_drive(terminal, tmp_path):
    env = drives(tmp_path)
    t = start(terminal, tmp_path, env=env)
    t.send("f")
    answer(t, questionnaire(3, "D:\\BBS\\MELO\\", "C:\\BBS", batch="MELODOOR",
                            node_dirs=["D:\\BBS\\NODE1", "D:\\BBS\\NODE2\\", "d:\\bbs\\node3"], drop="2"))

    # The summary, before question 8 comes.
    t.wait_text("Example:  Velmarsh BBS  :")
    rows = t.rows()
    at = rows.index("            Config files will be:")
    assert rows[at + 1:at + 8] == [
        "            D:\\BBS\\MELO\\MELO1.CFG",
        "            D:\\BBS\\MELO\\MELO2.CFG",
        "            D:\\BBS\\MELO\\MELO3.CFG",
        "",
        "            Batch file will be:",
        "            C:\\BBS\\MELODOOR.BAT",
        "",
    ]
    assert_colour(t, at, range(12, 33), 0x1E)
    assert_colour(t, at + 1, range(12, 33), 0x1F)
    assert_colour(t, at + 5, range(12, 31), 0x1E)
    assert_colour(t, at + 6, range(12, 31), 0x1F)

    answer(t, FINAL_STEPS)
    t.wait_text("Press <R> to Record or <D> to discard.")
    t.send("r")
    t.wait_text(PRESS_ANY_KEY.strip())
    rows = t.rows()
    assert rows[:8] == [""] * 8
    assert rows[8] == "Now creating D:\\BBS\\MELO\\MELO.CFG and Batch Files........Done."
    assert rows[9] == PRESS_ANY_KEY
    assert rows[10:] == [""] * 15
    assert t.cursor() == (9, 47)
    assert_colour(t, 8, range(80), 0x1F)
    assert_colour(t, 9, range(80), 0x1F)

    door = tmp_path / "d/bbs/melo"
    assert sorted(p.name for p in door.iterdir()) == ["MELO1.CFG", "MELO2.CFG", "MELO3.CFG"]
    for n in (1, 2, 3):
        assert (door / f"MELO{n}.CFG").read_bytes() == b"C:\\BBS\\\r\nDORINFO%d.DEF\r\n" % n + CONFIG_TAIL
    assert (tmp_path / "c/BBS/MELODOOR.BAT").read_bytes() == (
        b"@ECHO OFF\r\n"
        b"REM   BATCH FILE FOR Melodrome Door\r\n"
        b"D:\\\r\n"
        b"CD\\BBS\\MELO\r\n"
        b"if %1 == 1 Goto Node1\r\n"
        b"if %1 == 2 Goto Node2\r\n"
        b"if %1 == 3 Goto Node3\r\n"
        b"Goto End\r\n"
        b":Node1\r\n"
        b"Melo 1\r\n"
        b"D:\\\r\n"
        b"CD\\BBS\\NODE1\r\n"
        b"Goto End\r\n"
        b":Node2\r\n"
        b"Melo 2\r\n"
        b"D:\\\r\n"
        b"CD\\BBS\\NODE2\r\n"
        b"Goto End\r\n"
        b":Node3\r\n"
        b"Melo 3\r\n"
        b"d:\\\r\n"
        b"CD\\bbs\\node3\r\n"
        b":End\r\n")
    assert sorted(p.name for p in (tmp_path / "c/BBS").iterdir()) == ["MELODOOR.BAT"]

    t.send(" ")
    assert t.wait_shell() == 0
    assert t.mode_restored()
    # The screen was cleared blue; the shell goes on at the top.
    assert t.rows()[0].startswith("SHELL-BACK")
    assert t.rows()[1:] == [""] * 24
    assert colour(t, 12, 40)[1] == "blue"


def test_host_directories_get_the_files(terminal, tmp_path):
    (tmp_path / "srv/door").mkdir(parents=True)
    (tmp_path / "srv/bbs").mkdir(parents=True)
    door, bbs = str(tmp_path / "srv/door"), str(tmp_path / "srv/bbs")
    t = start(terminal, tmp_path)
    t.send("f")
    answer(t, questionnaire(1, door, bbs, drop="3") + FINAL_STEPS)
    t.wait_text("Press <R> to Record or <D> to discard.")
    t.send("R")
    t.wait_text(PRESS_ANY_KEY.strip())
    t.send("q")
    assert t.wait_shell() == 0
    assert (tmp_path / "srv/door/MELO.CFG").read_bytes() == bbs.encode() + b"\\\r\nDOOR.SYS\r\n" + CONFIG_TAIL
    assert (tmp_path / "srv/bbs/MELO.BAT").read_bytes().startswith(b"@ECHO OFF\r\n")
    assert sorted(p.name for p in (tmp_path / "srv").iterdir()) == ["bbs", "door"]


def test_accented_folders_and_batch_name_are_the_files_named_on_the_screen(terminal, tmp_path):
    env = drives(tmp_path)
    (tmp_path / "d/bbs/Mélo").mkdir()
    t = start(terminal, tmp_path, env=env)
    t.send("f")
    answer(t, questionnaire(1, "D:\\BBS\\Mélo", "C:\\BBS", batch="Mélo Door") + FINAL_STEPS)
    t.wait_text("Press <R> to Record or <D> to discard.")
    assert "            C:\\BBS\\Mélo Door.BAT" in t.rows()
    t.send("R")
    t.wait_text(PRESS_ANY_KEY.strip())
    t.send("q")
    assert t.wait_shell() == 0
    assert (tmp_path / "d/bbs/Mélo/MELO.CFG").read_bytes() == b"C:\\BBS\\\r\nDORINFO1.DEF\r\n" + CONFIG_TAIL
    # The batch file is the DOS command interpreter's: code page 437 inside.
    assert [p.name for p in (tmp_path / "c/BBS").iterdir()] == ["Mélo Door.BAT"]
    assert b"\r\nCD\\BBS\\M\x82lo\r\n" in (tmp_path / "c/BBS/Mélo Door.BAT").read_bytes()


def test_d_discards_and_shows_the_title_screen_again(terminal, tmp_path):
    env = drives(tmp_path)
    t = start(terminal, tmp_path, env=env)
    for _ in range(2):
        t.send("f")
        t.wait_text("Valid range is 1 - 100 :")
        assert "Enter the following information necessary to create" in t.rows()[16]
        answer(t, questionnaire(1, "D:\\BBS\\MELO", "C:\\BBS") + FINAL_STEPS)
        t.wait_text("Press <R> to Record or <D> to discard.")
        t.send("x")  # ignored
        t.send("d")
        t.wait_for(lambda: t.rows()[15].startswith(TITLE[15]) and t.rows()[16] == "", what="the title screen")
        assert [t.rows()[row] for row in range(25)] == [TITLE.get(row, "") for row in range(25)]
        assert t.cursor() == (15, 69)
    t.send("E")
    assert t.wait_shell() == 0
    assert not any(p.is_file() for p in tmp_path.rglob("*"))


def test_a_door_directory_removed_after_it_was_accepted_ends_with_the_runtime_error(terminal, tmp_path):
    env = drives(tmp_path)
    t = start(terminal, tmp_path, env=env)
    t.send("f")
    steps = questionnaire(1, "D:\\BBS\\MELO", "C:\\BBS")
    answer(t, steps)
    (tmp_path / "d/bbs/melo").rmdir()
    answer(t, FINAL_STEPS)
    t.wait_text("Press <R> to Record or <D> to discard.")
    t.send("r")
    assert t.wait_shell() == 3
    assert t.mode_restored()
    # The report follows the dots of the progress line, where the cursor stood.
    rows = t.rows()
    shown = t.screen.display[8] + rows[9]
    assert shown.startswith("Now creating D:\\BBS\\MELO\\MELO.CFG and Batch Files........Runtime error 003 at "
                            "install/node_config.cpp:")
    assert shown.endswith(".")
    assert "Done." not in "".join(rows)
    assert PRESS_ANY_KEY.strip() not in "".join(rows)
    assert list((tmp_path / "c/BBS").iterdir()) == []
