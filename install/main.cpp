// SPDX-License-Identifier: MIT
#include "install_menu.h"
#include "program.h"

int main(int argc, char** argv) {
  static const ProgramInfo info{
      "melo-install",
      "The Melodrome door installer: writes the door's node configuration files\n"
      "and the BBS batch file.\n"
      "Installed as melo-install (in the build folder it is build/install).",
      "Place the door's files in a directory of their own first. At the menu, F\n"
      "asks the installation questions (games per day, minutes per game, nodes,\n"
      "drop file, the door and BBS directories, batch file name, BBS and sysop\n"
      "names, the two top-score lists); R records the answers as MELO.CFG or\n"
      "MELO1.CFG to MELO4.CFG in the door directory and NAME.BAT in the BBS\n"
      "directory, D discards them. E leaves. Answer the DOS paths the door and\n"
      "the BBS see, such as D:\\BBS\\MELO, with drive D mapped by MELO_DRIVE_D to\n"
      "its host folder; a host path is taken, but no DOS program can follow it\n"
      "(the installer says so when it ends).\n"
      "Ctrl-C ends it at once (exit code 255); a failed file operation ends it\n"
      "with \"Runtime error NNN at ...\" and exit code NNN."};
  return RunProgram(argc, argv, info, RunInstall);
}
