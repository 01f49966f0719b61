# SPDX-License-Identifier: MIT
"""The sysop's whole jobs at the largest files, each against the floor of
the same work measured in the same run, both run in turn, each figure the
median of several runs. Each floor does only the least the job must do:
the reads, writes and syncs of `floors` (bench/floors.cpp), or a standard
tool run single-threaded in the C locale:
  - the song list, alphabetical and numeric, to a printer file, to a
    redirected standard output and to the screen, keys typed ahead in a
    pseudo-terminal, against reading SONGS.DAT, sorting its titles by
    their bytes (alphabetical) and writing as many bytes as the list to
    the same place (a file also synced with its folder); its peak memory
    against that of LC_ALL=C sort of the titles alone;
  - the list to the screen with a key pressed at each page, as a sysop
    reads it: its processor time against that of reading and sorting the
    same way and writing the same bytes to the terminal with a key read at
    each page;
  - --import and --import --replace (full-length texts, in ASCII and beyond
    it), --export and --check of 32766 songs, against reading and writing
    the same bytes with a sync of each file written and of its folder;
    peak memory against the larger of the two files;
  - hofmake on a million players against sort -n --parallel=1 of their
    scores.
Prints each figure and its goal, with NOT MET beside a figure over it.
Run with `make bench`."""

import os
import pty
import random
import select
import statistics
import struct
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
# BENCH_JOBS="songlist bulk" runs only those jobs; all of them by default.
JOBS = os.environ.get("BENCH_JOBS", "").split()
TEXT_OFFSET = 42
SONGS = 32766
ENV = dict(os.environ, TERM="xterm", LANG="C.UTF-8", MELO_CHARSET="utf-8")


def timed(argv, peak):
    """argv under /usr/bin/time, which writes the peak resident kilobytes of
    the program alone (not of this Python process, as a fork of it would
    count) to the file `peak`."""
    return ["/usr/bin/time", "-f", "%M", "-o", str(peak), *argv]


def finish(status, peak, argv):
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv} ended with {os.waitstatus_to_exitcode(status)}")
    with open(peak) as numbers:
        return int(numbers.read().split()[-1])


def run(argv, cwd, stdin=None, stdout=subprocess.DEVNULL, env=None):
    """Seconds and peak resident kilobytes of one run of argv."""
    peak = os.path.join(cwd, ".peak")
    start = time.perf_counter()
    process = subprocess.Popen(timed(argv, peak), cwd=cwd, stdin=stdin, stdout=stdout,
                               stderr=subprocess.DEVNULL, env=env or ENV)
    _, status, _ = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    return seconds, finish(status, peak, argv)


