// SPDX-License-Identifier: MIT
#include "program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "dos_error.h"
#include "host.h"
#include "terminal.h"

int RunOnConsole(Console& console, const ProgramBody& body) {
  try {
    body(console);
    return 0;
  } catch (const ProgramExit& exit) {
    return exit.code;
  } catch (const DosError& error) {
    console.AddClosingNote(ExplainFailure(error));
    std::string report = RuntimeErrorReport(error) + "\r\n";
    try {
      console.ClearStatusLine();  // a wait's line, if the failure came in one
      console.WriteStandardOutput(report);
    } catch (const ProgramExit& exit) {
      return exit.code;  // Ctrl-Break while the report was on its way
    }
    return error.Code();
  }
}

int HoldRunFolder(const char* program_name) {
  std::string refused;
  int error = host::HoldCurrentFolder(refused);
  if (error != 0) std::fprintf(stderr, "%s: %s\n", program_name, refused.c_str());
  return error;
}

void WriteUsage(std::FILE* stream, const ProgramInfo& info) {
  std::string_view forms = info.synopsis;
  const char* lead = "Usage: ";
  while (!forms.empty()) {
    std::string_view form = forms.substr(0, forms.find('\n'));
    forms.remove_prefix(std::min(forms.size(), form.size() + 1));
    std::fprintf(stream, "%s%s %.*s\n", lead, info.name, static_cast<int>(form.size()), form.data());
    lead = "       ";
  }
}

int RunProgram(int argc, char** argv, const ProgramInfo& info, const ProgramBody& body) {
  host::PrepareProcess();
  // The programs take no arguments: only these two are answered, and any
  // other argument ends the program before it does anything.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      WriteUsage(stdout, info);
      std::printf("%s\n\n%s\n", info.summary, info.usage);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", info.name, MELO_VERSION);
      return 0;
    }
    std::fprintf(stderr, "%s: unknown argument '%s'\n", info.name, argv[i]);
    WriteUsage(stderr, info);
    return 2;
  }

  if (int error = HoldRunFolder(info.name); error != 0) return error;

  // Whatever ends the program, the terminal comes back first.
  std::set_terminate([] {
    RestoreTerminalNow();
    std::abort();
  });
  std::unique_ptr<ConsoleBackend> backend = OpenTerminalBackend(info.interactive);
  const bool dated = !backend && info.dated;
  if (!backend) backend = MakePlainBackend(info.name, dated);
  Console console(*backend);
  int code = 0;
  try {
    code = RunOnConsole(console, body);
  } catch (const std::exception& failure) {
    // Not a DOS failure but a fault of the program itself: the terminal
    // still comes back before the message.
    backend->Close();
    std::fprintf(stderr, "%s: internal error: %s\n", info.name, failure.what());
    return 1;
  } catch (...) {
    backend->Close();
    std::fprintf(stderr, "%s: internal error\n", info.name);
    return 1;
  }
  backend->Close();
  for (const std::string& note : console.ClosingNotes()) {
    const std::string stamp = dated ? host::LocalTimeStamp() + " " : "";
    std::fprintf(stderr, "%s%s: %s\n", stamp.c_str(), info.name, note.c_str());
  }
  return code;
}
