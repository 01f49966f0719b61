// SPDX-License-Identifier: MIT
// How a process holds its console events on Windows. Ctrl-C and Ctrl-Break
// only set the break flag, which the console takes at its next write or key
// read, so they wait by themselves; closing the console window ends the
// process from the control handler's thread, and that waits here.

#include <windows.h>

#include <atomic>

#include "console_events.h"
#include "program.h"

namespace {

// How many holds live; -1 once the process is ending. Shared with the
// control handler's thread.
std::atomic<int> g_holds{0};

}  // namespace

// Nothing of the host's to keep: the count is the process's.
struct HoldSignals::Saved {};

HoldSignals::HoldSignals() {
  int holds = g_holds.load();
  for (;;) {
    // The process ends any moment now: begin nothing.
    if (holds < 0) ::Sleep(INFINITE);
    if (g_holds.compare_exchange_weak(holds, holds + 1)) return;
  }
}

HoldSignals::~HoldSignals() { g_holds.fetch_sub(1); }

void console_events::EndHolds() {
  int none = 0;
  while (!g_holds.compare_exchange_weak(none, -1)) {
    none = 0;
    ::Sleep(10);
  }
}
