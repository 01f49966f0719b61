// SPDX-License-Identifier: MIT
#pragma once
// Between the console's control handler (console.cpp) and HoldSignals
// (program.cpp). The system runs the handler on a thread of its own.

namespace console_events {

// The console is going away (closed, logoff, shutdown) and the process is
// to end: waits until no HoldSignals lives, and from then on a new one waits
// for the end instead of starting a change it could not finish.
void EndHolds();

}  // namespace console_events
