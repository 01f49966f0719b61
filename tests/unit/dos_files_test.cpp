// SPDX-License-Identifier: MIT
#include "dos_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "as_user.h"
#include "dos_error.h"
#include "file_faults.h"
#include "printer.h"
#include "scripted_console.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Record = std::array<std::uint8_t, 4>;

class RecordFileTest : public TempDirTest {};

TEST_F(RecordFileTest, WritesReadsAndCountsWholeRecords) {
  RecordFile file("DATA.BIN", 4);
  file.Rewrite();
  file.Write(Record{1, 2, 3, 4});
  file.Write(Record{5, 6, 7, 8});
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(file.Size(), 2);
  file.Seek(1);
  Record record{};
  file.Read(record);
  EXPECT_EQ(record, (Record{5, 6, 7, 8}));
  EXPECT_TRUE(file.Eof());
  file.Seek(5);  // past the end is allowed
  EXPECT_TRUE(file.Eof());
  file.Close();
  EXPECT_EQ(ReadFile("DATA.BIN"), std::string("\1\2\3\4\5\6\7\x08", 8));
}

TEST_F(RecordFileTest, ATrailingPartIsNotCountedAndReadingItIsAShortRead) {
  WriteFile("DATA.BIN", std::string(10, 'x'));
  RecordFile file("data.bin", 4);
  file.Reset();
  EXPECT_EQ(file.Size(), 2);
  Record record{};
  file.Read(record);
  file.Read(record);
  EXPECT_FALSE(file.Eof());
  EXPECT_EQ(ErrorOf([&] { file.Read(record); }), dos::DiskReadError);
}

TEST_F(RecordFileTest, FailuresCarryTheirDosNumbers) {
  fs::create_directory("SUB");
  RecordFile missing("NONE.DAT", 4);
  RecordFile no_folder("NOWHERE\\NONE.DAT", 4);
  RecordFile folder("SUB", 4);
  RecordFile closed("X.DAT", 4);
  RecordFile bad_drive("Q:\\X.DAT", 4);
  UnsetEnv("MELO_DRIVE_Q");
  Record record{};
  EXPECT_EQ(ErrorOf([&] { missing.Reset(); }), dos::FileNotFound);
  EXPECT_EQ(ErrorOf([&] { no_folder.Reset(); }), dos::PathNotFound);
  EXPECT_EQ(ErrorOf([&] { no_folder.Rewrite(); }), dos::PathNotFound);
  EXPECT_EQ(ErrorOf([&] { folder.Reset(ModeRead); }), dos::AccessDenied);
  EXPECT_EQ(ErrorOf([&] { bad_drive.Reset(); }), dos::InvalidDrive);
  EXPECT_EQ(ErrorOf([&] { closed.Read(record); }), dos::FileNotOpen);
  EXPECT_EQ(ErrorOf([&] { closed.Write(record); }), dos::FileNotOpen);
  EXPECT_EQ(ErrorOf([&] { closed.Size(); }), dos::FileNotOpen);
  EXPECT_EQ(ErrorOf([&] { closed.Eof(); }), dos::FileNotOpen);
  EXPECT_EQ(ErrorOf([&] { closed.Close(); }), dos::FileNotOpen);
  EXPECT_EQ(missing.TryReset(), dos::FileNotFound);
}

#ifndef _WIN32  // file permissions, a second process and sh are POSIX's
// A file longer than its format allows, however little of it the disk
// holds, is refused at its open: nothing of it is read or copied.
TEST_F(RecordFileTest, AFileLongerThanItsBoundIsRefusedAtItsOpen) {
  WriteFile("DATA.DAT", "");
  fs::resize_file("DATA.DAT", 1LL << 32);  // sparse
  RecordFile file("DATA.DAT", 4);
  file.Bound(4000, "1000 records");
  EXPECT_EQ(file.TryReset(ModeRead), dos::DiskReadError);
  EXPECT_FALSE(file.IsOpen());
  DosError error = file.OpenFailure(dos::DiskReadError);
  EXPECT_EQ(error.Reason(), "4294967296 bytes, longer than the 4000 bytes (1000 records) it can hold");
  fs::resize_file("DATA.DAT", 4001);
  EXPECT_EQ(file.TryReset(ModeRead), dos::DiskReadError);
  fs::resize_file("DATA.DAT", 4000);
  EXPECT_EQ(file.TryReset(ModeRead), 0);
  EXPECT_EQ(file.Size(), 1000);
  file.Close();
}

