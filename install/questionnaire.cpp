// SPDX-License-Identifier: MIT
#include "questionnaire.h"

#include <algorithm>
#include <vector>

#include "node_config.h"

#include "cp437.h"
#include "dos_error.h"
#include "dos_paths.h"
#include "line_input.h"
#include "text.h"

namespace {

constexpr std::uint8_t QuestionColour = 0x1E;  // yellow on blue
constexpr std::uint8_t PlainColour = 0x1F;     // white on blue

// Builds question 4 for one node, with the number in both the prompt and the example path. The
// last line has no line end, so the answer is typed right behind the colon.
std::string NodeQuestion(int node) {
  std::string n = NumberToText(node);
  return "\r\n"
         "        4.  Enter The Drive:\\path to Node " + n + "\r\n"
         "            DO NOT USE A TRAILING BACKSLASH!\r\n"
         "            Example: D:\\BBS\\NODE" + n + " : ";
}

constexpr std::string_view DoorQuestion =
    "\r\n"
    "        5.  Enter the Drive:\\path that your MelodromeDoor files\r\n"
    "            files are in.  DO NOT USE A TRAILING BACKSLASH! (\\)\r\n"
    "            example: D:\\BBS\\MELO : ";

constexpr std::string_view BbsQuestion =
    "\r\n"
    "        6.  Enter the Drive:\\path to the main BBS Directory:\r\n"
    "            DO NOT USE A TRAILING BACKSLASH! (\\)\r\n"
    "            Example: C:\\BBS  : ";

// Question 4a: the block comes again below its prompt line until the key is
// 1, 2 or 3; only the accepted digit is echoed.
void AskDropFile(Console& console, InstallAnswers& answers) {
  char key = 0;
  do {
    console.WriteLine();
    console.WriteLine("        4a.  Which DropFile are you using?");
    console.WriteLine("                1. DORINFO1.DEF");
    console.WriteLine("                2. DORINFOx.DEF (DORINFO1.DEF, DORINFO2.DEF, ETC)");
    console.WriteLine("                3. DOOR.SYS");
    console.Write("                Press 1, 2 or 3");
    key = static_cast<char>(console.ReadKey());
  } while (key < '1' || key > '3');
  // The test below the block lets only '1' to '3' through, so key - '1' is an index from 0 to 2;
  // key '2' gives index 1, "DORINFO". That bare name is a marker rather than a file name:
  // WriteNodeConfigs compares against it exactly and then builds DORINFO1.DEF, DORINFO2.DEF and so
  // on, one for each node. A change to the text here must be made there too.
  static constexpr std::string_view names[] = {"DORINFO1.DEF", "DORINFO", "DOOR.SYS"};
  answers.DropFileName = names[key - '1'];
  console.SetAttribute(PlainColour);
  console.Write("       ");
  console.WriteChar(key);
  console.WriteLine();
  // The directory questions that follow set no colour themselves, so the question colour has to be
  // back before this returns.
  console.SetAttribute(QuestionColour);
  console.WriteLine();
}

// What a recording would write, as the sysop will find it.
void ShowSummary(Console& console, const InstallAnswers& answers) {
  // Needs DoorDir, BbsDir, BatchName and NodeCount filled in. The file names come from
  // ConfigFileName and BatchFileName, the first of which WriteNodeConfigs also uses, so the names
  // shown and written stay the same.
  console.SetAttribute(QuestionColour);
  if (answers.NodeCount > 1) {
    console.WriteLine();
    console.WriteLine("            Config files will be:");
    console.SetAttribute(PlainColour);
    for (int n = 1; n <= answers.NodeCount; ++n) {
      console.WriteLine("            " + answers.DoorDir.Str() + "\\" + ConfigFileName(n, answers.NodeCount));
    }
  } else {
    console.WriteLine("            Config file will be:");
    console.SetAttribute(PlainColour);
    console.WriteLine("            " + answers.DoorDir.Str() + "\\" + ConfigFileName(1, 1));
  }
  console.SetAttribute(QuestionColour);
  console.WriteLine();
  console.WriteLine("            Batch file will be:");
  console.SetAttribute(PlainColour);
  console.WriteLine("            " + answers.BbsDir.Str() + "\\" + BatchFileName(answers));
  console.WriteLine();
  console.Delay(500);
}

}  // namespace

