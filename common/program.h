// SPDX-License-Identifier: MIT
#pragma once
// How each program starts and ends: --help and --version, the console on
// the terminal (or plain output with no terminal), and the three ways out:
// a normal end (0), the runtime error report of a failed file operation
// (the error number) and Ctrl-Break (255).

#include <cstdio>
#include <functional>
#include <memory>

#include "console.h"

struct ProgramInfo {
  const char* name;     // "melodata"
  const char* summary;  // one line: what the program does
  const char* usage;    // a few lines for --help: where to run it, its keys
  // The arguments it takes; each further line another form of the command.
  const char* synopsis = "[--help | --version]";
  // The program reads keys: in a terminal smaller than 80x25 it asks for
  // room and waits. One that asks nothing (a nightly job's) never waits and
  // draws what fits.
  bool interactive = true;
  // With no terminal, each line of its output, and of its notes on the
  // standard error, starts with the date and time: a nightly job's log.
  bool dated = false;
};

// Keeps SIGINT, SIGTERM, SIGHUP and SIGQUIT (on Windows Ctrl-C, Ctrl-Break
// and closing the console window) waiting while it lives, so that a change
// of several steps is made whole or not at all; they act once it is gone.
class HoldSignals {
 public:
  HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;
  ~HoldSignals();

 private:
  struct Saved;  // the host's own
  std::unique_ptr<Saved> saved_;
};

// "Usage: name ..." with the synopsis, a line a form.
void WriteUsage(std::FILE* stream, const ProgramInfo& info);

using ProgramBody = std::function<void(Console&)>;

// Runs the body on `console` and gives the exit code. A DosError becomes the
// runtime error report on the standard output.
int RunOnConsole(Console& console, const ProgramBody& body);

// The run stays in the folder it starts in, whatever happens to the
// folder's name meanwhile (host::HoldCurrentFolder). 0, or the DOS number
// after a line on the standard error.
int HoldRunFolder(const char* program_name);

// The whole program: arguments, the held folder, console set-up, RunOnConsole, restoring the
// terminal. Returns the exit code for main.
int RunProgram(int argc, char** argv, const ProgramInfo& info, const ProgramBody& body);
