# SPDX-License-Identifier: MIT
"""hofmake by hand in a terminal and unattended from a nightly job."""

import datetime
import re
import subprocess

from conftest import program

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
