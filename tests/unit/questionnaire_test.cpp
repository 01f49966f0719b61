// SPDX-License-Identifier: MIT
#include "questionnaire.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "as_user.h"
#include "dos_error.h"
#include "dos_paths.h"
#include "program.h"
#include "scripted_console.h"
#include "temp_dir.h"

namespace {

// Keeps what is written with a mark "{1E}" wherever the attribute it is
// written in changes, so one text shows both the words and their colours.
class ColourBackend : public ScriptedBackend {
 public:
  using ScriptedBackend::ScriptedBackend;
  // Runs the base Show first, so the plain transcript and the coloured text both cover the same
  // writes. The attribute is read once per call, so a mark can stand only in front of a write and
  // not inside one.
  void Show(Screen& screen, std::string_view written) override {
    ScriptedBackend::Show(screen, written);
    // An empty write leaves last_ alone; without this return a colour set for no text would put a
    // mark in the result with nothing written in it.
    if (written.empty()) return;
    if (screen.Attribute() != last_) {
      // Updating last_ together with the mark keeps later writes in the same colour unmarked.
      // Attribute 0x1E gives high digit 1 and low digit 14, so the mark reads "{1E}".
      last_ = screen.Attribute();
      static const char digits[] = "0123456789ABCDEF";
      coloured += {'{', digits[last_ >> 4], digits[last_ & 15], '}'};
    }
    coloured.append(written);
  }
  std::string coloured;

