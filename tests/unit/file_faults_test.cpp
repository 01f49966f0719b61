// SPDX-License-Identifier: MIT
// Every read, write, rename and sync of each operation made to fail in turn:
// the program ends with the runtime error report and the right number, and
// the files are as they were or as they should be after the operation,
// never missing, shorter or cut mid-record.

#include "file_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "add_song.h"
#include "delete_song.h"
#include "dos_error.h"
#include "hall_of_fame.h"
#include "install_menu.h"
#include "song_fixture.h"
#include "songlist.h"

namespace {

struct Failure {
  int error;  // errno
  int code;   // the DOS number it must end with
};
constexpr Failure kDiskFull{ENOSPC, dos::DiskWriteError};
constexpr Failure kDiskBroken{EIO, dos::HardwareFailure};

const char* CallName(FileCall call) {
  switch (call) {
    case FileCall::Read: return "read";
    case FileCall::Write: return "write";
    case FileCall::Rename: return "rename";
    case FileCall::Sync: return "sync";
    case FileCall::ListFolder: return "folder read";
    case FileCall::Close: return "close";
    case FileCall::SyncFolder: return "folder sync";
  }
  return "?";
}

class FileFaultsTest : public TempDirTest {
 protected:
  void TearDown() override {
    DisarmFileFaults();
    TempDirTest::TearDown();
  }

  // Runs `flow` once to count its calls, then once for each call of each
  // kind made to fail. `prepare` lays the files down before each run;
  // `check` looks at them afterwards, given the exit code.
  void EachFailurePoint(const std::function<void()>& prepare, void (*flow)(Console&), const std::string& keys,
                        std::initializer_list<FileCall> calls, Failure failure,
                        const std::function<void(int code)>& check) {
    prepare();
    DisarmFileFaults();
    ASSERT_EQ(RunFlow(flow, keys), 0) << "the flow must succeed without faults";
    check(0);
    for (FileCall call : calls) {
      DisarmFileFaults();
      prepare();
      ASSERT_EQ(RunFlow(flow, keys), 0);
      int points = FileCallCount(call);
      for (int nth = 1; nth <= points; ++nth) {
        SCOPED_TRACE(std::string(CallName(call)) + " #" + std::to_string(nth) + " of " + std::to_string(points));
        prepare();
        ArmFileFault(call, nth, failure.error);
        int code = RunFlow(flow, keys);
        DisarmFileFaults();
        EXPECT_EQ(code, call == FileCall::Write && printing_ ? dos::DeviceWriteFault : failure.code);
        check(code);
      }
    }
  }

  int RunFlow(void (*flow)(Console&), const std::string& keys) {
    ScriptedConsole scripted(keys);
    int code = RunOnConsole(scripted.console, flow);
    report_ = scripted.backend.standard_output;
    return code;
  }