// Tests a directory by entering it and going back. The starting directory is saved before the
// change, and the way back is taken whether or not the change worked.
bool DirectoryExists(std::string_view path) {
  SavedDirectory saved;
  // The outcome is kept in a variable because the restore must come before the return.
  bool entered = ChangeDir(HostFormOfName(path)) == 0;
  // Held as a handle, not as a text of the path: a long host path cut to
  // fit would lead nowhere.
  if (int error = saved.Restore(); error != 0) throw DosError(error).About("go back to", "the current directory");
  return entered;
}

// Only the upper bound varies; the lower one is 1. The text goes back with the number because
// RunQuestionnaire stores the text, which is what the configuration files receive.
NumberAnswer AskNumber(Console& console, std::string_view range_line, std::string_view re_prompt,
                       int bound) {
  console.Write(range_line);
  for (;;) {
    std::string text = ReadLine(console, 8);
    // A 16-bit variable keeps the low 16 bits; a failed conversion gives 0.
    auto value = static_cast<std::int16_t>(TextToNumber(text).value);
    // The range test sees the value after the cut to 16 bits: 40000 has become -25536 and is
    // refused. Empty or unreadable input counts as 0 and fails the same test.
    if (value >= 1 && value <= bound) return {text, value};
    console.Write(re_prompt);
  }
}

// Keeps two forms of each answer: `typed` as it was entered, and `tested` with one trailing
// separator removed. The second is what is checked and returned; `named` only picks the form the
// refusal shows.
std::string AskDirectory(Console& console, std::string_view question, NamedForm named) {
  // The hints given for this question's wrong answers: once it is answered
  // they no longer hold, and the program's end does not repeat them.
  std::vector<std::string> hinted;
  for (;;) {
    console.Write(question);
    std::string typed = ReadLine(console, 80);
    // One separator at most is removed: "C:\BBS\" becomes "C:\BBS". A lone "/" stays whole, since
    // without it the host's root directory would turn into an empty text.
    std::string tested = typed;
    // A host path's trailing "/" goes as a DOS path's backslash does.
    if (!tested.empty() && (tested.back() == '\\' || (tested.back() == '/' && tested.size() > 1))) tested.pop_back();
    if (DirectoryExists(tested)) {
      if (!tested.empty() && tested[0] == '/') {
        console.AddClosingNote("the answer " + HostFormOfName(tested) +
                               " is a host path: the files written hold it as it is, and no DOS command "
                               "interpreter can follow it; for a DOS BBS answer its DOS path (such as "
                               "D:\\BBS\\MELO) and map the drive with MELO_DRIVE_<letter>");
      }
      // Reached only with an accepted answer, so hints for earlier refused drives go, while the
      // host path note added just above stays for the program's end.
      for (const std::string& hint : hinted) console.DropClosingNote(hint);
      return tested;
    }
    console.WriteLine("The directory " + (named == NamedForm::AsTyped ? typed : tested) +
                      " does not exist. Please Try again.");
    if (IsDeviceNamespacePath(tested)) {
      console.WriteLine("a \\\\?\\ or \\\\.\\ path names no DOS folder; answer its drive path (C:\\BBS\\MELO)");
    }
    // The first time a drive letter with no mapping is met at a question,
    // the line below says what it needs; it is said again when the program
    // ends while that question still waits.
    if (ResolvePath(tested).error == dos::InvalidDrive) {
      const std::string hint = DriveHint(tested);
      // The search has to come before AddClosingNote: after it the hint would be found in the list
      // and the line never shown. A repeated wrong drive therefore gets the hint on screen only
      // once.
      const std::vector<std::string>& said = console.ClosingNotes();
      if (std::find(said.begin(), said.end(), hint) == said.end()) console.WriteLine(hint);
      console.AddClosingNote(hint);
      hinted.push_back(hint);
    }
    console.Delay(1500);
  }
}

