// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>

#include "host.h"
#include "menu.h"
#include "program.h"
#include "song_bulk.h"

// Sorts the command line into bulk work without a screen and everything else, which goes to
// RunProgram with RunMelodata as the menu session. A bulk option counts only with its exact number
// of words; its function's result becomes the exit code. A bulk option with the wrong words is
// explained on the error stream, followed by the usage, and ends with 2.
int main(int argc, char** argv) {
  static const ProgramInfo info{
      "melodata",
      "The Melodrome song data file utility: adds, lists and deletes the songs\n"
      "of SONGS.DAT.",
      "Run it in the door's directory, where SONGS.DAT lives. Keys at the menu:\n"
      "  1  add a song    2  print a song list    3  delete a song    4  exit\n"
      "Ctrl-C ends it at once (exit code 255); a failed file operation ends it\n"
      "with \"Runtime error NNN at ...\" and exit code NNN.\n"
      "\n"
      "With no screen, for songs in bulk:\n"
      "  --export FILE   every song to a CSV file (- is the standard output)\n"
      "  --import FILE   append the songs of a CSV file; a bad row imports nothing\n"
      "                  (exit 2)\n"
      "  --import FILE --replace\n"
      "                  the songs of a CSV file in place of every song, numbered\n"
      "                  from 1; before either import the old SONGS.DAT is kept\n"
      "                  as SONGS.BAK\n"
      "  --check         tell what a door would trip on in SONGS.DAT (exit 1 if\n"
      "                  anything)",
      "[--help | --version]\n--export FILE | --import FILE [--replace] | --check"};
  host::PrepareProcess();  // the bulk options write their bytes unchanged too
  // The order is fixed: "--import --replace songs.csv" also has four words but is no replacement,
  // and ends in the message below naming songs.csv. The count is tested first so that argv[3] is
  // there to compare.
  const bool replace = argc == 4 && std::strcmp(argv[1], "--import") == 0 && std::strcmp(argv[3], "--replace") == 0;
  const bool bulk_run = (argc == 3 && (std::strcmp(argv[1], "--export") == 0 || std::strcmp(argv[1], "--import") == 0)) ||
                        (argc == 2 && std::strcmp(argv[1], "--check") == 0) || replace;
  if (bulk_run) {
    // Must succeed before a bulk function touches the song file; a misused option never gets this
    // far into the work.
    if (int error = HoldRunFolder(info.name); error != 0) return error;
  }
  if (argc == 3 && std::strcmp(argv[1], "--export") == 0) return ExportSongs(argv[2], stderr);
  if ((argc == 3 || replace) && std::strcmp(argv[1], "--import") == 0) return ImportSongs(argv[2], replace, stdout, stderr);
  if (argc == 2 && std::strcmp(argv[1], "--check") == 0) return CheckSongs(stdout, stderr);
  // One of those with a file missing or a word too many: say which.
  for (const char* bulk : {"--export", "--import", "--check"}) {
    // Correct uses have returned by now, so a match here means a wrong number of words.
    if (argc >= 2 && std::strcmp(argv[1], bulk) == 0) {
      // The letter after the two dashes tells the options apart. For --check argv[2] exists, since
      // --check alone has returned above.
      if (bulk[2] == 'c') {
        std::fprintf(stderr, "melodata: --check takes nothing more, not '%s'\n", argv[2]);
      } else if (argc == 2) {
        std::fprintf(stderr, "melodata: %s needs a file name (- for the standard %s)\n", bulk,
                     bulk[2] == 'e' ? "output" : "input");
      } else {
        // The first word too many (--replace after an import's file is not one).
        const bool import = bulk[2] == 'i';
        // After "--import a.csv --replace b.csv" the word named is b.csv, index 4; after "--export
        // a.csv b.csv" it is index 3.
        const int extra = import && argc > 4 && std::strcmp(argv[3], "--replace") == 0 ? 4 : 3;
        std::fprintf(stderr, "melodata: %s takes one file name%s, not also '%s'\n", bulk,
                     import ? " (and --replace)" : "", argv[extra]);
      }
      WriteUsage(stderr, info);
      return 2;
    }
  }
  // No arguments, --help, --version and unknown words all arrive here.
  return RunProgram(argc, argv, info, RunMelodata);
}
