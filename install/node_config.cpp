// SPDX-License-Identifier: MIT
#include "node_config.h"

#include "cp437.h"
#include "dos_files.h"
#include "text.h"

std::string PathInDirectory(std::string_view dir, std::string_view name) {
  if (!dir.empty() && dir[0] == '/') return std::string(dir) + "/" + std::string(name);
  return ShortString<80>(JoinText(JoinText(dir, "\\"), name)).Str();
}

std::string ConfigFileName(int node, int node_count) {
  return node_count == 1 ? "MELO.CFG" : "MELO" + NumberToText(node) + ".CFG";
}

std::string BatchFileName(const InstallAnswers& answers) {
  return ShortString<80>(JoinText(answers.BatchName.View(), ".BAT")).Str();
}

void WriteNodeConfigs(Console& console, const InstallAnswers& answers) {
  // The screen was just cleared: eight line ends bring the text to row 9.
  // The message names MELO.CFG whatever the number of nodes.
  console.Write("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
  console.Write("Now creating " + answers.DoorDir.Str() + "\\" + "MELO.CFG" + " and Batch Files........");
  console.Delay(500);

  const bool numbered_drop_files = answers.DropFileName.View() == "DORINFO";
  for (int n = 1; n <= answers.NodeCount; ++n) {
    const std::string number = NumberToText(n);
    const std::string name = ConfigFileName(n, answers.NodeCount);
    const ShortString<80> node_dir = answers.NodeCount == 1 ? answers.BbsDir : answers.NodeDirs[n - 1];
    // Numbered DORINFOn.DEF files all lie in the BBS directory; the other
    // drop files lie in the node's directory.
    const ShortString<80> drop_dir = numbered_drop_files ? answers.BbsDir : node_dir;
    const ShortString<80> drop_name =
        numbered_drop_files ? ShortString<80>("DORINFO" + number + ".DEF") : answers.DropFileName;

    TextFile file(console, HostFormOfName(PathInDirectory(answers.DoorDir.View(), name)));
    file.Rewrite();
    file.WriteLine(drop_dir.Str() + "\\");
    file.WriteLine(drop_name.View());
    file.WriteLine("N");
    file.WriteLine(answers.GamesText.View());
    file.WriteLine(answers.MinutesText.View());
    file.WriteLine(answers.SysopName.View());
    file.WriteLine(answers.BbsName.View());
    file.WriteLine(answers.AnsiListPath.View());
    file.WriteLine(answers.AsciiListPath.View());
    file.Close();
  }
}
