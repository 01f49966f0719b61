// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dos_error.h"
#include "dos_files.h"
#include "door_batch.h"
#include "node_config.h"
#include "program.h"
#include "questionnaire.h"
#include "scripted_console.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Lines 3 to 9 of every configuration file written from BaseAnswers().
const std::string kConfigTail =
    "N\r\n"
    "$A\r\n"
    "30\r\n"
    "Ada Quill\r\n"
    "Velmarsh BBS\r\n"
    "C:\\BBS\\BULLET\\SCORES.ANS\r\n"
    "C:\\BBS\\BULLET\\SCORES.ASC\r\n";

// Drive D holds the door and the nodes, drive C the BBS; the writers run in
// D:\BBS, as after a questionnaire.
class InstallFilesTest : public TempDirTest {
 protected:
  // Two host folders stand in for the DOS drives. The tests depend on the order here: folders,
  // then the drive variables, then the current directory, then a clean screen.
  void SetUp() override {
    // This goes first because every path below is built under dir_.
    TempDirTest::SetUp();
    // The writers do not make folders: a missing door or BBS directory is an error, as the last
    // test shows. So the door, BBS and four node directories must be there beforehand.
    for (const char* dir : {"d/BBS/MELO", "d/BBS/NODE1", "d/BBS/NODE2", "d/BBS/NODE3", "d/BBS/NODE4", "c/BBS"}) {
      fs::create_directories(dir_ / dir);
    }
    // With these two variables a path such as D:\BBS\MELO lands in dir_/d/BBS/MELO, where Door()
    // looks for it.
    SetEnv("MELO_DRIVE_D", (dir_ / "d").string());
    SetEnv("MELO_DRIVE_C", (dir_ / "c").string());
    // Names without a drive resolve from here: LINES.TXT falls into d/BBS, and \MELO.CFG into the
    // root of d.
    fs::current_path(dir_ / "d/BBS");
    // The attribute is set before clearing so that the blank cells take it too; the progress line
    // is later checked for the same 0x1F.
    scripted.console.SetAttribute(0x1F);
    scripted.console.ClearScreen();
  }

  // Gives a complete set of answers, so that a test changes only the fields it is about. Up to
  // four nodes have a folder made by SetUp().
  static InstallAnswers BaseAnswers(int nodes = 1) {
    InstallAnswers a;
    a.GamesText = "$A";
    a.MinutesText = "30";
    a.NodeCount = static_cast<std::int16_t>(nodes);
    // Node directories count from 1 in their names but from 0 in the array: node 2 is NodeDirs[1].
    // With a single node the array is left alone, because the files then use BbsDir.
    if (nodes > 1) {
      for (int n = 1; n <= nodes; ++n) a.NodeDirs[n - 1] = "D:\\BBS\\NODE" + std::to_string(n);
    }
    a.DropFileName = "DORINFO1.DEF";
    a.DoorDir = "D:\\BBS\\MELO";
    a.BbsDir = "C:\\BBS";
    a.BatchName = "MELO";
    a.BbsName = "Velmarsh BBS";
    a.SysopName = "Ada Quill";
    a.AnsiListPath = "C:\\BBS\\BULLET\\SCORES.ANS";
    a.AsciiListPath = "C:\\BBS\\BULLET\\SCORES.ASC";
    return a;
  }

  // Both writers, as a recording runs them; gives the exit code.
  int Record(const InstallAnswers& answers) {
    // RunOnConsole turns a runtime error into an exit code and a report. The configuration files
    // come first, so an error among them means that the batch file is not begun.
    return RunOnConsole(scripted.console, [&](Console& console) {
      WriteNodeConfigs(console, answers);
      WriteDoorBatch(console, answers);
    });
  }

  // A directory is listed in no fixed order, so the names are sorted to be compared with a literal
  // list. The order is by character code: capitals come before small letters, and MELO3.CFG before
  // melo1.cfg. Folders are listed as well as files.
  static std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path Door() const { return dir_ / "d/BBS/MELO"; }
  fs::path Bbs() const { return dir_ / "c/BBS"; }
  const Screen& GetScreen() const { return scripted.console.GetScreen(); }

  // Each test gets a new fixture object, so the transcript, delays and screen start fresh for each
  // test but add up over the cases inside one.
  ScriptedConsole scripted;
};