def run_in_pty(argv, cwd, keys, env, stdout=None, shown=None):
    """The same for a program that reads its keys from a terminal: the keys
    are typed ahead, and the screen is read to the end. With `stdout`, the
    standard output goes to that file instead. The count of bytes the
    terminal got is appended to the list `shown`, if given."""
    peak = os.path.join(cwd, ".peak")
    command = timed(argv, peak)
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        if stdout is not None:
            os.dup2(os.open(stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 1)
        os.execve(command[0], command, env)
    os.write(fd, keys)
    count = 0
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        count += len(data)
    _, status, _ = os.wait4(pid, 0)
    if shown is not None:
        shown.append(count)
    os.close(fd)
    seconds = time.perf_counter() - start
    return seconds, finish(status, peak, argv)


def paged_list(argv, cwd, key, mark):
    """melodata's list on the screen with a key pressed at each page as it
    shows, then the menu's 4: its processor seconds and the bytes it drew."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(argv[0], argv, ENV)
    seen, tail, asked, ended = bytearray(), b"", False, False
    while data := read_screen(fd, pid):
        seen += data
        window = tail + data
        tail = bytes(window[-(len(mark) - 1):])  # a mark cut in two is found once
        if not asked and b"4. Exit Program." in window:
            os.write(fd, b"2" + key + b"s")
            asked = True
        pages = window.count(mark)
        if pages:
            os.write(fd, b" " * pages)
        if not ended and b"<Any key to Continue>" in window:
            os.write(fd, b" 4")
            ended = True
    _, status, usage = os.wait4(pid, 0)
    os.close(fd)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv} ended with {os.waitstatus_to_exitcode(status)}")
    return usage.ru_utime + usage.ru_stime, bytes(seen)


def count_writes(argv, cwd, keys, stdout):
    """How many writes a program run in a pseudo-terminal makes to its
    redirected standard output (strace's record of them)."""
    record = os.path.join(cwd, ".writes")
    run_in_pty(["/usr/bin/strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-o", record, *argv], cwd, keys,
               ENV, stdout=stdout)
    with open(record) as calls:
        return sum(1 for call in calls if call.startswith("write(1,"))


def floors(*args):
    return [os.path.join(BUILD, "floors"), *[str(a) for a in args]]


C_LOCALE = dict(ENV, LC_ALL="C")


def read_screen(fd, pid):
    """The next bytes the program in the pseudo-terminal writes, or b"" at
    its end; a program that writes nothing for a minute ends the bench."""
    ready, _, _ = select.select([fd], [], [], 60)
    if not ready:
        os.kill(pid, 9)
        raise SystemExit("a program in the pseudo-terminal wrote nothing for a minute")
    try:
        return os.read(fd, 65536)
    except OSError:
        return b""


def cpu_in_pty(argv, cwd, env, mark):
    """Processor seconds (user and system) of a program that reads a key at
    each page: the screen is read as it comes, and a key is pressed each time
    `mark` shows, until the program ends."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(argv[0], argv, env)
    tail, waiting = b"", 0
    while data := read_screen(fd, pid):
        # One key for each mark, found in what came and the end of what came before.
        seen = tail + data
        marks = seen.count(mark)
        tail = seen[-(len(mark) - 1):]
        if marks:
            os.write(fd, b" " * marks)
    _, status, usage = os.wait4(pid, 0)
    os.close(fd)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv} ended with {os.waitstatus_to_exitcode(status)}")
    return usage.ru_utime + usage.ru_stime, seen


def text(raw, capacity):
    raw = raw[:capacity]
    return bytes([len(raw)]) + bytes((b + TEXT_OFFSET) % 256 for b in raw) + bytes(capacity - len(raw))


def song_file(titles):
    records = [b"R" + bytes(400)]
    for number, title in enumerate(titles, start=1):
        records.append(b"%d" % (number % 5 + 1) + text(b"a clue of the song", 160) + text(title, 75)
                       + text(b"la la la", 160) + struct.pack("<h", number))
    return b"".join(records)


def median_pair(ours, floor):
    """Runs both in turn RUNS times: the medians of their times, and of
    their peak memories."""
    times, floors, memory, floor_memory = [], [], [], []
    for _ in range(RUNS):
        seconds, kilobytes = ours()
        times.append(seconds)
        memory.append(kilobytes)
        seconds, kilobytes = floor()
        floors.append(seconds)
        floor_memory.append(kilobytes)
    return (statistics.median(times), statistics.median(floors), statistics.median(memory),
            statistics.median(floor_memory))


RESULTS = []


def figure(what, value, goal, detail):
    RESULTS.append((what, value, goal, detail))
    flag = "" if value <= goal else "   NOT MET"
    print(f"{what:<58} {value:6.2f} x (goal <= {goal:g}){flag}   {detail}", flush=True)


def songlist(work):
    random.seed(1)
    # Many equal titles and many distinct ones, as a real library has.
    titles = [(b"Title %d" % random.randrange(3000)) if i % 2 else (b"Song %d of the library" % i)
              for i in range(32767 - 1)]
    (work / "SONGS.DAT").write_bytes(song_file(titles))
    (work / "titles.txt").write_bytes(b"\n".join(titles) + b"\n")
    melodata = os.path.join(BUILD, "melodata")
    # The sort of the titles alone, for its peak memory and for the record.
    sort = lambda: run(["sort", "--parallel=1", "-o", "/dev/null", "titles.txt"], work, env=C_LOCALE)
    sorts = [sort() for _ in range(RUNS)]
    sort_seconds = statistics.median(seconds for seconds, _ in sorts)
    sort_kilobytes = statistics.median(kilobytes for _, kilobytes in sorts)
    print(f"{'   (LC_ALL=C sort of the titles alone: ' + f'{sort_seconds:.3f} s)':<58}", flush=True)
    for order, key, goal in (("alphabetical", b"a", 2.0), ("numeric", b"n", 1.5)):
        printer = work / "printed.txt"
        listed = work / "list.txt"
        sorted_as = "alpha" if key == b"a" else "number"
        shown = []

        def to_printer():
            printer.unlink(missing_ok=True)
            return run_in_pty([melodata], work, b"2" + key + b"p x4", dict(ENV, MELO_LPT1=str(printer)))

        def to_stdout():
            # A key for each page, one for the end, and the menu's 4.
            return run_in_pty([melodata], work, b"2" + key + b"s" + b" " * 1600 + b"4", ENV, stdout=str(listed))

        def to_screen():
            # The same keys, the pages drawn on the terminal, which is read
            # as fast as it comes.
            return run_in_pty([melodata], work, b"2" + key + b"s" + b" " * 1600 + b"4", ENV, shown=shown)

        # Each floor reads SONGS.DAT and sorts its titles (alphabetical),
        # then writes as many bytes as the list made, where it made them: a
        # file synced with its folder, a redirected standard output, the
        # terminal.
        def floor_to_printer():
            (work / "floor.txt").unlink(missing_ok=True)  # made anew, as the printer file is
            return run(floors("list", "SONGS.DAT", sorted_as, "floor.txt", printer.stat().st_size), work)

        def floor_to_stdout():
            with open(work / "floor.txt", "wb") as out:
                return run(floors("list", "SONGS.DAT", sorted_as, "-", listed.stat().st_size), work, stdout=out)

        def floor_to_screen():
            return run_in_pty(floors("list", "SONGS.DAT", sorted_as, "-", shown[-1]), work, b"", ENV)

        for where, ours, floor in (("a printer file", to_printer, floor_to_printer),
                                   ("a redirected standard output", to_stdout, floor_to_stdout),
                                   ("the screen, keys typed ahead", to_screen, floor_to_screen)):
            seconds, floor_seconds, kilobytes, floor_kilobytes = median_pair(ours, floor)
            figure(f"list, {order}, to {where} / its floor", seconds / floor_seconds, goal,
                   f"({seconds:.3f} s against {floor_seconds:.3f} s)")
            if where == "a printer file":
                figure(f"list, {order}: peak memory / sort's", kilobytes / sort_kilobytes, 2.0,
                       f"({kilobytes / 1024:.1f} MB against {sort_kilobytes / 1024:.1f} MB)")
            if where == "a redirected standard output":
                writes = count_writes([melodata], work, b"2" + key + b"s" + b" " * 1600 + b"4", str(listed))
                print(f"{'   (its writes to the file: ' + str(writes) + ')':<58}", flush=True)

        # A key at each page, as a sysop reads the list: the processor time
        # of the program against reading and sorting as above and writing
        # the same bytes with a key read at each page.
        mark = b"<Any Key to Continue>"
        times, floor_times = [], []
        for _ in range(RUNS):
            # The list, then the menu's 4 once the last key is taken.
            seconds, screen = paged_list([melodata], work, key, mark)
            times.append(seconds)
            (work / "screen.bytes").write_bytes(screen)
            seconds, _ = cpu_in_pty(floors("tty", work / "screen.bytes", mark.decode(), "SONGS.DAT", sorted_as), work,
                                    ENV, mark)
            floor_times.append(seconds)
        seconds, floor_seconds = statistics.median(times), statistics.median(floor_times)
        figure(f"list, {order}, a key a page: CPU / its floor's", seconds / floor_seconds,
               1.5, f"({seconds * 1000:.1f} ms against {floor_seconds * 1000:.1f} ms)")


def bulk(work):
    random.seed(2)
    melodata = os.path.join(BUILD, "melodata")
    accented = "éèàçñüöäåæÉÇÑÜÖÄÆßâêîôûáíóúÿïë"  # letters code page 437 has
    plain = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ"

    def csv_of(letters):
        # Every text at its full length: a title of 75, a clue and lyrics of 160.
        rows = ["number,level,title,clue,lyrics"]
        for i in range(SONGS):
            title, clue, lyrics = ("".join(random.choice(letters) for _ in range(n)) for n in (75, 160, 160))
            rows.append(f"{i + 1},{i % 5 + 1},{title},{clue},{lyrics}")
        return ("\r\n".join(rows) + "\r\n").encode("utf-8")

    size = (SONGS + 1) * 401
    for kind, letters in (("ASCII", plain), ("beyond ASCII", accented)):
        csv = work / "songs.csv"
        csv.write_bytes(csv_of(letters))
        larger = max(csv.stat().st_size, size) / 1024

        def import_songs():
            (work / "SONGS.DAT").unlink(missing_ok=True)
            (work / "SONGS.BAK").unlink(missing_ok=True)
            return run([melodata, "--import", "songs.csv"], work)

        # Reading the CSV, writing and syncing as many bytes as SONGS.DAT.
        floor = lambda: run(floors("write", "floor.dat", size, "--", "songs.csv"), work)
        seconds, floor_seconds, kilobytes, _ = median_pair(import_songs, floor)
        figure(f"--import, {kind}, full length / read + write + sync", seconds / floor_seconds, 3.0,
               f"({seconds:.3f} s against {floor_seconds:.3f} s)")
        figure(f"--import, {kind}: peak memory / larger file", kilobytes / larger, 2.0,
               f"({kilobytes / 1024:.1f} MB against {larger / 1024:.1f} MB)")

        # In place of a whole library, the old one kept as SONGS.BAK: the
        # CSV and the old library read, both files written and synced.
        replace = lambda: run([melodata, "--import", "songs.csv", "--replace"], work)

        floor = lambda: run(floors("write", "floor.bak", size, "floor.dat", size, "--", "songs.csv", "SONGS.DAT"),
                            work)
        seconds, floor_seconds, kilobytes, _ = median_pair(replace, floor)
        figure(f"--import --replace, {kind} / read + write + sync", seconds / floor_seconds, 3.0,
               f"({seconds:.3f} s against {floor_seconds:.3f} s)")

        csv_size = csv.stat().st_size
        export = lambda: run([melodata, "--export", "out.csv"], work)
        floor = lambda: run(floors("write", "floor.csv", csv_size, "--", "SONGS.DAT"), work)
        seconds, floor_seconds, kilobytes, _ = median_pair(export, floor)
        figure(f"--export, {kind}, full length / read + write + sync", seconds / floor_seconds, 3.0,
               f"({seconds:.3f} s against {floor_seconds:.3f} s)")
        figure(f"--export, {kind}: peak memory / larger file", kilobytes / larger, 2.0,
               f"({kilobytes / 1024:.1f} MB against {larger / 1024:.1f} MB)")

    check = lambda: run([melodata, "--check"], work)
    floor = lambda: run(floors("read", "SONGS.DAT"), work)
    seconds, floor_seconds, kilobytes, _ = median_pair(check, floor)
    figure("--check / reading SONGS.DAT", seconds / floor_seconds, 2.0,
           f"({seconds:.3f} s against {floor_seconds:.3f} s)")


def players(work):
    random.seed(3)
    records, scores = [], []
    for i in range(1_000_000):
        score = random.randrange(5000)  # many equal scores
        name = b"player %d" % i
        record = bytearray(90)
        record[0] = len(name)
        record[1:1 + len(name)] = name
        record[36] = 1
        record[81:85] = struct.pack("<i", score)
        record[87:89] = struct.pack("<H", i % 65536)
        records.append(bytes(record))
        scores.append(b"%d" % score)
    (work / "PLAYER.MDR").write_bytes(b"".join(records))
    (work / "scores.txt").write_bytes(b"\n".join(scores) + b"\n")
    hofmake = lambda: run([os.path.join(BUILD, "hofmake")], work, stdin=subprocess.DEVNULL)
    floor = lambda: run(["sort", "-n", "--parallel=1", "-o", "/dev/null", "scores.txt"], work, env=C_LOCALE)
    seconds, floor_seconds, _, _ = median_pair(hofmake, floor)
    figure("hofmake, 1,000,000 players / sort -n --parallel=1 of the scores", seconds / floor_seconds, 2.0,
           f"({seconds:.3f} s against {floor_seconds:.3f} s)")


def main():
    from pathlib import Path
    print(f"Each figure the median of {RUNS} runs, the program and its floor run in turn:")
    with tempfile.TemporaryDirectory() as scratch:
        for job in (songlist, bulk, players):
            if JOBS and job.__name__ not in JOBS:
                continue
            work = Path(scratch) / job.__name__
            work.mkdir()
            job(work)
    missed = [what for what, value, goal, _ in RESULTS if value > goal]
    print(f"{len(RESULTS) - len(missed)} of {len(RESULTS)} goals met" + (f"; NOT MET: {', '.join(missed)}" if missed
                                                                          else ""))


if __name__ == "__main__":
    main()
