#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace varntess {
namespace {

// Runs body in a child process whose standard input and output are pipes; returns the child's
// exit status and everything it wrote to standard output. The parent starts reading only after
// start_delay_ms, so that a child writing much meets a full pipe.
struct ChildRun {
  int exit_status = -1;
  std::string output;
};

template <typename Body>
ChildRun runWithPipes(const std::string& input, bool nonblocking_output, int start_delay_ms,
                      Body body) {
  int input_pipe[2];
  int output_pipe[2];
  if (::pipe(input_pipe) != 0 || ::pipe(output_pipe) != 0) {
    ADD_FAILURE() << "no pipes";
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input_pipe[0], STDIN_FILENO);
    ::dup2(output_pipe[1], STDOUT_FILENO);
    ::close(input_pipe[0]);
    ::close(input_pipe[1]);
    ::close(output_pipe[0]);
    ::close(output_pipe[1]);
    if (nonblocking_output) {
      ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    }
    ::_exit(body());
  }
  ::close(input_pipe[0]);
  ::close(output_pipe[1]);
  const ssize_t sent = ::write(input_pipe[1], input.data(), input.size());
  EXPECT_EQ(sent, static_cast<ssize_t>(input.size()));
  ::close(input_pipe[1]);
  ::poll(nullptr, 0, start_delay_ms);

  ChildRun run;
  char bytes[4096];
  for (;;) {
    const ssize_t count = ::read(output_pipe[0], bytes, sizeof bytes);
    if (count <= 0) {
      break;
    }
    run.output.append(bytes, static_cast<std::size_t>(count));
  }
  ::close(output_pipe[0]);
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
    const platform::ConsoleKind kind = platform::startConsole();
    if (kind.inputIsTerminal || kind.outputIsTerminal) {
      return 2;
    }
    Screen screen;
    screen.stream = expected;
    platform::showConsole(screen);
    if (!screen.stream.empty()) {
      return 3;
    }
    platform::stopConsole(screen);
    return 0;
  });
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output.size(), expected.size());
  EXPECT_TRUE(run.output == expected) << "the stream arrived changed";
}

TEST(ByteStreamConsole, ShowsNothingBeforeStartAndAfterStop) {
  const ChildRun run = runWithPipes("", false, 0, [] {
    Screen screen;
    screen.stream = "early";
    platform::showConsole(screen);
    platform::startConsole();
    screen.stream += "-shown";
    platform::showConsole(screen);
    platform::stopConsole(screen);
    platform::stopConsole(screen);  // a second stop is harmless
    screen.stream = "late";
    platform::showConsole(screen);
    return screen.stream == "late" ? 0 : 2;
  });
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "early-shown");
}

TEST(RedirectedInput, GivesItsBytesOneByOneThenTheEnd) {
  const ChildRun run = runWithPipes(std::string("x\0\xff", 3), false, 0, [] {
    platform::startConsole();
    std::string taken;
    while (const std::optional<char> byte = platform::readRedirectedByte()) {
      taken += *byte;
    }
    if (platform::readRedirectedByte().has_value()) {
      return 3;  // the end stays the end
    }
    // Keys are the terminal's only; redirected input is not polled away.
    if (!platform::pollConsoleKey().empty()) {
      return 4;
    }
    return taken == std::string("x\0\xff", 3) ? 0 : 2;
  });
  EXPECT_EQ(run.exit_status, 0);
}

TEST(ByteStreamConsole, ClosedPipeEndsTheRunBySigpipe) {
  // The reader is gone before the write: the process ends at once, by the signal, not by a hang.
  int output_pipe[2];
  ASSERT_EQ(::pipe(output_pipe), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output_pipe[1], STDOUT_FILENO);
    ::close(output_pipe[0]);
    ::close(output_pipe[1]);
    ::signal(SIGPIPE, SIG_IGN);  // even where the signal was ignored
    platform::startConsole();
    Screen screen;
    screen.stream = "lost";
    platform::showConsole(screen);
    ::_exit(0);
  }
  ::close(output_pipe[0]);
  ::close(output_pipe[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

}  // namespace
}  // namespace varntess
