#include "platform/linux/display_wake.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace varntess::platform {

namespace {

// Written by the signal handlers of a resize and of a continue.
std::atomic<bool> gDisplayStale{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handlers set gDisplayStale");
// The pipe's ends: the signal handlers write the one, the waits watch the other.
int gDisplayWakeRead = -1;
int gDisplayWakeWrite = -1;

}  // namespace

void openDisplayWake() {
  if (gDisplayWakeRead >= 0) {
    return;
  }
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    gDisplayWakeRead = wake[0];
    gDisplayWakeWrite = wake[1];
  }
}

void markDisplayStale() {
  gDisplayStale.store(true);
  if (gDisplayWakeWrite >= 0) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(gDisplayWakeWrite, &wake, 1);
  }
}

bool takeDisplayStale() {
  return gDisplayStale.exchange(false);
}

bool displayStaleNow() {
  return gDisplayStale.load();
}

int displayWakeDescriptor() {
  return gDisplayWakeRead;
}

void clearDisplayWake() {
  if (gDisplayWakeRead >= 0) {
    std::array<char, 64> drained{};
    while (::read(gDisplayWakeRead, drained.data(), drained.size()) > 0) {
    }
  }
}

}  // namespace varntess::platform
