#include "platform/linux/process_identity.h"

#include <unistd.h>

namespace varntess::platform {

bool runAsTheRealUser() {
  uid_t realUser = 0;
  uid_t effectiveUser = 0;
  uid_t savedUser = 0;
  gid_t realGroup = 0;
  gid_t effectiveGroup = 0;
  gid_t savedGroup = 0;
  if (::getresuid(&realUser, &effectiveUser, &savedUser) != 0 ||
      ::getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0) {
    return false;
  }
  if (realUser == effectiveUser && realUser == savedUser && realGroup == effectiveGroup &&
      realGroup == savedGroup) {
    return true;
  }
  // The group first: once the user is given up, the right to change the group may be gone too.
  if (::setresgid(realGroup, realGroup, realGroup) != 0 ||
      ::setresuid(realUser, realUser, realUser) != 0) {
    return false;
  }
  // Checked, not assumed: every identity is the real one now, and root's cannot come back.
  if (::getresuid(&realUser, &effectiveUser, &savedUser) != 0 ||
      ::getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0 || effectiveUser != realUser ||
      savedUser != realUser || effectiveGroup != realGroup || savedGroup != realGroup) {
    return false;
  }
  return realUser == 0 || ::setuid(0) != 0;
}

}  // namespace varntess::platform
