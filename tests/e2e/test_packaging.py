# SPDX-License-Identifier: MIT
"""What a sysop installs: the install step's layout, readable man pages, the
Debian package's control fields and file list, and the Windows zip."""

import os
import re
import subprocess
import tarfile
import zipfile
from pathlib import Path

import pytest

from conftest import BUILD_DIR, WINDOWS, host_build, posix_only, program
from test_hofmake import PLAYERS

SOURCE = Path(__file__).resolve().parents[2]
PAGES = ["melodata.1", "melo-install.1", "hofmake.1", "windows/melodata.1", "windows/install.1", "windows/hofmake.1"]
DEB_FILES = [
    "./usr/bin/hofmake", "./usr/bin/melo-install", "./usr/bin/melodata",
    "./usr/share/doc/melodrome-tools/README.md", "./usr/share/doc/melodrome-tools/changelog.gz",
    "./usr/share/doc/melodrome-tools/copyright",
    "./usr/share/doc/melodrome-tools/examples/PLAYER.MDR", "./usr/share/doc/melodrome-tools/examples/SONGS.DAT",
    "./usr/share/man/man1/hofmake.1.gz", "./usr/share/man/man1/melo-install.1.gz",
    "./usr/share/man/man1/melodata.1.gz",
]


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


@posix_only("the Windows build ships as a zip")
def test_install_puts_programs_pages_and_readme_under_the_prefix(tmp_path):
    result = run("cmake", "--install", str(BUILD_DIR), "--prefix", str(tmp_path))
    assert result.returncode == 0, result.stderr
    files = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file())
    assert files == [
        "bin/hofmake", "bin/melo-install", "bin/melodata",
        "share/doc/melodrome-tools/README.md", "share/doc/melodrome-tools/changelog.gz",
        "share/doc/melodrome-tools/copyright",
        "share/doc/melodrome-tools/examples/PLAYER.MDR", "share/doc/melodrome-tools/examples/SONGS.DAT",
        "share/man/man1/hofmake.1.gz", "share/man/man1/melo-install.1.gz", "share/man/man1/melodata.1.gz",
    ]
    # The installer never lands as bin/install, which would shadow the system's.
    assert not (tmp_path / "bin" / "install").exists()
    for program in ["melodata", "melo-install", "hofmake"]:
        version = run(str(tmp_path / "bin" / program), "--version")
        assert version.returncode == 0
        assert program in version.stdout