 private:
  // No attribute equals -1, so the first text written gets a mark whatever its colour.
  int last_ = -1;
};

// The backend must stay declared before the console: members are built in declaration order, and
// the console is built from the backend.
struct ColourConsole {
  explicit ColourConsole(std::string keys = {}) : backend(std::move(keys)) {}
  ColourBackend backend;
  Console console{backend};
};

// The keys of one questionnaire. Each field is typed and ended with Enter
// (a field may hold refused answers ended by "\r" before the accepted one).
struct Typed {
  // Together the defaults make a run in which no question refuses its answer, so a test that
  // changes one field knows that any refusal comes from that field.
  std::string games = "5";
  std::string minutes = "30";
  std::string nodes = "1";
  // Empty because a single node is not asked for its directory. A test that ends with more nodes
  // must add one entry for each, or the later answers slide into the wrong questions.
  std::vector<std::string> node_dirs;
  // Raw key presses, sent without an Enter: the question acts on the key itself, and an Enter
  // would be read by the next question as an empty answer.
  std::string drop_keys = "3";
  // This directory and the next one are tested when answered, so they must be among those SetUp
  // creates.
  std::string door = "D:\\BBS\\MELO";
  std::string bbs = "C:\\BBS";
  std::string batch = "MELO";
  std::string bbs_name = "Velmarsh BBS";
  std::string sysop = "Ada Quill";
  std::string ansi = "C:\\BBS\\BULLET\\SCORES.ANS";
  std::string ascii = "C:\\BBS\\BULLET\\SCORES.ASC";
  // Also sent without an Enter. These are the last keys, so with a deciding key at the end nothing
  // is left over.
  std::string decision_keys = "r";
};

// The default answers with one of them changed.
Typed With(std::string Typed::*field, std::string value) {
  // The member pointer reaches any string field but not node_dirs. A changed node answer therefore
  // has to end in 1, as "0\rx\r1" does, or the directories would be lacking.
  Typed typed;
  typed.*field = std::move(value);
  return typed;
}

// Joins the answers in the order in which the questions come. The keys carry no labels, so a
// question moved in the program has to move here too, or each answer behind it goes to the wrong
// one.
std::string Keys(const Typed& t) {
  std::string keys = t.games + "\r" + t.minutes + "\r" + t.nodes + "\r";
  for (const std::string& dir : t.node_dirs) keys += dir + "\r";
  // drop_keys runs straight into the door directory: "3" and "D:\\BBS\\MELO" become
  // "3D:\\BBS\\MELO\r", of which the first key answers question 4a.
  keys += t.drop_keys + t.door + "\r" + t.bbs + "\r" + t.batch + "\r" + t.bbs_name + "\r" + t.sysop + "\r" +
          t.ansi + "\r" + t.ascii + "\r" + t.decision_keys;
  return keys;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search resumes one character after each hit, so overlapping hits count as well: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Drive D holds the door and node directories, drive C the BBS; the test
// runs in D:\BBS.
class QuestionnaireTest : public TempDirTest {
 protected:
  void SetUp() override {
    // The base class goes first, since everything below builds on dir_.
    TempDirTest::SetUp();
    for (const char* dir : {"d/BBS/MELO", "d/BBS/NODE1", "d/BBS/NODE2", "d/BBS/NODE3", "d/BBS/NODE4", "c/BBS"}) {
      std::filesystem::create_directories(dir_ / dir);
    }
    // A file, not a directory: it lets a test show that a path which exists but names a file is
    // refused.
    WriteFile(dir_ / "d/BBS/MELO/SONGS.DAT", "songs");
    SetEnv("MELO_DRIVE_D", (dir_ / "d").string());
    SetEnv("MELO_DRIVE_C", (dir_ / "c").string());
    // Tests use X as the drive without a mapping, so a setting inherited from the environment of
    // the test run must go.
    UnsetEnv("MELO_DRIVE_X");
    // Comes after the directories are made and drive D is mapped. It makes D:\BBS the current DOS
    // directory, from which relative answers such as "NODE3" are found.
    std::filesystem::current_path(dir_ / "d/BBS");
  }

  // Compares the DOS view and the host's own working directory, so a question that restores only
  // one of them is caught.
  void ExpectStillInBbs() {
    EXPECT_EQ(GetCurrentDir(), "D:\\BBS");
    EXPECT_EQ(std::filesystem::current_path(), dir_ / "d/BBS");
  }
};

TEST(QuestionnaireAskNumber, AcceptsOneToTheBoundAndKeepsTheTextAsTyped) {
  struct Case {
    std::string typed;
    int bound;
    bool accepted;
    std::string text;  // when accepted
    int value;
  };
  // The number is judged after the text is cut and converted: "65537" becomes 65537 - 65536 = 1
  // and passes a bound of 100, while "501" stays 501 and fails a bound of 500 by one.
  const std::vector<Case> cases = {
      {"0", 100, false, "", 0},
      {"101", 100, false, "", 0},
      {"abc", 100, false, "", 0},
      {"", 100, false, "", 0},
      {"5 ", 100, false, "", 0},  // a trailing blank fails the conversion
      {"-5", 100, false, "", 0},
      {"1", 100, true, "1", 1},
      {"100", 100, true, "100", 100},
      {" 5", 100, true, " 5", 5},
      {"+5", 100, true, "+5", 5},
      {"$A", 100, true, "$A", 10},
      {"000000050", 100, true, "00000005", 5},  // cut to eight before the test
      {"65537", 100, true, "65537", 1},         // a 16-bit number keeps the low bits
      {"500", 500, true, "500", 500},
      {"501", 500, false, "", 0},
  };
  const std::string re_prompt = "  Again : ";
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.typed + "' up to " + std::to_string(c.bound));
    // The spare answer "7" serves both outcomes. After a refusal it is the accepted answer; after
    // an acceptance its two keys, 7 and Enter, stay unread, which proves that the question stopped
    // in time.
    ScriptedConsole scripted(c.typed + "\r7\r");
    NumberAnswer answer = AskNumber(scripted.console, "  Range : ", re_prompt, c.bound);
    if (c.accepted) {
      EXPECT_EQ(answer.Text, c.text);
      EXPECT_EQ(answer.Value, c.value);
      EXPECT_EQ(scripted.backend.KeysLeft(), 2u);
      // Past the field's eight characters each key also rings the bell.
      std::string echoed = c.typed.substr(0, 8);
      // For "000000050" the ninth character is still echoed and the bell follows it, so the
      // transcript ends in "0\a" although the kept text is "00000005".
      for (std::size_t i = 8; i < c.typed.size(); ++i) echoed += std::string(1, c.typed[i]) + "\a";
      EXPECT_EQ(scripted.backend.transcript, "  Range : " + echoed + "\r\n");
    } else {
      EXPECT_EQ(answer.Text, "7");
      EXPECT_EQ(answer.Value, 7);
      // The next answer is typed behind the re-prompt.
      EXPECT_EQ(scripted.backend.transcript, "  Range : " + c.typed + "\r\n" + re_prompt + "7\r\n");
    }
  }
}

