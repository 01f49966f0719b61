// SPDX-License-Identifier: MIT
#include "file_faults.h"

#include <cerrno>

namespace {

// The one piece of state of the seam; only tests change it.
struct Plan {
  bool armed = false;
  FileCall call = FileCall::Read;
  int nth = 0;
  int error = 0;
  // One slot per FileCall value, which is the index: SyncFolder is 6, so a further kind needs a
  // longer array.
  int counts[7] = {0, 0, 0, 0, 0, 0, 0};
};

Plan& ThePlan() {
  static Plan plan;
  return plan;
}

}  // namespace

void ArmFileFault(FileCall call, int nth, int error) {
  ThePlan() = Plan{true, call, nth, error, {0, 0, 0, 0, 0, 0, 0}};
}

void DisarmFileFaults() { ThePlan() = Plan{}; }

int FileCallCount(FileCall call) { return ThePlan().counts[static_cast<int>(call)]; }

bool FileFaultNow(FileCall call) {
  Plan& plan = ThePlan();
  int count = ++plan.counts[static_cast<int>(call)];
  // The call is counted even when nothing is armed. Equality makes the fault strike once: with nth
  // 2, the second call fails and the third passes.
  if (!plan.armed || plan.call != call || count != plan.nth) return false;
  errno = plan.error;
  return true;
}
