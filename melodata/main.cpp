// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "menu.h"
#include "program.h"
#include "song_bulk.h"
#include "text.h"

namespace {

// The name here also heads the messages of a misused command line and is passed to HoldRunFolder,
// and the same record goes to WriteUsage and RunProgram, so the option words below have to be kept
// in step with those RunBulkOption accepts.
const ProgramInfo kInfo{
    "melodata",
    "The Melodrome song data file utility: adds, lists and deletes the songs\n"
    "of SONGS.DAT.",
    "Run it in the door's directory, where SONGS.DAT lives. Keys at the menu:\n"
    "  1  add a song    2  print a song list    3  delete a song    4  exit\n"
    "Ctrl-C ends it at once (exit code 255); a failed file operation ends it\n"
    "with \"Runtime error NNN at ...\" and exit code NNN.\n"
    "\n"
    "With no screen, for songs in bulk and for scripts:\n"
    "  --list alpha|number [FILE]\n"
    "                  the song list as the printer gets it, in alphabetical or\n"
    "                  number order, with no pages and no questions, to FILE or\n"
    "                  the standard output (-)\n"
    "  --export FILE   every song to a CSV file (- is the standard output)\n"
    "  --import FILE   append the songs of a CSV file; a bad row imports nothing\n"
    "                  (exit 2)\n"
    "  --import FILE --replace\n"
    "                  the songs of a CSV file in place of every song, numbered\n"
    "                  from 1; before either import the old SONGS.DAT is kept\n"
    "                  as SONGS.BAK\n"
    "  --charset utf-8|windows-1252|cp437\n"
    "                  with --import: the CSV file's character set (utf-8 when\n"
    "                  not given; windows-1252 is Excel's plain \"CSV (comma\n"
    "                  delimited)\" on a Western Windows)\n"
    "  --check         tell what a door would trip on in SONGS.DAT (exit 1 if\n"
    "                  anything)",
    "[--help | --version]\n--list alpha|number [FILE] | --export FILE | --check\n"
    "--import FILE [--replace] [--charset utf-8|windows-1252|cp437]"};

// Callers return this result directly, so a wrong command line ends with code 2 before any job
// starts. Both texts go to stderr because stdout may be carrying a list or an export.
int Misused(const std::string& told) {
  std::fprintf(stderr, "melodata: %s\n", told.c_str());
  WriteUsage(stderr, kInfo);
  return 2;
}

// One of the options with no screen, its words checked; nothing when the
// command line is not one of them.
std::optional<int> RunBulkOption(const std::vector<std::string>& words) {
  // Needs at least one word; main calls this only when argc is 2 or more.
  const std::string& option = words[0];
  // The words after the option: "--list alpha out.txt" gives 2, and words[given] is the last one.
  const std::size_t given = words.size() - 1;
  // Each branch checks its words before calling this. A nonzero result from HoldRunFolder becomes
  // the exit code and the job is not run. The job runs before this returns, so the lambdas below
  // may capture locals by reference.
  auto run = [](auto job) -> int {
    if (int error = HoldRunFolder(kInfo.name); error != 0) return error;
    return job();
  };
  if (option == "--check") {
    if (given > 0) return Misused("--check takes nothing more, not '" + words[1] + "'");
    return run([] { return CheckSongs(stdout, stderr); });
  }
  if (option == "--export") {
    if (given == 0) return Misused("--export needs a file name (- for the standard output)");
    if (given > 1) return Misused("--export takes one file name, not also '" + words[2] + "'");
    return run([&] { return ExportSongs(words[1], stderr); });
  }
  if (option == "--list") {
    // Upper case makes "Alpha" and "ALPHA" the same order. A missing order is refused by the same
    // test as a wrong one, and only a wrong one is quoted.
    const std::string order = given > 0 ? UpperCase(words[1]) : "";
    if (order != "ALPHA" && order != "NUMBER") {
      return Misused("--list needs the order: alpha or number" +
                     (given > 0 ? std::string(", not '") + words[1] + "'" : std::string()));
    }
    if (given > 2) return Misused("--list takes the order and one file name, not also '" + words[3] + "'");
    const std::string list = given == 2 ? words[2] : "-";
    return run([&] { return ListSongsFor(order == "ALPHA", list, stderr); });
  }
  if (option == "--import") {
    // An option word in the file's place means the name was forgotten; without this test "--import
    // --replace" would look for a file called "--replace". The count is tested first, so words[1]
    // exists when it is read.
    if (given == 0 || words[1] == "--replace" || words[1] == "--charset") {
      return Misused("--import needs a file name (- for the standard input)");
    }
    bool replace = false;
    // Stays empty until --charset is read, which tells a repeated option from a first one.
    std::optional<CsvCharset> charset;
    for (std::size_t i = 2; i < words.size(); ++i) {
      // A second --replace or --charset fails its condition and drops to the refusal at the end,
      // as a stray word does.
      if (words[i] == "--replace" && !replace) {
        replace = true;
      } else if (words[i] == "--charset" && !charset) {
        if (i + 1 == words.size()) return Misused("--charset needs utf-8, windows-1252 or cp437");
        // Steps over the value, so the loop does not judge it as an option; words[i] in the
        // message below is then that value.
        charset = CsvCharsetNamed(words[++i]);
        if (!charset) {
          return Misused("--charset takes utf-8, windows-1252 or cp437, not '" + words[i] + "'");
        }
      } else {
        return Misused("--import takes one file name (and --replace, --charset), not also '" + words[i] + "'");
      }
    }
    return run([&] { return ImportSongs(words[1], replace, stdout, stderr, charset.value_or(CsvCharset::Utf8)); });
  }
  // Not a fault: other first words, --help among them, are left to RunProgram.
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  host::PrepareProcess();  // the bulk options write their bytes unchanged too
  if (argc >= 2) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    // Tests whether a code is present, not its value: a job that succeeded gives 0 and still ends
    // the program here, without the menu.
    if (std::optional<int> code = RunBulkOption(words)) return *code;
  }
  return RunProgram(argc, argv, kInfo, RunMelodata);
}
