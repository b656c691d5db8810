/*
 * Loops because one write may take fewer bytes than asked: if 4 of 10 go out, the next pass offers
 * the remaining 6.
 */
#include "platform/linux/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace varntess::platform {

void writeAllBytes(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace varntess::platform
