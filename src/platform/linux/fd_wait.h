#pragma once

#include <poll.h>

#include <cerrno>

// Waiting on one descriptor, as the console's streams do.
namespace varntess::platform {

// Waits up to `timeoutMs` (-1: for ever) for `events` on `fd`, going on after interruptions by
// signals; whether one of them came.
inline bool waitForDescriptor(int fd, short events, int timeoutMs) {
  pollfd watched{fd, events, 0};
  int result = 0;
  do {
    result = ::poll(&watched, 1, timeoutMs);
  } while (result < 0 && errno == EINTR);
  return result > 0 && (watched.revents & events) != 0;
}

}  // namespace varntess::platform
