#include "platform/linux/byte_stream.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/linux/fd_wait.h"
#include "platform/linux/process_signals.h"

namespace varntess::platform {

namespace {

constexpr int kOutputFd = STDOUT_FILENO;
constexpr int kStalledOutputMs = 5000;

// Waits a bounded time for room on standard output; a reader that stalls longer loses the rest.
bool waitUntilWritable() {
  return waitForDescriptor(kOutputFd, POLLOUT, kStalledOutputMs);
}

}  // namespace

void writeStreamBytes(std::string_view bytes) {
  const char* next = bytes.data();
  std::size_t length = bytes.size();
  while (length > 0) {
    const ssize_t written = ::write(kOutputFd, next, length);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EPIPE) {
        endByBrokenPipe();
      }
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable()) {
        continue;  // standard output was left non-blocking by someone else
      }
      return;
    }
    next += written;
    length -= static_cast<std::size_t>(written);
  }
}

// A pipe reports an error on its writing end as soon as it has no reader, so the watch blocks in
// poll without spinning.
void watchForVanishedReader() {
  struct stat output = {};
  if (::fstat(kOutputFd, &output) != 0 || !(S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode))) {
    return;
  }
  const auto watch = [] {
    pollfd watched{kOutputFd, 0, 0};
    for (;;) {
      const int result = ::poll(&watched, 1, -1);
      if (result > 0 && (watched.revents & (POLLERR | POLLHUP)) != 0) {
        endByBrokenPipe();
      }
      if (result < 0 && errno != EINTR) {
        return;
      }
      if (result > 0 && (watched.revents & POLLNVAL) != 0) {
        return;
      }
    }
  };
  // Without a thread to spare (a limit on processes), a vanished reader is found at the next write.
  try {
    std::thread(watch).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace varntess::platform