TEST_F(QuestionnaireTest, OneNodeFromTheHeadingToTheDecision) {
  // The default answers take the shortest way through: one node, so no directory question for
  // nodes and a config file without a number.
  ColourConsole scripted(Keys(Typed{}));
  scripted.console.SetAttribute(0x1F);
  // Counts as the first of the two clears checked at the end; the questionnaire makes the second.
  scripted.console.ClearScreen();
  QuestionnaireResult result = RunQuestionnaire(scripted.console);

  // The whole dialogue is compared, echoes and colours included. A colour mark stands before the
  // first text written in the new colour, which may be a bare line end. After the batch file's
  // path no "{1E}" follows, so questions 8 to 13 are expected in 1F.
  const std::string expected =
      "{1E}\r\n"
      "              Enter the following information necessary to create\r\n"
      "                 The door configuration and BBS batch files:\r\n"
      "\r\n"
      "        1.  Enter the number of games per day you want to allow.\r\n"
      "            Valid range is 1 - 100 : 5\r\n"
      "\r\n"
      "        2.  Enter the number of minutes users are allowed in game.\r\n"
      "            Valid range is 1 - 500 : 30\r\n"
      "\r\n"
      "        3.  How many Nodes are you running? (1-4) : 1\r\n"
      "\r\n"
      "        4a.  Which DropFile are you using?\r\n"
      "                1. DORINFO1.DEF\r\n"
      "                2. DORINFOx.DEF (DORINFO1.DEF, DORINFO2.DEF, ETC)\r\n"
      "                3. DOOR.SYS\r\n"
      "                Press 1, 2 or 3{1F}       3\r\n"
      "{1E}\r\n"
      "\r\n"
      "        5.  Enter the Drive:\\path that your MelodromeDoor files\r\n"
      "            files are in.  DO NOT USE A TRAILING BACKSLASH! (\\)\r\n"
      "            example: D:\\BBS\\MELO : D:\\BBS\\MELO\r\n"
      "\r\n"
      "        6.  Enter the Drive:\\path to the main BBS Directory:\r\n"
      "            DO NOT USE A TRAILING BACKSLASH! (\\)\r\n"
      "            Example: C:\\BBS  : C:\\BBS\r\n"
      "\r\n"
      "        7.  What is the name of the BATCH file that you will use\r\n"
      "            to run the Door from the BBS?\r\n"
      "            DO NOT INCLUDE THE EXTENSION OR NODE NUMBER!\r\n"
      "            Example:  MELO : MELO\r\n"
      "            Config file will be:\r\n"
      "{1F}            D:\\BBS\\MELO\\MELO.CFG\r\n"
      "{1E}\r\n"
      "            Batch file will be:\r\n"
      "{1F}            C:\\BBS\\MELO.BAT\r\n"
      "\r\n"
      "\r\n"
      "        8. What is the name of your BBS?\r\n"
      "           Example:  Velmarsh BBS  : Velmarsh BBS\r\n"
      "\r\n"
      "        9. What is the name of the BBS Sysop? Ada Quill\r\n"
      "\r\n"
      "      12. Enter the Drive:\\Path\\Filename of ANSI Top Scores List:\r\n"
      "      Example: C:\\BBS\\BULLET\\SCORES.ANS\r\n"
      "      C:\\BBS\\BULLET\\SCORES.ANS\r\n"
      "\r\n"
      "      13. Enter the Drive:\\Path\\Filename of ASCII Top Scores List:\r\n"
      "      Example: C:\\BBS\\BULLET\\SCORES.ASC\r\n"
      "      C:\\BBS\\BULLET\\SCORES.ASC\r\n"
      "\r\n"
      "\r\n"
      "      End of info. questions.  Press <R> to Record or <D> to discard.";
  // Everything after the clear that started the test.
  EXPECT_EQ(scripted.backend.coloured, expected);
  // A refused directory would add a delay of 1500, so this list also shows that each directory was
  // taken at the first try.
  EXPECT_EQ(scripted.backend.delays, (std::vector<int>{1000, 500}));
  EXPECT_EQ(scripted.backend.KeysLeft(), 0u);

  const InstallAnswers& a = result.Answers;
  // The script types a small "r"; the result holds the capital.
  EXPECT_EQ(result.Decision, 'R');
  EXPECT_EQ(a.GamesText.View(), "5");
  EXPECT_EQ(a.MinutesText.View(), "30");
  EXPECT_EQ(a.NodeCount, 1);
  // With one node the directory question is skipped, and the first slot stays empty rather than
  // taking the door's directory.
  EXPECT_TRUE(a.NodeDirs[0].Empty());
  EXPECT_EQ(a.DropFileName.View(), "DOOR.SYS");
  EXPECT_EQ(a.DoorDir.View(), "D:\\BBS\\MELO");
  EXPECT_EQ(a.BbsDir.View(), "C:\\BBS");
  EXPECT_EQ(a.BatchName.View(), "MELO");
  EXPECT_EQ(a.BbsName.View(), "Velmarsh BBS");
  EXPECT_EQ(a.SysopName.View(), "Ada Quill");
  EXPECT_EQ(a.AnsiListPath.View(), "C:\\BBS\\BULLET\\SCORES.ANS");
  EXPECT_EQ(a.AsciiListPath.View(), "C:\\BBS\\BULLET\\SCORES.ASC");

  // The screen is cleared blue at the end.
  const Screen& screen = scripted.console.GetScreen();
  EXPECT_EQ(screen.ClearCount(), 2u);
  // The bottom right cell stands for the whole screen: it is a blank in 1F only if the clear
  // reached the last row and column.
  EXPECT_EQ(screen.At(24, 79), (Cell{' ', 0x1F}));
  EXPECT_EQ(screen.CursorRow(), 0);
  EXPECT_EQ(screen.CursorCol(), 0);
  ExpectStillInBbs();
}

