// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hall_of_fame.h"
#include "program.h"

int main(int argc, char** argv) {
  static const ProgramInfo info{
      "hofmake",
      "The Melodrome Hall of Fame list creator: ranks the players of PLAYER.MDR\n"
      "and writes HOF.ANS and HOF.ASC.",
      "Run it in the folder that holds PLAYER.MDR; the listings are written there too.\n"
      "It asks nothing and waits for no key, so it runs from a nightly job as well.\n"
      "  --publish DIR   also write the listings into DIR (the BBS's text folder,\n"
      "                  say); without it, the setting MELO_HOF_DIR names DIR\n"
      "  --html          also write HOF.HTM: HOF.ANS as a web page, one file that\n"
      "                  needs nothing else (into DIR too with --publish)\n"
      "Exit codes: 0 done (also when PLAYER.MDR is missing: it says so), 5 PLAYER.MDR\n"
      "kept locked by another program for about ten seconds or not readable, 100 a\n"
      "damaged PLAYER.MDR, other numbers a failed file operation (\"Runtime error NNN\n"
      "at ...\"); the standard error then says what failed and why.",
      "[--help | --version]\n[--publish DIR] [--html]",
      false,
      true};
  // --publish DIR and --html are taken out here; the rest is every program's own.
  std::vector<char*> rest{argv[0]};
  // Stays null unless the option is given, which lets PublishFolder turn to the setting.
  const char* publish = nullptr;
  bool web_page = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--html") == 0) {
      web_page = true;
      continue;
    }
    if (std::strcmp(argv[i], "--publish") != 0) {
      // Anything not recognised here, "--publish=DIR" included, is left for RunProgram to judge.
      rest.push_back(argv[i]);
      continue;
    }
    // The count is tested first, so the next argument is read only if there is one. An empty DIR
    // is refused because RunHofmake takes an empty folder as no publishing.
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
      std::fprintf(stderr, "hofmake: --publish needs a folder\n");
      WriteUsage(stderr, info);
      return 2;
    }
    // Steps over DIR so that it isn't handed on as an argument, even if it reads "--html". Given
    // twice, the last one counts.
    publish = argv[++i];
  }
  const std::string folder = PublishFolder(publish);
  // Ends the list with a null as argv does, and the count passed on leaves it out: "hofmake --html
  // --version" becomes three entries and a count of 2.
  rest.push_back(nullptr);
  return RunProgram(static_cast<int>(rest.size()) - 1, rest.data(), info,
                    [&folder, web_page](Console& console) { RunHofmake(console, folder, web_page); });
}
