// End-to-end runs wait on the manual clock for the program to reach a state.
// They must end, not hang, when that state never comes. "Nothing more can
// happen" is: nothing queued and no timer pending, or, since a turning
// spinner keeps a frame timer pending for as long as it shows, the simulated
// clock has gone far past anything the program waits for.
#pragma once

#include "platform/win32/main_thread.h"

namespace e2e {

class IdleWatch {
 public:
  // Two simulated minutes: the longest wait in the program (a retry, a
  // deferred download) is seconds.
  static constexpr platform::Microseconds kSimulatedBudget = 120'000'000;

  IdleWatch() : start_(platform::Now()) {}

  bool NothingMoreCanHappen() const {
    if (platform::QueuedCount() != 0) return false;
    return platform::PendingTimerCount() == 0 || platform::Now() - start_ > kSimulatedBudget;
  }

 private:
  platform::Microseconds start_;
};

}  // namespace e2e
