# SPDX-License-Identifier: MIT
"""Printing with no printer setting goes to the system's spooler through lp.
A private CUPS scheduler with a queue that captures each job into a file
proves the route: the song list arrives byte for byte."""

import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import posix_only, program, song_file_bytes

CUPSD = "/usr/sbin/cupsd"

CUPSD_CONF = """Listen {root}/cups.sock
LogLevel warn
WebInterface No
Browsing No
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
"""

FILES_CONF = """ServerRoot {root}/conf
RequestRoot {root}/spool
TempDir {root}/tmp
StateDir {root}/state
CacheDir {root}/cache
DataDir /usr/share/cups
ServerBin {root}/serverbin
AccessLog {root}/log/access_log
ErrorLog {root}/log/error_log
PageLog {root}/log/page_log
"""

# A backend that appends each job, unchanged, to the file its URI names.
CAPTURE_BACKEND = """#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Capture to a file"'; exit 0; fi
out="${DEVICE_URI#capture:}"
if [ -n "$6" ]; then cat "$6" >> "$out"; else cat >> "$out"; fi
"""


@pytest.fixture
def spooler(tmp_path):
    for tool in [CUPSD, "lpadmin", "lp"]:
        if not shutil.which(tool):
            pytest.skip(f"{tool} is not installed (Debian's cups and cups-bsd)")
    if os.geteuid() != 0:
        pytest.skip("the private print scheduler is started as root")
    root = tmp_path / "cups"
    for sub in ["conf/ppd", "spool", "tmp", "state", "cache", "log", "serverbin/backend", "out"]:
        (root / sub).mkdir(parents=True)
    for sub in ["out", "spool", "tmp"]:
        os.chmod(root / sub, 0o777)
    for entry in Path("/usr/lib/cups").iterdir():
        if entry.name != "backend":
            (root / "serverbin" / entry.name).symlink_to(entry)
    backend = root / "serverbin" / "backend" / "capture"
    backend.write_text(CAPTURE_BACKEND)
    backend.chmod(0o700)  # run as root: the test folders are closed to other users
    (root / "conf" / "cupsd.conf").write_text(CUPSD_CONF.format(root=root))
    (root / "conf" / "cups-files.conf").write_text(FILES_CONF.format(root=root))
    daemon = subprocess.Popen([CUPSD, "-f", "-c", str(root / "conf" / "cupsd.conf"),
                               "-s", str(root / "conf" / "cups-files.conf")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    socket = root / "cups.sock"
    deadline = time.monotonic() + 10
    while not socket.exists() and daemon.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    if not socket.exists():
        daemon.kill()
        pytest.skip(f"the print scheduler did not start: {daemon.stderr.read().decode(errors='replace')[:300]}")
    env = dict(os.environ, CUPS_SERVER=str(socket))
    captured = root / "out" / "printed.txt"
    setup = [["lpadmin", "-p", "melotest", "-E", "-v", f"capture:{captured}", "-m", "raw"],
             ["lpadmin", "-d", "melotest"]]
    for command in setup:
        result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            daemon.kill()
            pytest.skip(f"no print queue could be added: {result.stderr.strip()}")
    yield {"env": {"CUPS_SERVER": str(socket)}, "captured": captured}
    daemon.terminate()
    daemon.wait(timeout=10)


@posix_only("Windows prints through its own spooler, not lp")
def test_a_song_list_reaches_the_spooler_as_utf8_text(terminal, tmp_path, spooler):
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("2", "Greensleeves"), ("1", "Café Noël")]))
    env = dict(spooler["env"], MELO_LPT1="")  # no printer setting: the default route
    t = terminal(program("melodata"), env=env)
    t.wait_text("4. Exit Program.")
    t.send("2a")
    t.wait_text("<S/P>")
    t.send("p")
    t.wait_text("Printing Songlist.... Done.")
    t.send(" ")
    t.wait_text("4. Exit Program.")
    t.send("4")
    assert t.wait_shell() == 0

    captured = spooler["captured"]
    deadline = time.monotonic() + 20
    while not (captured.exists() and captured.read_bytes().endswith(b"Bonus: 0\r\n")):
        assert time.monotonic() < deadline, "the job did not come out of the spooler"
        time.sleep(0.1)
    assert captured.read_bytes() == (
        b"\r\n\r\n  Melodrome Songlist.  Filename: Songs.dat\r\n"
        b"   Song# Lvl    Title\r\n"
        b"   -------------------------------------------\r\n"
        + "     2   1 Café Noël\r\n".encode("utf-8") +
        b"     1   2 Greensleeves\r\n"
        b"\r\n"
        b"   -------------------------------------------\r\n"
        b"     Report:  Number of songs in each level.\r\n"
        b"                 Beginner: 1\r\n"
        b"             Intermediate: 1\r\n"
        b"                 Advanced: 0\r\n"
        b"                   Expert: 0\r\n"
        b"                    Bonus: 0\r\n")


def print_list(terminal, tmp_path, env, command=None):
    """Prints the list to LPT1 and gives the terminal once the program ended."""
    (tmp_path / "SONGS.DAT").write_bytes(song_file_bytes([("2", "Greensleeves")]))
    err = tmp_path / "stderr.txt"
    t = terminal(f"{command or program('melodata')} 2> {err}", env=env)
    t.wait_text("4. Exit Program.")
    t.send("2n")
    t.wait_text("<S/P>")
    t.send("p")
    return t, err


@posix_only("Windows prints through its own spooler, not lp")
def test_a_queue_that_does_not_exist_is_told_in_the_spoolers_words(terminal, tmp_path, spooler):
    env = dict(spooler["env"], MELO_LPT1="", LPDEST="no-such-queue")
    t, err = print_list(terminal, tmp_path, env)
    assert t.wait_shell(timeout=20) == 160
    line = err.read_text()
    assert line.startswith("melodata: cannot print to LPT1 (lp): lp: "), line
    assert "does not exist" in line


@posix_only("Windows prints through its own spooler, not lp")
def test_no_spooler_at_all_says_what_to_install_or_set(terminal, tmp_path):
    empty = tmp_path / "no-programs"
    empty.mkdir()
    t, err = print_list(terminal, tmp_path, {"MELO_LPT1": ""}, command=f"env PATH={empty} {program('melodata')}")
    assert t.wait_shell() == 160
    assert "Runtime error 160 at melodata/songlist.cpp:" in "".join(t.screen.display)
    assert err.read_text() == ("melodata: cannot print to LPT1 (lp): there is no print spooler (no lp command; "
                               "install cups-client), or set MELO_LPT1 to a file, a device or |command\n")
