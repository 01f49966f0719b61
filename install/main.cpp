// SPDX-License-Identifier: MIT
#include <string>

#include "install_menu.h"
#include "program.h"

// Builds the installer's help text for the platform and passes it to RunProgram together with
// RunInstall. The platform branches supply only the program name and two text fragments, so the
// rest of the function is common to both.
int main(int argc, char** argv) {
  // Windows has no install command of its own to stand in the way of: there
  // it is install.exe, and its drive letters are the system's.
#ifdef _WIN32
  constexpr const char* kName = "install";
  // Empty fragments let the common text below be joined without a further platform test.
  constexpr const char* kInstalledAs = "";
  constexpr const char* kDrives = "";
#else
  constexpr const char* kName = "melo-install";
  constexpr const char* kInstalledAs = "\nInstalled as melo-install (in the build folder it is build/install).";
  // Starts with a comma because it continues the sentence that ends in the example path; the text
  // after it goes on with a semicolon.
  constexpr const char* kDrives = ", with drive D\nmapped by MELO_DRIVE_D to its host folder";
#endif
  // Static, like usage below, because info is static and is given only the c_str() pointers: the
  // strings must live as long as it does and be built before it.
  static const std::string summary =
      std::string("The Melodrome door installer: writes the door's node configuration files\n"
                  "and the BBS batch file.") + kInstalledAs;
  static const std::string usage =
      std::string("Place the door's files in a directory of their own first. At the menu, F\n"
                  "asks the installation questions (games per day, minutes per game, nodes,\n"
                  "drop file, the door and BBS directories, batch file name, BBS and sysop\n"
                  "names, the two top-score lists); R records the answers as MELO.CFG or\n"
                  "MELO1.CFG to MELO4.CFG in the door directory and NAME.BAT in the BBS\n"
                  "directory, D discards them. E leaves. Answer the DOS paths the door and\n"
                  "the BBS see, such as D:\\BBS\\MELO") + kDrives +
      "; a host path is taken, but no DOS\n"
      "program can follow it (the installer says so when it ends).\n"
      "Ctrl-C ends it at once (exit code 255); a failed file operation ends it\n"
      "with \"Runtime error NNN at ...\" and exit code NNN.";
  // Only the first three members are given; the remaining ones take their defaults.
  static const ProgramInfo info{kName, summary.c_str(), usage.c_str()};
  return RunProgram(argc, argv, info, RunInstall);
}