TEST_F(RecordFileTest, AReadOnlyFileRefusesReadWriteAccess) {
  WriteFile("RO.DAT", "abcd");
  fs::permissions("RO.DAT", fs::perms::owner_read | fs::perms::others_read);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // The result of each open as an exit code: both must hold.
  int result = RunAsOrdinaryUser([] {
    RecordFile file("ro.dat", 4);
    if (file.TryReset(ModeReadWrite) != dos::AccessDenied) return 1;
    if (file.TryReset(ModeRead) != 0) return 2;
    return 0;
  });
  EXPECT_EQ(result, 0);
}
#endif

TEST_F(RecordFileTest, AFullDiskIsAShortWrite) {
  WriteFile("FULL.DAT", "");
  RecordFile file("FULL.DAT", 4);
  file.Reset(ModeWrite);
  ArmFileFault(FileCall::Write, 1, ENOSPC);
  // The record waits in the buffer; closing must report that it was lost.
  EXPECT_EQ(ErrorOf([&] {
              file.Write(Record{});
              file.Close();
            }),
            dos::DiskWriteError);
  DisarmFileFaults();
  EXPECT_FALSE(file.IsOpen());
}

// Reads ahead and writes behind must never show: any mix of seeks, reads,
// writes and truncations gives what plain unbuffered file access would.
TEST_F(RecordFileTest, BufferingIsInvisibleToAnyMixOfOperations) {
  constexpr int kSize = 401;
  std::mt19937 random(7);
  std::string model;  // what the file must hold
  long position = 0;
  RecordFile file("MIX.DAT", kSize);
  file.Rewrite();
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    long records = static_cast<long>(model.size() / kSize);
    switch (random() % 5) {
      case 0:  // a jump, sometimes past the end
        position = static_cast<long>(random() % static_cast<unsigned>(records + 3));
        file.Seek(position);
        break;
      case 1:
      case 2: {  // writes: new records come in runs, as when copying
        int run = random() % 3 == 0 ? static_cast<int>(random() % 400) : 1;
        for (int k = 0; k < run; ++k) {
          std::vector<std::uint8_t> record(kSize, static_cast<std::uint8_t>(step + k));
          record[0] = static_cast<std::uint8_t>(step >> 8);
          file.Write(record);
          std::size_t at = static_cast<std::size_t>(position) * kSize;
          if (model.size() < at) model.resize(at, '\0');
          model.replace(at, std::min<std::size_t>(kSize, model.size() - at),
                        std::string(record.begin(), record.end()));
          ++position;
        }
        break;
      }
      case 3: {
        std::vector<std::uint8_t> record(kSize);
        if (position < records) {
          file.Read(record);
          ASSERT_EQ(std::string(record.begin(), record.end()),
                    model.substr(static_cast<std::size_t>(position) * kSize, kSize));
          ++position;
        } else {
          EXPECT_TRUE(file.Eof());
        }
        break;
      }
      case 4:
        if (random() % 20 == 0) {
          file.Truncate();
          model.resize(static_cast<std::size_t>(position) * kSize, '\0');
        }
        break;
    }
    ASSERT_EQ(file.Size(), static_cast<long>(model.size() / kSize));
    ASSERT_EQ(file.Eof(), static_cast<std::size_t>(position) * kSize >= model.size());
  }
  file.Close();
  EXPECT_EQ(ReadFile("MIX.DAT"), model);
}

