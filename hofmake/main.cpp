#include "hall_of_fame.h"
#include "program.h"

int main(int argc, char** argv) {
  static const ProgramInfo info{
      "hofmake",
      "The Melodrome Hall of Fame list creator: ranks the players of PLAYER.MDR and writes HOF.ANS and HOF.ASC.",
      "Run it in the folder that holds PLAYER.MDR; the listings are written there too.\n"
      "It asks nothing and waits for no key, so it runs from a nightly job as well.\n"
      "Exit codes: 0 done (also when PLAYER.MDR is missing: it says so), 5 PLAYER.MDR\n"
      "kept locked by another program for about ten seconds, 100 a damaged PLAYER.MDR,\n"
      "other numbers a failed file operation (\"Runtime error NNN at ...\")."};
  return RunProgram(argc, argv, info, RunHofmake);
}