TEST_F(QuestionnaireTest, ThreeNodesAskForEachNodeAndListThreeFiles) {
  Typed typed;
  typed.nodes = "3";
  // Three ways to name a directory: in full, in small letters with a trailing backslash, and
  // relative to D:\BBS. The folders on disk are in capitals, so the second also needs a lookup
  // that ignores case.
  typed.node_dirs = {"D:\\BBS\\NODE1", "d:\\bbs\\node2\\", "NODE3"};
  typed.drop_keys = "2";
  ColourConsole scripted(Keys(typed));
  QuestionnaireResult result = RunQuestionnaire(scripted.console);

  // Starts with the end of question 3 and stops at 4a, so nothing may come between the three
  // directory questions. The echo shows node 2 with its backslash, although the stored answer
  // loses it.
  const std::string questions =
      "(1-4) : 3\r\n"
      "\r\n"
      "        4.  Enter The Drive:\\path to Node 1\r\n"
      "            DO NOT USE A TRAILING BACKSLASH!\r\n"
      "            Example: D:\\BBS\\NODE1 : D:\\BBS\\NODE1\r\n"
      "\r\n"
      "        4.  Enter The Drive:\\path to Node 2\r\n"
      "            DO NOT USE A TRAILING BACKSLASH!\r\n"
      "            Example: D:\\BBS\\NODE2 : d:\\bbs\\node2\\\r\n"
      "\r\n"
      "        4.  Enter The Drive:\\path to Node 3\r\n"
      "            DO NOT USE A TRAILING BACKSLASH!\r\n"
      "            Example: D:\\BBS\\NODE3 : NODE3\r\n"
      "\r\n"
      "        4a.  Which DropFile are you using?\r\n";
  EXPECT_NE(scripted.backend.coloured.find(questions), std::string::npos) << scripted.backend.coloured;
  // With several nodes the heading is plural, has an empty line above it, and each config name
  // gets its node number: MELO plus 2 gives MELO2.CFG. The batch file remains a single one without
  // a number.
  const std::string summary =
      "            Example:  MELO : MELO\r\n"
      "\r\n"
      "            Config files will be:\r\n"
      "{1F}            D:\\BBS\\MELO\\MELO1.CFG\r\n"
      "            D:\\BBS\\MELO\\MELO2.CFG\r\n"
      "            D:\\BBS\\MELO\\MELO3.CFG\r\n"
      "{1E}\r\n"
      "            Batch file will be:\r\n"
      "{1F}            C:\\BBS\\MELO.BAT\r\n"
      "\r\n"
      "\r\n"
      "        8. What";
  EXPECT_NE(scripted.backend.coloured.find(summary), std::string::npos) << scripted.backend.coloured;

  const InstallAnswers& a = result.Answers;
  EXPECT_EQ(a.NodeCount, 3);
  EXPECT_EQ(a.NodeDirs[0].View(), "D:\\BBS\\NODE1");
  // One trailing backslash is gone, but the small letters stay as typed.
  EXPECT_EQ(a.NodeDirs[1].View(), "d:\\bbs\\node2");
  EXPECT_EQ(a.NodeDirs[2].View(), "NODE3");
  EXPECT_TRUE(a.NodeDirs[3].Empty());
  // Key 2 stores only the stem, while keys 1 and 3 store a full file name.
  EXPECT_EQ(a.DropFileName.View(), "DORINFO");
  ExpectStillInBbs();
}

