// Standard descriptors closed at the start, in a child process of the test's own.
#include "platform/linux/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varntess {
namespace {

// Whether `fd` is open on /dev/null with the access `mode`.
bool isNullDevice(int fd, int mode) {
  struct stat info = {};
  struct stat null = {};
  return ::fstat(fd, &info) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(info.st_mode) &&
         info.st_rdev == null.st_rdev && (::fcntl(fd, F_GETFL) & O_ACCMODE) == mode;
}

// The child's exit status: 0, or the first of these that went wrong.
constexpr int kNotNullDevice = 10;  // plus the descriptor
constexpr int kErrorNotKept = 20;
constexpr int kNextFileNotThree = 30;

// With all three closed, each is opened on /dev/null (input to read, the outputs to write), and
// the next file opened gets the next number; one that is open is left as it was.
TEST(StandardDescriptors, ClosedOnesAreOpenedOnTheNullDevice) {
  for (const bool keepError : {false, true}) {
    SCOPED_TRACE(keepError ? "standard error open" : "all closed");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Every descriptor below 20 is closed; standard error may be a copy of the pipe's
      // writing end, kept as 20.
      ::dup2(pipeFds[1], 20);
      for (int fd = 0; fd < 20; ++fd) {
        ::close(fd);
      }
      if (keepError) {
        ::dup2(20, 2);
      }
      platform::openClosedStandardDescriptors();
      for (int fd = 0; fd <= (keepError ? 1 : 2); ++fd) {
        if (!isNullDevice(fd, fd == 0 ? O_RDONLY : O_WRONLY)) {
          ::_exit(kNotNullDevice + fd);
        }
      }
      if (keepError && ::write(2, "x", 1) != 1) {
        ::_exit(kErrorNotKept);
      }
      ::_exit(::open("/dev/null", O_RDONLY) == 3 ? 0 : kNextFileNotThree);
    }
    ::close(pipeFds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    char byte = 0;
    const ssize_t got = ::read(pipeFds[0], &byte, 1);
    ::close(pipeFds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, keepError ? 1 : 0);
  }
}

}  // namespace
}  // namespace varntess