// Only collects answers and the final decision; no file is written here. The order matters in
// places: the node count decides whether question 4 is asked, and the summary needs the answers up
// to question 7.
QuestionnaireResult RunQuestionnaire(Console& console) {
  QuestionnaireResult result;
  // A reference into the result, so each answer stored below is already in what is returned.
  InstallAnswers& answers = result.Answers;

  console.SetAttribute(QuestionColour);
  console.WriteLine();  // ends the menu line the cursor waits on
  console.WriteLine("              Enter the following information necessary to create");
  console.WriteLine("                 The door configuration and BBS batch files:");
  console.WriteLine();
  console.Delay(1000);

  console.WriteLine("        1.  Enter the number of games per day you want to allow.");
  answers.GamesText = AskNumber(console, "            Valid range is 1 - 100 : ",
                                "                 Invalid number. Try again : ", 100).Text;

  console.WriteLine();
  console.WriteLine("        2.  Enter the number of minutes users are allowed in game.");
  answers.MinutesText = AskNumber(console, "            Valid range is 1 - 500 : ",
                                  "                Invalid number. Try again : ", 500).Text;

  for (;;) {
    console.WriteLine();
    console.Write("        3.  How many Nodes are you running? (1-4) : ");
    NumberConversion nodes = TextToNumber(ReadLine(console, 2));
    // Unlike AskNumber, this checks the conversion code and tests the range before narrowing to 16
    // bits. A refused answer brings the whole question again, without a message.
    if (nodes.code == 0 && nodes.value >= 1 && nodes.value <= 4) {
      answers.NodeCount = static_cast<std::int16_t>(nodes.value);
      break;
    }
  }

  // A single node is asked for no directory of its own: NodeDirs stays empty and WriteNodeConfigs
  // uses BbsDir in its place.
  if (answers.NodeCount > 1) {
    for (int n = 1; n <= answers.NodeCount; ++n) {
      answers.NodeDirs[n - 1] = AskDirectory(console, NodeQuestion(n), NamedForm::AsTyped);
    }
  }

  AskDropFile(console, answers);
  answers.DoorDir = AskDirectory(console, DoorQuestion, NamedForm::Tested);
  answers.BbsDir = AskDirectory(console, BbsQuestion, NamedForm::Tested);

  console.WriteLine();
  console.WriteLine("        7.  What is the name of the BATCH file that you will use");
  console.WriteLine("            to run the Door from the BBS?");
  console.WriteLine("            DO NOT INCLUDE THE EXTENSION OR NODE NUMBER!");
  console.Write("            Example:  MELO : ");
  // The limit equals the capacity of BatchName, so nothing typed is cut on storing. BatchFileName
  // adds ".BAT" later.
  answers.BatchName = ReadLine(console, 14);

  ShowSummary(console, answers);

  // White on blue from here to the end.
  console.WriteLine();
  console.WriteLine("        8. What is the name of your BBS?");
  console.Write("           Example:  Velmarsh BBS  : ");
  answers.BbsName = ReadLine(console, 72);

  console.WriteLine();
  console.Write("        9. What is the name of the BBS Sysop? ");
  answers.SysopName = ReadLine(console, 72);

  console.WriteLine();
  console.WriteLine("      12. Enter the Drive:\\Path\\Filename of ANSI Top Scores List:");
  console.WriteLine("      Example: C:\\BBS\\BULLET\\SCORES.ANS");
  console.Write("      ");
  answers.AnsiListPath = ReadLine(console, 80);

  console.WriteLine();
  console.WriteLine("      13. Enter the Drive:\\Path\\Filename of ASCII Top Scores List:");
  console.WriteLine("      Example: C:\\BBS\\BULLET\\SCORES.ASC");
  console.Write("      ");
  answers.AsciiListPath = ReadLine(console, 80);

  console.WriteLine();
  console.WriteLine();
  console.Write("      End of info. questions.  Press <R> to Record or <D> to discard.");
  result.Decision = ReadKeyAmong(console, "RD", true);

  // WriteNodeConfigs relies on this cleared screen: it counts eight line ends from the top to
  // place its progress line on row 9.
  console.ClearScreen();
  return result;
}
