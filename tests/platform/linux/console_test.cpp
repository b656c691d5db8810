#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/linux_machine.h"
#include "services/screen.h"

namespace varntess {
namespace {

// Runs body in a child process whose standard input and output are pipes; returns the child's
// exit status and everything it wrote to standard output. The parent starts reading only after
// startDelayMs, so that a child writing much meets a full pipe.
struct ChildRun {
  int exit_status = -1;
  std::string output;
};

template <typename Body>
ChildRun runWithPipes(const std::string& input, bool nonblockingOutput, int startDelayMs,
                      Body body) {
  int inputPipe[2];
  int outputPipe[2];
  if (::pipe(inputPipe) != 0 || ::pipe(outputPipe) != 0) {
    ADD_FAILURE() << "no pipes";
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(inputPipe[0], STDIN_FILENO);
    ::dup2(outputPipe[1], STDOUT_FILENO);
    ::close(inputPipe[0]);
    ::close(inputPipe[1]);
    ::close(outputPipe[0]);
    ::close(outputPipe[1]);
    if (nonblockingOutput) {
      ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    }
    ::_exit(body());
  }
  ::close(inputPipe[0]);
  ::close(outputPipe[1]);
  const ssize_t sent = ::write(inputPipe[1], input.data(), input.size());
  EXPECT_EQ(sent, static_cast<ssize_t>(input.size()));
  ::close(inputPipe[1]);
  ::poll(nullptr, 0, startDelayMs);

  ChildRun run;
  char bytes[4096];
  for (;;) {
    const ssize_t count = ::read(outputPipe[0], bytes, sizeof bytes);
    if (count <= 0) {
      break;
    }
    run.output.append(bytes, static_cast<std::size_t>(count));
  }
  ::close(outputPipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  return run;
}

std::string patternedBytes(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t index = 0; index < length; ++index) {
    bytes[index] = static_cast<char>('A' + index % 23);
  }
  return bytes;
}

TEST(ByteStreamConsole, WritesTheWholeStreamThroughAFullNonblockingPipe) {
  // A megabyte against a 64 KiB pipe that is read only later: many short writes and waits.
  const std::string expected = patternedBytes(1 << 20);
  const ChildRun run = runWithPipes("", true, 200, [&expected] {
    platform::LinuxMachine machine;
    const ConsoleKind kind = machine.startConsole();
    if (kind.inputIsTerminal || kind.outputIsTerminal) {
      return 2;
    }
    Screen screen;
    machine.showScreen(screen, expected);
    machine.stopConsole(screen);
    return 0;
  });
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output.size(), expected.size());
  EXPECT_TRUE(run.output == expected) << "the stream arrived changed";
}

TEST(ByteStreamConsole, ShowsNothingBeforeStartAndAfterStop) {
  const ChildRun run = runWithPipes("", false, 0, [] {
    platform::LinuxMachine machine;
    Screen screen;
    machine.showScreen(screen, "early");
    machine.startConsole();
    machine.showScreen(screen, "shown");
    machine.stopConsole(screen);
    machine.stopConsole(screen);  // a second stop is harmless
    machine.showScreen(screen, "late");
    return 0;
  });
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "shown");
}

TEST(RedirectedInput, GivesItsBytesOneByOneThenTheEnd) {
  const ChildRun run = runWithPipes(std::string("x\0\xff", 3), false, 0, [] {
    platform::LinuxMachine machine;
    machine.startConsole();
    std::string taken;
    while (const std::optional<char> byte = machine.readRedirectedByte()) {
      taken += *byte;
    }
    if (machine.readRedirectedByte().has_value()) {
      return 3;  // the end stays the end
    }
    // Keys are the terminal's only; redirected input is not polled away.
    const KeyPoll poll = machine.pollKeyEvent();
    if (poll.key || poll.inputGone) {
      return 4;
    }
    return taken == std::string("x\0\xff", 3) ? 0 : 2;
  });
  EXPECT_EQ(run.exit_status, 0);
}

