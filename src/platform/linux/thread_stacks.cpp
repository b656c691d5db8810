/*
 * Replaces the process-wide default thread stack size once, through a temporary attribute object.
 */
#include "platform/linux/thread_stacks.h"

#include <pthread.h>

#include <mutex>

namespace varntess::platform {

void sizeThreadStacks() {
  static std::once_flag sized;
  std::call_once(sized, [] {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
      return;
    }
    // If either call fails, the default stays as it was.
    if (::pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0) {
      ::pthread_setattr_default_np(&attributes);
    }
    ::pthread_attr_destroy(&attributes);
  });
}

}  // namespace varntess::platform
