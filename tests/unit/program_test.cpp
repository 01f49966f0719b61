// SPDX-License-Identifier: MIT
#include "program.h"

#include <gtest/gtest.h>

#include "dos_error.h"
#include "scripted_console.h"

namespace {

// The DosError itself carries the place it was thrown at. The report names that file and line, and
// the error number becomes the exit code.
TEST(RunOnConsole, AFailedOperationGivesTheRuntimeErrorReportAndItsNumber) {
  ScriptedConsole scripted;
  int line = 0;
  int code = RunOnConsole(scripted.console, [&](Console& console) {
    console.Write("working");
    // The throw has to stay on the very next line, since the expected text is built from this
    // number plus one.
    line = __LINE__ + 1;
    throw DosError(dos::FileNotFound);
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(scripted.backend.standard_output,
            "Runtime error 002 at unit/program_test.cpp:" + std::to_string(line) + ".\r\n");
}

TEST(RunOnConsole, TheReportGoesThroughTheScreenWhenStandardOutputIsTheTerminal) {
  ScriptedConsole scripted;
  scripted.backend.owns_standard_output = true;
  int code = RunOnConsole(scripted.console, [](Console&) { throw DosError(101); });
  EXPECT_EQ(code, 101);
  // The 21 characters compared end just before the file name, so the check holds wherever the
  // throw stands.
  EXPECT_EQ(scripted.console.GetScreen().RowText(0).substr(0, 21), "Runtime error 101 at ");
  EXPECT_EQ(scripted.console.GetScreen().CursorRow(), 1);
}

TEST(RunOnConsole, CtrlBreakWritesCaretCAndEndsWith255WithoutReport) {
  struct Case {
    const char* name;
    bool pending_before_write;
    std::string keys;
  };
  const Case cases[] = {
      {"pressed while a key is awaited", false, "\x03"},
      {"pressed during work, seen at the next write", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConsole scripted(c.keys);
    bool went_on = false;
    int code = RunOnConsole(scripted.console, [&](Console& console) {
      console.Write("menu");
      // Set after "menu" is out, so the second write is what meets the break. In the other case
      // code 3 from the key script ends the run inside ReadKey. Either way "more" is never shown.
      scripted.backend.break_pending = c.pending_before_write;
      if (!c.pending_before_write) console.ReadKey();
      console.Write("more");
      went_on = true;
    });
    EXPECT_EQ(code, CtrlBreakExitCode);
    EXPECT_FALSE(went_on);
    EXPECT_EQ(scripted.backend.transcript, "menu^C\r\n");
    EXPECT_EQ(scripted.backend.standard_output, "");
  }
}

// The body fails with the break still pending, so the report's own write meets it: the code
// becomes 255 instead of the write fault's number, and no report text reaches the screen.
TEST(RunOnConsole, CtrlBreakWhileTheReportIsWrittenStillEndsInOrder) {
  ScriptedConsole scripted;
  scripted.backend.owns_standard_output = true;
  int code = RunOnConsole(scripted.console, [&](Console&) {
    scripted.backend.break_pending = true;
    throw DosError(dos::DeviceWriteFault);
  });
  EXPECT_EQ(code, CtrlBreakExitCode);
  EXPECT_EQ(scripted.backend.transcript, "^C\r\n");
}

TEST(RunOnConsole, ARegularEarlyEndKeepsItsCode) {
  ScriptedConsole scripted;
  EXPECT_EQ(RunOnConsole(scripted.console, [](Console&) { throw ProgramExit{0}; }), 0);
  // A body that returns normally gives 0 as well.
  EXPECT_EQ(RunOnConsole(scripted.console, [](Console&) {}), 0);
}

TEST(RuntimeErrorReport, PadsTheNumberToThreeDigits) {
  EXPECT_EQ(RuntimeErrorReport(DosError(5)).substr(0, 21), "Runtime error 005 at ");
  EXPECT_EQ(RuntimeErrorReport(DosError(160)).substr(0, 21), "Runtime error 160 at ");
  EXPECT_EQ(RuntimeErrorReport(DosError(5)).back(), '.');
}

}  // namespace
