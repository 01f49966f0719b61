// SPDX-License-Identifier: MIT
// How a process starts and holds its signals on POSIX.

#include <signal.h>

#include <csignal>

#include "host.h"
#include "program.h"

struct HoldSignals::Saved {
  sigset_t mask;
};

HoldSignals::HoldSignals() : saved_(std::make_unique<Saved>()) {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
  ::sigprocmask(SIG_BLOCK, &held, &saved_->mask);
}

HoldSignals::~HoldSignals() { ::sigprocmask(SIG_SETMASK, &saved_->mask, nullptr); }

// A reader that went away must not kill the program mid-write: the write
// fails with an error number instead.
void host::PrepareProcess() { std::signal(SIGPIPE, SIG_IGN); }