  bool printing_ = false;  // printer writes fail as a device: 160
  std::string report_;
};

TEST_F(FileFaultsTest, AddingLeavesTheOldFileOrTheOldFileAndTheSong) {
  const std::string before = SongFileBytes(NumberedSongs(3));
  const std::string after = SongFileBytes(NumberedSongs(3)) + [] {
    SongBytes bytes = EncodeSongRecord(StoredSong({'2', "New", 4, "clue ", "lyrics "}));
    return std::string(bytes.begin(), bytes.end());
  }();
  for (Failure failure : {kDiskFull, kDiskBroken}) {
    EachFailurePoint([&] { WriteFile("SONGS.DAT", before); }, AddSong, "2clue\r\rNew\rlyrics\r\ra",
                     {FileCall::Read, FileCall::Write}, failure, [&](int code) {
                       EXPECT_EQ(ReadFile("SONGS.DAT"), code == 0 ? after : before);
                       if (code != 0) {
      EXPECT_NE(report_.find("Runtime error "), std::string::npos);
    }
                     });
  }
}

TEST_F(FileFaultsTest, DeletingLeavesTheOldFileOrTheNewOne) {
  const std::string before = SongFileBytes(NumberedSongs(400));
  std::vector<PlainSong> left = NumberedSongs(400);
  left.erase(left.begin() + 199);
  for (std::size_t i = 199; i < left.size(); ++i) left[i].number = static_cast<std::int16_t>(i + 1);
  const std::string after = SongFileBytes(left);
  EachFailurePoint([&] { WriteFile("SONGS.DAT", before); }, DeleteSong, "200\ry",
                   {FileCall::Read, FileCall::Write, FileCall::Sync, FileCall::Rename}, kDiskBroken,
                   [&](int code) { EXPECT_EQ(ReadFile("SONGS.DAT"), code == 0 ? after : before); });
}

TEST_F(FileFaultsTest, ListingToThePrinterFileReportsEachFailure) {
  const std::string songs = SongFileBytes(NumberedSongs(30));
  SetEnv("MELO_LPT1", (dir_ / "printer.txt").string());
  printing_ = true;
  EachFailurePoint([&] { WriteFile("SONGS.DAT", songs); }, PrintSonglist, "ap ", {FileCall::Read, FileCall::Write},
                   kDiskBroken, [&](int code) {
                     EXPECT_EQ(ReadFile("SONGS.DAT"), songs);
                     if (code != 0) {
      EXPECT_EQ(report_.substr(0, 14), "Runtime error ");
    }
                   });
}

TEST_F(FileFaultsTest, TheInstallersWritesReportEachFailure) {
  std::filesystem::create_directories("door");
  std::filesystem::create_directories("bbs");
  const std::string keys = "f5\r60\r1\r1" "door\rbbs\rMELO\rMy BBS\rSysop\rA.ANS\rA.ASC\r\rr ";
  auto prepare = [] {
    std::filesystem::remove("door/MELO.CFG");
    std::filesystem::remove("bbs/MELO.BAT");
  };
  EachFailurePoint(prepare, RunInstall, keys, {FileCall::Write}, kDiskFull, [&](int code) {
    std::string config = ReadFile("door/MELO.CFG");
    // The batch file comes only after a complete configuration file.
    if (std::filesystem::exists("bbs/MELO.BAT")) {
      EXPECT_EQ(std::count(config.begin(), config.end(), '\n'), 9);
    }
    if (code == 0) {
      EXPECT_TRUE(ReadFile("bbs/MELO.BAT").ends_with("CD\\\r\n"));
    } else {
      EXPECT_NE(report_.find("Runtime error 101 at install/"), std::string::npos);
    }
  });
}

TEST_F(FileFaultsTest, TheHallOfFameLeavesThePlayerFileAloneAndTheListingsInOrder) {
  std::string players;
  for (int i = 0; i < 200; ++i) {
    std::string record(90, '\0');
    record[0] = 4;
    record.replace(1, 4, "name");
    record[36] = 1;
    record[81] = static_cast<char>(i);
    players += record;
  }
  std::string complete_ans, complete_asc;
  EachFailurePoint(
      [&] {
        WriteFile("PLAYER.MDR", players);
        WriteFile("HOF.ANS", "old ANSI list");
        WriteFile("HOF.ASC", "old plain list");
      },
      [](Console& console) { RunHofmake(console, {}); }, "", {FileCall::Read, FileCall::Write, FileCall::Sync, FileCall::Rename}, kDiskFull,
      [&](int code) {
        EXPECT_EQ(ReadFile("PLAYER.MDR"), players);
        if (code == 0) {
          complete_ans = ReadFile("HOF.ANS");
          complete_asc = ReadFile("HOF.ASC");
        }
        // Each listing is yesterday's or complete, and HOF.ASC is new only
        // after HOF.ANS is; no temporary file is left behind.
        std::string ans = ReadFile("HOF.ANS"), asc = ReadFile("HOF.ASC");
        EXPECT_TRUE(ans == "old ANSI list" || ans == complete_ans);
        EXPECT_TRUE(asc == "old plain list" || (asc == complete_asc && ans == complete_ans));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3);
      });
}

}  // namespace