@posix_only("cron and the installed programs are POSIX's")
def test_the_readmes_crontab_line_runs_in_crons_bare_environment(tmp_path):
    """The line as the README gives it, with the programs where the package
    puts them, under cron's bare environment; its log's lines are dated."""
    root = tmp_path / "root"
    assert run("dpkg-deb", "-x", make_deb(BUILD_DIR, tmp_path), str(root)).returncode == 0
    readme = (SOURCE / "README.md").read_text()
    line = next(line.strip() for line in readme.splitlines() if line.strip().startswith("0 4 * * * "))
    command = line.split(None, 5)[5]
    drive = tmp_path / "d"
    door = drive / "BBS" / "MELO"
    door.mkdir(parents=True)
    (drive / "BBS" / "BULLET").mkdir()
    (door / "PLAYER.MDR").write_bytes(PLAYERS)
    assert "/usr/bin/hofmake " in command
    command = (command.replace("/srv/dos/d", str(drive)).replace("/usr/bin/hofmake", str(root / "usr/bin/hofmake"))
               .replace("/var/log/hofmake.log", str(tmp_path / "hofmake.log")))
    for night in range(2):
        result = subprocess.run(["env", "-i", "PATH=/usr/bin:/bin", "/bin/sh", "-c", command], capture_output=True,
                                text=True, stdin=subprocess.DEVNULL, start_new_session=True, timeout=30)
        assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
    log = (tmp_path / "hofmake.log").read_text().splitlines()
    assert len(log) == 6
    assert all(re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .+", entry) for entry in log), log
    assert log[-1].endswith(" Creating HOF.ANS & HOF.ASC...Done.")
    assert (door / "HOF.ASC").exists()
    # The listings are where the BBS shows them too.
    for name in ("HOF.ANS", "HOF.ASC"):
        assert (drive / "BBS" / "BULLET" / name).read_bytes() == (door / name).read_bytes()


@posix_only("the tool that writes them runs here")
def test_the_sample_files_are_the_demos(tmp_path):
    """The package's examples are what the demo's tool writes today."""
    assert subprocess.run([str(BUILD_DIR / ("demo_data.exe" if WINDOWS else "demo_data"))], cwd=tmp_path,
                          timeout=30).returncode == 0
    for name in ("SONGS.DAT", "PLAYER.MDR"):
        assert (tmp_path / name).read_bytes() == (SOURCE / "examples" / name).read_bytes(), name


@pytest.mark.parametrize("page", PAGES)
def test_man_pages_render_without_warnings(page):
    result = run("groff", "-ww", "-z", "-man", str(SOURCE / "man" / page))
    assert result.returncode == 0
    assert result.stderr == ""
    text = run("groff", "-man", "-Tutf8", "-P-cbou", str(SOURCE / "man" / page)).stdout
    for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"]:
        assert section in text, section


def make_deb(build, folder):
    """The Debian package of the build in `build`, made into `folder`."""
    result = run("cpack", "-G", "DEB", "-B", str(folder), cwd=str(build))
    assert result.returncode == 0, result.stdout + result.stderr
    debs = list(folder.glob("*.deb"))
    assert len(debs) == 1
    return str(debs[0])


def deb_files(deb):
    listing = run("dpkg-deb", "-c", deb).stdout.splitlines()
    return sorted(line.split()[-1] for line in listing if not line.startswith("d"))


def lintian_findings(deb):
    """lintian's errors and warnings on the package."""
    lint = run("lintian", "--display-level", ">=warning", deb)
    assert lint.returncode == 0, lint.stdout + lint.stderr
    return [line for line in lint.stdout.splitlines() if line[:2] in ("E:", "W:")]


@posix_only("the Windows build ships as a zip")
def test_the_debian_package(tmp_path):
    deb = make_deb(BUILD_DIR, tmp_path)
    fields = {}
    for name in ["Package", "Version", "Architecture", "Maintainer", "Section", "Depends", "Description"]:
        fields[name] = run("dpkg-deb", "-f", deb, name).stdout.strip()
    assert fields["Package"] == "melodrome-tools"
    assert fields["Version"].count(".") == 2
    assert fields["Architecture"] == run("dpkg", "--print-architecture").stdout.strip()
    assert "@" in fields["Maintainer"]
    assert fields["Section"] == "utils"
    assert "libc6" in fields["Depends"]
    assert fields["Description"].startswith("sysop tools")
    assert deb_files(deb) == DEB_FILES
    assert run("dpkg-deb", "-f", deb, "Recommends").stdout.strip() == "cups-client"
    # Every program is stripped and hardened, every page compressed: lintian
    # finds no error and no warning.
    assert lintian_findings(deb) == []


def elf_notes(path):
    """What readelf says of a program: its header, its program headers, its
    dynamic section and its ARM attributes."""
    return run("readelf", "-h", "-l", "-d", "-A", "-W", str(path)).stdout


@pytest.mark.parametrize("kind", ["aarch64", "pi32"])
def test_another_hosts_package(tmp_path, kind):
    """The Raspberry Pi packages: the 64-bit one for arm64 against its
    libraries; the 32-bit one for armhf with programs that need no library
    and no instruction the Pi 1's ARM1176 lacks, and its programs alone in
    a .tar.gz."""
    build = host_build(kind)
    deb = make_deb(build, tmp_path)
    architecture = run("dpkg-deb", "-f", deb, "Architecture").stdout.strip()
    depends = run("dpkg-deb", "-f", deb, "Depends").stdout.strip()
    files = deb_files(deb)
    assert run("dpkg-deb", "-f", deb, "Recommends").stdout.strip() == "cups-client"
    assert lintian_findings(deb) == []
    run("dpkg-deb", "-x", deb, str(tmp_path / "root"))
    programs = [tmp_path / "root/usr/bin" / name for name in ["melodata", "melo-install", "hofmake"]]
    if kind == "aarch64":
        assert architecture == "arm64"
        assert "libc6" in depends and "libstdc++6" in depends
        assert files == DEB_FILES
        for path in programs:
            assert "Machine:                           AArch64" in elf_notes(path), path
        return

    assert architecture == "armhf"
    assert depends == ""
    assert files == sorted(DEB_FILES + ["./usr/share/lintian/overrides/melodrome-tools"])
    for path in programs:
        notes = elf_notes(path)
        assert "Machine:                           ARM" in notes, path
        assert "Requesting program interpreter" not in notes and "(NEEDED)" not in notes, path
        # The ARM1176 is an ARMv6KZ with Thumb-1: no ARMv7, no Thumb-2.
        arch = next(line.split(":", 1)[1].strip() for line in notes.splitlines() if "Tag_CPU_arch:" in line)
        assert arch in ("v4T", "v5TE", "v6", "v6KZ"), notes
        assert "Tag_THUMB_ISA_use: Thumb-1" in notes, notes
        assert "Tag_ABI_VFP_args" not in notes  # soft float: no VFP registers needed

    name = "melodrome-tools-0.1.0-linux-arm"
    with tarfile.open(build / f"{name}.tar.gz") as archive:
        members = {m.name: m for m in archive.getmembers() if m.isfile()}
        assert sorted(members) == [f"{name}/{path}" for path in [
            "LICENSE", "README.md", "bin/hofmake", "bin/melo-install", "bin/melodata",
            "share/man/man1/hofmake.1.gz", "share/man/man1/melo-install.1.gz", "share/man/man1/melodata.1.gz"]]
        for path in programs:
            member = members[f"{name}/bin/{path.name}"]
            assert member.mode & 0o111 == 0o111
            # The same stripped program as the package's.
            assert archive.extractfile(member).read() == path.read_bytes(), path.name
        assert archive.extractfile(f"{name}/LICENSE").read() == (SOURCE / "LICENSE").read_bytes()
        assert archive.extractfile(f"{name}/README.md").read() == (SOURCE / "README.md").read_bytes()


def commands_without(folder, *hidden):
    """A folder for PATH holding every command of this machine but those
    whose names start with one of `hidden`, as on a host that lacks them."""
    folder.mkdir()
    for place in ["/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"]:
        for command in Path(place).iterdir() if Path(place).is_dir() else []:
            if not command.name.startswith(hidden) and not (folder / command.name).exists():
                (folder / command.name).symlink_to(command)
    return str(folder)


DEBIANS_TOOLS = ("dpkg", "apt")


@posix_only("the build script is POSIX's")
@pytest.mark.parametrize("mode, hidden, code, said", [
    ("", DEBIANS_TOOLS, 0, ""),
    ("", DEBIANS_TOOLS + ("cmake",), 1, "install-deps: please install: cmake\n"),
    ("", DEBIANS_TOOLS + ("c++", "g++", "clang++"), 1, "install-deps: please install: c++\n"),
    ("test", DEBIANS_TOOLS, 0, "install-deps: not a Debian system; this needs what these Debian packages hold"),
])
def test_the_build_needs_only_a_compiler_cmake_and_make_without_debians_tools(tmp_path, mode, hidden, code, said):
    path = commands_without(tmp_path / "bin", *hidden)
    result = subprocess.run(["/bin/sh", str(SOURCE / "scripts/install-deps")] + ([mode] if mode else []),
                            capture_output=True, text=True, timeout=60, env={"PATH": path, "HOME": str(tmp_path)})
    assert (result.returncode, result.stdout) == (code, "")
    assert result.stderr.startswith(said) and (said or result.stderr == "")


@posix_only("it builds this machine's demo, as the native run does")
def test_make_demo_on_a_fresh_machine_without_googletest_or_debians_tools(terminal, tmp_path):
    """A clone of what is committed, built as a sysop's machine would build
    it, on a host without Debian's package tools: GoogleTest is not to be
    found, and the demo still starts."""
    clone = tmp_path / "clone"
    result = run("git", "clone", "-q", str(SOURCE), str(clone))
    assert result.returncode == 0, result.stderr
    path = commands_without(tmp_path / "bin", *DEBIANS_TOOLS)
    # The build's output goes to a log; the song utility that make demo
    # starts at the end draws on the terminal all the same.
    t = terminal(f"PATH={path} make demo CMAKE_FLAGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > make.log 2>&1",
                 workdir=clone)
    t.wait_text("4. Exit Program.", timeout=400)
    t.send("4")
    assert t.wait_shell() == 0
    log = (clone / "make.log").read_text()
    assert "GoogleTest not found: the tests are not built" in log
    assert not (clone / "build" / "unit_tests").exists()
    for name in ["melodata", "install", "hofmake"]:
        assert (clone / "build" / name).exists()


@pytest.mark.skipif(not WINDOWS, reason="the zip is the Windows build's")
def test_the_windows_zip_holds_programs_that_run_alone(tmp_path):
    result = run("cpack", "-G", "ZIP", "-B", str(tmp_path), cwd=str(BUILD_DIR))
    assert result.returncode == 0, result.stdout + result.stderr
    zips = list(tmp_path.glob("*.zip"))
    assert [z.name for z in zips] == ["melodrome-tools-0.1.0-windows-x86_64.zip"]
    with zipfile.ZipFile(zips[0]) as archive:
        names = sorted(archive.namelist())
        # At the top: unpacked into C:\Melodrome, the programs are there.
        assert names == ["LICENSE", "README.md", "examples/", "examples/PLAYER.MDR", "examples/SONGS.DAT",
                         "hofmake.exe", "hofmake.txt", "install.exe", "install.txt", "melodata.exe", "melodata.txt"]
        archive.extractall(tmp_path / "unpacked")
    folder = tmp_path / "unpacked"
    for name in ["melodata", "install", "hofmake"]:
        manual = (folder / f"{name}.txt").read_bytes()
        assert b"NAME\r\n" in manual and b"\x08" not in manual  # plain text for Notepad
        # The Windows manual: its programs, not the Linux ones.
        assert f"{name}.exe".encode() in manual
        assert b"melo-install" not in manual and b"cron" not in manual and b"/srv/" not in manual
    for name in ["melodata", "install", "hofmake"]:
        exe = folder / f"{name}.exe"
        assert exe.read_bytes()[:2] == b"MZ"
        # Linked statically: only the system's own libraries are needed.
        dlls = {line.split()[-1].lower() for line in run("x86_64-w64-mingw32-objdump", "-p", str(exe)).stdout.splitlines()
                if "DLL Name:" in line}
        assert dlls <= {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "winspool.drv", "user32.dll", "rstrtmgr.dll"}, dlls
        version = run(str(SOURCE / "scripts" / "wine-run"), str(exe), "--version")
        assert version.returncode == 0 and version.stdout.split()[0].endswith(name), version
