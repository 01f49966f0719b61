// SPDX-License-Identifier: MIT
#pragma once
// The installation questionnaire: everything the door's configuration files
// and the BBS batch file need, asked in a fixed order, each number tested
// against its range and each directory for existence as it is typed.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console.h"
#include "short_string.h"

// The answers of one questionnaire, as the file writers use them. Texts are
// kept as typed (cut at their capacity); directories lose one trailing
// backslash.
struct InstallAnswers {
  ShortString<8> GamesText;    // games per day
  ShortString<8> MinutesText;  // minutes per game
  std::int16_t NodeCount = 0;  // 1 to 4
  // Node n's directory is NodeDirs[n - 1]; filled only for 2 to 4 nodes.
  std::array<ShortString<80>, 4> NodeDirs;
  ShortString<80> DropFileName;  // "DORINFO1.DEF", "DORINFO" or "DOOR.SYS"
  ShortString<80> DoorDir;
  ShortString<80> BbsDir;
  ShortString<14> BatchName;  // without extension
  ShortString<72> BbsName;
  ShortString<72> SysopName;
  ShortString<80> AnsiListPath;
  ShortString<80> AsciiListPath;
};

// What the sysop decided at the end: 'R' records the answers, 'D' discards them.
struct QuestionnaireResult {
  InstallAnswers Answers;
  char Decision = 'D';
};

// Asks every question, from the cursor on (below the menu), and clears the
// screen before it returns.
QuestionnaireResult RunQuestionnaire(Console& console);

struct NumberAnswer {
  std::string Text;  // as typed
  std::int16_t Value = 0;
};

// Writes the range line and reads answers (typed behind the re-prompt after
// a refusal) until one converts to a number from 1 to `bound`.
NumberAnswer AskNumber(Console& console, std::string_view range_line, std::string_view re_prompt,
                       int bound);

// Which form of a refused answer the message shows.
enum class NamedForm { AsTyped, Tested };

// Writes `question` (its lines, the last one without a line end) and reads
// directories until one can be entered. Returns it without its trailing
// backslash.
std::string AskDirectory(Console& console, std::string_view question, NamedForm named);

// True when the current directory can be changed to `path`. The current
// directory, drive included, is the same afterwards; when the way back
// fails the program ends with the runtime error report.
bool DirectoryExists(std::string_view path);
