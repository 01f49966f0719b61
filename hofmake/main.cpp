// SPDX-License-Identifier: MIT
#include "hall_of_fame.h"
#include "program.h"

// Describes the list creator in a fixed ProgramInfo and hands it, with RunHofmake as the work to
// do, to RunProgram, whose result becomes the exit code.
int main(int argc, char** argv) {
  static const ProgramInfo info{
      "hofmake",
      "The Melodrome Hall of Fame list creator: ranks the players of PLAYER.MDR\n"
      "and writes HOF.ANS and HOF.ASC.",
      "Run it in the folder that holds PLAYER.MDR; the listings are written there too.\n"
      "It asks nothing and waits for no key, so it runs from a nightly job as well.\n"
      "Exit codes: 0 done (also when PLAYER.MDR is missing: it says so), 5 PLAYER.MDR\n"
      "kept locked by another program for about ten seconds or not readable, 100 a\n"
      "damaged PLAYER.MDR, other numbers a failed file operation (\"Runtime error NNN\n"
      "at ...\"); the standard error then says what failed and why.",
      "[--help | --version]",
      false};
  // RunHofmake returns nothing, so an early end travels as an exception, such as the
  // ProgramExit{0} that LoadPlayers throws for a missing PLAYER.MDR.
  return RunProgram(argc, argv, info, RunHofmake);
}