TEST_F(QuestionnaireTest, TheNodeQuestionRefusesSilently) {
  struct Case {
    std::string typed;  // answers, the last one accepted
    int refusals;
    int nodes;
  };
  // The answer is cut to two characters before it is tested. In the first row 5, 0, x, 4x, 12 and
  // the empty answer make the six refusals, and " 3" then passes as 3.
  const std::vector<Case> cases = {
      {"5\r0\rx\r4x\r123\r\r 3", 6, 3},  // 123 is cut to 12
      {"011", 0, 1},                      // cut to 01
      {"$4", 0, 4},
      {"-1\r+2", 1, 2},
  };
  const std::string prompt = "        3.  How many Nodes are you running? (1-4) : ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Typed typed;
    typed.nodes = c.typed;
    // Adds directories only when more than one node is accepted, matching the questions that will
    // be asked; an extra entry for one node would be read as the drop file key.
    for (int n = 1; n <= c.nodes && c.nodes > 1; ++n) typed.node_dirs.push_back("NODE" + std::to_string(n));
    ScriptedConsole scripted(Keys(typed));
    QuestionnaireResult result = RunQuestionnaire(scripted.console);
    EXPECT_EQ(result.Answers.NodeCount, c.nodes);
    // The prompt is shown once for each refusal and once for the answer that passes.
    EXPECT_EQ(static_cast<int>(Occurrences(scripted.backend.transcript, prompt)), c.refusals + 1);
    EXPECT_EQ(scripted.backend.transcript.find("Invalid"), std::string::npos);
    EXPECT_EQ(scripted.backend.KeysLeft(), 0u);
  }

  // Each refusal brings just the empty line and the prompt again.
  ScriptedConsole scripted(Keys(With(&Typed::nodes, "0\rx\r1")));
  RunQuestionnaire(scripted.console);
  const std::string expected = "\r\n" + prompt + "0\r\n" + "\r\n" + prompt + "x\r\n" + "\r\n" + prompt + "1\r\n" +
                               "\r\n        4a.";
  EXPECT_NE(scripted.backend.transcript.find(expected), std::string::npos);
}