// What another program adds to a file once it is open is never read: the
// records, the copy and the end all stop at the length at the open.
TEST_F(RecordFileTest, ReadsStopAtTheLengthAtTheOpen) {
  WriteFile("SONGS.DAT", "abcdefgh");
  RecordFile file("SONGS.DAT", 4);
  file.Reset(ModeRead);
  {
    std::ofstream grow("SONGS.DAT", std::ios::binary | std::ios::app);
    grow << std::string(100000, 'x');
  }
  EXPECT_EQ(file.Size(), 2);
  Record record{};
  file.Read(record);
  file.Read(record);
  EXPECT_EQ(std::string(record.begin(), record.end()), "efgh");
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(ErrorOf([&] { file.Read(record); }), dos::DiskReadError);
  RecordFile copy("SONGS.BAK", 4);
  copy.RewriteAside({});
  file.CopyTo(copy);
  copy.Commit();
  EXPECT_EQ(ReadFile("SONGS.BAK"), "abcdefgh");
  file.Close();
}

TEST_F(RecordFileTest, NamesInAnotherCaseUseTheExistingEntry) {
  WriteFile("SONGS.DAT", "old!old!");
  RecordFile file("songs.dat", 4);
  file.Rewrite();
  file.Write(Record{'n', 'e', 'w', '!'});
  file.Close();
  EXPECT_EQ(ReadFile("SONGS.DAT"), "new!");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);

  RecordFile fresh("New.Dat", 4);
  fresh.Rewrite();
  fresh.Close();
  EXPECT_TRUE(fs::exists(dir_ / "New.Dat"));  // a new file gets the name as written
}

TEST_F(RecordFileTest, EraseAndRenameKeepDosRules) {
  WriteFile("songs.Tmp", "abcd");
  WriteFile("OTHER.DAT", "efgh");
  RecordFile file("SONGS.TMP", 4);
  EXPECT_EQ(ErrorOf([&] { file.Rename("other.dat"); }), dos::AccessDenied);  // never onto a file
  file.Rename("SONGS.DAT");
  EXPECT_EQ(file.Name(), "SONGS.DAT");
  EXPECT_EQ(ReadFile("SONGS.DAT"), "abcd");
  EXPECT_FALSE(fs::exists(dir_ / "songs.Tmp"));
  file.Rename("Songs.Dat");  // only the letter case changes: the same entry
  EXPECT_EQ(ReadFile("Songs.Dat"), "abcd");
  file.Erase();
  EXPECT_FALSE(fs::exists(dir_ / "Songs.Dat"));
  EXPECT_EQ(ErrorOf([&] { file.Erase(); }), dos::FileNotFound);
  EXPECT_EQ(ErrorOf([] { RenameFile("NONE", "ALSO.NONE"); }), dos::FileNotFound);
}