// Checks the whole content of each file as well as the set of names, so a file too many fails just
// as a missing one does.
TEST_F(InstallFilesTest, OneConfigurationFileANodeWithItsDropFile) {
  struct File {
    std::string name;
    std::string head;  // lines 1 and 2
  };
  struct Case {
    int nodes;
    std::string drop;
    std::vector<File> files;
  };
  // A full drop file name stays the same for all nodes and is told apart by directory: node 2
  // reads D:\BBS\NODE2\DORINFO1.DEF. The bare DORINFO is numbered instead and stays in the BBS
  // directory, where node 2 reads C:\BBS\DORINFO2.DEF. A single node gets number 1 and the BBS
  // directory either way.
  const std::vector<Case> cases = {
      {1, "DORINFO1.DEF", {{"MELO.CFG", "C:\\BBS\\\r\nDORINFO1.DEF\r\n"}}},
      {1, "DORINFO", {{"MELO.CFG", "C:\\BBS\\\r\nDORINFO1.DEF\r\n"}}},
      {1, "DOOR.SYS", {{"MELO.CFG", "C:\\BBS\\\r\nDOOR.SYS\r\n"}}},
      {3, "DORINFO1.DEF",
       {{"MELO1.CFG", "D:\\BBS\\NODE1\\\r\nDORINFO1.DEF\r\n"},
        {"MELO2.CFG", "D:\\BBS\\NODE2\\\r\nDORINFO1.DEF\r\n"},
        {"MELO3.CFG", "D:\\BBS\\NODE3\\\r\nDORINFO1.DEF\r\n"}}},
      {3, "DORINFO",
       {{"MELO1.CFG", "C:\\BBS\\\r\nDORINFO1.DEF\r\n"},
        {"MELO2.CFG", "C:\\BBS\\\r\nDORINFO2.DEF\r\n"},
        {"MELO3.CFG", "C:\\BBS\\\r\nDORINFO3.DEF\r\n"}}},
      {3, "DOOR.SYS",
       {{"MELO1.CFG", "D:\\BBS\\NODE1\\\r\nDOOR.SYS\r\n"},
        {"MELO2.CFG", "D:\\BBS\\NODE2\\\r\nDOOR.SYS\r\n"},
        {"MELO3.CFG", "D:\\BBS\\NODE3\\\r\nDOOR.SYS\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nodes) + " nodes, " + c.drop);
    // The folder is emptied for each case; otherwise the MELO.CFG of the one-node cases would turn
    // up in the list of the three-node ones.
    fs::remove_all(Door());
    fs::create_directory(Door());
    InstallAnswers answers = BaseAnswers(c.nodes);
    answers.DropFileName = c.drop;
    WriteNodeConfigs(scripted.console, answers);
    std::vector<std::string> expected_names;
    for (const File& file : c.files) {
      expected_names.push_back(file.name);
      EXPECT_EQ(ReadFile(Door() / file.name), file.head + kConfigTail) << file.name;
    }
    // The expected names must stand in sorted order in the table, since Names() sorts what it
    // finds.
    EXPECT_EQ(Names(Door()), expected_names);
  }
}

TEST_F(InstallFilesTest, TheProgressLineStandsOnRowNineAndEndsWithDone) {
  InstallAnswers answers = BaseAnswers(3);
  WriteNodeConfigs(scripted.console, answers);
  // MELO.CFG whatever the number of nodes.
  const std::string progress = "Now creating D:\\BBS\\MELO\\MELO.CFG and Batch Files........";
  // Eight line ends take the cursor from row 0 to row 8, which is the ninth row on the screen.
  EXPECT_EQ(scripted.backend.transcript, "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + progress);
  // One pause for the whole set, not one for each of the three files.
  EXPECT_EQ(scripted.backend.delays, std::vector<int>{500});
  // The cursor has to stay right behind the dots, because WriteDoorBatch() adds "Done." there
  // without positioning it.
  EXPECT_EQ(GetScreen().CursorRow(), 8);
  EXPECT_EQ(GetScreen().CursorCol(), static_cast<int>(progress.size()));

  WriteDoorBatch(scripted.console, answers);
  EXPECT_EQ(GetScreen().RowText(8), progress + "Done.");
  // The 5 added to the length takes in the characters of "Done.".
  for (int col = 0; col < static_cast<int>(progress.size()) + 5; ++col) EXPECT_EQ(GetScreen().At(8, col).attr, 0x1F);
  for (int row = 0; row < 8; ++row) EXPECT_EQ(GetScreen().RowText(row), "");
  EXPECT_EQ(GetScreen().CursorRow(), 9);
  EXPECT_EQ(GetScreen().CursorCol(), 0);
}

TEST_F(InstallFilesTest, TheBatchFileReproducesBothExamples) {
  struct Case {
    int nodes;
    std::string bytes;
  };
  // One node gets a straight run that ends by going back to the BBS directory. Several nodes get a
  // jump on the first parameter, and each returns to its own node directory. The last block has no
  // "Goto End", as it runs straight into the :End label.
  const std::vector<Case> cases = {
      {1,
       "@ECHO OFF\r\n"
       "REM   BATCH FILE FOR Melodrome Door\r\n"
       "D:\\\r\n"
       "CD\\BBS\\MELO\r\n"
       "Melo\r\n"
       "C:\\\r\n"
       "CD\\BBS\r\n"},
      {2,
       "@ECHO OFF\r\n"
       "REM   BATCH FILE FOR Melodrome Door\r\n"
       "D:\\\r\n"
       "CD\\BBS\\MELO\r\n"
       "if %1 == 1 Goto Node1\r\n"
       "if %1 == 2 Goto Node2\r\n"
       "Goto End\r\n"
       ":Node1\r\n"
       "Melo 1\r\n"
       "D:\\\r\n"
       "CD\\BBS\\NODE1\r\n"
       "Goto End\r\n"
       ":Node2\r\n"
       "Melo 2\r\n"
       "D:\\\r\n"
       "CD\\BBS\\NODE2\r\n"
       ":End\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    WriteDoorBatch(scripted.console, BaseAnswers(c.nodes));
    EXPECT_EQ(ReadFile(Bbs() / "MELO.BAT"), c.bytes);
    // The second case writes over the file of the first, so there is still just one file.
    EXPECT_EQ(Names(Bbs()), std::vector<std::string>{"MELO.BAT"});
  }
}

TEST_F(InstallFilesTest, FourNodesWithDirectoriesOfEveryShape) {
  InstallAnswers answers = BaseAnswers(4);
  // Index 1 is node 2. These three directories cover a drive without a path, nothing at all, and a
  // name without a drive; none of them is refused or corrected.
  answers.NodeDirs[1] = "D:";
  answers.NodeDirs[2] = "";
  answers.NodeDirs[3] = "GAMES";
  WriteDoorBatch(scripted.console, answers);
  // The split goes by position, not by meaning: "GAMES" becomes "GAM" and "CD\ES", "D:" leaves
  // nothing for the CD line, and the empty directory gives a blank line and "CD\".
  EXPECT_EQ(ReadFile(Bbs() / "MELO.BAT"),
            "@ECHO OFF\r\n"
            "REM   BATCH FILE FOR Melodrome Door\r\n"
            "D:\\\r\n"
            "CD\\BBS\\MELO\r\n"
            "if %1 == 1 Goto Node1\r\n"
            "if %1 == 2 Goto Node2\r\n"
            "if %1 == 3 Goto Node3\r\n"
            "if %1 == 4 Goto Node4\r\n"
            "Goto End\r\n"
            ":Node1\r\n"
            "Melo 1\r\n"
            "D:\\\r\n"
            "CD\\BBS\\NODE1\r\n"
            "Goto End\r\n"
            ":Node2\r\n"
            "Melo 2\r\n"
            "D:\r\n"
            "CD\\\r\n"
            "Goto End\r\n"
            ":Node3\r\n"
            "Melo 3\r\n"
            "\r\n"
            "CD\\\r\n"
            "Goto End\r\n"
            ":Node4\r\n"
            "Melo 4\r\n"
            "GAM\r\n"
            "CD\\ES\r\n"
            ":End\r\n");
}

TEST_F(InstallFilesTest, TheDispatchFormHasSixLinesANodeAndFive) {
  for (int nodes : {2, 3, 4}) {
    SCOPED_TRACE(nodes);
    WriteDoorBatch(scripted.console, BaseAnswers(nodes));
    std::vector<std::string> lines;
    std::string bytes = ReadFile(Bbs() / "MELO.BAT");
    // The loop below drops whatever follows the last line end, so the text must end with one for
    // the line count to be complete.
    ASSERT_TRUE(bytes.ends_with("\r\n"));
    for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(bytes.substr(at, end - at));
    }
    // Four opening lines, one test per node, a "Goto End", five lines per node less the one the
    // last node lacks, and ":End": 4 + n + 1 + 5n - 1 + 1 = 6n + 5, so 17 lines for two nodes. The
    // assertion also guards the indexing that follows.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(6 * nodes + 5));
    for (int n = 1; n <= nodes; ++n) {
      const std::string number = std::to_string(n);
      EXPECT_EQ(lines[3 + n], "if %1 == " + number + " Goto Node" + number);
    }
    EXPECT_EQ(lines[4 + nodes], "Goto End");
    // One follows the tests and one closes each block but the last, which adds up to the number of
    // nodes.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Goto End"), nodes);
    // The last five lines are the label, the call of the door, the drive, the directory and
    // ":End".
    EXPECT_EQ(lines[lines.size() - 5], ":Node" + std::to_string(nodes));
    EXPECT_EQ(lines[lines.size() - 2], "CD\\BBS\\NODE" + std::to_string(nodes));
    EXPECT_EQ(lines.back(), ":End");
  }
}

TEST_F(InstallFilesTest, LocationLinesAreTheFirstThreeCharactersAndTheRest) {
  struct Case {
    std::string dir;
    std::string lines;
  };
  // "D:\" and "D:" both give "CD\" and differ only in the first line, since a backslash in third
  // place goes with the drive.
  const std::vector<Case> cases = {
      {"D:\\BBS\\MELO", "D:\\\r\nCD\\BBS\\MELO\r\n"},
      {"D:", "D:\r\nCD\\\r\n"},
      {"", "\r\nCD\\\r\n"},
      {"GAMES", "GAM\r\nCD\\ES\r\n"},
      {"D:\\", "D:\\\r\nCD\\\r\n"},
      {"D:\\A", "D:\\\r\nCD\\A\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    TextFile file(scripted.console, "LINES.TXT");
    // Starts the file anew for each case, so that nothing of a longer earlier text remains.
    file.Rewrite();
    WriteLocationLines(file, c.dir);
    // Closed before it is read back, so that the check sees the finished file.
    file.Close();
    EXPECT_EQ(ReadFile("LINES.TXT"), c.lines);
  }
}

TEST_F(InstallFilesTest, EmptyNamesStillMakeTheirFiles) {
  // An empty door directory is the root of the current drive; an empty batch
  // name gives ".BAT".
  InstallAnswers answers = BaseAnswers();
  answers.DoorDir = "";
  answers.BatchName = "";
  ASSERT_EQ(Record(answers), 0);
  EXPECT_EQ(ReadFile(dir_ / "d/MELO.CFG"), "C:\\BBS\\\r\nDORINFO1.DEF\r\n" + kConfigTail);
  // The empty door directory shows in the batch file as a blank line followed by "CD\".
  EXPECT_TRUE(ReadFile(Bbs() / ".BAT").starts_with("@ECHO OFF\r\nREM   BATCH FILE FOR Melodrome Door\r\n\r\nCD\\\r\nMelo\r\n"));
  EXPECT_EQ(GetScreen().RowText(8), "Now creating \\MELO.CFG and Batch Files........Done.");
}

TEST_F(InstallFilesTest, AnEarlierInstallationIsReplacedAndItsSurplusFilesStay) {
  // The small letters matter here: the writers ask for MELO1.CFG and MELO.BAT and must find these
  // files.
  WriteFile(Door() / "melo1.cfg", "old one");
  WriteFile(Door() / "MELO2.CFG", "old two");
  WriteFile(Door() / "MELO3.CFG", "old three");
  WriteFile(Door() / "MELO.CFG", "old single");
  WriteFile(Bbs() / "melo.bat", "old batch");

  ASSERT_EQ(Record(BaseAnswers(2)), 0);
  // Names match whatever their case: the files are replaced, not doubled.
  EXPECT_EQ(Names(Door()), (std::vector<std::string>{"MELO.CFG", "MELO2.CFG", "MELO3.CFG", "melo1.cfg"}));
  // New content under the old spelling: replacing a file does not rename it.
  EXPECT_EQ(ReadFile(Door() / "melo1.cfg"), "D:\\BBS\\NODE1\\\r\nDORINFO1.DEF\r\n" + kConfigTail);
  EXPECT_EQ(ReadFile(Door() / "MELO2.CFG"), "D:\\BBS\\NODE2\\\r\nDORINFO1.DEF\r\n" + kConfigTail);
  // Two nodes write only numbers 1 and 2, so MELO3.CFG and the unnumbered file are not touched.
  EXPECT_EQ(ReadFile(Door() / "MELO3.CFG"), "old three");
  EXPECT_EQ(ReadFile(Door() / "MELO.CFG"), "old single");
  EXPECT_EQ(Names(Bbs()), std::vector<std::string>{"melo.bat"});
  EXPECT_TRUE(ReadFile(Bbs() / "melo.bat").starts_with("@ECHO OFF\r\n"));

  // One node afterwards: MELO.CFG beside the numbered files.
  ASSERT_EQ(Record(BaseAnswers(1)), 0);
  EXPECT_EQ(ReadFile(Door() / "MELO.CFG"), "C:\\BBS\\\r\nDORINFO1.DEF\r\n" + kConfigTail);
  // Still the content from the two-node recording, as a one-node recording writes MELO.CFG alone.
  EXPECT_EQ(ReadFile(Door() / "MELO2.CFG"), "D:\\BBS\\NODE2\\\r\nDORINFO1.DEF\r\n" + kConfigTail);
  EXPECT_EQ(ReadFile(Door() / "MELO3.CFG"), "old three");
}

#ifndef _WIN32  // host paths that start with / are POSIX's
TEST_F(InstallFilesTest, HostDirectoriesGetTheFilesInsideThem) {
  fs::create_directories(dir_ / "host/Door");
  fs::create_directories(dir_ / "host/bbs");
  InstallAnswers answers = BaseAnswers();
  answers.DoorDir = (dir_ / "host/door").string();  // matched whatever the case
  answers.BbsDir = (dir_ / "host/bbs").string();
  ASSERT_EQ(Record(answers), 0);
  // No second folder named "door" was made beside "Door".
  EXPECT_EQ(Names(dir_ / "host"), (std::vector<std::string>{"Door", "bbs"}));
  // The contents keep the answers as typed.
  EXPECT_EQ(ReadFile(dir_ / "host/Door/MELO.CFG"), answers.BbsDir.Str() + "\\\r\nDORINFO1.DEF\r\n" + kConfigTail);
  // The cut after three characters applies to host paths too: a path such as /tmp/x would give the
  // lines "/tm" and "CD\p/x".
  EXPECT_TRUE(ReadFile(dir_ / "host/bbs/MELO.BAT").ends_with("Melo\r\n" + answers.BbsDir.Str().substr(0, 3) + "\r\n"
                                                            "CD\\" + answers.BbsDir.Str().substr(3) + "\r\n"));
}
#endif

// Typed in code page 437 (0x82 is the e acute), a folder and the batch
// file's name meet the disk as the letters the screen shows; the files keep
// the bytes as typed, which is how a DOS program reads them.
TEST_F(InstallFilesTest, AccentedNamesAreTheLettersShownWhileTheFilesKeepTheTypedBytes) {
  const fs::path door = dir_ / "d/BBS" / fs::path(u8"M\u00e9lo Door");
  fs::create_directories(door);
  InstallAnswers answers = BaseAnswers();
  // The escape ends after 82 because the l that follows is not a hexadecimal digit.
  answers.DoorDir = "D:\\BBS\\M\x82lo Door";
  answers.BatchName = "M\x82lo";
  ASSERT_EQ(Record(answers), 0);
  EXPECT_EQ(ReadFile(door / "MELO.CFG"), "C:\\BBS\\\r\nDORINFO1.DEF\r\n" + kConfigTail);
  std::vector<fs::path> batches;
  // Names are kept as fs::path here, not through Names(), since string() would convert the accent
  // to a narrow encoding on Windows.
  for (const auto& entry : fs::directory_iterator(Bbs())) batches.push_back(entry.path().filename());
  ASSERT_EQ(batches, std::vector<fs::path>{fs::path(u8"M\u00e9lo.BAT")});
  // Inside the file the accent is still the single byte 0x82, though the folder on disk bears the
  // Unicode letter.
  EXPECT_NE(ReadFile(Bbs() / batches[0]).find("\r\nCD\\BBS\\M\x82lo Door\r\n"), std::string::npos);
}

TEST_F(InstallFilesTest, APathLongerThanEightyCharactersLosesItsEnd) {
  const std::string folder(73, 'L');
  fs::create_directories(dir_ / "d" / folder);
  fs::create_directories(dir_ / "c" / folder);
  InstallAnswers answers = BaseAnswers();
  answers.DoorDir = "D:\\" + folder;  // 76 characters, then "\MELO.CFG"
  answers.BbsDir = "C:\\" + folder;
  ASSERT_EQ(Record(answers), 0);
  // The full path would have 76 + 9 = 85 characters. Cut to 80 it keeps four after the folder,
  // "\MEL", and the recording still ends with 0.
  EXPECT_EQ(Names(dir_ / "d" / folder), std::vector<std::string>{"MEL"});
  // The batch file's path is just as long and is cut at the same place, which gives the same name
  // on the other drive.
  EXPECT_EQ(Names(dir_ / "c" / folder), std::vector<std::string>{"MEL"});
  EXPECT_TRUE(ReadFile(dir_ / "d" / folder / "MEL").ends_with(kConfigTail));
  EXPECT_TRUE(ReadFile(dir_ / "c" / folder / "MEL").starts_with("@ECHO OFF\r\n"));

#ifndef _WIN32  // on Windows every path is a DOS path
  // A host path is not cut: the file keeps its name however long the path.
  fs::path host = dir_ / "h" / std::string(78 - (dir_ / "h/").string().size(), 'H');
  fs::create_directories(host);
  answers.DoorDir = host.string();
  answers.BbsDir = host.string();
  // Shows that the answer held the path whole. With "\MELO.CFG" it comes to 87 characters, well
  // past the 80 at which a DOS path is cut.
  ASSERT_EQ(answers.DoorDir.length, 78);
  ASSERT_EQ(Record(answers), 0);
  EXPECT_EQ(Names(host), (std::vector<std::string>{"MELO.BAT", "MELO.CFG"}));
#endif
}

TEST_F(InstallFilesTest, AFailedFileEndsTheRecordingWhereItFailed) {
  struct Case {
    std::string what;
    int nodes;
    std::string door, bbs;
    // A folder cannot be opened as a file, which gives AccessDenied; nullptr means that nothing is
    // in the way.
    const char* blocker;  // a folder in the place of this file
    int code;
    std::string place;
    std::vector<std::string> written;  // the configuration files that stay
  };
  // Files finished before the error stay: with MELO2.CFG blocked, node 1 has its file and node 3
  // gets none. When the batch file fails, all the configuration files are already there.
  const std::vector<Case> cases = {
      {"door directory gone", 3, "D:\\BBS\\GONE", "C:\\BBS", nullptr, dos::PathNotFound, "install/node_config.cpp:", {}},
      {"second of three taken", 3, "D:\\BBS\\MELO", "C:\\BBS", "d/BBS/MELO/MELO2.CFG", dos::AccessDenied,
       "install/node_config.cpp:", {"MELO1.CFG"}},
      {"BBS directory gone", 2, "D:\\BBS\\MELO", "C:\\GONE", nullptr, dos::PathNotFound, "install/door_batch.cpp:",
       {"MELO1.CFG", "MELO2.CFG"}},
      {"batch name taken", 1, "D:\\BBS\\MELO", "C:\\BBS", "c/BBS/MELO.BAT", dos::AccessDenied,
       "install/door_batch.cpp:", {"MELO.CFG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Door());
    // This also clears away the MELO.BAT folder that a case may have put here.
    fs::remove_all(Bbs());
    fs::create_directories(Door());
    fs::create_directories(Bbs());
    if (c.blocker) fs::create_directories(dir_ / c.blocker);
    // Output gathers over the cases, and starts_with() must see the report of this one.
    scripted.backend.standard_output.clear();
    // Puts the cursor back at the top, so that the progress line falls on row 8 again.
    scripted.console.ClearScreen();

    InstallAnswers answers = BaseAnswers(c.nodes);
    answers.DoorDir = c.door;
    answers.BbsDir = c.bbs;
    EXPECT_EQ(Record(answers), c.code);
    const std::string report = scripted.backend.standard_output;
    // Two zeros and a one-digit code make three digits, as in 003. The place stops at the colon,
    // so the source line after it is left open.
    EXPECT_TRUE(report.starts_with("Runtime error 00" + std::to_string(c.code) + " at " + c.place)) << report;
    EXPECT_TRUE(report.ends_with(".\r\n")) << report;

    std::vector<std::string> files;
    for (const std::string& name : Names(Door())) {
      // Passes over the folder that stands in for a blocked file.
      if (fs::is_regular_file(Door() / name)) files.push_back(name);
    }
    EXPECT_EQ(files, c.written);
    for (const std::string& name : c.written) EXPECT_TRUE(ReadFile(Door() / name).ends_with(kConfigTail)) << name;
    // Asks for a regular file, since in the last case a folder of that name does exist.
    EXPECT_FALSE(fs::is_regular_file(Bbs() / "MELO.BAT"));
    // The progress line is left without its "Done.".
    EXPECT_TRUE(GetScreen().RowText(8).ends_with("Batch Files........")) << GetScreen().RowText(8);
  }
}

}  // namespace
