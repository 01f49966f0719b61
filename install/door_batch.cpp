// SPDX-License-Identifier: MIT
#include "door_batch.h"

#include "cp437.h"
#include "node_config.h"
#include "text.h"

void WriteLocationLines(TextFile& file, std::string_view dir) {
  file.WriteLine(CopyText(dir, 1, 3));
  file.WriteLine(JoinText("CD\\", CopyText(dir, 4, static_cast<int>(MaxTextLength))));
}

void WriteDoorBatch(Console& console, const InstallAnswers& answers) {
  TextFile file(console, HostFormOfName(PathInDirectory(answers.BbsDir.View(), BatchFileName(answers))));
  file.Rewrite();
  file.WriteLine("@ECHO OFF");
  file.WriteLine("REM   BATCH FILE FOR Melodrome Door");
  WriteLocationLines(file, answers.DoorDir.View());
  if (answers.NodeCount == 1) {
    file.WriteLine("Melo");
    WriteLocationLines(file, answers.BbsDir.View());
  } else {
    // The BBS gives the node number as %1: jump to that node's block.
    for (int n = 1; n <= answers.NodeCount; ++n) {
      file.Write("if %1 == ");
      file.WriteNumber(n);
      file.Write(" Goto Node");
      file.WriteNumber(n);
      file.WriteLine();
    }
    // Reached when %1 matches no node; without it the run would fall into the block of node 1.
    file.WriteLine("Goto End");
    for (int n = 1; n <= answers.NodeCount; ++n) {
      file.Write(":Node");
      file.WriteNumber(n);
      file.WriteLine();
      file.Write("Melo ");
      file.WriteNumber(n);
      file.WriteLine();
      // Nodes count from 1 but NodeDirs from 0, so node 2 returns to NodeDirs[1].
      WriteLocationLines(file, answers.NodeDirs[n - 1].View());
      // Keeps a finished node from running on into the next block; the last block already stands
      // right before :End.
      if (n < answers.NodeCount) file.WriteLine("Goto End");
    }
    file.WriteLine(":End");
  }
  file.Close();
  // Right behind the dots of the progress line.
  console.WriteLine("Done.");
}