#ifndef _WIN32  // file permissions, a second process and sh are POSIX's
TEST_F(RecordFileTest, DenyWriteKeepsOtherLockingProgramsFromWriting) {
  WriteFile("PLAYER.MDR", "abcd");
  RecordFile file("PLAYER.MDR", 4);
  file.Reset(ModeReadWrite | ShareDenyWrite);
  // Locks belong to processes: the other program is a child.
  auto other_open = [](int mode) {
    pid_t pid = ::fork();
    if (pid == 0) {
      RecordFile other("player.mdr", 4);
      ::_exit(other.TryReset(mode));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(other_open(ModeReadWrite | ShareDenyAll), dos::AccessDenied);
  EXPECT_EQ(other_open(ModeRead | ShareDenyWrite), 0);  // readers may share
  file.Close();
  EXPECT_EQ(other_open(ModeReadWrite | ShareDenyAll), 0);
}
#endif

class TextFileTest : public TempDirTest {
 protected:
  ScriptedConsole scripted;
};

TEST_F(TextFileTest, WritesLinesWithCrLfAndReplacesALongerFile) {
  WriteFile("HOF.ASC", std::string(100, 'o'));
  TextFile file(scripted.console, "hof.asc");
  file.Rewrite();
  file.WriteLine("Score:");
  file.WriteNumber(-5);
  file.WriteLine();
  file.Close();
  EXPECT_EQ(ReadFile("HOF.ASC"), "Score:\r\n-5\r\n");
  EXPECT_EQ(ErrorOf([&] { file.Write("x"); }), dos::FileNotOpen);
}

TEST_F(TextFileTest, TheEmptyNameIsTheStandardOutput) {
  TextFile file(scripted.console, "");
  file.Rewrite();
  file.WriteLine("redirected");
  file.Close();
  EXPECT_EQ(scripted.backend.standard_output, "redirected\r\n");
  EXPECT_EQ(scripted.backend.transcript, "");

  // When the standard output is the console's own terminal, text goes through
  // the screen model so that it scrolls with everything else.
  scripted.backend.owns_standard_output = true;
  file.Rewrite();
  file.Write("on screen");
  file.Close();
  EXPECT_EQ(scripted.backend.transcript, "on screen");
  EXPECT_EQ(scripted.console.GetScreen().RowText(0), "on screen");
}

TEST_F(TextFileTest, TheSecondCloseOfTheStandardOutputFindsItClosed) {
  TextFile file(scripted.console, "");
  file.Rewrite();
  file.Close();
  EXPECT_EQ(ErrorOf([&] { file.Close(); }), dos::FileNotOpen);
}

TEST_F(TextFileTest, FailuresCarryTheirDosNumbers) {
  fs::create_directory("SUB");
  TextFile folder(scripted.console, "SUB");
  EXPECT_EQ(ErrorOf([&] { folder.Rewrite(); }), dos::AccessDenied);
  TextFile full(scripted.console, "FULL.TXT");
  full.Rewrite();
  full.Write("lost");
  ArmFileFault(FileCall::Write, 1, ENOSPC);
  EXPECT_EQ(ErrorOf([&] { full.Close(); }), dos::DiskWriteError);
  DisarmFileFaults();
}

#ifndef _WIN32  // file permissions, a second process and sh are POSIX's
TEST_F(TextFileTest, APrintCommandThatSaysMuchDoesNotHoldThePrinterUp) {
  // More than a pipe holds, on its standard error, before it reads a byte.
  SetEnv("MELO_LPT1", "|head -c 200000 /dev/zero >&2; cat > /dev/null");
  TextFile printer(scripted.console, "LPT1");
  printer.Rewrite();
  printer.WriteLine("page");
  printer.Close();
  SetEnv("MELO_LPT1", "|head -c 200000 /dev/zero >&2; echo 'queue full' >&2; exit 3");
  TextFile failing(scripted.console, "LPT1");
  failing.Rewrite();
  try {
    failing.Close();
    ADD_FAILURE() << "a command that failed is a printer failure";
  } catch (const DosError& error) {
    EXPECT_EQ(error.Code(), dos::DeviceWriteFault);
  }
}
#endif

// Stored text reaches no output as control bytes: the screen shows their
// glyphs, a redirected standard output the same glyphs as UTF-8 text (or
// "?" in code page 437, for such a terminal), a file "?", and only the
// program's own line ends stay.
TEST_F(TextFileTest, StoredTextGoesOutWithoutItsControlBytes) {
  const std::string stored = "a\nb\rc\x1b[2J\x07\x7f\x01\xe9";
  // A line of the program's "> " and the stored text, to the standard output.
  auto list = [&](ScriptedConsole& console) {
    TextFile out(console.console, "");
    out.Rewrite();
    out.Write("> ");
    out.WriteStored(stored);
    out.WriteLine();
    out.Close();
  };
  for (const char* charset : {"UTF-8", "CP437"}) {
    SetEnv("MELO_CHARSET", charset);
    ScriptedConsole console;
    list(console);
    EXPECT_EQ(console.backend.standard_output, charset[0] == 'U' ? "> a\u25D9b\u266Ac\u2190[2J\u2022\u2302\u263A\u0398\r\n"
                                                                 : "> a?b?c?[2J???\xe9\r\n");
  }
  {
    ScriptedConsole console;
    console.backend.owns_standard_output = true;
    list(console);
    EXPECT_EQ(console.console.GetScreen().RowText(0), "> a\nb\rc\x1b[2J\x07\x7f\x01\xe9");
    EXPECT_EQ(console.console.GetScreen().CursorRow(), 1);
  }
  TextFile file(scripted.console, "LIST.TXT");
  file.Rewrite();
  file.WriteStored(stored);
  file.WriteLine();
  file.Close();
  EXPECT_EQ(ReadFile("LIST.TXT"), "a?b?c?[2J???\xe9\r\n");

  // The printer: code page 437 as a DOS printer had it, or UTF-8 glyphs for
  // the spooler.
  EXPECT_EQ(PrinterBytes(stored, false, true), "a?b?c?[2J???\xe9");
  EXPECT_EQ(PrinterBytes(stored, true, true), "a\u25d9b\u266ac\u2190[2J\u2022\u2302\u263a\u0398");
  EXPECT_EQ(PrinterBytes("line\r\n\f", true, false), "line\r\n\f");
  EXPECT_EQ(PrinterBytes("line\r\n\xe9", false, false), "line\r\n\xe9");
}

TEST_F(TextFileTest, ThePrinterFollowsItsSetting) {
  SetEnv("MELO_LPT1", (dir_ / "printer.out").string());
  for (int job = 0; job < 2; ++job) {
    TextFile printer(scripted.console, "LPT1");
    printer.Rewrite();
    printer.WriteLine("page");
    printer.Close();
  }
  EXPECT_EQ(ReadFile("printer.out"), "page\r\npage\r\n");  // a printer adds pages

  // A file is this host's text: UTF-8, or code page 437 for such a terminal.
  SetEnv("MELO_LPT1", (dir_ / "text.out").string());
  for (const char* charset : {"UTF-8", "CP437"}) {
    SetEnv("MELO_CHARSET", charset);
    TextFile printer(scripted.console, "LPT1");
    printer.Rewrite();
    printer.WriteStored("Caf\x82");
    printer.WriteLine();
    printer.Close();
  }
  EXPECT_EQ(ReadFile("text.out"), "Caf\xc3\xa9\r\nCaf\x82\r\n");

  // The commands are the host's shell's: sh, or on Windows cmd (which, in
  // Wine, has no filter to pipe into, so only the failures are tried).
#ifndef _WIN32
  SetEnv("MELO_LPT1", "|cat > piped.out");
  TextFile piped(scripted.console, "lpt1");
  piped.Rewrite();
  piped.WriteLine("through a command");
  piped.Close();
  EXPECT_EQ(ReadFile("piped.out"), "through a command\r\n");
#endif

  struct Case {
    const char* setting;
    bool fails_at_open;
  };
  const Case failing[] = {
#ifdef _WIN32
      {"|exit 3", false},                                 // the command reports a failure
      {"|C:\\nonexistent\\spooler.exe", false},          // the command is missing
      {"C:\\nonexistent\\folder\\printer.out", true},    // the device cannot be opened
#else
      {"|cat >/dev/null; exit 3", false},                 // the command reports a failure
      {"|exec /nonexistent/spooler", false},              // the command is missing
      {"/nonexistent/folder/printer.out", true},           // the device cannot be opened
#endif
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.setting);
    SetEnv("MELO_LPT1", c.setting);
    TextFile printer(scripted.console, "LPT1");
    int at_open = ErrorOf([&] { printer.Rewrite(); });
    if (c.fails_at_open) {
      EXPECT_EQ(at_open, dos::DeviceWriteFault);
      continue;
    }
    ASSERT_EQ(at_open, 0);
    int at_close = ErrorOf([&] {
      printer.WriteLine("x");
      printer.Close();
    });
    EXPECT_EQ(at_close, dos::DeviceWriteFault);
  }
}

}  // namespace
