#include "menu.h"
#include "program.h"

int main(int argc, char** argv) {
  static const ProgramInfo info{
      "melodata",
      "The Melodrome song data file utility: adds, lists and deletes the songs of SONGS.DAT.",
      "Run it in the door's directory, where SONGS.DAT lives. Keys at the menu:\n"
      "  1  add a song    2  print a song list    3  delete a song    4  exit\n"
      "Ctrl-C ends it at once (exit code 255); a failed file operation ends it\n"
      "with \"Runtime error NNN at ...\" and exit code NNN."};
  return RunProgram(argc, argv, info, RunMelodata);
}