TEST_F(QuestionnaireTest, TheDropFileBlockComesAgainOnAWrongKey) {
  struct Case {
    std::string keys;
    std::string name;
  };
  const std::vector<Case> cases = {{"1", "DORINFO1.DEF"}, {"2", "DORINFO"}, {"3", "DOOR.SYS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ScriptedConsole scripted(Keys(With(&Typed::drop_keys, c.keys)));
    EXPECT_EQ(RunQuestionnaire(scripted.console).Answers.DropFileName.View(), c.name);
  }

  // 4, a letter, Enter, and a two-code key (two wrong codes): four blocks
  // more, each right below the prompt line, nothing echoed until the 2.
  ColourConsole scripted(Keys(With(&Typed::drop_keys, std::string("4a\r\0;2", 6))));
  RunQuestionnaire(scripted.console);
  const std::string block =
      "\r\n"
      "        4a.  Which DropFile are you using?\r\n"
      "                1. DORINFO1.DEF\r\n"
      "                2. DORINFOx.DEF (DORINFO1.DEF, DORINFO2.DEF, ETC)\r\n"
      "                3. DOOR.SYS\r\n"
      "                Press 1, 2 or 3";
  // Six blocks are expected: the first one, and one more for each of the five wrong codes 4, a,
  // Enter, 0 and 59 (";"). A block begins with a line end but has none after its prompt, so the
  // next starts directly below.
  const std::string expected = "(1-4) : 1\r\n" + block + block + block + block + block + block +
                               "{1F}       2\r\n{1E}\r\n\r\n        5.  Enter";
  EXPECT_NE(scripted.backend.coloured.find(expected), std::string::npos) << scripted.backend.coloured;
}

TEST_F(QuestionnaireTest, TheDecisionWaitsForROrD) {
  struct Case {
    std::string keys;
    char decision;
  };
  // The last row is a two-code key, 0 then 19, followed by a real "r": neither code may decide, so
  // the answer has to come from the third.
  const std::vector<Case> cases = {{"R", 'R'}, {"r", 'R'}, {"D", 'D'}, {"x1 \rd", 'D'}, {std::string("\0\x13r", 3), 'R'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ScriptedConsole scripted(Keys(With(&Typed::decision_keys, c.keys)));
    EXPECT_EQ(RunQuestionnaire(scripted.console).Decision, c.decision);
    EXPECT_EQ(scripted.backend.KeysLeft(), 0u);
    // Ignored keys leave no trace: the prompt is the last thing written.
    EXPECT_TRUE(scripted.backend.transcript.ends_with("Press <R> to Record or <D> to discard."));
  }
}

TEST_F(QuestionnaireTest, LongAnswersAreCutAtTheirCapacity) {
  Typed typed;
  typed.batch = std::string(20, 'B');
  typed.bbs_name = std::string(100, 'N');
  // One character over the limit of 72, as the ASCII path below is one over 80; these two would
  // show a limit that is off by one.
  typed.sysop = std::string(73, 'S');
  typed.ansi = std::string(90, 'A');
  typed.ascii = std::string(81, 'C');
  ScriptedConsole scripted(Keys(typed));
  const InstallAnswers a = RunQuestionnaire(scripted.console).Answers;
  // The extra characters are dropped rather than carried into the next question, or the names
  // after this one would not match.
  EXPECT_EQ(a.BatchName.View(), std::string(14, 'B'));
  EXPECT_EQ(a.BbsName.View(), std::string(72, 'N'));
  EXPECT_EQ(a.SysopName.View(), std::string(72, 'S'));
  EXPECT_EQ(a.AnsiListPath.View(), std::string(80, 'A'));
  EXPECT_EQ(a.AsciiListPath.View(), std::string(80, 'C'));
  // The summary shows the name as kept.
  EXPECT_NE(scripted.backend.transcript.find("C:\\BBS\\" + std::string(14, 'B') + ".BAT\r\n"), std::string::npos);
}

// The hint for a drive with no mapping comes on the screen the first time
// that drive is met, and once more when the program ends while the
// question still waits; an answer that replaces the wrong one drops it.
TEST_F(QuestionnaireTest, AnUnmappedDriveIsExplainedTheFirstTime) {
  const std::string hint = "drive X: is not mapped; set MELO_DRIVE_X to the host folder that stands for it";
  {
    // Two wrong answers on the same drive, then an empty one, which is accepted and ends the
    // question.
    ScriptedConsole scripted("X:\\A\rX:\\B\r\r");
    EXPECT_EQ(AskDirectory(scripted.console, "? ", NamedForm::Tested), "");
    const std::string& shown = scripted.backend.transcript;
    // First and last hit are the same place, so the hint was not repeated for the second answer.
    EXPECT_EQ(shown.find(hint), shown.rfind(hint));
    // This also proves that the hint was shown at all: for a missing hint find gives npos, the
    // largest value, and the comparison fails.
    EXPECT_LT(shown.find(hint), shown.find("X:\\B"));
    EXPECT_TRUE(scripted.console.ClosingNotes().empty());
  }
  ScriptedConsole waiting("X:\\A\r");
  // The keys run out while the question waits for a better answer, so the exception leaves
  // AskDirectory with the hint still pending as a closing note.
  EXPECT_THROW(AskDirectory(waiting.console, "? ", NamedForm::Tested), std::exception);
  EXPECT_EQ(waiting.console.ClosingNotes(), std::vector<std::string>{hint});
}

TEST_F(QuestionnaireTest, DirectoriesAreTestedWithoutOneTrailingBackslash) {
  struct Case {
    std::string typed;
    // Chooses how a refusal quotes the answer: AsTyped keeps the trailing backslash in the message
    // and Tested leaves it out. What is stored on acceptance loses the backslash either way.
    NamedForm named;
    bool accepted;
    std::string stored;   // when accepted
    std::string message;  // when refused
  };
  const std::string missing = " does not exist. Please Try again.";
  const std::string device_hint = "a \\\\?\\ or \\\\.\\ path names no DOS folder; answer its drive path (C:\\BBS\\MELO)";
  const std::vector<Case> cases = {
      {"D:\\BBS\\MELO", NamedForm::Tested, true, "D:\\BBS\\MELO", ""},
      {"d:\\bbs\\melo\\", NamedForm::AsTyped, true, "d:\\bbs\\melo", ""},
      {"D:\\BBS\\MELO\\\\", NamedForm::Tested, true, "D:\\BBS\\MELO\\", ""},  // only one comes off
      {"C:\\", NamedForm::Tested, true, "C:", ""},  // a change of drive only
      {"D:", NamedForm::Tested, true, "D:", ""},
      {"", NamedForm::Tested, true, "", ""},
      {"MELO", NamedForm::Tested, true, "MELO", ""},  // below the current directory
      {"<T>/d/bbs/node1", NamedForm::Tested, true, "<T>/d/bbs/node1", ""},
      {"<T>/d/bbs/node1/", NamedForm::Tested, true, "<T>/d/bbs/node1", ""},  // a host path's "/" too
      {"D:\\BBS\\NOPE\\", NamedForm::AsTyped, false, "", "The directory D:\\BBS\\NOPE\\" + missing},
      {"D:\\BBS\\NOPE\\", NamedForm::Tested, false, "", "The directory D:\\BBS\\NOPE" + missing},
      // An unmapped drive: what it needs, on the line below.
      {"X:\\BBS", NamedForm::Tested, false, "", "The directory X:\\BBS" + missing + "\r\n" +
                                                  "drive X: is not mapped; set MELO_DRIVE_X to the host folder that "
                                                  "stands for it"},
      {"D:\\BBS\\MELO\\SONGS.DAT", NamedForm::Tested, false, "", "The directory D:\\BBS\\MELO\\SONGS.DAT" + missing},
      {"<T>/nowhere/", NamedForm::Tested, false, "", "The directory <T>/nowhere" + missing},
      // A folder of the Windows device namespace, which exists there, is
      // refused on every host, with how to answer it.
      {"\\\\?\\<T>\\d\\bbs\\node1", NamedForm::Tested, false, "",
       "The directory \\\\?\\<T>\\d\\bbs\\node1" + missing + "\r\n" + device_hint},
      {"//?/<T>/d/bbs/node1/", NamedForm::Tested, false, "",
       "The directory //?/<T>/d/bbs/node1" + missing + "\r\n" + device_hint},
      {"\\\\.\\<T>", NamedForm::AsTyped, false, "", "The directory \\\\.\\<T>" + missing + "\r\n" + device_hint},
  };
  auto expand = [&](std::string text) {
    // Puts the test's own directory in place of the first "<T>", since its path is known only at
    // run time; other text passes unchanged.
    if (std::size_t at = text.find("<T>"); at != std::string::npos) text.replace(at, 3, dir_.string());
    return text;
  };
  const std::string question = "\r\n  Where? : ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + (c.named == NamedForm::AsTyped ? " as typed" : " tested"));
#ifdef _WIN32
    if (c.typed.starts_with("<T>")) continue;  // a host path: on Windows every path is a DOS path
#endif
    const std::string typed = expand(c.typed);
    // A refused answer is followed by an empty one, which passes.
    ScriptedConsole scripted(typed + "\r\r");
    std::string result = AskDirectory(scripted.console, question, c.named);
    if (c.accepted) {
      EXPECT_EQ(result, expand(c.stored));
      EXPECT_EQ(scripted.backend.transcript, question + typed + "\r\n");
      EXPECT_TRUE(scripted.backend.delays.empty());
      // A host path is taken, and the sysop told at the end what it means.
      const bool host = c.typed.starts_with("<T>");
      // Only a path that begins with the host directory earns a note; drive paths and relative
      // names earn none.
      EXPECT_EQ(scripted.console.ClosingNotes().size(), host ? 1u : 0u);
      if (host) {
        EXPECT_EQ(scripted.console.ClosingNotes()[0].rfind("the answer " + expand(c.stored) + " is a host path", 0), 0u);
      }
    } else {
      EXPECT_EQ(result, "");
      // Fixes the order after a refusal: echo, message, then the full question again, whose empty
      // answer adds just a line end.
      EXPECT_EQ(scripted.backend.transcript,
                question + typed + "\r\n" + expand(c.message) + "\r\n" + question + "\r\n");
      EXPECT_EQ(scripted.backend.delays, std::vector<int>{1500});
    }
    ExpectStillInBbs();
  }
}

TEST_F(QuestionnaireTest, DirectoryExistsComesBackToTheDriveItStartedOn) {
  const char* const paths[] = {"C:\\BBS", "C:", "\\", "..", "X:", "D:\\NONE", "/"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    // The result is ignored here because only the way back matters; the list mixes paths that can
    // be entered with ones that cannot, so both outcomes are followed by the check.
    DirectoryExists(path);
    ExpectStillInBbs();
  }
  EXPECT_TRUE(DirectoryExists("C:\\BBS"));
  EXPECT_TRUE(DirectoryExists("/"));
  EXPECT_FALSE(DirectoryExists("X:"));
  EXPECT_FALSE(DirectoryExists("D:\\NONE"));
  // A letter typed beyond ASCII (code page 437) is looked for as the
  // screen shows it, never as its raw byte or as UTF-8 read as code page 437.
  std::filesystem::create_directories(dir_ / "d/BBS" / std::filesystem::path(u8"M\u00e9lo"));
  // Byte 82 is the e with acute accent in code page 437, the letter in the folder's name. C3 A9 is
  // the same letter in UTF-8, but as code page 437 it is two other characters, so no folder
  // matches.
  EXPECT_TRUE(DirectoryExists("D:\\BBS\\M\x82lo"));
  EXPECT_FALSE(DirectoryExists("D:\\BBS\\M\xC3\xA9lo"));
}

#ifndef _WIN32  // folder permissions are POSIX's
TEST_F(QuestionnaireTest, AFailedReturnEndsTheProgramWithTheRuntimeErrorReport) {
  // A directory that may no longer be entered once left: the way back is
  // refused (error 5), which no question may swallow.
  const std::filesystem::path held = dir_ / "held";
  std::filesystem::create_directory(held);
  // Root is not held back by folder permissions, so the check has to run as another user. That
  // user must own the folder, because only the owner may change its mode.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(held.c_str(), 65534, 65534), 0);  // the check runs as nobody
  }
  ::chmod(dir_.c_str(), 0755);
  int result = RunAsOrdinaryUser([&] {
    // The order matters: the folder is entered while it still allows that, and then closed, so the
    // process stands in a place it cannot enter again. 90 reports that this preparation failed.
    if (::chdir(held.c_str()) != 0 || ::chmod(held.c_str(), 0) != 0) return 90;
    // "/" can be entered, so the question leaves the held folder and fails only on the way back.
    ScriptedConsole scripted("/\r");
    int code = RunOnConsole(scripted.console, [](Console& console) {
      AskDirectory(console, "? ", NamedForm::Tested);
    });
    // 1 means a wrong exit code and 2 a wrong report, so the number compared at the end tells
    // which check failed.
    if (code != dos::AccessDenied) return 1;
    if (!scripted.backend.standard_output.starts_with("Runtime error 005 at install/questionnaire.cpp:")) return 2;
    return 0;
  });
  ::chmod(held.c_str(), 0755);
  EXPECT_EQ(result, 0);
}
#endif

}  // namespace