TEST(ByteStreamConsole, ClosedPipeEndsTheRunBySigpipe) {
  // The reader is gone before the write: the process ends at once, by the signal, not by a hang.
  // The child writes only once the parent has closed its copy of the reading end too, which it
  // learns from the end of a second pipe.
  int outputPipe[2];
  int readerGone[2];
  ASSERT_EQ(::pipe(outputPipe), 0);
  ASSERT_EQ(::pipe(readerGone), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(outputPipe[1], STDOUT_FILENO);
    ::close(outputPipe[0]);
    ::close(outputPipe[1]);
    ::close(readerGone[1]);
    char byte = 0;
    while (::read(readerGone[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::signal(SIGPIPE, SIG_IGN);  // even where the signal was ignored
    platform::LinuxMachine machine;
    machine.startConsole();
    machine.showScreen(Screen{}, "lost");
    ::_exit(0);
  }
  ::close(outputPipe[0]);
  ::close(outputPipe[1]);
  ::close(readerGone[0]);
  ::close(readerGone[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

// The state letter of a process in /proc (R running, S sleeping, Z ended, ...).
char processState(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Standard input is a pipe that its maker left non-blocking, and no byte has come yet: the read
// waits for one instead of taking "no byte yet" for the end of the input.
TEST(RedirectedInput, NonBlockingPipeWithNoByteYetIsWaitedFor) {
  int inputPipe[2];
  int started[2];
  ASSERT_EQ(::pipe(inputPipe), 0);
  ASSERT_EQ(::pipe(started), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(inputPipe[0], STDIN_FILENO);
    ::close(inputPipe[0]);
    ::close(inputPipe[1]);
    ::close(started[0]);
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    platform::LinuxMachine machine;
    machine.startConsole();
    ::close(started[1]);
    const std::optional<char> byte = machine.readRedirectedByte();
    ::_exit(!byte ? 3 : (*byte == 'k' ? 0 : 2));
  }
  ::close(inputPipe[0]);
  ::close(started[1]);
  char ignored = 0;
  ASSERT_EQ(::read(started[0], &ignored, 1), 0);
  ::close(started[0]);
  // The byte is sent once the child sleeps in its wait, or not at all if it has ended.
  for (int attempt = 0; attempt < 3000; ++attempt) {
    const char state = processState(child);
    if (state == 'S' || state == 'Z' || state == '?') {
      break;
    }
    ::poll(nullptr, 0, 10);
  }
  if (processState(child) == 'S') {
    EXPECT_EQ(::write(inputPipe[1], "k", 1), 1);
  }
  ::close(inputPipe[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the empty pipe was taken for the end of the input";
}

// A resize that comes just before the key wait's sleep begins still ends that sleep: the display
// is drawn again at once rather than at the next key. (The signal here comes before the wait is
// called at all, the widest form of that moment.)
TEST(TerminalKeyWait, ResizeJustBeforeTheWaitEndsIt) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminalName = ::ptsname(terminal);
  int outputPipe[2];
  ASSERT_EQ(::pipe(outputPipe), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int input = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
    ::dup2(input, STDIN_FILENO);
    ::dup2(outputPipe[1], STDOUT_FILENO);
    ::close(input);
    ::close(outputPipe[0]);
    ::close(outputPipe[1]);
    ::alarm(30);  // a wait that never ends fails the test instead of hanging it
    platform::LinuxMachine machine;
    if (!machine.startConsole().inputIsTerminal) {
      ::_exit(2);
    }
    ::raise(SIGWINCH);
    machine.waitBetweenPolls();
    machine.stopConsole(Screen{});
    ::_exit(0);
  }
  ::close(outputPipe[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(outputPipe[0]);
  ::close(terminal);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status)
                                 << " (SIGALRM: the wait slept through the resize)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A terminal of a huge size at the start, resized to huge and tiny sizes while the display is up:
// the display goes on drawing the top-left 80x25 it shows, with no crash and no redraw of the
// whole size.
TEST(TerminalDisplay, HugeAndTinySizesAreDrawnForTheScreenAlone) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminalName = ::ptsname(terminal);
  const pid_t child = ::fork();
  if (child == 0) {
    const int side = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
    ::dup2(side, STDIN_FILENO);
    ::dup2(side, STDOUT_FILENO);
    ::close(side);
    ::close(terminal);
    ::setenv("TERM", "xterm", 1);
    ::alarm(60);  // a redraw that does not end fails the test instead of hanging it
    winsize size{65535, 65535, 0, 0};  // from the start
    ::ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);
    platform::LinuxMachine machine;
    if (!machine.startConsole().outputIsTerminal) {
      ::_exit(2);
    }
    Screen screen;
    consoleText(screen, "shown at every size");
    machine.showScreen(screen, {});
    for (const auto& [rows, columns] :
         {std::pair{65535, 65535}, std::pair{32767, 32767}, std::pair{1, 1}, std::pair{30, 100}}) {
      size = winsize{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
      ::ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);
      ::raise(SIGWINCH);
      machine.showScreen(screen, {});
    }
    machine.stopConsole(screen);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  // The terminal's other side is read all along, so that the child never waits to write.
  std::string shown;
  int status = 0;
  for (;;) {
    pollfd readable{terminal, POLLIN, 0};
    if (::poll(&readable, 1, 100) > 0 && (readable.revents & POLLIN) != 0) {
      char bytes[4096];
      const ssize_t count = ::read(terminal, bytes, sizeof bytes);
      if (count > 0) {
        shown.append(bytes, static_cast<std::size_t>(count));
        continue;
      }
    }
    if (::waitpid(child, &status, WNOHANG) == child) {
      break;
    }
  }
  ::close(terminal);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(shown.find("shown at every size"), std::string::npos);
  // Five draws of an 80x25 screen and the way in and out: a few kilobytes, never a screen the
  // size of the terminal.
  EXPECT_LT(shown.size(), 64u * 1024u);
}

}  // namespace
}  // namespace varntess
